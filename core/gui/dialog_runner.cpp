// The Qt dialog runner (file and folder pickers, modal dialogs), the installed
// runner, and file filters in Qt's form.
#include "core/gui/dialog_runner.h"

#include <QDialog>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QStringList>

namespace lumen {

namespace {

DialogRunner* g_runner = nullptr;

// Where the dialog opens: the value when it names a folder of its own, else
// the value inside the initial folder.
QString StartPath(const FileDialogRequest& r) {
    if (r.fileName.isEmpty())
        return r.initialDir;
    if (QFileInfo(r.fileName).isAbsolute() || r.initialDir.isEmpty())
        return r.fileName;
    return QDir(r.initialDir).filePath(r.fileName);
}

std::optional<QString> RunFileDialog(QWidget* parent, const FileDialogRequest& r,
                                     QFileDialog::AcceptMode mode) {
    QFileDialog dialog(parent, r.title, StartPath(r), r.filter);
    dialog.setAcceptMode(mode);
    dialog.setFileMode(mode == QFileDialog::AcceptOpen ? QFileDialog::ExistingFile : QFileDialog::AnyFile);
    if (r.options & OpenOptionNoDereferenceLinks)
        dialog.setOption(QFileDialog::DontResolveSymlinks);
    if (!r.defaultExt.isEmpty())
        dialog.setDefaultSuffix(r.defaultExt);
    if (const QString first = NthFileFilter(r.filter, r.filterIndex); !first.isEmpty())
        dialog.selectNameFilter(first);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return std::nullopt;
    return dialog.selectedFiles().first();
}

QString ConvertOneFilter(QString description, const QString& patterns) {
    description = description.trimmed();
    if (description.endsWith(QLatin1Char(')'))) {
        if (const qsizetype open = description.lastIndexOf(QLatin1Char('(')); open >= 0)
            description = description.left(open).trimmed();
    }
    QStringList out;
    const auto add = [&out](const QString& p) {
        if (!p.isEmpty() && !out.contains(p))
            out << p;
    };
    for (QString p : patterns.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        p = p.trimmed();
        if (p == QLatin1String("*.*"))
            p = QStringLiteral("*");
        add(p);
        add(p.toLower());
        add(p.toUpper());
    }
    if (out.isEmpty())
        out << QStringLiteral("*");
    return description + QStringLiteral(" (") + out.join(QLatin1Char(' ')) + QLatin1Char(')');
}

} // namespace

std::optional<QString> QtDialogRunner::OpenFile(QWidget* parent, const FileDialogRequest& request) {
    return RunFileDialog(parent, request, QFileDialog::AcceptOpen);
}

std::optional<QString> QtDialogRunner::SaveFile(QWidget* parent, const FileDialogRequest& request) {
    return RunFileDialog(parent, request, QFileDialog::AcceptSave);
}

std::optional<QString> QtDialogRunner::PickFolder(QWidget* parent, const FolderDialogRequest& request) {
    const QString folder = QFileDialog::getExistingDirectory(parent, request.title, request.folder);
    if (folder.isEmpty())
        return std::nullopt;
    return folder;
}

int QtDialogRunner::RunModal(QDialog& dialog) {
    // Modal to the window it belongs to, not to the whole program: the
    // notification area's icon is a window of its own (on X an embedded one),
    // and its menu must still reach Open and Exit while a dialog waits. A
    // dialog without a window of its own, or one that chose its modality,
    // keeps it.
    if (dialog.windowModality() == Qt::NonModal && dialog.parentWidget())
        dialog.setWindowModality(Qt::WindowModal);
    return dialog.exec();
}

DialogRunner& GetDialogRunner() {
    static QtDialogRunner qtRunner;
    return g_runner ? *g_runner : qtRunner;
}

void SetDialogRunner(DialogRunner* runner) {
    g_runner = runner;
}

QString ConvertFileFilter(const QString& filter) {
    if (!filter.contains(QLatin1Char('|')))
        return filter;
    const QStringList parts = filter.split(QLatin1Char('|'));
    QStringList entries;
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2)
        entries << ConvertOneFilter(parts[i], parts[i + 1]);
    return entries.join(QStringLiteral(";;"));
}

QString NthFileFilter(const QString& qtFilter, int filterIndex) {
    const QStringList entries = qtFilter.split(QStringLiteral(";;"), Qt::SkipEmptyParts);
    if (filterIndex < 1 || filterIndex > entries.size())
        return {};
    return entries[filterIndex - 1];
}

} // namespace lumen
