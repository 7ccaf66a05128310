// What a download leaves when it does not end normally: a shutdown in the
// middle of a transfer, a refusal for lack of space, an episode finished from
// another address, and a crash at each step of the completion, followed by
// the next run.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "core/log_sink.h"
#include "core/nw_utils.h"
#include "engine/common_helpers.h"
#include "engine/downloader.h"
#include "engine/mover.h"
#include "engine/queues.h"
#include "engine/settings_dm.h"
#include "engine/startup.h"
#include "platform/crash_point.h"
#include "platform/file_replace.h"
#include "tests/engine/data_test_support.h"
#include "tests/support/captured_log.h"
#include "tests/support/loopback_http_server.h"
#include "tests/support/process.h"

namespace lumen {
namespace {

using namespace std::chrono_literals;
using test::LoopbackHttpServer;
using test::PatternBytes;

constexpr int kFeed = 7;

class DownloadRecoveryTest : public test::DataTestBase {
protected:
    void SetUp() override {
        DataTestBase::SetUp();
        settings = std::make_unique<TSettingsDM>(DataFolder());
        settings->MoverDoMoveSetting.SetAsBoolean(false);
        settings->DLPathSetting.SetAsString(tmp / "dl");
        folder = tmp / "dl/Show/";
        std::filesystem::create_directories(folder);
        SetDiskFreeProbe([this](const std::string&) { return freeBytes; });
        TakeQueues();
    }
    void TearDown() override {
        SetDiskFreeProbe({});
        CloseData();
        TakeQueues();
    }

    static void TakeQueues() {
        NewFilesQueue().TakeAll();
        FailedDownloadsQueue().TakeAll();
    }
    static void CloseData() {
        if (DataIfCreated())
            Data().DownloaderPool().Shutdown();
        SetData(nullptr);
    }
    // The database with a synchronous downloader pool, or the given one.
    void OpenData(std::shared_ptr<TaskPool> pool = nullptr) {
        DataOptions o = Options();
        if (pool)
            o.downloaderPool = std::move(pool);
        SetData(std::make_unique<TData>(o));
    }
    std::shared_ptr<TDownloader> Start(const std::string& path, const std::string& key = "k") {
        return NewDownload(Server().Url(path), folder + "ep.mp3", key, 45000.5, kFeed, "Show", "Episode",
                           5000);
    }
    // Starts a task and runs it, as a check (or a retry) would.
    std::shared_ptr<TDownloader> Run(const std::string& path, const std::string& key = "k") {
        auto task = Start(path, key);
        downloader->RunAll();
        return task;
    }
    std::int64_t Rows(const std::string& table) { return Count(Data(), table); }
    // Started on first use: a test that forks a child to kill it must have no
    // thread of its own running then, so the child starts its own server.
    LoopbackHttpServer& Server() {
        if (!m_server)
            m_server = std::make_unique<LoopbackHttpServer>();
        return *m_server;
    }

    std::unique_ptr<TSettingsDM> settings;
    std::string folder;
    std::int64_t freeBytes = std::int64_t(1) << 50;
    test::CapturedLog log;

private:
    std::unique_ptr<LoopbackHttpServer> m_server;
};

// ---- shutdown, disk space

TEST_F(DownloadRecoveryTest, ClosingTheDatabaseStopsARunningTransferAndKeepsItsPartialFile) {
    OpenData(std::make_shared<WorkerPool>("DownloaderPool", 2));
    // 3000 bytes, then nothing: without a stop the wait would last until the
    // server's silence reached the low-speed limit.
    auto task = Start("/stall/3000");
    ASSERT_TRUE(test::WaitUntil([&] { return task->DM->BytesReceived.load() >= 3000; }, 20s));
    auto closing = std::async(std::launch::async, [] { Data().CloseAndBackup(); });
    ASSERT_EQ(closing.wait_for(30s), std::future_status::ready);
    EXPECT_TRUE(task->Done);
    EXPECT_FALSE(task->DM->Aborted);
    EXPECT_EQ(tmp.ReadFile("dl/Show/ep.mp3.dl"), PatternBytes(0, 3000));
    EXPECT_EQ(FailedDownloadsQueue().TakeAll().size(), 1u);
}

TEST_F(DownloadRecoveryTest, ARefusalForDiskSpaceSaysWhatTheDownloadNeedsAndWhatIsFree) {
    OpenData();
    freeBytes = 800000;
    auto task = Run("/bytes/5000");
    const std::string text = "Not enough disk space to download, " +
                             FormatSize(2, 5000 + kDownloadSpareBytes) + " needed, " + FormatSize(2, 800000) +
                             " free";
    EXPECT_EQ(text, "Not enough disk space to download, 1.00MiB needed, 781.25KiB free");
    EXPECT_EQ(task->DM->StatusText(), text);
    EXPECT_EQ(log.Lines(),
              (std::vector<std::vector<std::string>>{{Server().Url("/bytes/5000") + ": " + text}}));
    EXPECT_EQ(FailedDownloadsQueue().TakeAll().size(), 1u);
}

// ---- an episode finished from another address

TEST_F(DownloadRecoveryTest, PartialFilesOfAnEpisodeFinishedFromAnotherAddressAreRemoved) {
    OpenData();
    // Another episode with the same file name fails first, then this episode
    // from its first address: each leaves a partial file for its retry.
    Run("/short/5000/700", "other");
    Run("/short/5000/1000", "k");
    ASSERT_EQ(tmp.List("dl/Show"), (std::vector<std::string>{"ep.mp3.dl", "ep.mp3.dl.dl"}));
    {
        // Both wait for their retry.
        TFailedDownloadsQueue::Guard guard(FailedDownloadsQueue());
        ASSERT_EQ(guard.Items().size(), 2u);
    }

    // The feed now names another address for the same episode, and it finishes.
    const std::string bytes(5000, 'b');
    Server().ServeBody("/b/ep.mp3", bytes);
    auto b = Run("/b/ep.mp3", "k");
    ASSERT_TRUE(b->DM->Success) << b->DM->StatusText();

    EXPECT_TRUE(tmp.ReadFile("dl/Show/ep.mp3") == bytes);
    // The other episode's partial file stays; this episode's went.
    EXPECT_EQ(tmp.List("dl/Show"), (std::vector<std::string>{"ep.mp3", "ep.mp3.dl"}));
    EXPECT_EQ(GetFileSizeOf(folder + "ep.mp3.dl"), 700);
    // Nor is the first address tried again.
    const auto waiting = FailedDownloadsQueue().TakeAll();
    ASSERT_EQ(waiting.size(), 1u);
    EXPECT_EQ(waiting[0]->Request.Key, "other");
}

// ---- a crash during the completion, then the next run

TEST_F(DownloadRecoveryTest, AKillAfterTheRenameIsCompletedByTheNextCheckWithoutASecondTransfer) {
    ASSERT_TRUE(test::KilledAtCrashPoint("download-renamed", [&] {
        OpenData();
        Run("/bytes/5000");
    }));
    // The file is in place under its name, and nothing knows of it.
    EXPECT_EQ(tmp.List("dl/Show"), std::vector<std::string>{"ep.mp3"});
    OpenData();
    EXPECT_EQ(Rows("Downloads"), 0);
    EXPECT_FALSE(Data().InHistory(kFeed, "k"));

    // The next check takes the episode again: its task completes the file.
    const std::size_t requests = Server().RequestCount();
    auto again = Run("/bytes/5000");
    EXPECT_TRUE(again->DM->Success);
    EXPECT_TRUE(again->DM->Completed);
    EXPECT_EQ(Server().RequestCount(), requests);
    EXPECT_EQ(tmp.List("dl/Show"), std::vector<std::string>{"ep.mp3"});
    EXPECT_EQ(tmp.ReadFile("dl/Show/ep.mp3"), PatternBytes(0, 5000));
    EXPECT_EQ(Rows("Downloads"), 1);
    EXPECT_TRUE(Data().InHistory(kFeed, "k"));
    EXPECT_EQ(NewFilesQueue().TakeAll().size(), 1u);

    // A later forced download of the same episode is a new transfer.
    auto forced = Run("/bytes/5000");
    EXPECT_TRUE(forced->DM->Success);
    EXPECT_EQ(Server().RequestCount(), requests + 1);
    EXPECT_EQ(tmp.List("dl/Show"), (std::vector<std::string>{"ep(1).mp3", "ep.mp3"}));
    EXPECT_EQ(Rows("Downloads"), 2);
}

TEST_F(DownloadRecoveryTest, AKillAfterTheRecordLeavesThePlayerMoveToTheMoverThread) {
    settings->MoverDoMoveSetting.SetAsBoolean(true);
    settings->PlayerRootPathSetting.SetAsString(tmp / "player");
    std::filesystem::create_directories(tmp / "player");
    ASSERT_TRUE(test::KilledAtCrashPoint("download-recorded", [&] {
        OpenData();
        Run("/bytes/5000");
    }));
    OpenData();
    EXPECT_EQ(Rows("Downloads"), 1);
    EXPECT_TRUE(Data().InHistory(kFeed, "k"));
    EXPECT_EQ(PendingMoveFiles(Data()), std::vector<std::string>{folder + "ep.mp3"});

    TMoverDM mover(Data());
    mover.ProcessPendingMoves();
    EXPECT_EQ(tmp.ReadFile("player/Show/ep.mp3"), PatternBytes(0, 5000));
    EXPECT_TRUE(tmp.List("dl/Show").empty());
    EXPECT_EQ(Rows("PendingMoves"), 0);
}

// A mover pass that runs while a task is between its record and its own move
// to the player (a tag repair takes that long) leaves the file to the task.
TMoverDM* g_passMover = nullptr;
std::string g_completedFile;
bool g_leftAlone = false;

void PassDuringCompletion(const char* point) {
    if (std::string(point) != "download-recorded" || !g_passMover)
        return;
    g_passMover->ProcessPendingMoves();
    g_leftAlone = GetFileSizeOf(g_completedFile) == 5000;
}

TEST_F(DownloadRecoveryTest, TheMoverLeavesAFileToTheTaskThatCompletesIt) {
    settings->MoverDoMoveSetting.SetAsBoolean(true);
    settings->PlayerRootPathSetting.SetAsString(tmp / "player");
    std::filesystem::create_directories(tmp / "player");
    OpenData();
    auto mover = std::make_shared<TMoverDM>(Data());
    SetMover(mover);
    g_passMover = mover.get();
    g_completedFile = folder + "ep.mp3";
    SetCrashPointHandler(PassDuringCompletion);
    auto task = Run("/bytes/5000");
    SetCrashPointHandler(nullptr);
    g_passMover = nullptr;
    SetMover(nullptr);

    EXPECT_TRUE(g_leftAlone);
    EXPECT_TRUE(task->DM->Completed);
    EXPECT_EQ(tmp.List("player/Show"), std::vector<std::string>{"ep.mp3"});
    EXPECT_TRUE(tmp.List("dl/Show").empty());
    EXPECT_EQ(Rows("PendingMoves"), 0);
    EXPECT_EQ(NewFilesQueue().TakeAll().size(), 1u);
}

TEST_F(DownloadRecoveryTest, AKillDuringTheTagRepairLeavesTheEpisodeAndOnlyAHiddenLeftover) {
    settings->MassageMP3sSetting.SetAsBoolean(true);
    ASSERT_TRUE(test::KilledAtCrashPoint("rewrite-flushed", [&] {
        OpenData();
        Run("/bytes/5000");
    }));
    const auto left = tmp.List("dl/Show");
    ASSERT_EQ(left.size(), 2u);
    EXPECT_EQ(left[1], "ep.mp3");
    EXPECT_TRUE(IsTempFileName(left[0])) << left[0];
    // The episode keeps its old tags and is recorded.
    EXPECT_EQ(tmp.ReadFile("dl/Show/ep.mp3"), PatternBytes(0, 5000));
    OpenData();
    EXPECT_TRUE(Data().InHistory(kFeed, "k"));
    CloseData();

    // The next start removes the leftover.
    EXPECT_EQ(RemoveLeftoverTempFiles(*settings, DataFolder()), 1);
    EXPECT_EQ(tmp.List("dl/Show"), std::vector<std::string>{"ep.mp3"});
}

} // namespace
} // namespace lumen
