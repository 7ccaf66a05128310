#pragma once
// The dialog runner: every file picker, folder picker and modal dialog of the
// program is run through it, so tests script them and never enter a real
// dialog loop. The program uses the Qt runner (the default); tests install
// lumen::test::ScriptedDialogRunner (tests/support/scripted_dialog_runner.h).
//
//   if (auto file = GetDialogRunner().OpenFile(this, request)) use(*file);
//   if (GetDialogRunner().RunModal(dialog) == QDialog::Accepted) ...
//
// Main thread only.
#include <QString>
#include <optional>

class QDialog;
class QWidget;

namespace lumen {

// Bits of the open options that file requests carry (the ordinals of the
// classic open-dialog option set). The Qt runner honours only
// OpenOptionNoDereferenceLinks; the others mean nothing to QFileDialog and
// are kept for the forms that set them. Save dialogs always ask before
// replacing a file.
constexpr unsigned OpenOptionAllowMultiSelect = 1u << 6;
constexpr unsigned OpenOptionNoDereferenceLinks = 1u << 17;

struct FileDialogRequest {
    QString title;
    QString filter;      // Qt form: "OPML files (*.opml *.OPML);;All files (*)"
    int filterIndex = 1; // 1-based; the filter shown first
    QString initialDir;  // folder the dialog opens in when fileName has none
    QString fileName;    // the current value, preselected
    QString defaultExt;  // save dialogs: appended when the user types none
    unsigned options = 0;
};

struct FolderDialogRequest {
    QString title;
    QString folder; // the current value, preselected
};

class DialogRunner {
public:
    virtual ~DialogRunner() = default;
    // The chosen file or folder; nullopt when the user cancelled.
    virtual std::optional<QString> OpenFile(QWidget* parent, const FileDialogRequest& request) = 0;
    virtual std::optional<QString> SaveFile(QWidget* parent, const FileDialogRequest& request) = 0;
    virtual std::optional<QString> PickFolder(QWidget* parent, const FolderDialogRequest& request) = 0;
    // Shows dialog modally and returns its result (QDialog::Accepted, ...).
    // The Qt runner makes a dialog with a parent modal to the parent's window
    // only, unless the dialog chose its modality.
    virtual int RunModal(QDialog& dialog) = 0;
};

// QFileDialog and QDialog::exec.
class QtDialogRunner final : public DialogRunner {
public:
    std::optional<QString> OpenFile(QWidget* parent, const FileDialogRequest& request) override;
    std::optional<QString> SaveFile(QWidget* parent, const FileDialogRequest& request) override;
    std::optional<QString> PickFolder(QWidget* parent, const FolderDialogRequest& request) override;
    int RunModal(QDialog& dialog) override;
};

// The installed runner; the Qt runner when none is installed.
DialogRunner& GetDialogRunner();
// nullptr goes back to the Qt runner. The caller keeps ownership.
void SetDialogRunner(DialogRunner* runner);

// A filter in the classic form "Desc|*.a;*.b|Desc2|*.c" as QFileDialog takes
// it: "Desc (*.a *.A *.b *.B);;Desc2 (*.c *.C)". File names are case-sensitive
// here, so each pattern comes also in lower and upper case; "*.*" (any file)
// becomes "*"; a description that ends in its own "(...)" loses it. A text
// without '|' is taken as already in Qt form.
QString ConvertFileFilter(const QString& filter);

// The filterIndex-th (1-based) entry of a Qt-form filter, or "" when there is none.
QString NthFileFilter(const QString& qtFilter, int filterIndex);

} // namespace lumen
