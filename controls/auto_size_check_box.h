#pragma once
// A check box whose width follows its size hint (the style's indicator, its
// gap and the text) whenever its text, font or style changes, so it can sit
// on a group box's frame line without covering more of it than its text.
// Set the text through this class or the "text" property (QAbstractButton's
// setText is not virtual).
#include <QCheckBox>

namespace lumen {

class TNWAutoSizeCheckBox : public QCheckBox {
    Q_OBJECT
    Q_PROPERTY(QString text READ text WRITE setText)

public:
    explicit TNWAutoSizeCheckBox(QWidget* parent = nullptr);
    explicit TNWAutoSizeCheckBox(const QString& text, QWidget* parent = nullptr);

    void setText(const QString& text);
    void AdjustWidth();

protected:
    void changeEvent(QEvent* event) override;

private:
    bool m_adjusting = false;
};

} // namespace lumen
