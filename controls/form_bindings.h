#pragma once
// Binding the controls of a form built from a .ui file to their settings.
// A bound control (settings_edits.h, settings_radio_group.h,
// settings_caption_edits.h, TNWSplitter) names its setting in the string
// property "setting": the settings module's component name ("DLPathSetting").
// In Designer it is a dynamic property of the promoted widget; by hand:
//   <property name="setting" stdset="0"><string>DLPathSetting</string></property>
//
// After setupUi the form binds all of them at once; ui/form_settings.h has the
// call with the program's settings module:
//   ui.setupUi(this);
//   BindSettings(this);                      // or BindFormSettings(this, resolver)
//   SettingsDM().Settings.LoadConnectors();  // every bound control shows its value
//
// A dialog's bindings are saved only by the dialog: the container's Save passes
// them by (so a shutdown while the dialog is open stores none of its
// unconfirmed edits); its OK runs
//   SaveFormSettings(this);                  // controls into their settings
//   SettingsDM().Settings.Save();            // and the file
#include <QWidget>
#include <functional>
#include <string>
#include <vector>

#include "core/gui/setting_binding.h"

namespace lumen {

// The setting of a component name, or nullptr when there is none.
using SettingResolver = std::function<TNWSetting*(const std::string& componentName)>;

enum class BindScope {
    Auto,   // a form whose window is a QDialog binds as Dialog, any other as Window
    Window, // saved by the container's Save
    Dialog, // saved only by SaveFormSettings
};

// The binding of a bound control (or of a caption edit's editor), else nullptr.
SettingBinding* BindingOf(QObject* object);

// Binds every control of form (form included) that names a setting. Every name
// is checked first: an unknown name, or a name on a widget that cannot be
// bound, raises TNWException naming both, and nothing is bound. Also resolves
// the check controls of the form's check group boxes. Returns the bindings.
std::vector<SettingBinding*> BindFormSettings(QWidget* form, const SettingResolver& resolve,
                                              BindScope scope = BindScope::Auto);

// The bindings of form's controls, in widget order, each once.
std::vector<SettingBinding*> FormBindings(QWidget* form);
// Setting into control, or control into setting, for the form's bound controls
// only; a refused conversion keeps the old value and the next one goes on.
void LoadFormSettings(QWidget* form);
void SaveFormSettings(QWidget* form);

} // namespace lumen
