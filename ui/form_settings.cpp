// A form's controls bound to the settings module.
#include "ui/form_settings.h"

namespace lumen {

std::vector<SettingBinding*> BindSettings(QWidget* form, TSettingsDM& settings, BindScope scope) {
    return BindFormSettings(
        form, [&settings](const std::string& name) { return settings.FindSetting(name); }, scope);
}

} // namespace lumen
