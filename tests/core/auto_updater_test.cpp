/*
 * Runs TNWAutoUpdater against a loopback HTTP server inside a temporary folder. A run fetches the
 * patch list named by PatchListFile under BaseURL, picks the line for FileVersion, asks
 * OnConfirmUpdate, downloads the signature and then the patch, checks it against PublicKeyHex and
 * applies it through its patcher, reporting steps through OnStatus and the end through OnFinished.
 * The fixture records those callbacks and serves lists and patches per test; the tests cover list
 * parsing, failed checks, rejected signatures, failing applies, cancelling, and files in use
 * handed to a swapper. NormalizeVersion and the URL and folder properties are checked on their
 * own.
 */
#include "core/auto_updater.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <mutex>
#include <thread>

#include "core/auto_updater_thread.h"
#include "core/nw_utils.h"
#include "tests/support/captured_log.h"
#include "tests/support/ed25519_test_key.h"
#include "tests/support/loopback_http_server.h"
#include "tests/support/multi_patch_builder.h"
#include "tests/support/process.h"
#include "tests/support/temp_dir.h"

#include "lumen_version.h"

namespace lumen {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::LoopbackHttpServer;
using test::MultiPatchBuilder;

constexpr std::uint32_t kDate = ((44u << 9 | 3u << 5 | 15u) << 16) | (10u << 11);

TEST(NormalizeVersionTest, SixDigitPartsCompareAsText) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"1.2.10", "000001.000002.000010"},
        {"1.0.0.9", "000001.000000.000000.000009"},
        {"-5", "-000005"},
        {"+3", "000003"},
        {"1..2.", "000001.000002"},
        {"a.7b.3", "000000.000000.000003"},
        {"", ""},
        {"1234567", "1234567"},
    };
    for (const auto& [in, out] : cases)
        EXPECT_EQ(NormalizeVersion(in), out) << in;
    EXPECT_GT(NormalizeVersion("1.0.0.10"), NormalizeVersion("1.0.0.9"));
    EXPECT_GT(NormalizeVersion("1.2.10"), NormalizeVersion("1.2.9"));
}

// SetBaseURL appends a missing trailing slash but leaves an empty URL empty; SetMainExe takes
// FileVersion from the program and MainDir from its folder, and the patcher follows MainDir,
// including a later SetMainDir.
TEST(AutoUpdaterPropertiesTest, SlashesAreAddedAndTheProgramGivesVersionAndFolder) {
    TNWAutoUpdater au;
    au.SetBaseURL("http://example.org/update");
    EXPECT_EQ(au.BaseURL(), "http://example.org/update/");
    au.SetBaseURL("http://example.org/u/");
    EXPECT_EQ(au.BaseURL(), "http://example.org/u/");
    au.SetBaseURL("");
    EXPECT_EQ(au.BaseURL(), "");

    au.SetMainExe(GetProgramFileName());
    EXPECT_EQ(au.FileVersion, LUMEN_FILE_VERSION);
    EXPECT_EQ(au.MainDir(), GetProgramFolder());
    EXPECT_EQ(au.Patcher().MainDir(), GetProgramFolder());
    au.SetMainDir("/opt/lumen");
    EXPECT_EQ(au.MainDir(), "/opt/lumen/");
    EXPECT_EQ(au.Patcher().MainDir(), "/opt/lumen/");
}

class AutoUpdaterTest : public test::TempDirTest {
protected:
    LoopbackHttpServer server;
    test::Ed25519TestKey key;
    TNWAutoUpdater au;
    // OnStatus and OnFinished lock this, because in the cancel test they are called from the
    // updater thread.
    std::mutex mutex;
    std::vector<TNWAutoUpdaterStatus> statuses;
    // Each entry is an outcome and whether a restart will follow.
    std::vector<std::pair<TNWAutoUpdaterOutcome, bool>> finished;
    std::vector<std::string> offers; // "file version|product version|size"
    // The answer OnConfirmUpdate gives; false declines the offered patch.
    bool accept = true;

    void SetUp() override {
        IsolateEnvironment();
        fs::create_directories(tmp / "app");
        au.SetMainDir(tmp / "app");
        // With PatchListFile below, the list is fetched as /update/updates.php on the loopback
        // server.
        au.SetBaseURL(server.Url("/update"));
        au.PatchListFile = "updates.php";
        au.FileVersion = "1.0.0.5";
        au.PublicKeyHex = key.PublicHex();
        au.OnStatus = [this](void*, TNWAutoUpdaterStatus s) {
            std::lock_guard lock(mutex);
            statuses.push_back(s);
        };
        au.OnFinished = [this](void*, TNWAutoUpdaterOutcome o, bool willRestart) {
            std::lock_guard lock(mutex);
            finished.emplace_back(o, willRestart);
        };
        au.OnConfirmUpdate = [this](void*, const std::string& file, const std::string& product,
                                    std::int64_t size, bool& perform) {
            offers.push_back(file + "|" + product + "|" + std::to_string(size));
            perform = accept;
        };
    }

    void ServeList(const std::string& text) { server.ServeBody("/update/updates.php", text, "text/plain"); }
    // A signed patch that adds "%MAINDIR%new.txt".
    std::string ServeSignedPatch(const std::string& name, const std::string& bytes, bool sign = true) {
        server.ServeBody("/update/" + name, bytes);
        // The signature is served beside the patch, under the same name plus .sig.
        if (sign)
            server.ServeBody("/update/" + name + ".sig", key.Sign(bytes));
        return bytes;
    }
    std::vector<std::string> RequestedPaths() const {
        std::vector<std::string> paths;
        for (const auto& r : server.Requests())
            paths.push_back(r.path);
        return paths;
    }
    std::vector<std::string> TempFiles() const {
        // The updater's per-user temporary folder under tmp; every test expects it empty after a
        // run.
        return tmp.List("tmp/lumenvale-" + std::to_string(::getuid()));
    }
};

using S = TNWAutoUpdaterStatus;
// The status sequences a run can go through: check only, a download that fails, and a full run
// through apply.
const std::vector<S> kCheckOnly = {nwausBeginCheck, nwausEndCheck, nwausIdle};
const std::vector<S> kDownloadFailed = {nwausBeginCheck, nwausEndCheck, nwausBeginDL, nwausEndDL, nwausIdle};
const std::vector<S> kFullRun = {nwausBeginCheck, nwausEndCheck, nwausBeginDL, nwausEndDL,
                                 nwausBeginApply, nwausEndApply, nwausIdle};

TEST_F(AutoUpdaterTest, PatchListTable) {
    struct Case {
        const char* what;
        std::string fileVersion;
        std::string list;
        bool failed;
        std::string offer; // "" when nothing is offered
    };
    const std::vector<Case> cases = {
        {"first match wins", "1.0.0.5",
         "1.0.0.4\t1.0.0.9\t1.0.9\tp4.nwp\t1\n1.0.0.5\t1.0.0.6\t1.0.6\tp6.nwp\t60\n"
         "1.0.0.5\t1.0.0.10\t1.0.10\tp10.nwp\t100\n",
         false, "1.0.0.6|1.0.6|60"},
        {"numeric order", "1.0.0.9", "1.0.0.9\t1.0.0.10\t1.0.10\tp.nwp\t10", false, "1.0.0.10|1.0.10|10"},
        {"same version", "1.0.0.9", "1.0.0.9\t1.0.0.9\t1.0.9\tp.nwp\t10", false, ""},
        {"older version", "1.0.0.9", "1.0.0.9\t1.0.0.8\t1.0.8\tp.nwp\t10", false, ""},
        {"exact text only", "1.0.0.5", "1.0.0.05\t1.0.0.6\t1.0.6\tp.nwp\t10", false, ""},
        {"letters as size in line 1", "1.0.0.5",
         "1.0.0.1\t1.0.0.2\t1.0.2\tp.nwp\tlarge\n1.0.0.5\t1.0.0.6\t1.0.6\tp.nwp\t10", true, ""},
        {"bad size after the chosen line", "1.0.0.5",
         "1.0.0.5\t1.0.0.6\t1.0.6\tp.nwp\t10\r\n1.0.0.7\t1.0.0.8\t1.0.8\tp.nwp\tlarge\r\n", false,
         "1.0.0.6|1.0.6|10"},
        {"double TAB", "1.0.0.5", "1.0.0.5\t\t1.0.0.6\t1.0.6\t\tp.nwp\t10", false, "1.0.0.6|1.0.6|10"},
        {"four fields", "1.0.0.5", "1.0.0.5\t1.0.0.6\t1.0.6\tp.nwp\n", true, ""},
        {"empty line before the match", "1.0.0.5", "\n1.0.0.5\t1.0.0.6\t1.0.6\tp.nwp\t10", true, ""},
        {"64-bit size", "1.0.0.5", "1.0.0.5\t1.0.0.6\t1.0.6\tp.nwp\t5000000000", false,
         "1.0.0.6|1.0.6|5000000000"},
    };
    // Every offer is declined, so each run that does not fail ends in NoPatchAvailable and no
    // patch is downloaded.
    accept = false;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        statuses.clear();
        finished.clear();
        offers.clear();
        ServeList(c.list);
        au.FileVersion = c.fileVersion;
        const std::size_t before = server.RequestCount();
        EXPECT_EQ(au.Execute(), !c.failed);
        ASSERT_EQ(finished.size(), 1u);
        EXPECT_EQ(finished[0].first, c.failed ? nwauoFailed : nwauoNoPatchAvailable);
        EXPECT_EQ(offers, c.offer.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.offer});
        EXPECT_EQ(statuses, kCheckOnly);
        // The size and the list, nothing more: a declined patch is not fetched.
        EXPECT_EQ(server.RequestCount() - before, 2u);
    }
    EXPECT_TRUE(TempFiles().empty());
    EXPECT_TRUE(tmp.List("app").empty());
}

TEST_F(AutoUpdaterTest, CheckFailures) {
    struct Case {
        const char* what;
        std::string base;
        std::string list;
    };
    const std::vector<Case> cases = {
        {"404 list", "/update", "missing.php"},
        {"no Content-Length", "/nolength", "500"},
        {"empty list", "/bytes", "0"},
        {"refused scheme", "ftp://127.0.0.1", "x"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        statuses.clear();
        finished.clear();
        // A relative base goes to the loopback server; the ftp base is used as given and refused.
        au.SetBaseURL(c.base.find("://") == std::string::npos ? server.Url(c.base) : c.base);
        au.PatchListFile = c.list;
        EXPECT_FALSE(au.Execute());
        EXPECT_EQ(au.Outcome(), nwauoFailed);
        EXPECT_EQ(finished, (std::vector<std::pair<TNWAutoUpdaterOutcome, bool>>{{nwauoFailed, false}}));
        EXPECT_EQ(statuses, kCheckOnly);
        EXPECT_TRUE(offers.empty());
    }
}

TEST_F(AutoUpdaterTest, SignedPatchIsDownloadedAppliedAndDeleted) {
    ServeList("1.0.0.5\t1.0.0.6\t1.0.6\tp6.nwp\t1234\n");
    const std::string patch =
        ServeSignedPatch("p6.nwp", MultiPatchBuilder().Add("%MAINDIR%new.txt", kDate, "new").Compressed());
    std::vector<std::int64_t> inits;
    au.OnInitProgress = [&](void*, std::int64_t total) { inits.push_back(total); };
    EXPECT_TRUE(au.Execute());
    EXPECT_EQ(au.Outcome(), nwauoCompleted);
    EXPECT_EQ(finished, (std::vector<std::pair<TNWAutoUpdaterOutcome, bool>>{{nwauoCompleted, false}}));
    EXPECT_EQ(statuses, kFullRun);
    EXPECT_EQ(offers, std::vector<std::string>{"1.0.0.6|1.0.6|1234"});
    EXPECT_EQ(tmp.ReadFile("app/new.txt"), "new");
    EXPECT_TRUE(TempFiles().empty());
    // The list is requested twice, then the signature before the patch itself.
    EXPECT_EQ(RequestedPaths(), (std::vector<std::string>{"/update/updates.php", "/update/updates.php",
                                                          "/update/p6.nwp.sig", "/update/p6.nwp"}));
    ASSERT_GE(inits.size(), 2u);
    // One of the progress totals is the size declared in the list, 1234.
    EXPECT_NE(std::find(inits.begin(), inits.end(), 1234), inits.end());
}

TEST_F(AutoUpdaterTest, UnsignedPatchIsNeverApplied) {
    test::Ed25519TestKey otherKey;
    const std::string patch = MultiPatchBuilder().Add("%MAINDIR%new.txt", kDate, "new").Compressed();
    struct Case {
        const char* what;
        std::function<void()> serve;
        std::string publicKey;
    };
    // Each case breaks the signature check a different way: a wrong key, a signature over other
    // bytes, a signature cut to 63 bytes, none served, no public key, or a key without its first
    // two hex digits.
    const std::vector<Case> cases = {
        {"signed by another key", [&] { server.ServeBody("/update/p.nwp.sig", otherKey.Sign(patch)); },
         key.PublicHex()},
        {"signature of other bytes", [&] { server.ServeBody("/update/p.nwp.sig", key.Sign(patch + "x")); },
         key.PublicHex()},
        {"signature too short", [&] { server.ServeBody("/update/p.nwp.sig", key.Sign(patch).substr(0, 63)); },
         key.PublicHex()},
        {"no signature",
         [&] {
             server.Handle("/update/p.nwp.sig",
                           [](const httplib::Request&, httplib::Response& r) { r.status = 404; });
         },
         key.PublicHex()},
        {"no key", [&] { server.ServeBody("/update/p.nwp.sig", key.Sign(patch)); }, ""},
        {"malformed key", [&] { server.ServeBody("/update/p.nwp.sig", key.Sign(patch)); },
         key.PublicHex().substr(2)},
    };
    ServeList("1.0.0.5\t1.0.0.6\t1.0.6\tp.nwp\t100\n");
    // The same patch is served for every case; each case replaces only the .sig response or the
    // key.
    server.ServeBody("/update/p.nwp", patch);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        statuses.clear();
        finished.clear();
        c.serve();
        au.PublicKeyHex = c.publicKey;
        EXPECT_FALSE(au.Execute());
        EXPECT_EQ(finished, (std::vector<std::pair<TNWAutoUpdaterOutcome, bool>>{{nwauoFailed, false}}));
        // The patcher never ran.
        EXPECT_EQ(statuses, kDownloadFailed);
        EXPECT_FALSE(tmp.Exists("app/new.txt"));
        EXPECT_TRUE(TempFiles().empty());
    }
}

TEST_F(AutoUpdaterTest, ApplyThatRaisesEndsOnceWithNothingLeft) {
    ServeList("1.0.0.5\t1.0.0.6\t1.0.6\tp.nwp\t100\n");
    // The body is signed but is not a valid patch, so applying it raises.
    ServeSignedPatch("p.nwp", "signed, but no bzip2 data");
    test::CapturedLog log;
    EXPECT_FALSE(au.Execute());
    EXPECT_EQ(finished, (std::vector<std::pair<TNWAutoUpdaterOutcome, bool>>{{nwauoFailed, false}}));
    // Apply begins but never ends: the run drops to idle, calls OnFinished once and logs "Update
    // failed".
    EXPECT_EQ(statuses, (std::vector<S>{nwausBeginCheck, nwausEndCheck, nwausBeginDL, nwausEndDL,
                                        nwausBeginApply, nwausIdle}));
    EXPECT_EQ(au.Status(), nwausIdle);
    EXPECT_TRUE(TempFiles().empty());
    ASSERT_FALSE(log.Lines().empty());
    EXPECT_EQ(log.Lines().back().front(), "Update failed");
}

TEST_F(AutoUpdaterTest, FailedPatchIsReported) {
    // A valid, signed file whose record fails: the outcome is a failure.
    ServeList("1.0.0.5\t1.0.0.6\t1.0.6\tp.nwp\t100\n");
    // The delete target climbs out of the main folder, so the patcher refuses it with
    // nwapeInvalidDestFile although the run passes every status.
    ServeSignedPatch("p.nwp", MultiPatchBuilder().Delete("%MAINDIR%..\\escape").Compressed());
    EXPECT_FALSE(au.Execute());
    EXPECT_EQ(finished, (std::vector<std::pair<TNWAutoUpdaterOutcome, bool>>{{nwauoFailed, false}}));
    EXPECT_EQ(statuses, kFullRun);
    EXPECT_EQ(au.Patcher().LastError(), nwapeInvalidDestFile);
    EXPECT_TRUE(TempFiles().empty());
}

TEST_F(AutoUpdaterTest, CancelDuringASlowDownloadFails) {
    au.SetBaseURL(server.Url("/"));
    server.ServeBody("/updates.php", "1.0.0.5\t1.0.0.6\t1.0.6\tstall/5000\t1005000\n");
    server.ServeBody("/stall/5000.sig", std::string(64, 's'));
    std::atomic<bool> receiving{false};
    // The download must still be running when the test cancels, so progress counts only when bytes
    // arrive in the download state.
    au.OnUpdateProgress = [&](void*, std::int64_t done) {
        if (au.Status() == nwausBeginDL && done > 0)
            receiving = true;
    };
    // The no-op deleter lets the thread share au, which the fixture owns.
    TNWAutoUpdaterThread run(std::shared_ptr<TNWAutoUpdater>(&au, [](TNWAutoUpdater*) {}));
    std::atomic<int> results{-1};
    // results becomes 0 or 1 for Execute's result, or 2 when Execute did not run; the test expects
    // 0, a run that ran and failed.
    run.Start([&](bool executed, bool result) { results = executed ? int(result) : 2; });
    ASSERT_TRUE(test::WaitUntil([&] { return receiving.load(); }, 20s));
    run.Cancel();
    ASSERT_TRUE(run.Stop(20s));
    EXPECT_EQ(results.load(), 0);
    EXPECT_EQ(finished, (std::vector<std::pair<TNWAutoUpdaterOutcome, bool>>{{nwauoFailed, false}}));
    EXPECT_EQ(statuses, kDownloadFailed);
    EXPECT_TRUE(TempFiles().empty());
}

TEST_F(AutoUpdaterTest, CancelledUpdaterAsksNothing) {
    ServeList("1.0.0.5\t1.0.0.6\t1.0.6\tp.nwp\t100\n");
    // Cancelling before Execute stops the run before its first request.
    au.Cancel();
    EXPECT_FALSE(au.Execute());
    EXPECT_EQ(au.Outcome(), nwauoFailed);
    EXPECT_EQ(server.RequestCount(), 0u);
}

TEST_F(AutoUpdaterTest, FilesInUseGoToTheSwapperAfterTheFinish) {
    // A target that cannot be replaced: its name is a folder that is not empty.
    fs::create_directories(tmp / "app/inuse/child");
    ServeList("1.0.0.5\t1.0.0.6\t1.0.6\tp.nwp\t100\n");
    ServeSignedPatch("p.nwp", MultiPatchBuilder().Add("%MAINDIR%inuse", kDate, "new").Compressed());
    std::vector<std::string> order;
    au.OnFinished = [&](void*, TNWAutoUpdaterOutcome o, bool willRestart) {
        order.push_back("finished " + std::to_string(o) + " " + std::to_string(willRestart));
    };
    au.Restarter = tmp / "app/swapper";
    au.SwapperLanguage = "ENU";
    // StartProgram is replaced so that the swapper's start is recorded rather than performed.
    au.Patcher().StartProgram = [&](const std::vector<std::string>& argv, std::string&) {
        order.push_back("started " + argv[0] + " " + argv[1]);
        return true;
    };
    au.OnRequestShutdown = [&] { order.push_back("shutdown"); };
    EXPECT_TRUE(au.Execute());
    // OnFinished comes first with willRestart 1, then the restarter is started with
    // SwapperLanguage as its argument, then OnRequestShutdown runs.
    EXPECT_EQ(order, (std::vector<std::string>{"finished 2 1", "started " + (tmp / "app/swapper") + " ENU",
                                               "shutdown"}));
    ASSERT_EQ(au.SwapList().size(), 1u);
    // The file in use becomes one swap entry ending in "=" and its full path, and swapfiles.dat is
    // written in the main folder.
    EXPECT_TRUE(au.SwapList()[0].ends_with("=" + (tmp / "app/inuse")));
    EXPECT_TRUE(tmp.Exists("app/swapfiles.dat"));
}

} // namespace
} // namespace lumen
