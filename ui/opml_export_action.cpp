#include "ui/opml_export_action.h"

#include "core/gui/dialog_runner.h"
#include "core/user_prompt.h"
#include "engine/data.h"
#include "engine/opml_export.h"

namespace lumen {

namespace {

// The database module's text, or the English one before it exists.
std::string DataText(int index) {
    const TData* data = DataIfCreated();
    return data ? data->Texts.GetText(index) : DataTexts::Defaults().at(static_cast<std::size_t>(index));
}

} // namespace

bool ExportOPML(QWidget* parent) {
    FileDialogRequest request;
    request.filter = QStringLiteral("OPML files (*.OPML *.opml)");
    request.defaultExt = QStringLiteral("opml");
    const std::optional<QString> fileName = GetDialogRunner().SaveFile(parent, request);
    if (!fileName || fileName->isEmpty())
        return false;
    ExportOPMLFile(fileName->toStdString());
    // "The OPML file has now been generated", "Done", information icon.
    GetUserPrompt().MessageBox(DataText(7), DataText(8), MB_ICONINFORMATION);
    return true;
}

} // namespace lumen
