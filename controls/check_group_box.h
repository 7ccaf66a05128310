#pragma once
// A group box headed by a check control: the check box is a sibling of the box
// (normally a TNWAutoSizeCheckBox) kept raised across the box's top frame
// line, at box left + 8 and box top + VerticalOffset (-8), whenever the box
// moves or resizes. Whenever the check box's state changes (a click, or
// setChecked from code or from a loaded setting: "toggled"), the box and each
// of its direct children that has an object name get enabled := checked, and
// then checkClicked(checked) is emitted. Setting the state it already has
// changes nothing.
//
// In a .ui file the check box is named by the string property
// "CheckComponent"; the name is resolved among the box's siblings when the
// box is polished, or earlier by ResolveCheckGroups(form) (which
// BindFormSettings calls). Code may set the button directly.
#include <QAbstractButton>
#include <QGroupBox>
#include <QPointer>

namespace lumen {

class TNWCheckGroupBox : public QGroupBox {
    Q_OBJECT
    Q_PROPERTY(QString CheckComponent READ checkComponentName WRITE setCheckComponentName)
    Q_PROPERTY(int VerticalOffset READ VerticalOffset WRITE SetVerticalOffset)

public:
    explicit TNWCheckGroupBox(QWidget* parent = nullptr);

    QAbstractButton* CheckComponent() const { return m_check; }
    // The same button again changes nothing; nullptr lets go of it. The button
    // is placed at the box's next move or resize.
    void SetCheckComponent(QAbstractButton* check);

    QString checkComponentName() const { return m_checkName; }
    void setCheckComponentName(const QString& name);
    // Finds the named check control among the siblings (then the window) when
    // none is set yet; true when the box has one.
    bool ResolveCheckComponent();

    int VerticalOffset() const { return m_verticalOffset; }
    void SetVerticalOffset(int offset);

    // The box and its named children follow checked.
    void CheckComponentClick(bool checked);

signals:
    void checkClicked(bool checked);

protected:
    bool event(QEvent* event) override;

private:
    void PlaceCheckComponent();

    QPointer<QAbstractButton> m_check;
    QMetaObject::Connection m_toggled;
    QString m_checkName;
    int m_verticalOffset = -8;
    static constexpr int kHorizontalOffset = 8;
};

// Resolves the check control of every check group box in form.
void ResolveCheckGroups(QWidget* form);

} // namespace lumen
