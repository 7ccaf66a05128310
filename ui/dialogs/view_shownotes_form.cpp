#include "ui/dialogs/view_shownotes_form.h"

#include <QUrl>

#include "controls/offline_text_browser.h"
#include "core/gui/dialog_runner.h"
#include "core/web_link.h"
#include "engine/lang.h"
#include "engine/rss.h"
#include "ui/dialogs/shownotes_page.h"
#include "ui_view_shownotes_form.h"

namespace lumen {

TViewShownotesForm::TViewShownotesForm(TNWBabelServer* server, QWidget* parent)
    : QDialog(parent), m_ui(new Ui::TViewShownotesForm), m_babel(this, "TViewShownotesForm", server) {
    m_ui->setupUi(this);
    m_babel.Loaded();
    connect(m_ui->WB, &QTextBrowser::anchorClicked, this, &TViewShownotesForm::LinkClicked);
}

TViewShownotesForm::~TViewShownotesForm() {
    delete m_ui;
}

OfflineTextBrowser* TViewShownotesForm::WB() const {
    return m_ui->WB;
}

void TViewShownotesForm::ShowNotes(const TRSSItem& item) {
    const std::string page = IsShownotesAddress(item.Description)
                                 ? BuildShownotesLinkPage(item.Title, item.Description)
                                 : BuildShownotesPage(item.Title, item.Description);
    m_ui->WB->setHtml(QString::fromStdString(page));
}

void TViewShownotesForm::LinkClicked(const QUrl& url) {
    OpenWebAddress(url.toString(QUrl::FullyEncoded).toStdString());
}

void ShowShownotes(QWidget* parent, const TRSSItem& item) {
    TViewShownotesForm form(HasLang() ? &Lang().BabelSrv : nullptr, parent);
    form.ShowNotes(item);
    GetDialogRunner().RunModal(form);
}

} // namespace lumen
