#pragma once
// What every control bound to one setting shares: the connector (its two
// callbacks run when the settings container loads or saves all connectors),
// the name of the setting for forms bound from .ui files, and two rules:
// - a control writes its value into the setting only after the setting's value
//   was loaded into it (the mark is cleared when the setting changes), so a
//   control that never showed the stored value cannot overwrite it;
// - a control of a dialog is saved only by its dialog (SaveToSetting from the
//   dialog's OK); the container's Save passes it by, so unconfirmed edits of an
//   open dialog never reach the file.
//
// A bound widget derives from its Qt base and from SettingBinding, implements
// LoadValue/SaveValue and declares
//   Q_PROPERTY(QString setting READ settingName WRITE setSettingName)
// Main thread only.
#include <QString>

#include "core/nw_setting.h"

namespace lumen {

class SettingBinding {
public:
    SettingBinding();
    virtual ~SettingBinding() = default;
    SettingBinding(const SettingBinding&) = delete;
    SettingBinding& operator=(const SettingBinding&) = delete;

    // The bound setting (not owned), nullptr while unbound or after the setting
    // was destroyed. The same setting again changes nothing; another one (or
    // nullptr) rebinds and clears the loaded mark. Binding loads nothing.
    TNWSetting* Setting() const { return m_connector.Setting(); }
    void SetSetting(TNWSetting* setting);

    // The settings module's component name of the setting ("DLPathSetting"),
    // which a form binding resolves (controls/form_bindings.h).
    QString settingName() const { return m_settingName; }
    void setSettingName(const QString& name) { m_settingName = name; }

    bool IsLoaded() const { return m_loaded; }
    bool SavedByForm() const { return m_savedByForm; }
    void SetSavedByForm(bool v) { m_savedByForm = v; }

    // Setting into the control; the loaded mark is set once it succeeded. A
    // refused conversion raises and the control keeps its value.
    void LoadFromSetting();
    // Control into the setting, only after a load; nothing while unbound.
    void SaveToSetting();

protected:
    virtual void LoadValue(TNWSetting& setting) = 0;
    virtual void SaveValue(TNWSetting& setting) = 0;

private:
    TNWSettingConnector m_connector;
    QString m_settingName;
    bool m_loaded = false;
    bool m_savedByForm = false;
};

} // namespace lumen
