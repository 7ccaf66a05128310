/*
 * Provides MainActionsTest, which builds the program window over a temporary data folder, a
 * recording FakeHost and NoTimers, and gives each test the window's TMainActions. Tests steer the
 * actions by writing FakeHost's public fields (selections, download rows, live tasks, busy flags),
 * then read back its calls log and the database. FakeSubscriptions keeps a shared watcher list and
 * records each add, update and delete. SetUp installs the data, the main thread and the message
 * pump before the window is made. TearDown drops the window first and then undoes the rest.
 */
#pragma once
// The main window's actions on the window the program makes (ProgramWindow:
// its menus, tool bars, tray menu, pop-ups and trees), with a host of the
// test's own that records what the actions ask of it and hands itself out as
// the trees and the pump, a subscriptions service in memory and a database of
// the test's own. The window's timers are the test's: no Enabler or pump
// tick runs, so the actions run only as the test triggers them.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QToolBar>
#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "core/gui/qt_main_thread.h"
#include "core/main_thread.h"
#include "core/message_pump.h"
#include "engine/data.h"
#include "engine/rss_watcher.h"
#include "engine/settings_dm.h"
#include "engine/subscriptions.h"
#include "engine/watcher_list.h"
#include "tests/core/gui/qt_app.h"
#include "tests/support/scripted_dialog_runner.h"
#include "tests/support/scripted_prompt.h"
#include "tests/support/sync_pool.h"
#include "tests/support/temp_dir.h"
#include "tests/ui/main/test_window_options.h"
#include "ui/main/main_actions.h"
#include "ui/main/main_form.h"
#include "ui/main/program_window.h"

namespace lumen::test {

// Subscriptions in memory: the watchers of a list of the test's own.
class FakeSubscriptions : public Subscriptions {
public:
    // Keeps a reference to the fixture's list, so that list must outlive it.
    explicit FakeSubscriptions(TRSSWatcherList& list) : m_list(list) {}

    // Every call is recorded, duplicates included; a URL already listed returns Duplicate with no
    // id or watcher. Otherwise ids count up from 101, an interval of -1 takes
    // FeedRefreshInterval(-1), and an empty title falls back to the URL. Listeners hear of the new
    // watcher only after it is in the list.
    AddResult Add(const NewSubscription& s) override {
        added.push_back(s);
        AddResult result;
        if (FindByURL(s.url)) {
            result.outcome = AddResult::Duplicate;
            return result;
        }
        const double interval = s.refreshInterval == -1 ? FeedRefreshInterval(-1) : s.refreshInterval;
        result.feedID = ++m_lastID;
        result.watcher = TRSSWatcher::Create(s.url, result.feedID, 0, interval, true,
                                             s.title.empty() ? s.url : s.title, s.onlyNewlyPublished);
        result.watcher->InitialChoice = s.initialChoice;
        result.outcome = AddResult::Added;
        m_list.Add(result.watcher);
        for (auto* l : m_listeners)
            l->SubscriptionAdded(result.feedID, result.watcher);
        return result;
    }
    // Records the values and reports only whether the id is listed; no watcher is changed.
    bool Update(int feedID, const SubscriptionUpdate& values) override {
        updated.emplace_back(feedID, values);
        return m_list.FindByFeedID(feedID) != nullptr;
    }
    // Recorded even for an unknown id, which returns false.
    bool Delete(int feedID) override {
        deleted.push_back(feedID);
        return m_list.RemoveByFeedID(feedID) != nullptr;
    }
    std::shared_ptr<TRSSWatcher> FindByURL(const std::string& url) const override {
        return m_list.FindByURL(url);
    }
    void AddListener(SubscriptionListener* l) override { m_listeners.push_back(l); }
    void RemoveListener(SubscriptionListener* l) override {
        m_listeners.erase(std::remove(m_listeners.begin(), m_listeners.end(), l), m_listeners.end());
    }

    std::vector<NewSubscription> added;
    std::vector<std::pair<int, SubscriptionUpdate>> updated;
    std::vector<int> deleted;

private:
    TRSSWatcherList& m_list;
    std::vector<SubscriptionListener*> m_listeners;
    // The pre-increment in Add makes the first id 101.
    int m_lastID = 100;
};

// The window's side, recorded: the host, and its trees and pump.
class FakeHost : public MainActionsHost, public MainTreesAccess, public MainPumpAccess {
public:
    FakeHost(TData& data, TRSSWatcherList& watchers) : subs(watchers), m_data(data), m_watchers(watchers) {}

    MainTreesAccess& Trees() override { return *this; }
    MainPumpAccess& Pump() override { return *this; }
    Subscriptions& Subs() override { return subs; }
    TRSSWatcherList& Watchers() override { return m_watchers; }
    TData& Database() override { return m_data; }
    bool EngineBusy() const override { return engineBusy; }
    // Logs "cancel <id>", plus " for the next check" when the episode is to be offered again.
    // Returns true only for an id still in liveTasks, which it removes.
    bool CancelDownload(std::uint64_t id, bool offerAgain) override {
        calls.push_back("cancel " + std::to_string(id) + (offerAgain ? " for the next check" : ""));
        return liveTasks.erase(id) > 0;
    }
    bool PumpBusy() const override { return pumpBusy; }
    void SetPumpTimerActive(bool active) override {
        calls.push_back(active ? "timer on" : "timer off");
        pumpTimerActive = active;
    }
    void RequestShutdown() override { shutdownRequested = true; }
    bool ShutdownRequested() const override { return shutdownRequested; }
    int CurrentSheet() const override { return sheet; }
    void SetCurrentSheet(int s) override { sheet = s; }
    bool InTray() const override { return inTray; }
    void RestoreFromTray() override {
        calls.push_back("restore");
        inTray = false;
    }
    void UpdateMenuButtons() override { calls.push_back("menu buttons"); }
    std::vector<std::shared_ptr<TRSSWatcher>> SelectedFeeds() const override { return selectedFeeds; }
    std::vector<std::shared_ptr<const TRSSItem>> SelectedEpisodes() const override {
        return selectedEpisodes;
    }
    void ClearFeedSelection() override {
        calls.push_back("clear feed selection");
        selectedFeeds.clear();
    }
    std::vector<std::uint64_t> SelectedDownloadRows() const override { return selectedDownloads; }
    std::optional<DownloadNodeInfo> DownloadNode(std::uint64_t row) const override {
        const auto it = downloadRows.find(row);
        if (it == downloadRows.end())
            return std::nullopt;
        return it->second;
    }
    void BeginDownloadsUpdate() override { calls.push_back("begin update"); }
    void EndDownloadsUpdate() override { calls.push_back("end update"); }
    // at throws for an absent row. The row keeps its entry with task id 0 until DeleteDownloadRow
    // erases it.
    void ForgetDownload(std::uint64_t row) override {
        calls.push_back("forget " + std::to_string(row));
        downloadRows.at(row).downloadId = 0;
    }
    void DeleteDownloadRow(std::uint64_t row) override {
        calls.push_back("delete " + std::to_string(row));
        downloadRows.erase(row);
    }
    void FinishFeedDownloads(int feedID) override {
        calls.push_back("finish feed " + std::to_string(feedID));
    }
    void ShowSettings() override { calls.push_back("settings"); }
    void ShowStatistics() override { calls.push_back("statistics"); }
    void RunImportWizard() override { calls.push_back("import"); }
    void ShowAbout() override { calls.push_back("about"); }
    void ShowTipOfTheDay() override { calls.push_back("tips"); }
    void ShowHelpContents() override { calls.push_back("help"); }
    void SubscribeFromDirectory() override { calls.push_back("directory subscribe"); }
    void RunPlayerCommand(PlayerCommand command) override {
        calls.push_back("player " + std::to_string(static_cast<int>(command)));
    }
    // Counts probes and runs duringProbe first, so a test can change state in the middle of a
    // probe; the probing itself is the base class's.
    ProbeOutcome ProbeFeed(const std::string& url, std::string& title,
                           std::shared_ptr<TRSSFeed>* loaded = nullptr,
                           const std::atomic<bool>* cancel = nullptr) override {
        ++probes;
        if (duringProbe)
            duringProbe();
        return MainActionsHost::ProbeFeed(url, title, loaded, cancel);
    }

    FakeSubscriptions subs;
    bool engineBusy = false;
    bool pumpBusy = false;
    // Starts true, so a cancel that turns the timer off and back on ends where it began.
    bool pumpTimerActive = true;
    bool shutdownRequested = false;
    bool inTray = false;
    int sheet = DownloadsSheet;
    int probes = 0;
    std::function<void()> duringProbe;
    std::set<std::uint64_t> liveTasks;
    std::map<std::uint64_t, DownloadNodeInfo> downloadRows;
    std::vector<std::shared_ptr<TRSSWatcher>> selectedFeeds;
    std::vector<std::shared_ptr<const TRSSItem>> selectedEpisodes;
    std::vector<std::uint64_t> selectedDownloads;
    std::vector<std::string> calls;

private:
    TData& m_data;
    TRSSWatcherList& m_watchers;
};

// The timers of the window are the test's: none runs.
class NoTimers : public TimerHost {
public:
    void StartTimers() override {}
    void StopTimers() override {}
};

// The program's window, created, with the recording host.
class MainActionsTest : public TempDirTest {
protected:
    // Order matters. The application and an isolated environment come first. Next come the
    // settings with a download folder under tmp, then the data with the test's SyncPool for
    // checking and downloading. The main thread and a message pump that processes Qt events
    // follow. Only then is the window built, and FormCreate makes its actions.
    void SetUp() override {
        TestApp();
        IsolateEnvironment();
        std::filesystem::create_directories(tmp / "data");
        settings = std::make_unique<TSettingsDM>(tmp / "data");
        settings->DLPathSetting.SetAsString(tmp / "dl");
        DataOptions options;
        options.dataFolder = tmp / "data/";
        options.checkerPool = std::make_shared<SyncPool>();
        options.downloaderPool = std::make_shared<SyncPool>();
        SetData(std::make_unique<TData>(options));
        mainThread = std::make_unique<QtMainThread>();
        SetMainThread(mainThread.get());
        SetMessagePump([](std::chrono::milliseconds wait) { ProcessQtEvents(wait); });

        host = std::make_unique<FakeHost>(Data(), watchers);
        ProgramWindowOptions windowOptions = WindowOptions(*settings);
        // The window takes the recording host and the do-nothing timers instead of its own.
        windowOptions.parts.actionsHost = host.get();
        windowOptions.parts.timers = &timers;
        program = std::make_unique<ProgramWindow>(std::move(windowOptions));
        window = &program->Form();
        window->FormCreate();
        actions = window->Actions();
    }
    // The program goes first so no action outlives the host and the watchers. The global pump,
    // thread and data hooks are cleared before or as the objects behind them are freed.
    void TearDown() override {
        program.reset(); // the window and the actions with it
        window = nullptr;
        host.reset();
        watchers.Clear();
        SetMessagePump({});
        SetMainThread(nullptr);
        mainThread.reset();
        SetData(nullptr);
        settings.reset();
    }

    // A subscription of the list, selected in FeedsVT.
    std::shared_ptr<TRSSWatcher> SelectFeed(int feedID, const std::string& url = "http://feeds.example/a") {
        // Added to the fixture's list and made the only selected feed. It is returned so a test
        // can inspect it, as with DownloadCount.
        auto watcher = TRSSWatcher::Create(url, feedID, 12345, 1.0 / 24, false, "A cast", false);
        watchers.Add(watcher);
        host->selectedFeeds = {watcher};
        return watcher;
    }
    // Counts every row of the Flagged table under the data lock; zero means no action wrote a
    // flag.
    static std::int64_t FlaggedRows() {
        DataLock lock(Data());
        return Data().DB().GetTableValue("SELECT COUNT(*) FROM Flagged");
    }
    // Builds an item held only in memory, with title and notes derived from the guid. For example,
    // g1 gives "Episode g1" and "Notes of g1".
    static std::shared_ptr<const TRSSItem> Episode(const std::string& guid, const std::string& url) {
        auto item = std::make_shared<TRSSItem>();
        item->GUID = guid;
        item->EnclosureURL = url;
        item->Title = "Episode " + guid;
        item->Description = "Notes of " + guid;
        return item;
    }

    std::unique_ptr<TSettingsDM> settings;
    std::unique_ptr<QtMainThread> mainThread;
    TRSSWatcherList watchers;
    std::unique_ptr<FakeHost> host;
    NoTimers timers;
    std::unique_ptr<ProgramWindow> program;
    TMainForm* window = nullptr;
    TMainActions* actions = nullptr;
    // Tests queue answers to modal dialogs with OnModal and read what ran through Calls. The
    // prompt records the messages raised, read back through AskedSoFar.
    ScriptedDialogRunner dialogs;
    ScriptedPrompt prompt;
};

} // namespace lumen::test
