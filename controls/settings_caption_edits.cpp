/*
 * Builds each captioned editor and keeps a typed pointer to it, so the header's forwarders reach
 * the editor without casts.
 */
#include "controls/settings_caption_edits.h"

namespace lumen {

namespace {
template <typename Editor> Editor* NamedEditor(Editor* editor) {
    editor->setObjectName(QStringLiteral("Edit"));
    return editor;
}
} // namespace

// m_edit is read back through the base's Edit() and cast to the type passed in just before.
TNWSettingsCaptionEdit::TNWSettingsCaptionEdit(QWidget* parent)
    : TNWCaptionEdit(new TNWSettingsEdit, parent),
      m_edit(static_cast<TNWSettingsEdit*>(TNWCaptionEdit::Edit())) {}

TNWSettingsCaptionSpinEdit::TNWSettingsCaptionSpinEdit(QWidget* parent)
    : TNWCaptionedWidget(parent), m_edit(NamedEditor(new TNWSettingsSpinEdit(this))) {
    SetEditor(m_edit);
}

TNWSettingsCaptionPathEdit::TNWSettingsCaptionPathEdit(QWidget* parent)
    : TNWCaptionedWidget(parent), m_edit(NamedEditor(new TNWSettingsPathEdit(this))) {
    SetEditor(m_edit);
}

} // namespace lumen
