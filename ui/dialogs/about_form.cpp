// The about dialog and the build text it shows.
#include "ui/dialogs/about_form.h"

#include "ui_about_form.h"

#include "core/gui/dialog_runner.h"
#include "core/gui/qt_babel.h"
#include "engine/common_helpers.h"
#include "engine/data.h"
#include "engine/lang.h"

namespace lumen {

std::string BuildText(const std::string& fileVersion) {
    std::string rest = fileVersion;
    for (int i = 0; i < 2; ++i) {
        const std::size_t dot = rest.find('.');
        if (dot != std::string::npos)
            rest.erase(0, dot + 1);
    }
    return "Build " + rest;
}

std::string BuildText() {
    return BuildText(GetFileVersion());
}

TAboutForm::TAboutForm(TNWBabelServer* server, QWidget* parent)
    : QDialog(parent), ui(std::make_unique<Ui::TAboutForm>()), m_babel(this, "TAboutForm", server) {
    ui->setupUi(this);
    // Product, build and notice come from the program itself.
    for (QObject* own : std::initializer_list<QObject*>{this, ui->ProdLabel, ui->CopyrightLabel})
        MarkNotTranslated(own);
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
    m_babel.Loaded();
    // FormCreate runs after Loaded, so the title and labels it sets are the ones the dialog shows.
    FormCreate();
}

TAboutForm::~TAboutForm() = default;

void TAboutForm::FormCreate() {
    ui->ProdLabel->setText(QString::fromStdString(GetProductTitle() + " (" + BuildText() + ")"));
    // "About " from the database module's texts, in the current language.
    const TData* data = DataIfCreated();
    // With no data module created yet, the title falls back to the built-in default of text 11.
    const std::string about = data ? data->Texts.GetText(11) : DataTexts::Defaults()[11];
    setWindowTitle(QString::fromStdString(about + GetProductTitle()));
    ui->CopyrightLabel->setText(QString::fromStdString(GetLegalNotice()));
}

void ShowAbout(QWidget* parent) {
    // With no language module the form gets a null server and keeps its built-in texts.
    TAboutForm form(HasLang() ? &Lang().BabelSrv : nullptr, parent);
    GetDialogRunner().RunModal(form);
}

} // namespace lumen
