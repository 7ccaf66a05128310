#pragma once
// The import wizard: collects feed addresses from one of five sources, shows
// them in a check-box list and subscribes each ticked feed, all with one
// download choice, through the Subscriptions service.
//
//   WelcomePage -> the source's page (by SourceRadio) -> SelectFeedsPage
//
// A source page's Next handler reads its source. Local files are read at once;
// network work (online OPML, the channel list, the audiobook site) runs on the
// wizard's own worker thread while every button but Cancel is disabled and a
// busy cursor shows, and its result is applied on the main thread: the list is
// filled and the wizard advances, or a message shows and the page stays.
// Cancel stops the transfer and joins the worker before the wizard closes.
//
// The channel list appends to the list; the other sources replace it. Finish
// subscribes the ticked rows in list order (their probes run side by side in
// the Subscriptions service) and never closes the wizard; the user closes it
// with Cancel or the close box, which also stops the probes: their transfers
// end and those not started yet never fetch.
#include <QPointer>
#include <QWizard>
#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/gui/qt_babel.h"
#include "core/text_container.h"
#include "engine/import/new_feed.h"
#include "engine/run_in_background.h"

class QAbstractButton;
class QSortFilterProxyModel;
class QTreeView;

namespace Ui {
class TImportForm;
}

namespace lumen {

class ImportListModel;
class Subscriptions;
struct TImportNodeData;
class TNWBabelServer;
class TNWCaptionEdit;
class TNWCaptionOpenFileEdit;
class TNWSettingsRadioGroup;
class WorkerPool;

struct ImportWizardOptions {
    // Scheme, host and optional port of the two outside services
    // (Settings\Import ChannelListBaseURL and AudiobookSiteBaseURL); an empty
    // one disables its source.
    std::string channelListBase;
    std::string audiobookSiteBase;
    // The audiobook site's session for one login, created on the worker
    // thread; stop cancels its requests. Empty: TComms over audiobookSiteBase.
    std::function<std::unique_ptr<IFeedSource>(const std::string& base, const std::atomic<bool>* stop)>
        feedSource;
};

// The two base addresses from the settings module (empty without one).
ImportWizardOptions ImportWizardOptionsFromSettings();

class TImportForm : public QWizard {
    Q_OBJECT

public:
    // The source radio's items and the page ids, in the same order.
    enum Source { LocalOPML = 0, OnlineOPML = 1, Podshow = 2, JuiceFavorites = 3, Podiobooks = 4 };
    // server: the language module's (nullptr: English).
    TImportForm(TNWBabelServer* server, Subscriptions& subscriptions, ImportWizardOptions options,
                QWidget* parent = nullptr);
    ~TImportForm() override;

    // The routing of Next: the source's page from the welcome page, the list
    // from a source page, none from the list.
    int nextId() const override;
    // The Next and Finish handler of the current page; false keeps the page.
    bool validateCurrentPage() override;
    void initializePage(int id) override;

    // The page of each component, by id.
    int WelcomePageId() const { return m_welcomeId; }
    int SourcePageId(Source source) const;
    int SelectFeedsPageId() const { return m_selectFeedsId; }

    // True while a source page's network work runs.
    bool Loading() const { return m_job != nullptr; }
    // True while Finish subscribes.
    bool Subscribing() const { return m_subscribing; }

    ImportListModel& Model() const { return *m_model; }

    // The controls, by their form names.
    TNWSettingsRadioGroup* SourceRadio() const;
    TNWCaptionOpenFileEdit* LocalOPMLEdit() const;
    TNWCaptionEdit* OnlineOPMLFileEdit() const;
    TNWCaptionEdit* PodshowUserEdit() const;
    TNWCaptionEdit* PodshowPassEdit() const;
    TNWCaptionOpenFileEdit* JuiceFavFileEdit() const;
    TNWCaptionEdit* PodiobooksUserEdit() const;
    TNWCaptionEdit* PodiobooksPassEdit() const;
    QTreeView* ImportVT() const;
    TNWSettingsRadioGroup* DownloadEpisodesRadio() const;

    // Messages: 0 no file, 1 the caption "Error", 2 unreadable OPML, 3 download
    // failed, 4 channel list, 5 nothing ticked, 6 unreadable favorites, 7 the
    // audiobook site.
    TNWTextContainer Texts;
    // 0 the tip of a source whose service has no address ("%1" the setting).
    TNWTextContainer SourceHints;

    // The page handlers (true: go on to the next page).
    bool LocalOPMLPageNextButtonClick();
    bool OnlineOPMLPageNextButtonClick();
    bool PodshowPageNextButtonClick();
    bool SpecialPageNextButtonClick();
    bool JuiceFavPageNextButtonClick();
    bool SelectFeedsPageFinishButtonClick();
    void WizHelpButtonClick();

public slots:
    // Cancel and the close box: stops a running load (joining its worker) or
    // the subscribing loop, then closes.
    void reject() override;

private:
    struct Job;
    // What a load gives back to the main thread.
    struct LoadResult {
        bool ok = false;  // go on to the list
        int message = -1; // shown when not ok (-1: none)
        enum Apply { Keep, Replace, Append } apply = Keep;
        TNewFeedList feeds;
    };
    using LoadWork = std::function<LoadResult(const std::atomic<bool>& stop)>;

    void StartLoad(LoadWork work);
    void LoadDone(const std::shared_ptr<Job>& job, BackgroundResult<LoadResult> done);
    void SetBusy(bool busy);
    // Disables the sources whose service has no address, with a tip saying so.
    void MarkUnavailableSources();
    // Stops a running load and waits for its worker; its result is dropped.
    void AbandonLoad();
    void ShowMessage(int index);
    // Subscribes the rows as one selection; a feed that could not be
    // subscribed is named in one warning.
    void Subscribe(const std::vector<TImportNodeData>& rows, int choice);

    Ui::TImportForm* m_ui;
    QtFormTranslator m_babel;
    Subscriptions& m_subscriptions;
    ImportWizardOptions m_options;
    ImportListModel* m_model;
    QSortFilterProxyModel* m_proxy;
    int m_welcomeId = -1;
    int m_selectFeedsId = -1;
    int m_sourcePageIds[5] = {-1, -1, -1, -1, -1};

    std::unique_ptr<WorkerPool> m_pool;
    std::shared_ptr<Job> m_job;
    // Set by a finished load, so the Next it triggers passes the page's handler.
    bool m_loadAccepted = false;
    bool m_subscribing = false;
    bool m_closeRequested = false;
    // The buttons' enabled states while a load or the subscribing runs.
    std::vector<std::pair<QPointer<QAbstractButton>, bool>> m_buttonsBefore;
};

// What the main window's ImportFeedsAction calls: the wizard, modal through the
// dialog runner; the feeds are subscribed through subscriptions. The options'
// base addresses default to the settings'.
void ShowImportWizard(QWidget* parent, Subscriptions& subscriptions,
                      const ImportWizardOptions& options = ImportWizardOptionsFromSettings());

} // namespace lumen
