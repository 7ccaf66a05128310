/*
 * The button asks the dialog runner for a folder, starting from the current text; a choice
 * replaces the text.
 */
#include "controls/path_edit.h"

#include "core/gui/dialog_runner.h"

namespace lumen {

TNWPathEdit::TNWPathEdit(QWidget* parent) : TNWButtonEdit(parent) {
    Btn()->setIcon(FolderIcon());
}

void TNWPathEdit::ButtonClick() {
    if (const auto chosen = GetDialogRunner().PickFolder(this, {m_title, Path()}))
        SetPath(*chosen);
}

} // namespace lumen
