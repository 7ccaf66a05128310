// The main window's OPML export: the save dialog, the file and the notice.
#include "ui/opml_export_action.h"

#include "core/gui/dialog_runner.h"
#include "core/user_prompt.h"
#include "engine/data.h"
#include "engine/opml_export.h"

namespace lumen {

bool ExportOPML(QWidget* parent) {
    FileDialogRequest request;
    request.filter = QStringLiteral("OPML files (*.OPML *.opml)");
    request.defaultExt = QStringLiteral("opml");
    const std::optional<QString> fileName = GetDialogRunner().SaveFile(parent, request);
    if (!fileName || fileName->isEmpty())
        return false;
    ExportOPMLFile(fileName->toStdString());
    GetUserPrompt().MessageBox(DataText(DataTextId::OpmlGenerated), DataText(DataTextId::Done),
                               MB_ICONINFORMATION);
    return true;
}

} // namespace lumen
