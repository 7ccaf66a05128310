#pragma once
// Binds the controls of a form to the program's settings module after setupUi
// (controls/form_bindings.h explains the "setting" property and the saving
// rules of dialogs):
//   ui.setupUi(this);
//   BindSettings(this);
// An unknown setting name raises TNWException.
#include <QWidget>
#include <vector>

#include "controls/form_bindings.h"
#include "engine/settings_dm.h"

namespace lumen {

std::vector<SettingBinding*> BindSettings(QWidget* form, TSettingsDM& settings = SettingsDM(),
                                          BindScope scope = BindScope::Auto);

} // namespace lumen
