#include "engine/downloader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <ostream>
#include <stdexcept>
#include <string>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

#include "core/log_sink.h"
#include "core/nw_utils.h"
#include "engine/common_helpers.h"
#include "engine/log.h"
#include "engine/mover_api.h"
#include "engine/queues.h"
#include "engine/settings_dm.h"
#include "engine/stat_counters.h"
#include "platform/process_launcher.h"
#include "tests/engine/data_test_support.h"
#include "tests/support/captured_log.h"
#include "tests/support/fake_clock.h"
#include "tests/support/loopback_http_server.h"
#include "tests/support/process.h"
#include "tests/support/scoped_tmpfs.h"

namespace lumen {
namespace {

using namespace std::chrono_literals;
using test::LoopbackHttpServer;
using test::PatternBytes;

constexpr int kFeed = 7;
constexpr char kFeedTitle[] = "Night Show";

class FakeMover : public IMover {
public:
    enum class Mode { Move, Refuse, Throw };
    explicit FakeMover(std::string playerFolder) : m_player(std::move(playerFolder)) {}
    bool IsBusy() const override { return busy; }
    bool MoveToPlayer(const std::string& fileName, std::string& target, bool force) override {
        ++calls;
        forced = force;
        if (duringMove)
            duringMove();
        if (mode == Mode::Throw)
            throw std::runtime_error("player gone");
        if (mode == Mode::Refuse)
            return false;
        target = m_player + "/" + ExtractFileName(fileName);
        std::filesystem::rename(fileName, target);
        return true;
    }
    std::atomic<bool> busy{false};
    Mode mode = Mode::Move;
    std::function<void()> duringMove; // called while the move runs
    int calls = 0;
    bool forced = true;

private:
    std::string m_player;
};

class FakeLauncher : public FileLauncher {
public:
    bool OpenFile(const std::string& fileName, std::string&) override {
        std::lock_guard lock(m_mutex);
        opened.push_back(fileName);
        return true;
    }
    std::vector<std::string> Opened() {
        std::lock_guard lock(m_mutex);
        return opened;
    }

private:
    std::mutex m_mutex;
    std::vector<std::string> opened;
};

class DownloaderTest : public test::DataTestBase {
protected:
    void SetUp() override {
        DataTestBase::SetUp();
        settings = std::make_unique<TSettingsDM>(DataFolder());
        settings->MoverDoMoveSetting.SetAsBoolean(false);
        folder = tmp / "dl/Show/";
        std::filesystem::create_directories(folder);
        SetDiskFreeProbe([this](const std::string&) { return freeBytes.load(); });
        SetTorrentLauncher(launcher);
        ClearQueues();
    }

    void TearDown() override {
        SetDiskFreeProbe({});
        SetTorrentLauncher(nullptr);
        SetMover(nullptr);
        SetNewDownloadFactory({});
        CloseData();
        ClearQueues();
    }

    static void CloseData() {
        if (DataIfCreated())
            Data().DownloaderPool().Shutdown();
        SetData(nullptr);
    }

    static void ClearQueues() {
        NewFilesQueue().TakeAll();
        WMPQueue().TakeAll();
        ITunesQueue().TakeAll();
        FailedDownloadsQueue().TakeAll();
    }

    // The database with a synchronous downloader pool, or a pool of threads.
    void OpenData(int threads = 0) {
        downloader = std::make_shared<test::SyncPool>();
        DataOptions o = Options();
        if (threads > 0)
            o.downloaderPool = std::make_shared<WorkerPool>("dl", threads);
        SetData(std::make_unique<TData>(o));
    }

    std::shared_ptr<TDownloader> Start(const std::string& url, const std::string& name = "ep.mp3",
                                       std::int64_t length = 5000, const std::string& key = "key-1") {
        return NewDownload(url, folder + name, key, 45000.5, kFeed, kFeedTitle, "Episode One", length);
    }

    // Starts a task and runs it on the synchronous pool.
    std::shared_ptr<TDownloader> Run(const std::string& url, const std::string& name = "ep.mp3",
                                     std::int64_t length = 5000, const std::string& key = "key-1") {
        auto task = Start(url, name, length, key);
        downloader->RunAll();
        return task;
    }

    void StartThreeTogether();

    std::vector<std::vector<std::string>> Logs() { return log.Lines(); }
    bool Logged(const std::string& line) {
        for (const auto& l : Logs())
            if (l.size() == 1 && l[0] == line)
                return true;
        return false;
    }
    bool LoggedContaining(const std::string& part) {
        for (const auto& l : Logs())
            for (const auto& v : l)
                if (v.find(part) != std::string::npos)
                    return true;
        return false;
    }

    static std::vector<HandOffEntry> Take(THandOffQueue& queue) {
        auto items = queue.TakeAll();
        return {items.begin(), items.end()};
    }
    static std::size_t FailedCount() { return FailedDownloadsQueue().TakeAll().size(); }

    std::int64_t Rows(const std::string& table) { return Count(Data(), table); }
    HandOffEntry Entry(const std::string& path) { return MakeHandOffEntry(kFeedTitle, path); }

    std::unique_ptr<TSettingsDM> settings;
    std::string folder;
    std::atomic<std::int64_t> freeBytes{std::int64_t(1) << 50};
    std::shared_ptr<FakeLauncher> launcher = std::make_shared<FakeLauncher>();
    LoopbackHttpServer server;
    test::CapturedLog log;
};

// ---- transfer

TEST_F(DownloaderTest, ResumesAPartialFileAndCompletes) {
    OpenData();
    const std::string url = server.Url("/bytes/5000");
    tmp.WriteFile("dl/Show/ep.mp3.dl", PatternBytes(0, 1000));

    auto task = Run(url);

    ASSERT_TRUE(task->Done);
    EXPECT_FALSE(task->Running);
    EXPECT_TRUE(task->DM->Success);
    EXPECT_TRUE(task->DM->Completed);
    EXPECT_EQ(tmp.ReadFile("dl/Show/ep.mp3"), PatternBytes(0, 5000));
    EXPECT_FALSE(tmp.Exists("dl/Show/ep.mp3.dl"));
    EXPECT_TRUE(Logged("Resume " + url + " from 1000"));
    ASSERT_EQ(server.RequestCount(), 1u);
    EXPECT_EQ(server.Requests()[0].range, "bytes=1000-");
    EXPECT_EQ(server.Requests()[0].userAgent, GetProductTitle());
    EXPECT_EQ(task->DM->StatusText(), "Downloaded");
    EXPECT_EQ(task->DM->DetailText(), "");
    EXPECT_TRUE(Data().InHistory(kFeed, "key-1"));
    EXPECT_EQ(Rows("Downloads"), 1);
    EXPECT_EQ(Take(NewFilesQueue()), std::vector<HandOffEntry>{Entry(folder + "ep.mp3")});
    EXPECT_EQ(FailedCount(), 0u);
}

TEST_F(DownloaderTest, ServerIgnoringRangeStartsOverInsteadOfAppending) {
    OpenData();
    tmp.WriteFile("dl/Show/ep.mp3.dl", std::string(1000, 'x'));
    auto task = Run(server.Url("/norange/5000"));
    ASSERT_TRUE(task->DM->Success);
    EXPECT_EQ(tmp.ReadFile("dl/Show/ep.mp3"), PatternBytes(0, 5000));
}

TEST_F(DownloaderTest, BlanksInTheAddressAreSentAsPercent20) {
    OpenData();
    server.ServeBody("/my show/ep one.mp3", PatternBytes(0, 300));
    auto task = Run(server.Url("/my show/ep one.mp3"), "ep one.mp3", 300);
    ASSERT_TRUE(task->DM->Success) << task->DM->StatusText();
    EXPECT_EQ(tmp.ReadFile("dl/Show/ep one.mp3"), PatternBytes(0, 300));
    EXPECT_EQ(task->URL, server.Url("/my show/ep one.mp3"));
}

TEST_F(DownloaderTest, TwoTasksWithTheSameTargetEndIntact) {
    OpenData(2);
    // Neither answer starts before both requests have arrived, so both tasks
    // hold their partial files at the same time.
    std::mutex m;
    std::condition_variable cv;
    int arrived = 0;
    const std::string body = PatternBytes(0, 20000);
    server.Handle("/gate.mp3", [&](const httplib::Request& req, httplib::Response& res) {
        {
            std::unique_lock lock(m);
            ++arrived;
            cv.notify_all();
            cv.wait_for(lock, 10s, [&] { return arrived >= 2; });
        }
        LoopbackHttpServer::AnswerWithRanges(
            req, res, static_cast<std::int64_t>(body.size()), [&](std::int64_t off, std::int64_t n) {
                return body.substr(static_cast<std::size_t>(off), static_cast<std::size_t>(n));
            });
    });
    auto a = Start(server.Url("/gate.mp3"), "ep.mp3", 20000, "a");
    auto b = Start(server.Url("/gate.mp3"), "ep.mp3", 20000, "b");
    ASSERT_TRUE(test::WaitUntil([&] { return a->Done && b->Done; }, 30s));

    EXPECT_TRUE(a->DM->Success);
    EXPECT_TRUE(b->DM->Success);
    EXPECT_EQ(tmp.List("dl/Show"), (std::vector<std::string>{"ep(1).mp3", "ep.mp3"}));
    EXPECT_EQ(tmp.ReadFile("dl/Show/ep.mp3"), body);
    EXPECT_EQ(tmp.ReadFile("dl/Show/ep(1).mp3"), body);
    std::vector<std::string> partials{a->DM->PartialFile(), b->DM->PartialFile()};
    std::sort(partials.begin(), partials.end());
    EXPECT_EQ(partials, (std::vector<std::string>{folder + "ep.mp3.dl", folder + "ep.mp3.dl.dl"}));
}

TEST_F(DownloaderTest, PartialFileLockedByAnotherProgramIsLeftAlone) {
    OpenData();
    const std::string locked = tmp.WriteFile("dl/Show/ep.mp3.dl", "someone else's");
    const int fd = ::open(locked.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    struct flock fl {};
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    ASSERT_EQ(::fcntl(fd, F_OFD_SETLK, &fl), 0);

    auto task = Run(server.Url("/bytes/5000"));
    ::close(fd);

    ASSERT_TRUE(task->DM->Success);
    EXPECT_EQ(task->DM->PartialFile(), folder + "ep.mp3.dl.dl");
    EXPECT_EQ(tmp.ReadFile("dl/Show/ep.mp3.dl"), "someone else's");
    EXPECT_EQ(tmp.ReadFile("dl/Show/ep.mp3"), PatternBytes(0, 5000));
    EXPECT_FALSE(tmp.Exists("dl/Show/ep.mp3.dl.dl"));
}

TEST_F(DownloaderTest, APartialFileOfAnotherAddressIsNeverResumed) {
    OpenData();
    // Episode A fails part-way and leaves 1000 bytes for its retry.
    std::atomic<bool> aFails{true};
    server.Handle("/a/ep.mp3", [&](const httplib::Request& req, httplib::Response& res) {
        if (aFails) {
            res.status = 500;
            return;
        }
        LoopbackHttpServer::AnswerWithRanges(
            req, res, 5000, [](std::int64_t off, std::int64_t n) { return PatternBytes(off, n); });
    });
    tmp.WriteFile("dl/Show/ep.mp3.dl", PatternBytes(0, 1000));
    auto a = Run(server.Url("/a/ep.mp3"), "ep.mp3", 5000, "a");
    ASSERT_FALSE(a->DM->Success);
    ASSERT_EQ(GetFileSizeOf(folder + "ep.mp3.dl"), 1000);

    // Episode B of the same feed has an address that ends in the same file name:
    // resuming A's bytes would splice two episodes into one file.
    const std::string other(5000, 'b');
    server.ServeBody("/b/ep.mp3", other);
    auto b = Run(server.Url("/b/ep.mp3"), "ep.mp3", 5000, "b");
    ASSERT_TRUE(b->DM->Success) << b->DM->StatusText();
    EXPECT_TRUE(tmp.ReadFile("dl/Show/ep.mp3") == other);
    EXPECT_EQ(b->DM->PartialFile(), folder + "ep.mp3.dl.dl");
    EXPECT_EQ(server.Requests().back().range, "");
    EXPECT_TRUE(tmp.ReadFile("dl/Show/ep.mp3.dl") == PatternBytes(0, 1000));

    // A's retry still resumes its own partial file.
    aFails = false;
    auto retry = Run(server.Url("/a/ep.mp3"), "ep.mp3", 5000, "a");
    ASSERT_TRUE(retry->DM->Success) << retry->DM->StatusText();
    EXPECT_EQ(server.Requests().back().range, "bytes=1000-");
    EXPECT_EQ(retry->DM->TargetFile(), folder + "ep(1).mp3");
    EXPECT_TRUE(tmp.ReadFile("dl/Show/ep(1).mp3") == PatternBytes(0, 5000));
    EXPECT_EQ(tmp.List("dl/Show"), (std::vector<std::string>{"ep(1).mp3", "ep.mp3"}));
}

// The text of a refusal for lack of space: the cause, then what the download
// needs on the disk and what is free there.
std::string NoSpaceText(std::int64_t needed, std::int64_t freeBytes) {
    return "Not enough disk space to download, " + FormatSize(2, needed) + " needed, " +
           (freeBytes < 0 ? std::string("free space unknown") : FormatSize(2, freeBytes) + " free");
}

TEST_F(DownloaderTest, FreeSpaceBoundary) {
    struct Case {
        std::int64_t spare;
        bool starts;
    };
    for (const Case c : {Case{kDownloadSpareBytes, true}, Case{kDownloadSpareBytes - 1, false}}) {
        SCOPED_TRACE(c.spare);
        OpenData();
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder);
        freeBytes = 5000 + c.spare;
        const std::size_t before = server.RequestCount();
        const std::size_t logsBefore = Logs().size();

        auto task = Run(server.Url("/bytes/5000"), "ep.mp3", 5000, "k" + std::to_string(c.spare));

        EXPECT_TRUE(task->Done);
        if (c.starts) {
            EXPECT_TRUE(task->DM->Success);
            EXPECT_EQ(tmp.List("dl/Show"), std::vector<std::string>{"ep.mp3"});
            EXPECT_EQ(FailedCount(), 0u);
        } else {
            EXPECT_FALSE(task->DM->Success);
            EXPECT_EQ(task->DM->StatusText(), NoSpaceText(5000 + kDownloadSpareBytes, freeBytes));
            EXPECT_EQ(task->DM->DetailText(), "");
            EXPECT_TRUE(tmp.List("dl/Show").empty());
            EXPECT_EQ(server.RequestCount(), before);
            EXPECT_EQ(Logs().size(), logsBefore + 1);
            EXPECT_EQ(FailedCount(), 1u);
            EXPECT_TRUE(task->DM->Completed);
        }
        CloseData();
        ClearQueues();
    }
}

TEST_F(DownloaderTest, UnknownFreeSpaceRefuses) {
    OpenData();
    freeBytes = -1;
    auto task = Run(server.Url("/bytes/10"), "ep.mp3", 0);
    EXPECT_EQ(task->DM->StatusText(), NoSpaceText(kDownloadSpareBytes, -1));
    EXPECT_EQ(server.RequestCount(), 0u);
}

// What a partial file already holds counts: the disk needs room for the rest
// of the episode (and the spare MiB) only.
TEST_F(DownloaderTest, APartialFileNeedsRoomForItsRestOnly) {
    struct Case {
        const char* name;
        std::int64_t onDisk;
        std::int64_t freeBytes;
        bool resumes;
    } const cases[] = {
        {"the rest fits", 3000, 2000 + kDownloadSpareBytes, true},
        {"the rest is one byte short", 3000, 2000 + kDownloadSpareBytes - 1, false},
        {"all of it is on disk", 5000, kDownloadSpareBytes, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OpenData();
        std::filesystem::remove_all(folder);
        tmp.WriteFile("dl/Show/ep.mp3.dl", PatternBytes(0, c.onDisk));
        freeBytes = c.freeBytes;
        const std::string url = server.Url("/bytes/5000");
        log.Clear();

        auto task = Run(url, "ep.mp3", 5000, std::string("k-") + c.name);

        EXPECT_TRUE(task->Done);
        if (c.resumes) {
            EXPECT_TRUE(task->DM->Success) << task->DM->StatusText();
            EXPECT_TRUE(tmp.ReadFile("dl/Show/ep.mp3") == PatternBytes(0, 5000));
            EXPECT_TRUE(Logged("Resume " + url + " from " + std::to_string(c.onDisk)));
            EXPECT_EQ(FailedCount(), 0u);
        } else {
            const std::string text = NoSpaceText(5000 - c.onDisk + kDownloadSpareBytes, c.freeBytes);
            EXPECT_EQ(task->DM->StatusText(), text);
            EXPECT_EQ(Logs().back(), std::vector<std::string>{url + ": " + text});
            EXPECT_TRUE(tmp.ReadFile("dl/Show/ep.mp3.dl") == PatternBytes(0, c.onDisk));
            EXPECT_EQ(FailedCount(), 1u);
        }
        CloseData();
        ClearQueues();
    }
}

TEST_F(DownloaderTest, RedirectNaming) {
    struct Case {
        const char* redirect;
        const char* expected;
    };
    const Case cases[] = {
        {"http://h/media/show.m4a", "/d/show.m4a"},                   // another extension
        {"http://h/media/ep2.mp3", "/d/ep2.mp3"},                     // a digit
        {"http://h/media/episode.mp3", "/d/ep.mp3"},                  // same extension, no digit
        {"http://h/media/ep.mp3", "/d/ep.mp3"},                       // the same name
        {"http://h/media/..", "/d/ep.mp3"},                           // no usable name
        {"http://h/media/", "/d/ep.mp3"},                             // empty name
        {"http://h/a%2F..%2F..%2Fx1.mp3", "/d/a%2F..%2F..%2Fx1.mp3"}, // stays a name in the folder
        {"http://h/media/x:1.mp3", "/d/x_1.mp3"},                     // made safe
        {"", "/d/ep.mp3"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.redirect);
        EXPECT_EQ(RedirectTargetFile("/d/ep.mp3", c.redirect), c.expected);
    }
}

TEST_F(DownloaderTest, RedirectRenamesTheFinishedFile) {
    OpenData();
    server.ServeBody("/media/show.m4a", PatternBytes(0, 700));
    auto task = Run(server.Url("/redirect?to=" + server.Url("/media/show.m4a")), "ep.mp3", 700);
    ASSERT_TRUE(task->DM->Success);
    EXPECT_EQ(task->DM->TargetFile(), folder + "show.m4a");
    EXPECT_EQ(tmp.List("dl/Show"), std::vector<std::string>{"show.m4a"});
    EXPECT_EQ(Take(NewFilesQueue()), std::vector<HandOffEntry>{Entry(folder + "show.m4a")});
}

TEST_F(DownloaderTest, ExistingTargetsGetUniqueNames) {
    OpenData();
    tmp.WriteFile("dl/Show/ep.mp3", "old");
    tmp.WriteFile("dl/Show/ep(1).mp3", "older");
    auto task = Run(server.Url("/bytes/100"), "ep.mp3", 100);
    ASSERT_TRUE(task->DM->Success);
    EXPECT_EQ(task->DM->TargetFile(), folder + "ep(1)(1).mp3");
    EXPECT_EQ(tmp.ReadFile("dl/Show/ep.mp3"), "old");
    EXPECT_EQ(tmp.ReadFile("dl/Show/ep(1).mp3"), "older");
    EXPECT_EQ(tmp.ReadFile("dl/Show/ep(1)(1).mp3"), PatternBytes(0, 100));
}

// ---- cancel

TEST_F(DownloaderTest, CancelWhileWaitingNeverRuns) {
    OpenData();
    auto task = Start(server.Url("/bytes/100"));
    EXPECT_FALSE(task->Done);
    task->Cancel();
    EXPECT_TRUE(task->Done);
    EXPECT_TRUE(task->CancelRequested);
    EXPECT_EQ(downloader->RunAll(), 1);
    EXPECT_FALSE(task->Running);
    EXPECT_EQ(task->DM->StatusText(), "Awaiting download");
    EXPECT_EQ(server.RequestCount(), 0u);
    EXPECT_TRUE(tmp.List("dl/Show").empty());
    EXPECT_FALSE(Data().InHistory(kFeed, "key-1"));
}

TEST_F(DownloaderTest, CancelWhileRunningDeletesThePartialFile) {
    OpenData(1);
    auto task = Start(server.Url("/stall/3000"), "ep.mp3", 0);
    ASSERT_TRUE(test::WaitUntil([&] { return task->DM->BytesReceived.load() >= 3000; }, 20s));
    EXPECT_TRUE(task->Running);
    EXPECT_TRUE(tmp.Exists("dl/Show/ep.mp3.dl"));
    task->Cancel();
    ASSERT_TRUE(test::WaitUntil([&] { return task->Done.load(); }, 20s));

    EXPECT_FALSE(task->Running);
    EXPECT_TRUE(task->DM->Aborted);
    EXPECT_TRUE(task->DM->Completed);
    EXPECT_EQ(task->DM->StatusText(), "Download cancelled");
    EXPECT_TRUE(tmp.List("dl/Show").empty());
    EXPECT_TRUE(Data().InHistory(kFeed, "key-1"));
    EXPECT_EQ(Rows("Downloads"), 0);
    EXPECT_EQ(FailedCount(), 0u);
    EXPECT_TRUE(Take(NewFilesQueue()).empty());
}

TEST_F(DownloaderTest, ACancelForTheNextCheckLeavesTheEpisodeUnseen) {
    OpenData(1);
    auto task = Start(server.Url("/stall/3000"), "ep.mp3", 0);
    ASSERT_TRUE(test::WaitUntil([&] { return task->DM->BytesReceived.load() >= 3000; }, 20s));
    task->Cancel(true);
    ASSERT_TRUE(test::WaitUntil([&] { return task->Done.load(); }, 20s));

    EXPECT_EQ(task->DM->StatusText(), "Download cancelled");
    EXPECT_TRUE(tmp.List("dl/Show").empty());
    EXPECT_FALSE(Data().InHistory(kFeed, "key-1"));
    EXPECT_EQ(Rows("Downloads"), 0);
    // Not a failure either: only the next check starts it again.
    EXPECT_EQ(FailedCount(), 0u);
}

TEST_F(DownloaderTest, DiscardWhileRunningRecordsNothing) {
    OpenData(1);
    auto task = Start(server.Url("/stall/3000"), "ep.mp3", 0);
    ASSERT_TRUE(test::WaitUntil([&] { return task->DM->BytesReceived.load() >= 3000; }, 20s));
    task->Discard();
    ASSERT_TRUE(test::WaitUntil([&] { return task->Done.load(); }, 20s));
    EXPECT_TRUE(task->CancelRequested);
    EXPECT_EQ(task->DM->StatusText(), "Download cancelled");
    EXPECT_FALSE(Data().InHistory(kFeed, "key-1"));
    EXPECT_TRUE(tmp.List("dl/Show").empty());
}

TEST_F(DownloaderTest, ADiscardedTaskWhoseTransferEndsRecordsNothing) {
    OpenData();
    auto task = Start(server.Url("/bytes/400"), "ep.mp3", 400);
    task->DM->Discarded = true; // the subscription went while the last bytes arrived
    downloader->RunAll();
    EXPECT_EQ(Rows("Downloads"), 0);
    EXPECT_EQ(Rows("History"), 0);
    EXPECT_TRUE(Logged("DL - Database: " + server.Url("/bytes/400") + ": the subscription was deleted"));
}

TEST_F(DownloaderTest, TasksPublishTheirStateUnderAStableId) {
    OpenData();
    auto first = Start(server.Url("/bytes/100"), "a.mp3", 100, "key-a");
    auto second = Start(server.Url("/bytes/200"), "b.mp3", 200, "key-b");
    EXPECT_NE(first->DownloadId(), 0u);
    EXPECT_NE(first->DownloadId(), second->DownloadId());
    const std::uint64_t id = first->DownloadId();

    DownloadState s = first->ReadState();
    EXPECT_EQ(s.status, "Awaiting download");
    EXPECT_EQ(s.detail, "");
    EXPECT_EQ(s.itemTitle, "Episode One");
    EXPECT_EQ(s.feedTitle, kFeedTitle);
    EXPECT_EQ(s.url, server.Url("/bytes/100"));
    EXPECT_EQ(s.key, "key-a");
    EXPECT_EQ(s.feedID, kFeed);
    EXPECT_EQ(s.size, 100);
    EXPECT_FALSE(s.running || s.done || s.success);

    downloader->RunAll();
    s = first->ReadState();
    EXPECT_EQ(first->DownloadId(), id);
    EXPECT_TRUE(s.done && s.success && s.completed);
    EXPECT_FALSE(s.running);
    EXPECT_EQ(s.status, "Downloaded");
    EXPECT_EQ(s.bytesReceived, 100);
}

TEST_F(DownloaderTest, StopAtShutdownKeepsThePartialFile) {
    OpenData(1);
    auto task = Start(server.Url("/stall/3000"), "ep.mp3", 0);
    ASSERT_TRUE(test::WaitUntil([&] { return task->DM->BytesReceived.load() >= 3000; }, 20s));
    task->Stop();
    ASSERT_TRUE(test::WaitUntil([&] { return task->Done.load(); }, 20s));
    EXPECT_FALSE(task->DM->Success);
    EXPECT_FALSE(task->DM->Aborted);
    EXPECT_EQ(tmp.ReadFile("dl/Show/ep.mp3.dl"), PatternBytes(0, 3000));
    EXPECT_FALSE(Data().InHistory(kFeed, "key-1"));
}

TEST_F(DownloaderTest, StopBeforeTheStartKeepsTheTaskFromRunning) {
    OpenData();
    auto task = Start(server.Url("/bytes/10"), "ep.mp3", 10);
    task->Stop();
    EXPECT_TRUE(task->Done);
    downloader->RunAll();
    EXPECT_EQ(server.RequestCount(), 0u);
    EXPECT_TRUE(tmp.List("dl/Show").empty());
}

// ---- failures

TEST_F(DownloaderTest, FailuresAreRecordedForRetry) {
    struct Case {
        const char* path;
        const char* partialBefore; // nullptr: none
        std::int64_t partialAfter; // -1: no partial file afterwards
        const char* status;        // the failure text, a blank, the bytes at the last rate sample
    };
    // A body cut short is no error of the transfer layer: it reads as a partial download.
    const Case cases[] = {
        {"/status/404", nullptr, -1, "404 0"},
        {"/status/500", nullptr, -1, "500 0"},
        {"/status/500", "0123456789", 10, "500 0"},
        {"/short/5000/1000", nullptr, 1000, "Partially downloaded 0"},
    };
    // The rate clock stands still: no sample is taken, so the byte count is 0.
    test::ScopedFakeClock clock;
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        OpenData();
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder);
        if (c.partialBefore)
            tmp.WriteFile("dl/Show/ep.mp3.dl", c.partialBefore);
        const std::string url = server.Url(c.path);
        const std::string key = "k" + std::to_string(++n);
        const std::size_t logsBefore = Logs().size();

        auto task = Run(url, "ep.mp3", 5000, key);

        ASSERT_TRUE(task->Done);
        EXPECT_FALSE(task->Running);
        EXPECT_FALSE(task->DM->Success);
        EXPECT_TRUE(task->DM->Completed);
        const std::string status = c.status;
        EXPECT_EQ(task->DM->StatusText(), status);
        EXPECT_EQ(task->DM->DetailText(), "");
        auto logs = Logs();
        std::size_t added = logs.size() - logsBefore - (c.partialBefore ? 1 : 0); // the resume line
        EXPECT_EQ(added, 1u);
        EXPECT_EQ(logs.back(), std::vector<std::string>{url + ": " + status});

        auto failed = FailedDownloadsQueue().TakeAll();
        ASSERT_EQ(failed.size(), 1u);
        EXPECT_EQ(failed[0]->Request.URL, url);
        EXPECT_EQ(failed[0]->Request.TargetFile, folder + "ep.mp3");
        EXPECT_EQ(failed[0]->Request.Key, key);
        EXPECT_EQ(failed[0]->Request.FeedID, kFeed);
        EXPECT_EQ(failed[0]->Request.FeedTitle, kFeedTitle);
        EXPECT_EQ(failed[0]->Request.ItemTitle, "Episode One");
        EXPECT_EQ(failed[0]->Request.EnclosureLength, 5000);
        EXPECT_DOUBLE_EQ(failed[0]->Request.PubDate, 45000.5);

        EXPECT_EQ(GetFileSizeOf(folder + "ep.mp3.dl"), c.partialAfter);
        EXPECT_FALSE(tmp.Exists("dl/Show/ep.mp3"));
        EXPECT_FALSE(Data().InHistory(kFeed, key));
        EXPECT_EQ(Rows("Downloads"), 0);
        EXPECT_TRUE(Take(NewFilesQueue()).empty());

        CloseData();
    }
}

TEST_F(DownloaderTest, PasswordsInAddressesStayOutOfTheLog) {
    OpenData();
    const std::string url = "http://user:secret@127.0.0.1:" + std::to_string(server.Port()) + "/status/404";
    auto task = Run(url);
    ASSERT_FALSE(task->DM->Success);
    EXPECT_FALSE(LoggedContaining("secret"));
    EXPECT_TRUE(LoggedContaining(RedactUrl(url) + ": "));
}

TEST_F(DownloaderTest, FailedRenameKeepsThePartialFileAndRecordsNothing) {
    OpenData();
    // Halfway through the body the download folder is moved away: the transfer
    // ends well, but the finished file cannot be renamed into place.
    const std::string moved = tmp / "dl/Moved/";
    const std::string partial = folder + "ep.mp3.dl";
    server.Handle("/moving.mp3", [&](const httplib::Request&, httplib::Response& res) {
        res.set_content_provider(100, "application/octet-stream",
                                 [&](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                                     if (offset == 0) {
                                         const std::string part = PatternBytes(0, 50);
                                         return sink.write(part.data(), part.size());
                                     }
                                     test::WaitUntil([&] { return GetFileSizeOf(partial) >= 50; }, 10s);
                                     std::filesystem::rename(folder, moved);
                                     const std::string rest = PatternBytes(50, 50);
                                     return sink.write(rest.data(), rest.size());
                                 });
    });
    auto task = Run(server.Url("/moving.mp3"), "ep.mp3", 100);

    EXPECT_TRUE(task->Done);
    EXPECT_TRUE(task->DM->Completed);
    EXPECT_EQ(tmp.ReadFile("dl/Moved/ep.mp3.dl"), PatternBytes(0, 100));
    EXPECT_FALSE(tmp.Exists("dl/Moved/ep.mp3"));
    EXPECT_EQ(task->DM->StatusText().rfind("Cannot rename " + partial + " to " + folder + "ep.mp3", 0), 0u)
        << task->DM->StatusText();
    EXPECT_TRUE(LoggedContaining(server.Url("/moving.mp3") + ": Cannot rename "));
    EXPECT_FALSE(Data().InHistory(kFeed, "key-1"));
    EXPECT_EQ(Rows("Downloads"), 0);
    EXPECT_TRUE(Take(NewFilesQueue()).empty());
    EXPECT_EQ(FailedCount(), 1u);
}

// ---- completion and hand-off

struct HandOffCase {
    const char* name;
    bool doMove;
    bool mover; // a mover runs
    bool busy;
    FakeMover::Mode mode;
    bool wmp;
    bool itunes;
    bool toNewFiles;    // entry with the download folder's path (also while it waits for the player)
    bool toPlayerEntry; // entry with the player's path
    bool toWMP;
    bool toITunes;
    bool pending;
};

void PrintTo(const HandOffCase& c, std::ostream* os) {
    *os << c.name;
}

class DownloaderHandOffTest : public DownloaderTest, public ::testing::WithParamInterface<HandOffCase> {};

TEST_P(DownloaderHandOffTest, HandsTheFileOn) {
    const HandOffCase& c = GetParam();
    OpenData();
    settings->MoverDoMoveSetting.SetAsBoolean(c.doMove);
    settings->WMPAddToWindowsMediaPlayerSetting.SetAsBoolean(c.wmp);
    settings->iTunesAddToiTunesSetting.SetAsBoolean(c.itunes);
    const std::string player = tmp / "player";
    std::filesystem::create_directories(player);
    auto mover = std::make_shared<FakeMover>(player);
    mover->busy = c.busy;
    mover->mode = c.mode;
    if (c.mover)
        SetMover(mover);

    auto task = Run(server.Url("/bytes/400"), "ep.mp3", 400);

    ASSERT_TRUE(task->DM->Success);
    EXPECT_TRUE(task->DM->Completed);
    EXPECT_FALSE(task->DM->MovingToPlayer);
    EXPECT_EQ(task->DM->StatusText(), "Downloaded");
    const std::string local = folder + "ep.mp3";
    std::vector<HandOffEntry> newFiles;
    if (c.toNewFiles)
        newFiles.push_back(Entry(local));
    if (c.toPlayerEntry)
        newFiles.push_back(Entry(player + "/ep.mp3"));
    EXPECT_EQ(Take(NewFilesQueue()), newFiles);
    EXPECT_EQ(Take(WMPQueue()),
              c.toWMP ? std::vector<HandOffEntry>{Entry(local)} : std::vector<HandOffEntry>{});
    EXPECT_EQ(Take(ITunesQueue()),
              c.toITunes ? std::vector<HandOffEntry>{Entry(local)} : std::vector<HandOffEntry>{});
    EXPECT_EQ(Rows("PendingMoves"), c.pending ? 1 : 0);
    if (c.mover && c.doMove && !c.busy) {
        EXPECT_EQ(mover->calls, 1);
        EXPECT_FALSE(mover->forced);
    } else {
        EXPECT_EQ(mover->calls, 0);
    }
    EXPECT_EQ(LoggedContaining("DL - Move: player gone"), c.mode == FakeMover::Mode::Throw && c.doMove);
}

INSTANTIATE_TEST_SUITE_P(
    Roads, DownloaderHandOffTest,
    ::testing::Values(HandOffCase{"MoverIdle", true, true, false, FakeMover::Mode::Move, true, true, false,
                                  true, false, false, false},
                      HandOffCase{"MoverBusy", true, true, true, FakeMover::Mode::Move, false, false, true,
                                  false, false, false, true},
                      HandOffCase{"MoverRefuses", true, true, false, FakeMover::Mode::Refuse, false, false,
                                  true, false, false, false, true},
                      HandOffCase{"MoverFails", true, true, false, FakeMover::Mode::Throw, false, false, true,
                                  false, false, false, true},
                      HandOffCase{"NoMover", true, false, false, FakeMover::Mode::Move, false, false, true,
                                  false, false, false, true},
                      HandOffCase{"WMP", false, true, false, FakeMover::Mode::Move, true, true, true, false,
                                  true, false, false},
                      HandOffCase{"ITunes", false, true, false, FakeMover::Mode::Move, false, true, true,
                                  false, false, true, false},
                      HandOffCase{"None", false, true, false, FakeMover::Mode::Move, false, false, true,
                                  false, false, false, false}),
    [](const ::testing::TestParamInfo<HandOffCase>& info) { return std::string(info.param.name); });

TEST_F(DownloaderTest, TheMoveToThePlayerShowsMovingToPlayer) {
    OpenData();
    settings->MoverDoMoveSetting.SetAsBoolean(true);
    const std::string player = tmp / "player";
    std::filesystem::create_directories(player);
    auto mover = std::make_shared<FakeMover>(player);
    SetMover(mover);
    auto task = Start(server.Url("/bytes/400"), "ep.mp3", 400);
    bool moving = false;
    std::string status = "?", detail = "?";
    mover->duringMove = [&] {
        moving = task->DM->MovingToPlayer;
        status = task->DM->StatusText();
        detail = task->DM->DetailText();
    };
    downloader->RunAll();
    ASSERT_EQ(mover->calls, 1);
    EXPECT_TRUE(moving);
    EXPECT_EQ(status, "Moving to player");
    EXPECT_EQ(detail, "");
    EXPECT_FALSE(task->DM->MovingToPlayer);
    EXPECT_EQ(task->DM->StatusText(), "Downloaded");
    EXPECT_TRUE(tmp.Exists("player/ep.mp3"));
}

TEST_F(DownloaderTest, SuccessRecordsTheDownload) {
    OpenData();
    settings->AddFilenamesToHistorySetting.SetAsBoolean(true);
    Data().SetFlag(kFeed, "key-1", true);
    // The subscription's stored date is older than the item's, which replaces it.
    {
        DataLock lock(Data());
        Data().DB().ExecSQL(
            "INSERT INTO Feeds (FeedID, Title, URL, LastPubDate) VALUES (?, ?, ?, ?)",
            {std::int64_t{kFeed}, std::string(kFeedTitle), std::string("http://f.example/rss"), 44000.25});
    }
    const DateTime before = AppClock().Now();
    const std::string url = server.Url("/bytes/100");
    auto task = Run(url, "ep.mp3", 100);
    const DateTime after = AppClock().Now();
    ASSERT_TRUE(task->DM->Success);
    EXPECT_DOUBLE_EQ(Data().GetLastPubDate(kFeed), 45000.5);
    {
        DataLock lock(Data());
        TSQLiteTable row = Data().DB().GetTable("SELECT * FROM Downloads");
        ASSERT_EQ(row.RowCount(), 1u);
        EXPECT_EQ(row.FieldAsInteger("FeedID"), kFeed);
        EXPECT_EQ(row.FieldAsString("EpisodeTitle"), "Episode One");
        EXPECT_EQ(row.FieldAsString("EnclosureURL"), url);
        EXPECT_EQ(row.FieldAsString("GUID"), "key-1");
        EXPECT_GE(row.FieldAsDouble("DownloadedAt"), before);
        EXPECT_LE(row.FieldAsDouble("DownloadedAt"), after);
    }
    EXPECT_TRUE(Data().InHistory(kFeed, "key-1"));
    // The file-name key of an address with a port begins after the port's colon.
    EXPECT_TRUE(Data().InHistory(kFeed, std::to_string(server.Port()) + "/bytes/100"));
    EXPECT_FALSE(Data().IsForcedDownload(kFeed, "key-1"));
    EXPECT_EQ(Rows("Downloads"), 1);
    EXPECT_EQ(Rows("Flagged"), 0);
}

TEST_F(DownloaderTest, StatisticsCountTheLargerSizeIn64Bits) {
    struct Case {
        std::int64_t announced;
        std::int64_t counted;
    };
    const std::string counter = "Bytes.Feed." + std::to_string(kFeed);
    int n = 0;
    for (const Case c : {Case{0, 100}, Case{3000000000LL, 3000000000LL}}) {
        SCOPED_TRACE(c.announced);
        OpenData();
        const std::int64_t before = Stats().GetCounter(counter);
        auto task = Run(server.Url("/bytes/100"), "ep" + std::to_string(++n) + ".mp3", c.announced);
        ASSERT_TRUE(task->DM->Success) << task->DM->StatusText();
        EXPECT_EQ(Stats().GetCounter(counter) - before, c.counted);
        CloseData();
    }
}

TEST_F(DownloaderTest, DatabaseErrorInTheCompletionIsLoggedAndTheTaskEnds) {
    OpenData();
    {
        DataLock lock(Data());
        Data().DB().ExecSQL("DROP TABLE Downloads");
    }
    auto task = Run(server.Url("/bytes/100"), "ep.mp3", 100);
    EXPECT_TRUE(task->Done);
    EXPECT_FALSE(task->Running);
    EXPECT_TRUE(task->DM->Completed);
    EXPECT_TRUE(LoggedContaining("DL - Database: "));
    EXPECT_EQ(tmp.ReadFile("dl/Show/ep.mp3"), PatternBytes(0, 100));
    EXPECT_EQ(Take(NewFilesQueue()), std::vector<HandOffEntry>{Entry(folder + "ep.mp3")});
    EXPECT_TRUE(downloader->Failures().empty());
}

TEST_F(DownloaderTest, ErrorOutsideTheDatabaseStillEndsTheTask) {
    OpenData();
    {
        DataLock lock(Data());
        Data().DB().ExecSQL("DROP TABLE History");
    }
    // A cancelled run records the episode in the history: that fails here.
    auto task = Start(server.Url("/stall/100"), "ep.mp3", 0);
    task->DM->Aborted = true;
    downloader->RunAll();
    EXPECT_TRUE(task->Done);
    EXPECT_FALSE(task->Running);
    EXPECT_TRUE(task->DM->Completed);
    EXPECT_TRUE(LoggedContaining("DL - " + server.Url("/stall/100") + ": "));
    EXPECT_TRUE(downloader->Failures().empty());
}

// ---- torrents

std::string Bencoded(const std::string& text) {
    return std::to_string(text.size()) + ":" + text;
}

// A two-file torrent: a.mp3 (111 bytes) and sub/b.mp3 (222 bytes).
std::string TorrentBytes() {
    auto file = [](const std::string& folder, const std::string& name, int length) {
        std::string path = "l" + (folder.empty() ? std::string() : Bencoded(folder)) + Bencoded(name) + "e";
        return "d" + Bencoded("length") + "i" + std::to_string(length) + "e" + Bencoded("path") + path + "e";
    };
    const std::string info = "d" + Bencoded("files") + "l" + file("", "a.mp3", 111) +
                             file("sub", "b.mp3", 222) + "e" + Bencoded("name") + Bencoded("pack") +
                             Bencoded("piece length") + "i16384e" + Bencoded("pieces") +
                             Bencoded(std::string(20, 'p')) + "e";
    return "d" + Bencoded("announce") + Bencoded("http://t/announce") + Bencoded("info") + info + "e";
}

TEST_F(DownloaderTest, TorrentGoesToTheClientWhenTorrentsAreOn) {
    OpenData();
    settings->TorrentsActiveSetting.SetAsBoolean(true);
    settings->MoverDoMoveSetting.SetAsBoolean(true);
    server.ServeBody("/t/show.torrent", TorrentBytes());
    const std::string counter = "Bytes.Feed." + std::to_string(kFeed);
    const std::int64_t before = Stats().GetCounter(counter);

    auto task = Run(server.Url("/t/show.torrent"), "show.torrent", 0);

    ASSERT_TRUE(task->DM->Success);
    EXPECT_TRUE(task->Done);
    EXPECT_FALSE(task->DM->Completed);
    EXPECT_EQ(task->DM->StatusText(), "Downloaded");
    EXPECT_EQ(launcher->Opened(), std::vector<std::string>{folder + "show.torrent"});
    std::int64_t feed = 0, size = 0;
    ASSERT_TRUE(Data().FindTorrentDownload("a.mp3", feed, size));
    EXPECT_EQ(feed, kFeed);
    EXPECT_EQ(size, 111);
    ASSERT_TRUE(Data().FindTorrentDownload("b.mp3", feed, size));
    EXPECT_EQ(size, 222);
    EXPECT_EQ(Stats().GetCounter(counter), before);
    EXPECT_TRUE(Take(NewFilesQueue()).empty());
    EXPECT_EQ(Rows("PendingMoves"), 0);
}

TEST_F(DownloaderTest, TorrentIsAnOrdinaryFileWhenTorrentsAreOff) {
    OpenData();
    server.ServeBody("/t/show.torrent", TorrentBytes());
    auto task = Run(server.Url("/t/show.torrent"), "show.torrent", 0);
    ASSERT_TRUE(task->DM->Success);
    EXPECT_TRUE(task->DM->Completed);
    EXPECT_TRUE(launcher->Opened().empty());
    EXPECT_EQ(Rows("TorrentDownloads"), 0);
    EXPECT_EQ(Take(NewFilesQueue()), std::vector<HandOffEntry>{Entry(folder + "show.torrent")});
}

TEST_F(DownloaderTest, UnreadableTorrentNeverReachesTheClient) {
    OpenData();
    settings->TorrentsActiveSetting.SetAsBoolean(true);
    server.ServeBody("/t/show.torrent", "#!/bin/sh\necho not metainfo\n");
    auto task = Run(server.Url("/t/show.torrent"), "show.torrent", 0);
    ASSERT_TRUE(task->DM->Success);
    EXPECT_TRUE(launcher->Opened().empty());
    EXPECT_EQ(Rows("TorrentDownloads"), 0);
    EXPECT_TRUE(LoggedContaining("holds no torrent metainfo"));
}

// ---- progress

TEST_F(DownloaderTest, ProgressTextsFollowTheRateWindow) {
    OpenData();
    test::ScopedFakeClock clock;
    clock.SetTick(10000);
    TDownloaderDM dm;
    EXPECT_EQ(dm.StatusText(), "Awaiting download");

    dm.UpdateProgress(10000, 0); // the first report only starts the clocks
    EXPECT_EQ(dm.StartTick, 10000u);
    EXPECT_EQ(dm.StatusText(), "Awaiting download");

    clock.SetTick(10499); // below 500 ms: no sample
    dm.UpdateProgress(10000, 400);
    EXPECT_EQ(dm.BytesReceived, 400);
    EXPECT_EQ(dm.Speeds.Count(), 0u);
    EXPECT_EQ(dm.StatusText(), "Awaiting download");

    clock.SetTick(10500); // 1000 bytes in 0.5 s
    dm.UpdateProgress(10000, 1000);
    EXPECT_EQ(dm.Speeds.Count(), 1u);
    EXPECT_EQ(dm.Speeds.Item(0).Rate, 2000);
    EXPECT_EQ(dm.Percent, 10);
    EXPECT_EQ(dm.LastSampleBytes, 1000);
    EXPECT_EQ(dm.StatusText(), "Downloading at " + FormatSize(2, 2000) + "/s");
    EXPECT_EQ(dm.DetailText(), FormatSize(2, 1000) + " " + FormatDuration(0.5) + "/" + FormatDuration(4.5));

    clock.SetTick(11500); // 3000 bytes in 1 s: window 2000, 3000 -> 2500
    dm.UpdateProgress(10000, 4000);
    EXPECT_EQ(dm.Percent, 40);
    EXPECT_EQ(dm.StatusText(), "Downloading at " + FormatSize(2, 2500) + "/s");
    EXPECT_EQ(dm.DetailText(),
              FormatSize(2, 4000) + " " + FormatDuration(1.5) + "/" + FormatDuration(6000.0 / 2500));

    clock.SetTick(12000); // no bytes: the rate counts as 1; more than announced: 100 %
    dm.UpdateProgress(3000, 4000);
    EXPECT_EQ(dm.Speeds.Item(2).Rate, 1);
    EXPECT_EQ(dm.Percent, 100);
    EXPECT_EQ(dm.DetailText(), FormatSize(2, 4000) + " " + FormatDuration(2.0) + "/" + FormatDuration(0));

    clock.SetTick(13000); // unknown size: 0 %
    dm.UpdateProgress(0, 5000);
    EXPECT_EQ(dm.Percent, 0);

    dm.Completed = true;
    const std::string shown = dm.StatusText();
    clock.SetTick(14000);
    dm.UpdateProgress(10000, 9000);
    EXPECT_EQ(dm.StatusText(), shown);
    EXPECT_EQ(dm.BytesReceived, 5000);
}

TEST_F(DownloaderTest, CurrentSpeedMeasuresSinceThePreviousCall) {
    OpenData();
    test::ScopedFakeClock clock;
    TDownloaderDM dm;
    dm.BytesReceived = 1000000; // a resumed part is no speed
    EXPECT_EQ(dm.CurrentSpeed(), 0);
    clock.Advance(1000ms);
    dm.BytesReceived = 1005000;
    EXPECT_EQ(dm.CurrentSpeed(), 5000);
    clock.Advance(500ms);
    dm.BytesReceived = 1006000;
    EXPECT_EQ(dm.CurrentSpeed(), 2000);
    dm.BytesReceived = 1006001; // no time passed: counts as 1 ms
    EXPECT_EQ(dm.CurrentSpeed(), 1000);
}

// ---- disk space

// Files of this process may not grow past `bytes` while it lives: a write
// beyond fails with EFBIG, as a write to a full disk fails with ENOSPC.
class ScopedFileSizeLimit {
public:
    explicit ScopedFileSizeLimit(rlim_t bytes) {
        ::getrlimit(RLIMIT_FSIZE, &m_old);
        // Without this the process is killed instead of the write failing.
        m_oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = m_old;
        limit.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~ScopedFileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &m_old);
        std::signal(SIGXFSZ, m_oldHandler);
    }
    ScopedFileSizeLimit(const ScopedFileSizeLimit&) = delete;
    ScopedFileSizeLimit& operator=(const ScopedFileSizeLimit&) = delete;

private:
    rlimit m_old{};
    void (*m_oldHandler)(int) = SIG_DFL;
};

// The status of a task whose partial file took no more: why, what is on
// disk and the room left there.
std::string WriteFailureStatus(const TDownloader& task, const std::string& why, std::int64_t freeBytes) {
    return "Stream write error: " + why + ", " + FormatSize(2, GetFileSizeOf(task.DM->PartialFile())) +
           " on disk, " + FormatSize(2, freeBytes) + " free";
}

TEST_F(DownloaderTest, AFailedWriteSaysWhyAndWhatIsOnDisk) {
    OpenData();
    freeBytes = 5 * 1048576;
    const std::string url = server.Url("/bytes/3145728");
    std::shared_ptr<TDownloader> task;
    {
        ScopedFileSizeLimit limit(1048576);
        task = Run(url, "ep.mp3", 3145728);
    }
    ASSERT_TRUE(task->Done);
    EXPECT_FALSE(task->DM->Success);
    EXPECT_EQ(GetFileSizeOf(folder + "ep.mp3.dl"), 1048576);
    const std::string status = WriteFailureStatus(*task, "File too large", freeBytes);
    EXPECT_EQ(task->DM->StatusText(), status);
    EXPECT_EQ(Logs().back(), std::vector<std::string>{url + ": " + status});
    // Retried later from what it holds, as any failed transfer.
    EXPECT_EQ(FailedCount(), 1u);
}

TEST_F(DownloaderTest, ADownloadThatFillsTheDiskSaysNoSpaceLeftAlsoInTheLogView) {
    test::ScopedTmpfs disk(tmp / "small", 2 * 1048576);
    if (!disk.Mounted())
        GTEST_SKIP() << disk.Why();
    SetDiskFreeProbe({});
    folder = tmp / "small/Show/";
    std::filesystem::create_directories(folder);
    OpenData();
    // The log file lies on the same disk: it cannot be written either.
    AppLog appLog(tmp / "small/Lumenvale.log");
    const std::string url = server.Url("/bytes/4194304");

    // The feed announced no length, so the check asks for the spare MiB only.
    auto task = Run(url, "ep.mp3", 0);

    ASSERT_TRUE(task->Done);
    EXPECT_FALSE(task->DM->Success);
    EXPECT_GT(GetFileSizeOf(folder + "ep.mp3.dl"), 1048576);
    const std::string status = WriteFailureStatus(*task, "No space left on device", GetDiskFreeBytes(folder));
    EXPECT_EQ(task->DM->StatusText(), status);
    const std::vector<std::string> shown = TakeLogLines();
    ASSERT_FALSE(shown.empty());
    EXPECT_EQ(shown.back().substr(shown.back().find('\t') + 1), url + ": " + status);
    appLog.Close();
    EXPECT_LE(GetFileSizeOf(tmp / "small/Lumenvale.log"), 0);
}

// On a disk too full for a whole episode, a download that has most of it on
// disk already goes on; one that has nothing there is refused, and says why
// with the figures, in the Log sheet too.
TEST_F(DownloaderTest, OnANearlyFullDiskAPartialDownloadResumesWhenItsRestFits) {
    test::ScopedTmpfs disk(tmp / "small", 6 * 1048576);
    if (!disk.Mounted())
        GTEST_SKIP() << disk.Why();
    SetDiskFreeProbe({});
    folder = tmp / "small/Show/";
    tmp.WriteFile("small/Show/ep.mp3.dl", PatternBytes(0, 3 * 1048576));
    OpenData();
    AppLog appLog(tmp / "Lumenvale.log");
    constexpr std::int64_t kLength = 4718592;
    ASSERT_LT(GetDiskFreeBytes(folder), kLength + kDownloadSpareBytes);

    auto task = Run(server.Url("/bytes/4718592"), "ep.mp3", kLength);

    ASSERT_TRUE(task->DM->Success) << task->DM->StatusText();
    EXPECT_TRUE(tmp.ReadFile("small/Show/ep.mp3") == PatternBytes(0, kLength));
    EXPECT_EQ(server.Requests().back().range, "bytes=3145728-");

    const std::int64_t freeNow = GetDiskFreeBytes(folder);
    const std::string url = server.Url("/bytes/2097152");
    TakeLogLines();
    auto other = Run(url, "ep2.mp3", 2097152, "key-2");

    EXPECT_FALSE(other->DM->Success);
    const std::string text = NoSpaceText(2097152 + kDownloadSpareBytes, freeNow);
    EXPECT_EQ(other->DM->StatusText(), text);
    const std::vector<std::string> shown = TakeLogLines();
    ASSERT_FALSE(shown.empty());
    EXPECT_EQ(shown.back().substr(shown.back().find('\t') + 1), url + ": " + text);
    EXPECT_EQ(tmp.List("small/Show"), std::vector<std::string>{"ep.mp3"});
    EXPECT_EQ(FailedCount(), 1u);
}

// Serves `size` bytes under a path with the whole size announced: the first
// kGateHead bytes at once, the rest once the gate opens.
constexpr std::size_t kGateHead = 65536;
class Gate {
public:
    void Open() {
        std::lock_guard lock(m_mutex);
        m_open = true;
        m_opened.notify_all();
    }
    // False when the client left before the gate opened.
    bool Wait(httplib::DataSink& sink) {
        std::unique_lock lock(m_mutex);
        while (!m_open) {
            if (!sink.is_writable())
                return false;
            m_opened.wait_for(lock, 50ms);
        }
        return true;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_opened;
    bool m_open = false;
};

void ServeGated(LoopbackHttpServer& server, const std::string& path, std::int64_t size,
                std::shared_ptr<Gate> gate) {
    server.Handle(path, [size, gate](const httplib::Request&, httplib::Response& res) {
        res.set_content_provider(static_cast<std::size_t>(size), "application/octet-stream",
                                 [gate](std::size_t offset, std::size_t count, httplib::DataSink& sink) {
                                     if (offset >= kGateHead && !gate->Wait(sink))
                                         return false;
                                     std::size_t n = std::min<std::size_t>(count, 65536);
                                     if (offset < kGateHead)
                                         n = std::min(n, kGateHead - offset);
                                     const std::string bytes = PatternBytes(static_cast<std::int64_t>(offset),
                                                                            static_cast<std::int64_t>(n));
                                     return sink.write(bytes.data(), bytes.size());
                                 });
    });
}

// Three 8 MiB downloads start together with 20.9 MB free: two fit, the third
// is refused as on a disk that is too full. What a transfer still has to
// fetch counts until it ends, whichever way it ends.
void DownloaderTest::StartThreeTogether() {
    constexpr std::int64_t kSize = 8 * 1048576;
    auto gate = std::make_shared<Gate>();
    std::vector<std::shared_ptr<TDownloader>> tasks;
    for (const std::string name : {"a", "b", "c"}) {
        ServeGated(server, "/big/" + name, kSize, gate);
        tasks.push_back(Start(server.Url("/big/" + name), name + ".mp3", kSize, name));
    }
    const auto begun = [](const std::shared_ptr<TDownloader>& t) { return t->DM->BytesReceived.load() > 0; };
    const auto begunOrDone = [&](const std::shared_ptr<TDownloader>& t) {
        return begun(t) || t->Done.load();
    };
    ASSERT_TRUE(test::WaitUntil([&] { return std::all_of(tasks.begin(), tasks.end(), begunOrDone); }, 20s));
    std::vector<std::shared_ptr<TDownloader>> running, refused;
    for (const auto& t : tasks)
        (t->Done ? refused : running).push_back(t);
    ASSERT_EQ(refused.size(), 1u);
    ASSERT_EQ(running.size(), 2u);
    // What the other two still fetch counts in what it needs.
    const std::string refusal = refused[0]->DM->StatusText();
    EXPECT_EQ(refusal.rfind("Not enough disk space to download, ", 0), 0u) << refusal;
    EXPECT_NE(refusal.find(" needed, "), std::string::npos) << refusal;
    EXPECT_EQ(refusal.substr(refusal.size() - 5), " free") << refusal;
    EXPECT_EQ(server.RequestCount(), 2u);
    EXPECT_EQ(FailedCount(), 1u);

    // One ends (cancelled here): what it held is free again.
    running[0]->Cancel();
    ASSERT_TRUE(test::WaitUntil([&] { return running[0]->Done.load(); }, 20s));
    auto again = Start(refused[0]->URL, ExtractFileName(refused[0]->TargetFile), kSize, refused[0]->Key);
    ASSERT_TRUE(test::WaitUntil([&] { return begunOrDone(again); }, 20s));
    EXPECT_TRUE(begun(again)) << again->DM->StatusText();

    gate->Open();
    ASSERT_TRUE(test::WaitUntil([&] { return running[1]->Done.load() && again->Done.load(); }, 20s));
    EXPECT_TRUE(running[1]->DM->Success) << running[1]->DM->StatusText();
    EXPECT_TRUE(again->DM->Success) << again->DM->StatusText();
}

TEST_F(DownloaderTest, TransfersStartingTogetherCountWhatTheOthersStillFetch) {
    OpenData(3);
    freeBytes = 20900000;
    StartThreeTogether();
}

TEST_F(DownloaderTest, TransfersStartingTogetherOnASmallDiskLeaveRoomForEachOther) {
    test::ScopedTmpfs disk(tmp / "small", 20900000);
    if (!disk.Mounted())
        GTEST_SKIP() << disk.Why();
    SetDiskFreeProbe({});
    folder = tmp / "small/Show/";
    std::filesystem::create_directories(folder);
    OpenData(3);
    StartThreeTogether();
}

// ---- factory

TEST_F(DownloaderTest, FactoryCreatesSubmittedTasks) {
    OpenData();
    InstallDownloadFactory();
    TDownloadRequest r{server.Url("/bytes/50"), folder + "ep.mp3", "k", 1.0, kFeed, kFeedTitle, "T", 50};
    std::shared_ptr<IDownload> d = lumen::NewDownload(r);
    ASSERT_TRUE(d);
    EXPECT_EQ(d->DownloadKey(), "k");
    EXPECT_EQ(d->DownloadURL(), r.URL);
    EXPECT_FALSE(d->IsDone());
    auto task = AsDownloader(d);
    ASSERT_TRUE(task);
    EXPECT_EQ(downloader->Pending(), 1u);
    downloader->RunAll();
    EXPECT_TRUE(d->IsDone());
    EXPECT_EQ(tmp.ReadFile("dl/Show/ep.mp3"), PatternBytes(0, 50));
}

TEST_F(DownloaderTest, TaskOutlivesItsOwnerWhileThePoolHoldsIt) {
    OpenData();
    std::weak_ptr<TDownloader> weak;
    {
        auto task = Start(server.Url("/bytes/50"), "ep.mp3", 50);
        weak = task;
    }
    EXPECT_FALSE(weak.expired());
    downloader->RunAll();
    EXPECT_TRUE(weak.expired());
    EXPECT_EQ(tmp.ReadFile("dl/Show/ep.mp3"), PatternBytes(0, 50));
}

TEST_F(DownloaderTest, StoppedPoolLeavesTheTaskDone) {
    OpenData();
    downloader->Shutdown();
    auto task = Start(server.Url("/bytes/50"));
    EXPECT_TRUE(task->Done);
    EXPECT_EQ(task->DM->StatusText(), "Awaiting download");
}

} // namespace
} // namespace lumen
