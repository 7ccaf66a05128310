/*
 * Each bound control copies its one setting in LoadValue and back in SaveValue. Text values are
 * converted between the setting's std::string and QString.
 */
#include "controls/settings_edits.h"

namespace lumen {

namespace {
QString ToQt(const std::string& s) {
    // fromStdString reads the bytes as UTF-8 and toStdString writes UTF-8, so text round-trips.
    return QString::fromStdString(s);
}
} // namespace

void TNWSettingsEdit::LoadValue(TNWSetting& s) {
    setText(ToQt(s.AsString()));
}
void TNWSettingsEdit::SaveValue(TNWSetting& s) {
    s.SetAsString(text().toStdString());
}

void TNWSettingsCheckBox::LoadValue(TNWSetting& s) {
    setChecked(s.AsBoolean());
}
void TNWSettingsCheckBox::SaveValue(TNWSetting& s) {
    s.SetAsBoolean(isChecked());
}

// Same mapping as the plain check box; only the widget base differs.
void TNWSettingsAutoSizeCheckBox::LoadValue(TNWSetting& s) {
    setChecked(s.AsBoolean());
}
void TNWSettingsAutoSizeCheckBox::SaveValue(TNWSetting& s) {
    s.SetAsBoolean(isChecked());
}

void TNWSettingsSpinEdit::LoadValue(TNWSetting& s) {
    SetValue(s.AsInteger());
}
// Whatever Value() holds after loading is stored, so a value the spin edit changed on load is
// saved in its changed form.
void TNWSettingsSpinEdit::SaveValue(TNWSetting& s) {
    s.SetAsInteger(Value());
}

void TNWSettingsPathEdit::LoadValue(TNWSetting& s) {
    SetPath(ToQt(s.AsString()));
}
void TNWSettingsPathEdit::SaveValue(TNWSetting& s) {
    s.SetAsString(Path().toStdString());
}

} // namespace lumen
