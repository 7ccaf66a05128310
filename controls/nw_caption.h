#pragma once
// Caption edits: an editor with its own text label. TNWCaptionedWidget is the
// widget that holds both in a box layout; TNWCaption manages the label:
// - CaptionPlacement: nwcpAbove (label above the editor, left edges aligned),
//   nwcpLeftTop (left of it, tops aligned), nwcpLeftCentered (left of it,
//   centred on the editor's height, also when the label is the taller one);
// - CaptionMargin: the gap between label and editor (2);
// - CaptionWidth: -1 (the default) sizes the label to its text, any other
//   value fixes its width in pixels;
// - ShowEnabled (on): while the editor is disabled the label is drawn in
//   ColorDisabled, else in ColorEnabled; off, the label keeps ColorEnabled;
// - the label is the editor's buddy, so its accelerator ("&Name") focuses the
//   editor; hiding the editor (or the whole widget) hides the label.
// Every setting is a Q_PROPERTY of TNWCaptionedWidget, so .ui files set them on
// the promoted widget ("Caption", "CaptionPlacement" as "nwcpLeftCentered", ...).
#include <QBoxLayout>
#include <QColor>
#include <QLabel>
#include <QObject>
#include <QPointer>
#include <QWidget>

#include "core/gui/qt_babel.h"

namespace lumen {

class SettingBinding;

class TNWCaption : public QObject {
    Q_OBJECT
public:
    enum TNWCaptionPlacement { nwcpLeftCentered = 0, nwcpLeftTop = 1, nwcpAbove = 2 };
    Q_ENUM(TNWCaptionPlacement)

    // host holds the label and editor in its layout; editor is a child of host.
    TNWCaption(QWidget* host, QWidget* editor);

    QLabel* Label() const { return m_label; }
    QWidget* Editor() const { return m_editor; }

    QString Caption() const { return m_label->text(); }
    void SetCaption(const QString& text);
    int CaptionWidth() const { return m_width; }
    void SetCaptionWidth(int width);
    int CaptionMargin() const { return m_margin; }
    void SetCaptionMargin(int margin);
    TNWCaptionPlacement CaptionPlacement() const { return m_placement; }
    void SetCaptionPlacement(TNWCaptionPlacement placement);
    bool ShowEnabled() const { return m_showEnabled; }
    void SetShowEnabled(bool v);
    QColor ColorDisabled() const { return m_colorDisabled; }
    void SetColorDisabled(const QColor& c);
    QColor ColorEnabled() const { return m_colorEnabled; }
    void SetColorEnabled(const QColor& c);

    // The label's look after the editor's enabled state.
    void UpdateEnabled();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void UpdatePosition();

    QLabel* m_label;
    QPointer<QWidget> m_editor;
    QBoxLayout* m_layout;
    int m_width = -1;
    int m_margin = 2;
    TNWCaptionPlacement m_placement = nwcpAbove;
    bool m_showEnabled = true;
    QColor m_colorDisabled;
    QColor m_colorEnabled;
};

// The base of every caption edit: the caption's properties. A subclass
// creates its editor and calls SetEditor once, in its constructor. A
// translation addresses the label as "Caption.Caption".
class TNWCaptionedWidget : public QWidget, public TranslatableComponent {
    Q_OBJECT
    Q_PROPERTY(QString Caption READ Caption WRITE setCaption)
    Q_PROPERTY(int CaptionWidth READ CaptionWidth WRITE setCaptionWidth)
    Q_PROPERTY(int CaptionMargin READ CaptionMargin WRITE setCaptionMargin)
    Q_PROPERTY(lumen::TNWCaption::TNWCaptionPlacement CaptionPlacement READ CaptionPlacement WRITE
                   setCaptionPlacement)
    Q_PROPERTY(bool ShowEnabled READ ShowEnabled WRITE setShowEnabled)
    Q_PROPERTY(QColor ColorDisabled READ ColorDisabled WRITE setColorDisabled)
    Q_PROPERTY(QColor ColorEnabled READ ColorEnabled WRITE setColorEnabled)

public:
    TNWCaption* CaptionObject() const { return m_caption; }
    QLabel* Label() const { return m_caption->Label(); }

    QString Caption() const { return m_caption->Caption(); }
    void setCaption(const QString& v) { m_caption->SetCaption(v); }
    int CaptionWidth() const { return m_caption->CaptionWidth(); }
    void setCaptionWidth(int v) { m_caption->SetCaptionWidth(v); }
    int CaptionMargin() const { return m_caption->CaptionMargin(); }
    void setCaptionMargin(int v) { m_caption->SetCaptionMargin(v); }
    TNWCaption::TNWCaptionPlacement CaptionPlacement() const { return m_caption->CaptionPlacement(); }
    void setCaptionPlacement(TNWCaption::TNWCaptionPlacement v) { m_caption->SetCaptionPlacement(v); }
    bool ShowEnabled() const { return m_caption->ShowEnabled(); }
    void setShowEnabled(bool v) { m_caption->SetShowEnabled(v); }
    QColor ColorDisabled() const { return m_caption->ColorDisabled(); }
    void setColorDisabled(const QColor& v) { m_caption->SetColorDisabled(v); }
    QColor ColorEnabled() const { return m_caption->ColorEnabled(); }
    void setColorEnabled(const QColor& v) { m_caption->SetColorEnabled(v); }

    // The setting binding of the editor, for the bound variants; else nullptr.
    virtual SettingBinding* Binding() { return nullptr; }

    // "Caption.Caption" is the label's text.
    bool ApplyTranslatedText(const QString& propertyPath, const QString& text) override;
    std::vector<std::pair<QString, QString>> TranslatedTexts() const override {
        return {{QStringLiteral("Caption.Caption"), Caption()}};
    }

protected:
    explicit TNWCaptionedWidget(QWidget* parent);
    void SetEditor(QWidget* editor);

private:
    TNWCaption* m_caption = nullptr;
};

} // namespace lumen
