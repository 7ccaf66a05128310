// The dialog that asks what becomes of cancelled downloads, and the question
// asked through it.
#include "ui/dialogs/cancel_downloads_form.h"

#include "ui_cancel_downloads_form.h"

#include "core/gui/dialog_runner.h"
#include "engine/lang.h"

namespace lumen {

TCancelDownloadsForm::TCancelDownloadsForm(TNWBabelServer* server, QWidget* parent)
    : QDialog(parent), ui(std::make_unique<Ui::TCancelDownloadsForm>()),
      m_babel(this, "TCancelDownloadsForm", server) {
    ui->setupUi(this);
    m_babel.Loaded();
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
    ActionRadio.addButton(ui->ActionRadioItem0, NeverDownload);
    ActionRadio.addButton(ui->ActionRadioItem1, DownloadOnNextCheck);
    ActionRadio.addButton(ui->ActionRadioItem2, KeepDownloads);
    connect(ui->OKBtn, &QPushButton::clicked, this, &QDialog::accept);
    SetItemIndex(NeverDownload);
    ui->ActionRadioItem0->setFocus();
}

TCancelDownloadsForm::~TCancelDownloadsForm() = default;

int TCancelDownloadsForm::ItemIndex() const {
    return ActionRadio.checkedId();
}

void TCancelDownloadsForm::SetItemIndex(int index) {
    if (QAbstractButton* b = ActionRadio.button(index))
        b->setChecked(true);
}

int ShowCancelDownloadsDialog(QWidget* parent) {
    TCancelDownloadsForm form(HasLang() ? &Lang().BabelSrv : nullptr, parent);
    // Dismissing the question keeps the downloads: only OK applies a choice.
    if (GetDialogRunner().RunModal(form) != QDialog::Accepted)
        return TCancelDownloadsForm::KeepDownloads;
    return form.ItemIndex();
}

} // namespace lumen
