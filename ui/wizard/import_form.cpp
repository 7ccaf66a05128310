// The import wizard: the feeds of one of its sources collected, listed and
// subscribed.
#include "ui/wizard/import_form.h"

#include <QAbstractButton>
#include <QHeaderView>
#include <QPointer>
#include <QSortFilterProxyModel>
#include <QTreeView>
#include <filesystem>
#include <map>
#include <system_error>
#include <tuple>

#include "controls/caption_edits.h"
#include "controls/settings_radio_group.h"
#include "core/gui/dialog_runner.h"
#include "core/gui/help_key.h"
#include "core/gui/help_viewer.h"
#include "core/log_sink.h"
#include "core/user_prompt.h"
#include "engine/data.h"
#include "engine/engine.h"
#include "engine/import/comms.h"
#include "engine/import/juice_favorites.h"
#include "engine/import/mashboard.h"
#include "engine/import/opml_import.h"
#include "engine/lang.h"
#include "engine/run_in_background.h"
#include "engine/settings_dm.h"
#include "engine/subscriptions.h"
#include "engine/worker_pool.h"
#include "ui/wizard/import_list_model.h"
#include "ui_import_form.h"

namespace lumen {

namespace {

// Texts indexes.
enum Message {
    kNoFile = 0,
    // Never shown as a message on its own: ShowMessage passes it as the caption of every box.
    kCaption = 1,
    kBadOPML = 2,
    kDownloadFailed = 3,
    kChannelList = 4,
    kNothingTicked = 5,
    kBadFavorites = 6,
    kAudiobookSite = 7,
};

// An empty name fails before the filesystem is asked. The error_code overload turns a missing or
// unreadable path into false instead of an exception, and a directory fails as well.
bool IsFile(const std::string& name) {
    std::error_code ec;
    return !name.empty() && std::filesystem::is_regular_file(name, ec);
}

// How long Cancel waits for the worker; a transfer sees the stop request
// within a fraction of a second.
constexpr std::chrono::milliseconds kCancelWait{5000};

// False when no engine is running, so the wizard also works without one.
bool ShutdownRequested() {
    const Engine* engine = RunningEngineIfAny();
    return engine && engine->StopRequested();
}

} // namespace

// Shared by shared_ptr between the wizard and the worker's two closures, so it outlives whichever
// side lets go first. stop is atomic because the worker polls it while the main thread sets it.
struct TImportForm::Job {
    std::atomic<bool> stop{false};
    // Set on the main thread when the wizard no longer wants the result.
    bool abandoned = false;
};

// Without the settings module both addresses stay empty, so MarkUnavailableSources disables the
// channel list and audiobook sources.
ImportWizardOptions ImportWizardOptionsFromSettings() {
    ImportWizardOptions options;
    if (HasSettingsDM()) {
        options.channelListBase = SettingsDM().ChannelListBaseURLSetting.AsString();
        options.audiobookSiteBase = SettingsDM().AudiobookSiteBaseURLSetting.AsString();
    }
    return options;
}

TImportForm::TImportForm(TNWBabelServer* server, Subscriptions& subscriptions, ImportWizardOptions options,
                         QWidget* parent)
    : QWizard(parent), Texts("Texts", {"You must select an OPML file first!", "Error",
                                       "Unable to read OPML file - invalid or corrupted?",
                                       "Unable to download OPML file - please check the URL and retry!",
                                       "Unable to login to podshow and/or retrieve your channels!",
                                       "You must select at least one podcast feed to import!",
                                       "Unable to read favorites file - invalid or corrupted?",
                                       "Unable to login to Podiobooks and/or retrieve your audiobooks!"}),
      SourceHints("SourceHints", {"The address of this service is not set (setting \"%1\" under "
                                  "\"Settings\\Import\" in settings.xml)"}),
      m_ui(new Ui::TImportForm), m_babel(this, "TImportForm", server), m_subscriptions(subscriptions),
      m_options(std::move(options)), m_model(new ImportListModel(this)),
      m_proxy(new QSortFilterProxyModel(this)) {
    m_ui->setupUi(this);
    setButtonText(BackButton, QStringLiteral("< &Back"));
    setButtonText(NextButton, QStringLiteral("&Next >"));
    setButtonText(FinishButton, QStringLiteral("&Finish"));
    setButtonText(CancelButton, QStringLiteral("Cancel"));
    setButtonText(HelpButton, QStringLiteral("&Help"));

    // Page ids come from QWizard, so each page is matched by its object name. A page whose name is
    // missing from the form keeps the id -1.
    const std::map<QString, int*> ids = {
        {QStringLiteral("WelcomePage"), &m_welcomeId},
        {QStringLiteral("LocalOPMLPage"), &m_sourcePageIds[LocalOPML]},
        {QStringLiteral("OnlineOPMLPage"), &m_sourcePageIds[OnlineOPML]},
        {QStringLiteral("PodshowPage"), &m_sourcePageIds[Podshow]},
        {QStringLiteral("JuiceFavPage"), &m_sourcePageIds[JuiceFavorites]},
        {QStringLiteral("SpecialPage"), &m_sourcePageIds[Podiobooks]},
        {QStringLiteral("SelectFeedsPage"), &m_selectFeedsId},
    };
    for (const int id : pageIds())
        if (const auto it = ids.find(page(id)->objectName()); it != ids.end())
            *it->second = id;
    // Set explicitly because the start page is looked up by name, not assumed to be the first id.
    setStartId(m_welcomeId);

    // Set here: the items are texts, which setupUi fills in last.
    m_ui->SourceRadio->SetItemIndex(LocalOPML);
    m_ui->DownloadEpisodesRadio->SetItemIndex(1);

    // Found order is the list's order: the proxy never sorts.
    m_proxy->setSourceModel(m_model);
    m_ui->ImportVT->setModel(m_proxy);
    m_ui->ImportVT->setSortingEnabled(false);
    m_ui->ImportVT->header()->setSectionsMovable(false);
    m_ui->ImportVT->header()->setStretchLastSection(true);
    m_ui->ImportVT->setColumnWidth(ImportListModel::TitleColumn, 220);

    connect(this, &QWizard::helpRequested, this, &TImportForm::WizHelpButtonClick);
    // Binds the help key to the Help button, which emits helpRequested and so reaches
    // WizHelpButtonClick.
    BindHelpKey(*this, *button(HelpButton));

    m_babel.Owner().Targets.AddTextContainer(Texts);
    m_babel.Owner().Targets.AddTextContainer(SourceHints);
    // A translation may give the source items anew.
    m_babel.Babel().OnAfterTranslation = [this](TNWBabel&) { MarkUnavailableSources(); };
    m_babel.Loaded();
    // Also called directly, so the marks hold whether or not loading fires the translation
    // callback.
    MarkUnavailableSources();
}

void TImportForm::MarkUnavailableSources() {
    // A service without an address cannot be reached; the tip says why and
    // which setting holds it.
    for (const auto& [source, base, setting] :
         {std::tuple{Podshow, &m_options.channelListBase, "ChannelListBaseURL"},
          std::tuple{Podiobooks, &m_options.audiobookSiteBase, "AudiobookSiteBaseURL"}}) {
        QAbstractButton* item = m_ui->SourceRadio->Button(source);
        if (!item)
            continue;
        // The tip is cleared when an address exists, so no stale tip remains. For example, an
        // empty channelListBase disables the channel list item with the hint's %1 replaced by
        // ChannelListBaseURL.
        item->setEnabled(!base->empty());
        item->setToolTip(base->empty()
                             ? QString::fromStdString(SourceHints.GetText(0)).arg(QLatin1String(setting))
                             : QString());
    }
}

TImportForm::~TImportForm() {
    // Stops and joins any running load before the UI goes away. The job's abandoned flag keeps its
    // result from reaching this object.
    AbandonLoad();
    delete m_ui;
}

int TImportForm::SourcePageId(Source source) const {
    // No range check: the argument must be one of the five Source values.
    return m_sourcePageIds[source];
}

TNWSettingsRadioGroup* TImportForm::SourceRadio() const {
    return m_ui->SourceRadio;
}
TNWCaptionOpenFileEdit* TImportForm::LocalOPMLEdit() const {
    return m_ui->LocalOPMLEdit;
}
TNWCaptionEdit* TImportForm::OnlineOPMLFileEdit() const {
    return m_ui->OnlineOPMLFileEdit;
}
TNWCaptionEdit* TImportForm::PodshowUserEdit() const {
    return m_ui->PodshowUserEdit;
}
TNWCaptionEdit* TImportForm::PodshowPassEdit() const {
    return m_ui->PodshowPassEdit;
}
TNWCaptionOpenFileEdit* TImportForm::JuiceFavFileEdit() const {
    return m_ui->JuiceFavFileEdit;
}
TNWCaptionEdit* TImportForm::PodiobooksUserEdit() const {
    return m_ui->PodiobooksUserEdit;
}
TNWCaptionEdit* TImportForm::PodiobooksPassEdit() const {
    return m_ui->PodiobooksPassEdit;
}
QTreeView* TImportForm::ImportVT() const {
    return m_ui->ImportVT;
}
TNWSettingsRadioGroup* TImportForm::DownloadEpisodesRadio() const {
    return m_ui->DownloadEpisodesRadio;
}

int TImportForm::nextId() const {
    const int id = currentId();
    if (id == m_welcomeId) {
        // An index outside the five sources, such as -1 with no item chosen, returns -1, so the
        // welcome page offers no Next.
        const int source = m_ui->SourceRadio->ItemIndex();
        if (source < LocalOPML || source > Podiobooks)
            return -1;
        return m_sourcePageIds[source];
    }
    if (id == m_selectFeedsId)
        return -1;
    return m_selectFeedsId;
}

void TImportForm::initializePage(int id) {
    if (id == m_sourcePageIds[Podiobooks])
        page(id)->setTitle(QStringLiteral("Podiobooks"));
    QWizard::initializePage(id);
}

bool TImportForm::validateCurrentPage() {
    // While a load or the subscribing runs, a further Next or Finish is refused even if one
    // arrives despite the disabled buttons.
    if (m_job || m_subscribing)
        return false;
    // LoadDone sets this flag and calls next(), which lands here. Passing at once avoids running
    // the page handler again, which would start a second load.
    if (m_loadAccepted) {
        // The load this page started has filled the list.
        m_loadAccepted = false;
        return true;
    }
    const int id = currentId();
    if (id == m_sourcePageIds[LocalOPML])
        return LocalOPMLPageNextButtonClick();
    if (id == m_sourcePageIds[OnlineOPML])
        return OnlineOPMLPageNextButtonClick();
    if (id == m_sourcePageIds[Podshow])
        return PodshowPageNextButtonClick();
    if (id == m_sourcePageIds[JuiceFavorites])
        return JuiceFavPageNextButtonClick();
    if (id == m_sourcePageIds[Podiobooks])
        return SpecialPageNextButtonClick();
    if (id == m_selectFeedsId)
        return SelectFeedsPageFinishButtonClick();
    // Pages without a handler, such as the welcome page, always pass.
    return true;
}

void TImportForm::ShowMessage(int index) {
    Texts.MessageBoxByIndex(index, kCaption, MB_OK | MB_ICONWARNING);
}

// ---- source pages

bool TImportForm::LocalOPMLPageNextButtonClick() {
    const std::string file = m_ui->LocalOPMLEdit->FileName().toStdString();
    // The file is read synchronously on the main thread, so the busy state is not used.
    if (!IsFile(file)) {
        ShowMessage(kNoFile);
        return false;
    }
    // Reading starts by emptying the list, so an unreadable file leaves it empty.
    m_model->Replace(LoadOPMLFile(file));
    if (m_model->rowCount() == 0) {
        ShowMessage(kBadOPML);
        return false;
    }
    return true;
}

bool TImportForm::JuiceFavPageNextButtonClick() {
    const std::string file = m_ui->JuiceFavFileEdit->FileName().toStdString();
    if (!IsFile(file)) {
        ShowMessage(kNoFile);
        return false;
    }
    const TNewFeedList feeds = LoadJuiceFavorites(file);
    // The list is replaced only on success, so an unreadable favorites file keeps whatever the
    // list held before.
    if (feeds.empty()) {
        ShowMessage(kBadFavorites);
        return false;
    }
    m_model->Replace(feeds);
    return true;
}

bool TImportForm::OnlineOPMLPageNextButtonClick() {
    // The URL is copied into the closure at click time, so edits made during the load do not
    // change it. The page handler returns false; LoadDone advances later.
    StartLoad([url = m_ui->OnlineOPMLFileEdit->text().toStdString()](const std::atomic<bool>& stop) {
        LoadResult result;
        const HttpDocument file = DownloadOPMLFile(url, &stop);
        // A failed download leaves apply at Keep, so the list is untouched and only the download
        // message shows.
        if (!file.ok) {
            result.message = kDownloadFailed;
            return result;
        }
        result.feeds = LoadOPMLData(file.body);
        // The list is replaced even when parsing finds nothing, so an unreadable document leaves
        // it empty. ok then stays false and kBadOPML is shown.
        result.apply = LoadResult::Replace;
        result.ok = !result.feeds.empty();
        result.message = kBadOPML;
        return result;
    });
    return false;
}

bool TImportForm::PodshowPageNextButtonClick() {
    StartLoad([base = m_options.channelListBase, user = m_ui->PodshowUserEdit->text().toStdString(),
               password = m_ui->PodshowPassEdit->text().toStdString()](const std::atomic<bool>& stop) {
        LoadResult result;
        // A failed transfer raises: it is logged and the page stays.
        result.ok = GetMashboardChannels(base, result.feeds, user, password, &stop);
        // Feeds are only appended on success; on failure any partial result is dropped.
        result.apply = result.ok ? LoadResult::Append : LoadResult::Keep;
        result.message = kChannelList;
        return result;
    });
    return false;
}

bool TImportForm::SpecialPageNextButtonClick() {
    // The options may supply the session factory; otherwise a TComms is built for the site's base
    // address.
    auto makeSource = m_options.feedSource;
    if (!makeSource)
        makeSource = [](const std::string& base,
                        const std::atomic<bool>* stop) -> std::unique_ptr<IFeedSource> {
            return std::make_unique<TComms>(base, stop);
        };
    // The current list is copied here on the main thread, so the worker never reads the model.
    StartLoad([makeSource, base = m_options.audiobookSiteBase, before = m_model->Feeds(),
               user = m_ui->PodiobooksUserEdit->text().toStdString(),
               password = m_ui->PodiobooksPassEdit->text().toStdString()](const std::atomic<bool>& stop) {
        LoadResult result;
        const std::unique_ptr<IFeedSource> source = makeSource(base, &stop);
        TNewFeedList list = before;
        result.ok = FillFromFeedSource(*source, list, user, password);
        // A login that worked replaces the list, even with nothing found.
        if (result.ok || list != before) {
            result.apply = LoadResult::Replace;
            result.feeds = std::move(list);
        }
        result.message = kAudiobookSite;
        return result;
    });
    return false;
}

// ---- the worker

void TImportForm::StartLoad(LoadWork work) {
    // The pool is made lazily with one thread. The shutdown wait bounds how long AbandonLoad
    // blocks on a transfer that does not stop.
    if (!m_pool) {
        m_pool = std::make_unique<WorkerPool>("Import", 1);
        m_pool->SetShutdownWait(kCancelWait);
    }
    // Each load gets a fresh Job. m_job names the current one, which is how LoadDone tells a
    // current result from a stale one.
    auto job = std::make_shared<Job>();
    m_job = job;
    SetBusy(true);
    // QPointer lets the completion callback see that the wizard was destroyed before the worker
    // finished.
    QPointer<TImportForm> self(this);
    const bool queued = RunInBackground<LoadResult>(
        *m_pool, [job, work = std::move(work)] { return work(job->stop); },
        [self, job](BackgroundResult<LoadResult> done) {
            if (self && !job->abandoned)
                self->LoadDone(job, std::move(done));
        });
    // If the work was not queued, no callback will come, so the busy state must be undone here.
    if (!queued) {
        m_job.reset();
        SetBusy(false);
    }
}

void TImportForm::LoadDone(const std::shared_ptr<Job>& job, BackgroundResult<LoadResult> done) {
    // Drops the result of any load that is no longer current, for example one already abandoned.
    if (job != m_job)
        return;
    m_job.reset();
    SetBusy(false);
    // An exception in the worker arrives here as a failure. It is logged only: there is no box,
    // and the page stays.
    if (!done.ok) {
        LogValues({"Import: " + done.error});
        return;
    }
    LoadResult& result = done.value;
    // The list change is applied before ok is checked, so a failed load can still replace or keep
    // the list as its result asks.
    if (result.apply == LoadResult::Replace)
        m_model->Replace(result.feeds);
    else if (result.apply == LoadResult::Append)
        m_model->Append(result.feeds);
    if (!result.ok) {
        if (result.message >= 0)
            ShowMessage(result.message);
        return;
    }
    // The flag lets the validateCurrentPage call made by next() pass without rerunning the
    // handler. Clearing it afterwards leaves no stale pass if next() did not validate.
    m_loadAccepted = true;
    next();
    m_loadAccepted = false;
}

// Saves each button's enabled state before disabling it and restores those exact states. Cancel is
// not in the list, so it stays usable. Calls must alternate true and false, or a second true would
// save the already disabled states.
void TImportForm::SetBusy(bool busy) {
    if (busy) {
        m_buttonsBefore.clear();
        for (const WizardButton which : {BackButton, NextButton, CommitButton, FinishButton, HelpButton})
            if (QAbstractButton* b = button(which)) {
                m_buttonsBefore.emplace_back(b, b->isEnabled());
                b->setEnabled(false);
            }
        setCursor(Qt::BusyCursor);
    } else {
        for (const auto& [b, enabled] : m_buttonsBefore)
            b->setEnabled(enabled);
        m_buttonsBefore.clear();
        unsetCursor();
    }
}

void TImportForm::AbandonLoad() {
    if (!m_job)
        return;
    // Both flags are set before m_job is released. The worker's closures hold their own
    // shared_ptr, so they still see the stop request and the abandon.
    m_job->abandoned = true;
    m_job->stop = true;
    m_job.reset();
    // Joins the worker: the transfer ends at its next progress report.
    if (m_pool) {
        // Shutdown joins the worker, waiting at most kCancelWait. The pool is discarded, and the
        // next StartLoad creates a new one.
        m_pool->Shutdown();
        m_pool.reset();
    }
    SetBusy(false);
}

void TImportForm::reject() {
    // AddMany's stop predicate reads m_closeRequested, so the probes stop and Finish's handler
    // performs the close.
    if (m_subscribing) {
        // The subscribing loop closes the wizard once the current feed is done.
        m_closeRequested = true;
        return;
    }
    AbandonLoad();
    QWizard::reject();
}

// ---- the list page

bool TImportForm::SelectFeedsPageFinishButtonClick() {
    // Checked rows come in list order, and Subscribe pairs them with AddMany's results by this
    // position.
    const std::vector<TImportNodeData> rows = m_model->CheckedRows();
    if (rows.empty()) {
        ShowMessage(kNothingTicked);
        return false;
    }
    const int choice = m_ui->DownloadEpisodesRadio->ItemIndex();
    // m_subscribing makes validateCurrentPage refuse and reject defer while Subscribe processes
    // events.
    m_subscribing = true;
    SetBusy(true);
    // Subscribing handles events while the probes run: the user may close the
    // wizard meanwhile, or the program may be ending.
    Subscribe(rows, choice);
    SetBusy(false);
    m_subscribing = false;
    // The flags are cleared first, so this reject goes through to AbandonLoad and QWizard::reject.
    if (m_closeRequested) {
        m_closeRequested = false;
        reject();
    }
    // Finish never closes the wizard.
    return false;
}

void TImportForm::Subscribe(const std::vector<TImportNodeData>& rows, int choice) {
    std::vector<NewSubscription> selection;
    selection.reserve(rows.size());
    for (const TImportNodeData& row : rows) {
        NewSubscription subscription;
        subscription.url = row.URL;
        subscription.title = row.Title;
        subscription.refreshInterval = -1;
        subscription.onlyNewlyPublished = true;
        subscription.initialChoice = choice;
        subscription.probe = true;
        selection.push_back(std::move(subscription));
    }
    std::vector<AddResult> added;
    try {
        // The predicate is polled during the probes: a close request or program shutdown stops the
        // remaining feeds.
        added =
            m_subscriptions.AddMany(selection, [this] { return m_closeRequested || ShutdownRequested(); });
    } catch (const std::exception& e) {
        LogValues({std::string("Import failed: ") + e.what()});
        return;
    }
    // A box taller than the screen helps nobody: the first names, then how many more.
    constexpr int kNamesShown = 20;
    std::string failed;
    int failures = 0;
    // Results and rows are paired by index, bounded by the shorter of the two lists.
    for (std::size_t i = 0; i < added.size() && i < rows.size(); ++i) {
        const TImportNodeData& row = rows[i];
        // Failed probes are named in the box. Other failures are only logged, and a stop caused by
        // closing is not logged at all.
        if (added[i].outcome == AddResult::ProbeFailed) {
            // The title as listed, and the address that would not load.
            if (++failures <= kNamesShown)
                failed += "\n" + (row.Title.empty() ? RedactUrl(row.URL)
                                                    : row.Title + " (" + RedactUrl(row.URL) + ")");
        } else if (added[i].outcome == AddResult::Failed && added[i].error != kSubscribingStopped) {
            LogValues({"Import of " + RedactUrl(row.URL) + " failed: " + added[i].error});
        }
    }
    // For example, 25 failed probes list 20 names followed by "(+5)".
    if (failures > kNamesShown)
        failed += "\n(+" + std::to_string(failures - kNamesShown) + ")";
    // No box is shown while the program is ending.
    if (!failed.empty() && !ShutdownRequested())
        GetUserPrompt().MessageBox(DataText(DataTextId::UnableToRetrievePodcast) + "\n" + failed,
                                   DataText(DataTextId::Error), MB_OK | MB_ICONWARNING);
}

void TImportForm::WizHelpButtonClick() {
    ShowHelpTopic("HTML\\import.html");
}

// ---- the action's side

void ShowImportWizard(QWidget* parent, Subscriptions& subscriptions, const ImportWizardOptions& options) {
    // Without the language module the server is nullptr and the texts stay English. The form lives
    // on this stack frame until RunModal returns.
    TImportForm form(HasLang() ? &Lang().BabelSrv : nullptr, subscriptions, options, parent);
    GetDialogRunner().RunModal(form);
}

} // namespace lumen
