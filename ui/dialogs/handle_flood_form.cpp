// The review of a flood report: the episodes listed to check, and the flags
// written at OK.
#include "ui/dialogs/handle_flood_form.h"

#include "ui_handle_flood_form.h"

#include <QApplication>
#include <QHeaderView>
#include <exception>

#include "core/gui/dialog_runner.h"
#include "core/gui/shown_text.h"
#include "core/log_sink.h"
#include "core/nw_utils.h"
#include "engine/data.h"
#include "engine/episode_row.h"
#include "engine/flooder.h"
#include "engine/lang.h"
#include "engine/rss_watcher.h"
#include "engine/watcher_list.h"

namespace lumen {

namespace {

QString Q(const std::string& s) {
    return QString::fromStdString(s);
}

// The watcher while its subscription exists: still the list's watcher of its feed.
std::shared_ptr<TRSSWatcher> LiveWatcher(const std::weak_ptr<TRSSWatcher>& weak) {
    std::shared_ptr<TRSSWatcher> w = weak.lock();
    if (!w || WatcherList().FindByFeedID(w->FeedID) != w)
        return nullptr;
    return w;
}

} // namespace

THandleFloodForm::THandleFloodForm(TNWBabelServer* server, QWidget* parent)
    : QDialog(parent), ui(std::make_unique<Ui::THandleFloodForm>()),
      m_babel(this, "THandleFloodForm", server) {
    ui->setupUi(this);
    m_babel.Loaded();
    // No close box: only OK closes.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    // The date and time need more than the classic 80 pixels in today's
    // fonts: Published fits its texts and Title takes the rest.
    QHeaderView* header = ui->LV->header();
    header->setStretchLastSection(false);
    header->setSectionResizeMode(TitleColumn, QHeaderView::Stretch);
    header->setSectionResizeMode(PublishedColumn, QHeaderView::ResizeToContents);
    ui->LV->setColumnHidden(GUIDColumn, true);
    ui->LV->setColumnHidden(FilenameColumn, true);
    connect(ui->OKBtn, &QPushButton::clicked, this, &THandleFloodForm::OKBtnClick);
}

THandleFloodForm::~THandleFloodForm() = default;

bool THandleFloodForm::Setup(const TFlooder& flooder) {
    const std::shared_ptr<TRSSWatcher> watcher = LiveWatcher(flooder.Watcher);
    if (!watcher)
        return false;
    setWindowTitle(windowTitle() + " - " + ShownText(watcher->ChannelTitle()));
    m_watcher = watcher;
    const std::shared_ptr<const TEpisodeList> items = watcher->Items();
    if (!items)
        return true;
    for (const std::string& key : flooder.Keys) {
        const int index = items->IndexOfKey(key);
        if (index < 0)
            continue;
        const TRSSItem item = items->GetItem(index);
        auto* row = new QTreeWidgetItem(ui->LV);
        row->setText(TitleColumn, ShownText(item.Title));
        row->setText(PublishedColumn, item.PubDate > 0 ? Q(EpisodePublishedText(item.PubDate)) : QString());
        row->setText(GUIDColumn, ShownText(item.ItemKey()));
        row->setText(FilenameColumn, ShownText(ExtractFileNameNoExt(item.EnclosureURL, PathRules::Windows)));
        row->setFlags((row->flags() | Qt::ItemIsUserCheckable) & ~Qt::ItemIsEditable);
        row->setCheckState(TitleColumn, Qt::Unchecked);
    }
    return true;
}

void THandleFloodForm::OKBtnClick() {
    try {
        if (const std::shared_ptr<TRSSWatcher> watcher = LiveWatcher(m_watcher)) {
            for (int i = 0; i < ui->LV->topLevelItemCount(); ++i) {
                const QTreeWidgetItem* row = ui->LV->topLevelItem(i);
                Data().SetFlag(watcher->FeedID, row->text(GUIDColumn).toStdString(),
                               row->checkState(TitleColumn) == Qt::Checked);
            }
            // Checked again at the next pump tick.
            watcher->LastChecked = 0;
        }
    } catch (const std::exception& e) {
        // The dialog still closes: it would otherwise hold the flood queue for good.
        LogValues({"Exception", e.what()});
    }
    m_canClose = true;
    accept();
}

void THandleFloodForm::RejectForShutdown() {
    m_shuttingDown = true;
    reject();
}

void THandleFloodForm::done(int result) {
    // Esc and the window manager's close end here too; they are refused.
    if (!FormCloseQuery())
        return;
    QDialog::done(result);
}

bool ShowFloodDialog(const TFlooder& flooder, QWidget* parent) {
    THandleFloodForm form(HasLang() ? &Lang().BabelSrv : nullptr, parent);
    if (!form.Setup(flooder))
        return false;
    GetDialogRunner().RunModal(form);
    return true;
}

void RejectFloodDialogsForShutdown() {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* form = qobject_cast<THandleFloodForm*>(w); form && form->isVisible())
            form->RejectForShutdown();
}

} // namespace lumen
