/*
 * Wraps each bound editor in a captioned widget and forwards the setting name, the binding and the
 * value properties to it. A form sets these on the outer control, while the editor does the
 * loading and saving. The only state a wrapper holds is its pointer to the editor.
 */
#pragma once
// The bound controls with a caption (controls/nw_caption.h):
//   TNWSettingsCaptionEdit      a TNWSettingsEdit with its caption
//   TNWSettingsCaptionSpinEdit  a TNWSettingsSpinEdit with its caption
//   TNWSettingsCaptionPathEdit  a TNWSettingsPathEdit with its caption
// The "setting" property of the caption edit is the editor's; Binding()
// gives the editor's binding.
#include "controls/caption_edits.h"
#include "controls/settings_edits.h"

namespace lumen {

// Built on TNWCaptionEdit; its Edit() hides the base's with one that returns the bound type.
class TNWSettingsCaptionEdit : public TNWCaptionEdit {
    Q_OBJECT
    Q_PROPERTY(QString setting READ settingName WRITE setSettingName)
public:
    explicit TNWSettingsCaptionEdit(QWidget* parent = nullptr);

    TNWSettingsEdit* Edit() const { return m_edit; }
    // The editor itself is the SettingBinding, so the settings container loads into and saves from
    // the inner editor, not the wrapper.
    SettingBinding* Binding() override { return m_edit; }
    // The wrapper stores no name; both reading and writing go straight to the editor.
    QString settingName() const { return m_edit->settingName(); }
    void setSettingName(const QString& v) { m_edit->setSettingName(v); }

private:
    TNWSettingsEdit* m_edit;
};

// A captioned spin edit whose bounds and value all live in the inner TNWSettingsSpinEdit.
class TNWSettingsCaptionSpinEdit : public TNWCaptionedWidget {
    Q_OBJECT
    Q_PROPERTY(QString setting READ settingName WRITE setSettingName)
    Q_PROPERTY(int MinValue READ MinValue WRITE SetMinValue)
    Q_PROPERTY(int MaxValue READ MaxValue WRITE SetMaxValue)
    Q_PROPERTY(int Value READ Value WRITE SetValue)
public:
    explicit TNWSettingsCaptionSpinEdit(QWidget* parent = nullptr);

    TNWSettingsSpinEdit* Edit() const { return m_edit; }
    SettingBinding* Binding() override { return m_edit; }
    QString settingName() const { return m_edit->settingName(); }
    void setSettingName(const QString& v) { m_edit->setSettingName(v); }

    // The bounds and the value pass through unchanged; whatever the spin edit does with a value
    // outside the bounds applies here too.
    int MinValue() const { return m_edit->MinValue(); }
    void SetMinValue(int v) { m_edit->SetMinValue(v); }
    int MaxValue() const { return m_edit->MaxValue(); }
    void SetMaxValue(int v) { m_edit->SetMaxValue(v); }
    int Value() const { return m_edit->Value(); }
    void SetValue(int v) { m_edit->SetValue(v); }

private:
    TNWSettingsSpinEdit* m_edit;
};

// A captioned path edit whose path and title live in the inner TNWSettingsPathEdit.
class TNWSettingsCaptionPathEdit : public TNWCaptionedWidget {
    Q_OBJECT
    Q_PROPERTY(QString setting READ settingName WRITE setSettingName)
    Q_PROPERTY(QString Path READ Path WRITE SetPath)
    Q_PROPERTY(QString Title READ Title WRITE SetTitle)
public:
    explicit TNWSettingsCaptionPathEdit(QWidget* parent = nullptr);

    TNWSettingsPathEdit* Edit() const { return m_edit; }
    SettingBinding* Binding() override { return m_edit; }
    QString settingName() const { return m_edit->settingName(); }
    void setSettingName(const QString& v) { m_edit->setSettingName(v); }

    QString Path() const { return m_edit->Path(); }
    void SetPath(const QString& v) { m_edit->SetPath(v); }
    // The title set here is the one the inner edit's folder picker shows.
    QString Title() const { return m_edit->Title(); }
    void SetTitle(const QString& v) { m_edit->SetTitle(v); }

private:
    TNWSettingsPathEdit* m_edit;
};

} // namespace lumen
