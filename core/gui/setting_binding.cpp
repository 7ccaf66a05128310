// What every control bound to a setting shares: the connector, the setting's
// name and the loaded mark.
#include "core/gui/setting_binding.h"

namespace lumen {

SettingBinding::SettingBinding() {
    m_connector.OnLoad = [this](TNWSettingConnector&) { LoadFromSetting(); };
    m_connector.OnSave = [this](TNWSettingConnector&) {
        if (!m_savedByForm)
            SaveToSetting();
    };
}

void SettingBinding::SetSetting(TNWSetting* setting) {
    if (setting == m_connector.Setting())
        return;
    m_connector.SetSetting(setting);
    m_loaded = false;
}

void SettingBinding::LoadFromSetting() {
    if (TNWSetting* s = m_connector.Setting()) {
        LoadValue(*s);
        m_loaded = true;
    }
}

void SettingBinding::SaveToSetting() {
    if (TNWSetting* s = m_connector.Setting(); s && m_loaded)
        SaveValue(*s);
}

} // namespace lumen
