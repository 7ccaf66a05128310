/*
 * Checks the downloader component and its transfer thread against a loopback HTTP server, with
 * each target file in the fixture's temporary directory. Each test sets the address, the target
 * and the flags, hooks the error, finished, progress or redirect events, then calls Download or
 * Start. It then judges the result three ways: the return value and the fields, the exact bytes
 * left in the target, and the request log the server keeps. That log grows across a test's
 * requests, so tests either note RequestCount before a transfer or look only at the last request.
 * The groups cover refused answers, resuming with Range, bodies cut short, failing writes,
 * redirects, cancelling and destruction, progress timing under a fake clock, and the thread the
 * events run on.
 */
#include "core/http_downloader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>

#include "core/main_thread.h"
#include "core/message_pump.h"
#include "core/nw_utils.h"
#include "tests/support/fake_clock.h"
#include "tests/support/loopback_http_server.h"
#include "tests/support/process.h"
#include "tests/support/temp_dir.h"

namespace lumen {
namespace {

using namespace std::chrono_literals;
using test::LoopbackHttpServer;
using test::PatternBytes;

// Every download test writes to the same target name, so a partial file written beforehand under
// that name is what the downloader finds and resumes from.
class HttpDownloaderTest : public test::TempDirTest {
protected:
    LoopbackHttpServer server;

    std::string Target() const { return tmp / "episode.mp3.dl"; }
    std::string ReadTarget() const { return tmp.ReadFile("episode.mp3.dl"); }
    bool TargetExists() const { return tmp.Exists("episode.mp3.dl"); }
};

// ---- failures leave the target as it was

TEST_F(HttpDownloaderTest, RefusedAnswersLeaveAPartialFileByteIdentical) {
    // url is a server path unless it holds a colon; error is either the exact ErrorText or "*",
    // which accepts any non-empty text.
    struct Case {
        std::string url;   // relative to the server unless it has a scheme
        std::string error; // exact ErrorText, or "*" for any non-empty text
    };
    std::string https = server.Url("/bytes/5000");
    https.replace(0, 4, "https");
    // /chain/N redirects N+1 times (the redirect test below sees three addresses for /chain/2), so
    // /chain/11 asks for twelve hops and hits the redirect limit.
    const std::vector<Case> cases = {
        {"/status/404", "404"},
        {"/status/403", "403"},
        {"/status/500", "500"},
        {"/416/50", "416"}, // refused even after the one restart without a range
        {"/redirect?to=file:///etc/passwd", "*"},
        {"/redirect?to=ftp://127.0.0.1/x", "*"},
        {"/chain/11/bytes/5000", "Too many redirects"},
        {"file:///etc/passwd", "*"},
        {https, "*"},
    };
    const std::string partial = "partial episode bytes";
    // Both settings are tried, so even with deletion on, a refused answer must not remove a
    // partial file that was there before the transfer.
    for (const bool deleteFailed : {false, true}) {
        for (const auto& c : cases) {
            // The partial file is rewritten for every case, so each case starts from the same 21
            // bytes.
            tmp.WriteFile("episode.mp3.dl", partial);
            TNWHTTPDownloader dl;
            // server.Url always returns an address with a colon, so the https case and the file:
            // case are used as they stand, and bare paths get the server's address.
            dl.URL = c.url.find(':') == std::string::npos ? server.Url(c.url) : c.url;
            dl.DestFileName = Target();
            dl.DeleteFailedDownloads = deleteFailed;
            int errors = 0, finished = 0;
            dl.OnError = [&](void*) { ++errors; };
            dl.OnFinished = [&](void*, std::int64_t, const std::string&) { ++finished; };
            EXPECT_FALSE(dl.Download()) << c.url;
            EXPECT_FALSE(dl.Success) << c.url;
            EXPECT_TRUE(dl.Finished) << c.url;
            // Exactly one error event and no finished event for each failure.
            EXPECT_EQ(errors, 1) << c.url;
            EXPECT_EQ(finished, 0) << c.url;
            if (c.error == "*")
                EXPECT_FALSE(dl.ErrorText().empty()) << c.url;
            else
                EXPECT_EQ(dl.ErrorText(), c.error) << c.url;
            // This is an ASSERT, so a missing file stops the case before ReadTarget would read
            // nothing.
            ASSERT_TRUE(TargetExists()) << c.url;
            EXPECT_EQ(ReadTarget(), partial) << c.url;
        }
    }
}

// Unlike the case above, no file existed before, and a 404 must not leave an empty one behind.
TEST_F(HttpDownloaderTest, ARefusedAnswerCreatesNoFile) {
    TNWHTTPDownloader dl;
    dl.URL = server.Url("/status/404");
    dl.DestFileName = Target();
    EXPECT_FALSE(dl.Download());
    EXPECT_EQ(dl.ErrorText(), "404");
    EXPECT_FALSE(TargetExists());
}

// ---- resume

TEST_F(HttpDownloaderTest, ResumeFollowsTheServersAnswerToTheRange) {
    // startSize is what the transfer thread's StartSize holds at the first progress report;
    // received counts only the bytes of this transfer, not the bytes already held.
    struct Case {
        std::string path;
        std::int64_t held; // bytes in the partial file before
        bool heldIsPrefix; // the partial file holds the body's first bytes (else other bytes)
        bool success;
        std::vector<std::string> ranges; // Range headers the server saw, in order
        std::int64_t startSize;          // the part kept
        std::int64_t received;           // bytes read in this transfer
    };
    // In the fourth case 7000 'Z' bytes are held. The server answers 416 to "bytes=7000-", the
    // downloader asks again with no Range (logged as ""), gets all 5000 bytes with 200 and
    // rewrites the file, so startSize is 0.
    const std::vector<Case> cases = {
        // 206: the rest is appended and the whole size counts
        {"/bytes/5000", 1000, true, true, {"bytes=1000-"}, 1000, 4000},
        // 200 although a range was asked: starts over from zero
        {"/norange/5000", 1000, false, true, {"bytes=1000-"}, 0, 5000},
        // 416 confirming the held size: the file is already complete
        {"/bytes/5000", 5000, true, true, {"bytes=5000-"}, 5000, 0},
        // 416 for some other size: asked once more without a range, and rewritten
        {"/bytes/5000", 7000, false, true, {"bytes=7000-", ""}, 0, 5000},
        // an empty file asks for no range
        {"/bytes/5000", 0, true, true, {""}, 0, 5000},
    };
    for (const auto& c : cases) {
        // Pattern bytes match the start of the body; 'Z' bytes do not. If the file ends as the
        // pattern, the non-matching bytes were replaced rather than kept.
        const std::string before = c.heldIsPrefix ? PatternBytes(0, c.held) : std::string(c.held, 'Z');
        tmp.WriteFile("episode.mp3.dl", before);
        // Requests before this index belong to earlier cases.
        const std::size_t seenBefore = server.RequestCount();
        TNWHTTPDownloader dl;
        dl.URL = server.Url(c.path);
        dl.DestFileName = Target();
        dl.InMainThread = false;
        std::int64_t firstReport = -1;
        // The sender is cast to the transfer thread object to read StartSize. total is the whole
        // size, 5000 in every case, even when only the rest is asked for.
        dl.OnProgress = [&](void* sender, std::int64_t total, std::int64_t received,
                            const std::string& name) {
            auto* t = static_cast<TNWHTTPDownloaderThread*>(sender);
            EXPECT_EQ(total, 5000);
            EXPECT_EQ(name, Target());
            // Only the first report checks StartSize.
            if (firstReport < 0) {
                firstReport = received;
                EXPECT_EQ(t->StartSize.load(), c.startSize) << c.path << " held " << c.held;
            }
        };
        std::int64_t received = -1;
        // Setting received to 0 only marks that the finished event ran, which the check after the
        // transfer relies on.
        dl.OnFinished = [&](void*, std::int64_t size, const std::string& name) {
            EXPECT_EQ(size, 5000);
            EXPECT_EQ(name, Target());
            received = 0;
        };
        EXPECT_EQ(dl.Download(), c.success) << c.path << " held " << c.held << ": " << dl.ErrorText();
        // FileSize is the whole size even in the 416 case, where no body is read.
        EXPECT_EQ(dl.FileSize.load(), 5000) << c.path << " held " << c.held;
        EXPECT_EQ(ReadTarget(), PatternBytes(0, 5000)) << c.path << " held " << c.held;
        const auto seen = server.Requests();
        std::vector<std::string> ranges;
        for (std::size_t i = seenBefore; i < seen.size(); ++i)
            ranges.push_back(seen[i].range);
        // For the fourth case this expects {"bytes=7000-", ""}.
        EXPECT_EQ(ranges, c.ranges) << c.path << " held " << c.held;
        // Reports count from the file's start, so with 1000 bytes kept the first report is above
        // 1000. When nothing is read (416, already complete), no progress event comes at all.
        if (c.received > 0)
            EXPECT_GT(firstReport, c.startSize) << c.path << " held " << c.held;
        else
            EXPECT_EQ(firstReport, -1);
        EXPECT_EQ(received, 0);
    }
}

// The downloader asks for "bytes=40-", but the 206 starts at byte 0. The part does not continue
// the file, so it is refused, and the 40 held bytes stay as they were.
TEST_F(HttpDownloaderTest, APartThatDoesNotContinueTheFileIsRefused) {
    // A server that answers 206 but from the start of the file.
    server.Handle("/liar", [](const httplib::Request&, httplib::Response& res) {
        res.status = 206;
        res.set_header("Content-Range", "bytes 0-99/100");
        res.set_content(PatternBytes(0, 100), "application/octet-stream");
    });
    tmp.WriteFile("episode.mp3.dl", PatternBytes(0, 40));
    TNWHTTPDownloader dl;
    dl.URL = server.Url("/liar");
    dl.DestFileName = Target();
    EXPECT_FALSE(dl.Download());
    EXPECT_FALSE(dl.ErrorText().empty());
    EXPECT_EQ(ReadTarget(), PatternBytes(0, 40));
}

TEST_F(HttpDownloaderTest, APartEndingBeforeTheWholeSizeIsIncompleteAndResumedNextTime) {
    // Servers and CDNs that cap the size of a range answer with only part of the rest.
    server.Handle("/capped", [](const httplib::Request& req, httplib::Response& res) {
        // The server reads the offset after the six characters "bytes=", so "bytes=2000-" gives
        // from 2000, count min(1000, 3000) = 1000, and the header "bytes 2000-2999/5000".
        const std::string range = req.get_header_value("Range");
        const std::int64_t from = range.empty() ? 0 : std::stoll(range.substr(6));
        const std::int64_t count = std::min<std::int64_t>(1000, 5000 - from);
        res.status = from > 0 ? 206 : 200;
        if (from > 0)
            res.set_header("Content-Range", "bytes " + std::to_string(from) + "-" +
                                                std::to_string(from + count - 1) + "/5000");
        res.set_content(PatternBytes(from, count), "application/octet-stream");
    });
    // The file starts with 1000 bytes. Each of the next three transfers gains 1000 more (2000,
    // 3000, 4000) and still fails, because it ends before the whole size of 5000 named in
    // Content-Range.
    tmp.WriteFile("episode.mp3.dl", PatternBytes(0, 1000));
    for (const std::int64_t held : {2000, 3000, 4000}) {
        TNWHTTPDownloader dl;
        dl.URL = server.Url("/capped");
        dl.DestFileName = Target();
        EXPECT_FALSE(dl.Download()) << held;
        EXPECT_EQ(dl.FileSize.load(), 5000) << held;
        EXPECT_EQ(ReadTarget(), PatternBytes(0, held)) << held;
    }
    // The fifth attempt asks "bytes=4000-", gets the last 1000 bytes and reaches 5000.
    TNWHTTPDownloader dl;
    dl.URL = server.Url("/capped");
    dl.DestFileName = Target();
    EXPECT_TRUE(dl.Download()) << dl.ErrorText();
    EXPECT_EQ(ReadTarget(), PatternBytes(0, 5000));
    EXPECT_EQ(server.Requests().back().range, "bytes=4000-");
}

TEST_F(HttpDownloaderTest, AWholeSizeBelowTheBytesHeldKeepsThePartialFileAndFails) {
    // The answer to "Range: bytes=1000-" names a file smaller than the part kept.
    server.Handle("/part-of-less", [](const httplib::Request&, httplib::Response& res) {
        res.status = 206;
        res.set_header("Content-Range", "bytes 1000-1099/500");
        res.set_content(PatternBytes(0, 100), "application/octet-stream");
    });
    server.Handle("/empty", [](const httplib::Request&, httplib::Response& res) {
        res.status = 200;
        res.set_content("", "application/octet-stream");
    });
    // Three answers whose whole size is below the 1000 bytes held: a 200 of 500 bytes, a part
    // whose total is 500, and an empty 200. Each must fail with a reason and leave the held bytes
    // as they were.
    for (const char* path : {"/norange/500", "/part-of-less", "/empty"}) {
        tmp.WriteFile("episode.mp3.dl", PatternBytes(0, 1000));
        TNWHTTPDownloader dl;
        dl.URL = server.Url(path);
        dl.DestFileName = Target();
        EXPECT_FALSE(dl.Download()) << path;
        EXPECT_FALSE(dl.ErrorText().empty()) << path;
        EXPECT_EQ(ReadTarget(), PatternBytes(0, 1000)) << path;
    }
}

// ---- bodies that end early, sizes

TEST_F(HttpDownloaderTest, ACutBodyIsAFailureWithTheBytesKept) {
    // The server announces 5000 bytes but sends 1200. A cut body fails with an empty ErrorText,
    // unlike refused answers, and FileSize keeps the announced 5000.
    TNWHTTPDownloader dl;
    dl.URL = server.Url("/short/5000/1200");
    dl.DestFileName = Target();
    EXPECT_FALSE(dl.Download());
    EXPECT_EQ(dl.ErrorText(), "");
    EXPECT_EQ(dl.FileSize.load(), 5000);
    EXPECT_EQ(ReadTarget(), PatternBytes(0, 1200));

    // The next attempt resumes from there.
    dl.URL = server.Url("/bytes/5000");
    EXPECT_TRUE(dl.Download()) << dl.ErrorText();
    EXPECT_EQ(ReadTarget(), PatternBytes(0, 5000));
    EXPECT_EQ(server.Requests().back().range, "bytes=1200-");
}

// Deletion applies to a file the failed transfer wrote itself; a partial file that existed before
// a refused answer stays (see the first test).
TEST_F(HttpDownloaderTest, ACutBodyIsDeletedWhenFailedDownloadsAreDeleted) {
    TNWHTTPDownloader dl;
    dl.URL = server.Url("/short/5000/1200");
    dl.DestFileName = Target();
    dl.DeleteFailedDownloads = true;
    EXPECT_FALSE(dl.Download());
    EXPECT_FALSE(TargetExists());
}

// With no Content-Length, DefaultFileSize is the expected size and FileSize. With 0, any length
// passes. With 1000, the 1000 bytes sent match it. With 1001, the body ends one byte short and the
// transfer fails, yet the 1000 bytes are still written.
TEST_F(HttpDownloaderTest, WithoutContentLengthTheDefaultSizeJudges) {
    struct Case {
        std::int64_t defaultSize;
        bool success;
    } const cases[] = {{0, true}, {1000, true}, {1001, false}};
    for (const auto& c : cases) {
        TNWHTTPDownloader dl;
        dl.URL = server.Url("/nolength/1000");
        // Each case gets its own file, so an earlier case's bytes are never resumed from.
        dl.DestFileName = tmp / ("nolength" + std::to_string(c.defaultSize));
        dl.DefaultFileSize = c.defaultSize;
        EXPECT_EQ(dl.Download(), c.success) << c.defaultSize;
        EXPECT_EQ(dl.FileSize.load(), c.defaultSize);
        EXPECT_EQ(tmp.ReadFile("nolength" + std::to_string(c.defaultSize)), PatternBytes(0, 1000));
    }
}

// 3000000000 is above the range of a 32-bit int. With no length the query gives 0, or
// DefaultFileSize once that is set. A refused answer gives -1. The query leaves SizeOnly false and
// creates no target file.
TEST_F(HttpDownloaderTest, GetRemoteFileSize) {
    TNWHTTPDownloader dl;
    dl.DestFileName = Target();
    dl.URL = server.Url("/length/3000000000");
    EXPECT_EQ(dl.GetRemoteFileSize(), 3000000000LL);
    EXPECT_FALSE(dl.SizeOnly);
    dl.URL = server.Url("/nolength/10");
    EXPECT_EQ(dl.GetRemoteFileSize(), 0);
    dl.DefaultFileSize = 1234;
    EXPECT_EQ(dl.GetRemoteFileSize(), 1234);
    dl.URL = server.Url("/status/404");
    EXPECT_EQ(dl.GetRemoteFileSize(), -1);
    EXPECT_FALSE(TargetExists());
}

// With a stream target, writing starts at the stream's position after "head:", and no Range is
// sent although the stream already holds five bytes. DestFileName is set but no file is made.
TEST_F(HttpDownloaderTest, AStreamTargetIsWrittenFromItsPositionWithoutRange) {
    TMemoryStream stream(std::string("head:"));
    stream.Seek(0, SeekOrigin::End);
    TNWHTTPDownloader dl;
    dl.URL = server.Url("/bytes/300");
    dl.DestFileName = Target();
    EXPECT_TRUE(dl.Download(&stream)) << dl.ErrorText();
    EXPECT_EQ(stream.AsString(), "head:" + PatternBytes(0, 300));
    EXPECT_EQ(server.Requests().back().range, "");
    EXPECT_FALSE(TargetExists());
}

// ---- a target that takes no more

// Takes `room` bytes, then fails as a full disk does (errno set) or, with an
// errno of 0, without saying why.
class FillingStream : public TMemoryStream {
public:
    // room is a cap on the stream's total Size; error is what errno is set to once the cap is
    // reached.
    FillingStream(std::int64_t room, int error) : m_room(room), m_error(error) {}
    std::size_t Write(const void* buffer, std::size_t count) override {
        // With room 100000, Size 99000 and count 4096, fits is 1000, so the write is cut to 1000
        // bytes. Once Size reaches room, fits is 0.
        const auto fits = static_cast<std::size_t>(std::max<std::int64_t>(0, m_room - Size()));
        if (fits == 0) {
            errno = m_error;
            return 0;
        }
        return TMemoryStream::Write(buffer, std::min(count, fits));
    }

private:
    std::int64_t m_room;
    int m_error;
};

// With a non-zero errno the text is "Stream write error: " followed by the system message; with
// errno 0 it is the bare prefix.
TEST_F(HttpDownloaderTest, AWriteThatFailsSaysWhyAndKeepsTheErrorNumber) {
    struct Case {
        const char* name;
        int error;
        const char* text;
    } const cases[] = {
        {"full disk", ENOSPC, "Stream write error: No space left on device"},
        {"quota", EDQUOT, "Stream write error: Disk quota exceeded"},
        {"no reason", 0, "Stream write error"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FillingStream stream(100000, c.error);
        TNWHTTPDownloader dl;
        dl.URL = server.Url("/bytes/300000");
        EXPECT_FALSE(dl.Download(&stream));
        EXPECT_EQ(dl.ErrorText(), c.text);
        // WriteError keeps the errno the stream left, and the stream holds exactly the 100000
        // bytes it took.
        EXPECT_EQ(dl.WriteError.load(), c.error);
        EXPECT_EQ(stream.Size(), 100000);

        // The next transfer starts without the old error.
        TMemoryStream roomy;
        dl.URL = server.Url("/bytes/10");
        // The same object succeeds with a stream that has room, and WriteError is back to 0.
        EXPECT_TRUE(dl.Download(&roomy)) << dl.ErrorText();
        EXPECT_EQ(dl.WriteError.load(), 0);
    }
}

TEST_F(HttpDownloaderTest, AFileOnAFullDiskSaysNoSpaceLeft) {
    // /dev/full takes nothing and says ENOSPC, as a full disk does.
    if (!FileExists("/dev/full"))
        GTEST_SKIP() << "this system has no /dev/full";
    // The stream layer is checked first: a write to /dev/full must throw EWriteError carrying
    // ENOSPC and the same text the downloader later reports.
    TFileStream full("/dev/full", fmOpenWrite);
    try {
        full.WriteString("x");
        FAIL() << "the write succeeded";
    } catch (const EWriteError& e) {
        EXPECT_EQ(e.Errno(), ENOSPC);
        EXPECT_STREQ(e.what(), "Stream write error: No space left on device");
    }

    TNWHTTPDownloader dl;
    dl.URL = server.Url("/bytes/1000");
    // The downloader is aimed at /dev/full itself, so its file write meets the same ENOSPC.
    dl.DestFileName = "/dev/full";
    EXPECT_FALSE(dl.Download());
    EXPECT_EQ(dl.WriteError.load(), ENOSPC);
    EXPECT_EQ(dl.ErrorText(), "Stream write error: No space left on device");
}

// ---- redirects, agent, cache

TEST_F(HttpDownloaderTest, RedirectsRaiseTheEventWithEachNewAddress) {
    TNWHTTPDownloader dl;
    // /chain/2 gives three redirect events: /chain/1, /chain/0, then the final /bytes/100.
    dl.URL = server.Url("/chain/2/bytes/100");
    dl.DestFileName = Target();
    std::vector<std::string> seen;
    dl.OnRedirect = [&](void*, const std::string& url) { seen.push_back(url); };
    EXPECT_TRUE(dl.Download()) << dl.ErrorText();
    const std::vector<std::string> expected = {server.Url("/chain/1/bytes/100"),
                                               server.Url("/chain/0/bytes/100"), server.Url("/bytes/100")};
    EXPECT_EQ(seen, expected);
    EXPECT_EQ(ReadTarget(), PatternBytes(0, 100));

    seen.clear();
    // A redirect to a file: address is refused before the event, so no redirect event fires.
    dl.URL = server.Url("/redirect?to=file:///etc/passwd");
    EXPECT_FALSE(dl.Download());
    EXPECT_TRUE(seen.empty());
}

// With no UserAgent set the first request sends "NWHTTPDownloader". Exactly two requests reach
// this test's own server.
TEST_F(HttpDownloaderTest, SendsTheUserAgentAndBypassesCaches) {
    TNWHTTPDownloader dl;
    dl.URL = server.Url("/bytes/10");
    dl.DestFileName = Target();
    EXPECT_TRUE(dl.Download());
    dl.UserAgent = "Lumenvale 2.1";
    dl.DestFileName = tmp / "second";
    EXPECT_TRUE(dl.Download());
    const auto seen = server.Requests();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].userAgent, "NWHTTPDownloader");
    EXPECT_EQ(seen[1].userAgent, "Lumenvale 2.1");
    EXPECT_EQ(seen[1].cacheControl, "no-cache");
    EXPECT_EQ(seen[1].pragma, "no-cache");
}

// ---- cancel and teardown

TEST_F(HttpDownloaderTest, CancelFromAnotherThreadEndsTheTransferAsAFailure) {
    // /stall/3000 sends 3000 bytes and then holds the connection, so only Cancel can end the
    // transfer.
    TNWHTTPDownloader dl;
    dl.URL = server.Url("/stall/3000");
    dl.DestFileName = Target();
    dl.InMainThread = false;
    std::promise<void> firstBytes;
    // The guard matters because a promise's value may be set only once; a second set_value would
    // throw.
    bool signalled = false;
    dl.OnProgress = [&](void*, std::int64_t, std::int64_t, const std::string&) {
        if (!signalled) {
            signalled = true;
            firstBytes.set_value();
        }
    };
    // Download runs on another thread so that this thread is free to cancel it.
    auto result = std::async(std::launch::async, [&] { return dl.Download(); });
    ASSERT_EQ(firstBytes.get_future().wait_for(30s), std::future_status::ready);
    // Cancelling only after all 3000 bytes are on disk makes the final content check exact.
    EXPECT_TRUE(test::WaitUntil([&] { return GetFileSizeOf(Target()) == 3000; }, 10s));
    dl.Cancel();
    ASSERT_EQ(result.wait_for(30s), std::future_status::ready);
    EXPECT_FALSE(result.get());
    EXPECT_TRUE(dl.Cancelled);
    EXPECT_FALSE(dl.Success);
    // A cancelled transfer fails with no error text and keeps the bytes it wrote.
    EXPECT_EQ(dl.ErrorText(), "");
    EXPECT_EQ(ReadTarget(), PatternBytes(0, 3000));
}

TEST_F(HttpDownloaderTest, DestroyingTheComponentCancelsAndWaitsForItsTransfer) {
    auto dl = std::make_unique<TNWHTTPDownloader>();
    dl->URL = server.Url("/stall/100");
    dl->DestFileName = Target();
    dl->InMainThread = false;
    std::atomic<bool> started{false};
    dl->OnProgress = [&](void*, std::int64_t, std::int64_t, const std::string&) { started = true; };
    std::atomic<int> outcome{-1};
    // The raw pointer is captured because dl.reset() empties the unique_ptr while Download is
    // still running.
    std::thread worker([&, raw = dl.get()] { outcome = raw->Download() ? 1 : 0; });
    ASSERT_TRUE(test::WaitUntil([&] { return started.load(); }, 30s));
    dl.reset(); // returns only once Download no longer touches the object
    worker.join();
    // 0 means Download returned false: the destructor cancelled it.
    EXPECT_EQ(outcome.load(), 0);
}

// The thread object is used on its own: Start, then poll Done. The first block checks a complete
// transfer.
TEST_F(HttpDownloaderTest, AThreadOnItsOwnIsPolledAndStoppedByItsDestructor) {
    {
        TNWHTTPDownloaderThread t;
        t.URL = server.Url("/bytes/2000");
        t.DestFileName = Target();
        t.Start();
        ASSERT_TRUE(test::WaitUntil([&] { return t.Done.load(); }, 30s));
        EXPECT_TRUE(t.Success);
        EXPECT_EQ(t.FileSize.load(), 2000);
        EXPECT_EQ(t.BytesReceived.load(), 2000);
    }
    EXPECT_EQ(ReadTarget(), PatternBytes(0, 2000));
    {
        TNWHTTPDownloaderThread t;
        t.URL = server.Url("/stall/100");
        t.DestFileName = tmp / "stalled";
        t.Start();
        ASSERT_TRUE(test::WaitUntil([&] { return t.BytesReceived.load() == 100; }, 30s));
    } // the destructor stops and joins
    EXPECT_EQ(tmp.ReadFile("stalled"), PatternBytes(0, 100));
}

// ---- progress

// Sends five pieces of 100 bytes, each only when the test opens its gate.
class GatedBody {
public:
    explicit GatedBody(LoopbackHttpServer& server) {
        // The body is 500 bytes. A call at offset 300 is piece 3, and it waits until m_open is at
        // least 4. If the gate stays shut for 30 s, returning false ends the body.
        server.Handle("/gated", [this](const httplib::Request&, httplib::Response& res) {
            res.set_content_provider(500, "application/octet-stream",
                                     [this](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                                         const int piece = static_cast<int>(offset / 100);
                                         std::unique_lock lock(m_mutex);
                                         if (!m_cv.wait_for(lock, 30s, [&] { return m_open > piece; }))
                                             return false;
                                         const std::string bytes =
                                             PatternBytes(static_cast<std::int64_t>(offset), 100);
                                         return sink.write(bytes.data(), bytes.size());
                                     });
        });
    }
    // Opening every gate releases any provider still waiting, so it does not hold its server
    // thread for 30 s.
    ~GatedBody() { Open(100); }
    void Open(int pieces) {
        std::lock_guard lock(m_mutex);
        m_open = pieces;
        m_cv.notify_all();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_cv;
    int m_open = 0;
};

// Progress is reported on the first read, then only when more than 500 ms of the fake clock have
// passed since the last report. That gives reports at 100 (first), none at 200 (exactly 500 ms),
// 300 (501 ms), none at 400 (no time passed), and 500 (600 ms later).
TEST_F(HttpDownloaderTest, ProgressIsReportedAtMostEvery500Ticks) {
    test::ScopedFakeClock clock;
    GatedBody body(server);
    // An empty file asks for no range, so the gated handler serves the body from offset 0.
    tmp.WriteFile("episode.mp3.dl", PatternBytes(0, 0));

    std::mutex m;
    std::vector<std::int64_t> reports;
    TNWHTTPDownloaderThread t;
    t.URL = server.Url("/gated");
    t.DestFileName = Target();
    t.InMainThread = false;
    t.OnProgress = [&](void*, std::int64_t total, std::int64_t received, const std::string&) {
        EXPECT_EQ(total, 500);
        std::lock_guard lock(m);
        reports.push_back(received);
    };
    // Returns a copy taken under the lock, because the progress handler runs on the transfer
    // thread.
    auto reported = [&] {
        std::lock_guard lock(m);
        return reports;
    };
    auto arrived = [&](std::int64_t n) {
        return test::WaitUntil([&] { return t.BytesReceived.load() == n; }, 30s);
    };
    t.Start();
    // A piece's report is decided before the next piece is let through, so
    // every check below looks at pieces that are fully handled.
    body.Open(1);
    ASSERT_TRUE(arrived(100)); // the first read always reports
    clock.Advance(500ms);      // not more than 500: no report
    body.Open(2);
    ASSERT_TRUE(arrived(200));
    EXPECT_EQ(reported(), (std::vector<std::int64_t>{100}));
    clock.Advance(1ms); // 501 since the last report
    body.Open(3);
    ASSERT_TRUE(arrived(300));
    body.Open(4); // no time passed
    ASSERT_TRUE(arrived(400));
    EXPECT_EQ(reported(), (std::vector<std::int64_t>{100, 300}));
    clock.Advance(600ms);
    body.Open(5);
    ASSERT_TRUE(test::WaitUntil([&] { return t.Done.load(); }, 30s));
    EXPECT_TRUE(t.Success);
    EXPECT_EQ(reported(), (std::vector<std::int64_t>{100, 300, 500}));
}

TEST_F(HttpDownloaderTest, AMainThreadCallerKeepsHandlingEventsAndGetsProgressThere) {
    // The caller's thread is made the main thread and its message pump, so Download on this thread
    // pumps queued work while it waits.
    QueuedMainThread mainThread;
    SetMainThread(&mainThread);
    SetMessagePump([&](std::chrono::milliseconds wait) { mainThread.WaitAndPump(wait); });
    const auto self = std::this_thread::get_id();

    int posted = 0;
    TNWHTTPDownloader dl;
    // A body of 4000 bytes in chunks of 1000 with 20 ms between them keeps the transfer going long
    // enough for the pump to run.
    dl.URL = server.Url("/chain/1/slow/4000?chunk=1000&delay=20");
    dl.DestFileName = Target();
    std::thread::id progressThread, redirectThread;
    dl.OnRedirect = [&](void*, const std::string&) {
        redirectThread = std::this_thread::get_id();
        // The redirect handler runs off the caller's thread; what it posts must be run by the pump
        // during Download.
        mainThread.Post([&] { ++posted; }); // events that arrive while the caller waits
    };
    dl.OnProgress = [&](void*, std::int64_t, std::int64_t, const std::string&) {
        progressThread = std::this_thread::get_id();
    };
    std::thread::id finishedThread;
    dl.OnFinished = [&](void*, std::int64_t, const std::string&) {
        finishedThread = std::this_thread::get_id();
    };
    const bool ok = dl.Download();
    // The global main thread and pump are cleared before any check, so no later test sees them.
    SetMessagePump({});
    SetMainThread(nullptr);
    EXPECT_TRUE(ok) << dl.ErrorText();
    EXPECT_EQ(ReadTarget(), PatternBytes(0, 4000));
    // /chain/1 redirects twice, so two posts, both handled before Download returned.
    EXPECT_EQ(posted, 2);
    EXPECT_EQ(progressThread, self);
    EXPECT_EQ(finishedThread, self);
    EXPECT_NE(redirectThread, self);
}

// With InMainThread off, a call from a thread that is not the main one runs the transfer on that
// thread, so the redirect event fires there too.
TEST_F(HttpDownloaderTest, APoolThreadCallerRunsTheTransferItself) {
    TNWHTTPDownloader dl;
    dl.URL = server.Url("/chain/1/bytes/100");
    dl.DestFileName = Target();
    dl.InMainThread = false;
    std::thread::id redirectThread;
    dl.OnRedirect = [&](void*, const std::string&) { redirectThread = std::this_thread::get_id(); };
    std::thread::id caller;
    bool ok = false;
    std::thread pool([&] {
        caller = std::this_thread::get_id();
        ok = dl.Download();
    });
    pool.join();
    EXPECT_TRUE(ok);
    EXPECT_EQ(redirectThread, caller);
}

} // namespace
} // namespace lumen
