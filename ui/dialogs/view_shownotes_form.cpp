// The show-notes window: an episode's notes in the embedded browser.
#include "ui/dialogs/view_shownotes_form.h"

#include <QKeySequence>
#include <QShortcut>
#include <QUrl>

#include "controls/web_page_view.h"
#include "core/gui/dialog_runner.h"
#include "engine/lang.h"
#include "engine/rss.h"
#include "ui/dialogs/shownotes_page.h"
#include "ui_view_shownotes_form.h"

namespace lumen {

TViewShownotesForm::TViewShownotesForm(TNWBabelServer* server, QWidget* parent)
    : QDialog(parent), m_ui(new Ui::TViewShownotesForm), m_babel(this, "TViewShownotesForm", server) {
    m_ui->setupUi(this);
    m_babel.Loaded();
    // Modal to the window it was opened from (the whole program when it has
    // none), so the notification area's menu still reaches Open and Exit.
    setWindowModality(parent ? Qt::WindowModal : Qt::ApplicationModal);
    // The page takes the keys it gets, Escape among them.
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    escape->setContext(Qt::WindowShortcut);
    connect(escape, &QShortcut::activated, this, &QDialog::reject);
}

TViewShownotesForm::~TViewShownotesForm() {
    delete m_ui;
}

WebPageView* TViewShownotesForm::WB() const {
    return m_ui->WB;
}

void TViewShownotesForm::setVisible(bool visible) {
    if (visible)
        m_ui->WB->Prepare();
    QDialog::setVisible(visible);
}

void TViewShownotesForm::ShowNotes(const TRSSItem& item) {
    if (IsShownotesAddress(item.Description))
        m_ui->WB->ShowAddress(QUrl(QString::fromStdString(item.Description).trimmed()));
    else
        m_ui->WB->ShowHtml(QString::fromStdString(BuildShownotesPage(item.Title, item.Description)));
}

void ShowShownotes(QWidget* parent, const TRSSItem& item) {
    TViewShownotesForm form(HasLang() ? &Lang().BabelSrv : nullptr, parent);
    form.ShowNotes(item);
    GetDialogRunner().RunModal(form);
}

} // namespace lumen
