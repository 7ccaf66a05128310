/*
 * The button fills a dialog request from the edit's properties and runs it through the dialog
 * runner; a chosen name comes back through SetFileName. Both that path and losing the focus pass
 * the name to TakeInitialDir, which fills InitialDir only while it is empty.
 */
#include "controls/open_file_edit.h"

#include "core/gui/dialog_runner.h"

namespace lumen {

// The options go to the runner as a plain unsigned mask, so these bit values must equal the
// runner's option bits.
static_assert(TNWOpenFileEdit::ofAllowMultiSelect == OpenOptionAllowMultiSelect);
static_assert(TNWOpenFileEdit::ofNoDereferenceLinks == OpenOptionNoDereferenceLinks);

TNWOpenFileEdit::TNWOpenFileEdit(QWidget* parent) : TNWButtonEdit(parent) {
    Btn()->setIcon(OpenFileIcon());
}

void TNWOpenFileEdit::SetFileName(const QString& name) {
    setText(name);
    TakeInitialDir(name);
}

void TNWOpenFileEdit::TakeInitialDir(const QString& name) {
    if (name.isEmpty() || !m_initialDir.isEmpty())
        return;
    // Only '/' splits: a bare "x.opml" leaves InitialDir empty, so a later name can still fill it.
    const qsizetype slash = name.lastIndexOf(QLatin1Char('/'));
    if (slash >= 0)
        m_initialDir = name.left(slash + 1);
}

void TNWOpenFileEdit::ButtonClick() {
    FileDialogRequest r;
    r.title = m_title;
    r.filter = ConvertFileFilter(m_filter);
    r.filterIndex = m_filterIndex;
    r.initialDir = m_initialDir;
    r.fileName = FileName();
    r.defaultExt = m_defaultExt;
    r.options = static_cast<unsigned>(m_options.toInt());
    if (const auto chosen = GetDialogRunner().OpenFile(this, r))
        SetFileName(*chosen);
}

void TNWOpenFileEdit::focusOutEvent(QFocusEvent* event) {
    TNWButtonEdit::focusOutEvent(event);
    // The base handles the event first; then the typed text counts as an arrived name.
    TakeInitialDir(text());
}

} // namespace lumen
