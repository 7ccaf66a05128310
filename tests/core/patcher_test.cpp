/*
 * Drives TNWPatcher::ApplyMultiPatch end to end. Each test installs files under tmp/app with known
 * dates, builds a compressed multi-patch with MultiPatchBuilder, writes it to patch.nwp and checks
 * the resulting files, the error events, LastError and the swap list. Records add, delete or patch
 * a file named through macros such as %MAINDIR%. Patch records carry the old size and DOS date the
 * target must match, plus a CRC and length for the output, which is rebuilt from blocks that mix
 * literal bytes with copies from the old file. Later groups cover progress, cancelling,
 * confinement to the main folder, name translation, handing busy targets to a swapper, and DOS
 * date conversion.
 */
#include "core/patcher.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

#include "core/bzip2_stream.h"
#include "core/datetime.h"
#include "core/nw_utils.h"
#include "tests/support/captured_log.h"
#include "tests/support/multi_patch_builder.h"
#include "tests/support/scoped_time_zone.h"
#include "tests/support/temp_dir.h"

namespace lumen {
namespace {

namespace fs = std::filesystem;
using test::CopyBlock;
using test::CopyEntry;
using test::EndBlock;
using test::LiteralPatch;
using test::LiteralRunBlock;
using test::MultiPatchBuilder;
using test::PatchCRC;
using test::PatchRecord;

// 2024-03-15 10:20:30 and 2023-07-01 08:00:00.
constexpr std::uint32_t kOldDate = ((44u << 9 | 3u << 5 | 15u) << 16) | (10u << 11 | 20u << 5 | 15u);
// Both dates use the DOS layout: the high half holds (year - 1980) << 9 | month << 5 | day, and
// the low half holds hour << 11 | minute << 5 | seconds / 2. So 44 is 2024, kOldDate's seconds
// field 15 means 30 s, and kNewDate's zero minutes and seconds leave only 8 << 11.
constexpr std::uint32_t kNewDate = ((43u << 9 | 7u << 5 | 1u) << 16) | (8u << 11);

// Builds a broken-down time from the encoded date and time and reads it as UTC with timegm, so
// expected mtimes are fixed instants.
std::time_t UtcTime(int year, int month, int day, int hour, int minute, int second) {
    std::tm tm = LocalTmFromDateTime(EncodeDate(year, month, day) + EncodeTime(hour, minute, second, 0));
    return ::timegm(&tm);
}

// Fixture with a patcher whose main folder is tmp/app, a swap list shared across runs, and a
// record of every error event.
class PatcherTest : public test::TempDirTest {
protected:
    TNWPatcher patcher;
    TNWSwapList swapList;
    std::vector<TNWApplyPatchError> errors;
    // Answer given as cancel by every error event; true stops the run at the first failing record,
    // false lets the remaining records run.
    bool cancelRest = true;

    void SetUp() override {
        fs::create_directories(tmp / "app");
        // App("") is tmp/app/ with its trailing slash, which is what %MAINDIR% expands to.
        patcher.SetMainDir(App(""));
        // Keeps each error event in order; tests that build a fresh patcher copy this handler, so
        // their events land here too.
        patcher.OnApplyMultiPatchError = [this](void*, TNWApplyPatchError e, bool& cancel) {
            errors.push_back(e);
            cancel = cancelRest;
        };
    }

    std::string App(const std::string& rel) const { return tmp / ("app/" + rel); }
    // An installed file with the recorded date.
    std::string Installed(const std::string& rel, const std::string& content, std::uint32_t date = kOldDate) {
        const std::string name = tmp.WriteFile("app/" + rel, content);
        // The file's access and modification times are set from the DOS date, so a record's
        // oldDate can match them; RecordFor assumes the default kOldDate.
        const std::time_t t = TimeTFromDosDateTime(date);
        struct timespec times[2] = {{t, 0}, {t, 0}};
        EXPECT_EQ(::utimensat(AT_FDCWD, name.c_str(), times, 0), 0);
        return name;
    }
    // Passing end as false leaves out the closing type byte, which the run table uses to cut a
    // stream short.
    bool Run(const MultiPatchBuilder& b, bool end = true) {
        const std::string file = tmp.WriteFile("patch.nwp", b.Compressed(end));
        return patcher.ApplyMultiPatch(file, swapList);
    }
    // The patcher's temporary files start with PAT; any match means one was left behind.
    std::vector<std::string> TempFilesIn(const std::string& folder) const {
        std::vector<std::string> found;
        for (const std::string& n : tmp.List(folder))
            if (n.rfind("PAT", 0) == 0)
                found.push_back(n);
        return found;
    }
};

// Builds a record whose old size and date match a file made by Installed with oldContent, and
// whose CRC and length describe newContent; tests then break one field to force a failure.
PatchRecord RecordFor(const std::string& name, const std::string& oldContent, const std::string& newContent,
                      std::vector<std::string> blocks) {
    PatchRecord r;
    r.name = name;
    r.oldSize = static_cast<std::uint32_t>(oldContent.size());
    r.oldDate = kOldDate;
    r.newDate = kNewDate;
    r.crc = PatchCRC(newContent);
    r.newLength = static_cast<std::uint32_t>(newContent.size());
    r.blocks = std::move(blocks);
    return r;
}

// ---- patch blocks

TEST_F(PatcherTest, CopyBlockFillsGapsFromTheLiterals) {
    const std::string old = "0123456789abcdefghij";
    Installed("prog.bin", old);
    // Entry 1 at output 1 (4 bytes), entry 2 at output 10: bytes 5 to 9 are literals 1 to 5.
    const std::string expected = "0123vwxyzabc";
    // All 20 old bytes are read. Entry {4, 1, 1} copies old offset 1 (1-based) to output 1, giving
    // 0123; outputs 5 to 9 take vwxyz from the literals; {3, 11, 10} copies old offsets 11 to 13,
    // abc, to output 10. The unused literals LEFTOVER are dropped.
    const PatchRecord r = RecordFor("%MAINDIR%prog.bin", old, expected,
                                    {CopyBlock(20, "vwxyzLEFTOVER", {{4, 1, 1}, {3, 11, 10}})});
    ASSERT_TRUE(Run(MultiPatchBuilder().Patch(r)));
    EXPECT_EQ(tmp.ReadFile("app/prog.bin"), expected);
    EXPECT_TRUE(errors.empty());
    struct stat st {};
    ASSERT_EQ(::stat(App("prog.bin").c_str(), &st), 0);
    // Success gives the output the record's new date, and a replace done in place adds nothing to
    // the swap list.
    EXPECT_EQ(DosDateTimeFromTimeT(st.st_mtime), kNewDate);
    EXPECT_TRUE(TempFilesIn("app").empty());
    EXPECT_TRUE(swapList.empty());
}

TEST_F(PatcherTest, LiteralRunsAndCopiesAcrossBlocksKeepTheOldBytesOfEarlierBlocks) {
    std::string old(40000, '\0');
    for (std::size_t i = 0; i < old.size(); ++i)
        old[i] = static_cast<char>('a' + i % 26);
    Installed("data.bin", old);
    // The first block reads 32768 old bytes and writes one buffer-sized literal run.
    const std::string run1(kNWPatchBufferSize, 'L');
    // Block 2 reads only 10 new old bytes; its copy of offset 20..29 comes from
    // what block 1 left in the buffer beyond them.
    const std::string expected = run1 + "tail" + old.substr(32768, 10) + old.substr(19, 10);
    const PatchRecord r = RecordFor("%MAINDIR%data.bin", old, expected,
                                    {LiteralRunBlock(32768, run1), LiteralRunBlock(0, "tail"),
                                     CopyBlock(10, {}, {{10, 1, 1}, {10, 20, 11}})});
    ASSERT_TRUE(Run(MultiPatchBuilder().Patch(r)));
    EXPECT_EQ(tmp.ReadFile("app/data.bin"), expected);
}

TEST_F(PatcherTest, LiteralRunOfZeroEndsTheBlocks) {
    const std::string old = "old";
    Installed("f.txt", old);
    // The stated length is larger, but the end block comes first.
    PatchRecord r = RecordFor("%MAINDIR%f.txt", old, "new", {LiteralRunBlock(0, "new"), EndBlock()});
    // Output stops at EndBlock, although the stated length asks for 97 more bytes.
    r.newLength = 100;
    ASSERT_TRUE(Run(MultiPatchBuilder().Patch(r)));
    EXPECT_EQ(tmp.ReadFile("app/f.txt"), "new");
}

TEST_F(PatcherTest, MalformedBlocksAreInvalidAndLeaveTheTargetAlone) {
    const std::string old(100, 'o');
    const std::string big(kNWPatchBufferSize, 'B');
    struct Case {
        const char* what;
        std::string block;
    };
    // Each case breaks one bound: an unknown block kind, more old bytes than the buffer or the old
    // file holds, literals larger than the buffer, offset 0 where offsets are 1-based, or a copy
    // or gap running past the old bytes read, the output or the literals.
    const std::vector<Case> cases = {
        {"kind 2", test::BadKindBlock(0, 2)},
        {"old count beyond the buffer", LiteralRunBlock(32769, "x")},
        {"old count beyond the old file", LiteralRunBlock(101, "x")},
        {"literal run beyond the buffer", LiteralRunBlock(0, big + "x")},
        {"literal length beyond the buffer", CopyBlock(0, big + "x", {})},
        {"offset 0", CopyBlock(10, {}, {{4, 0, 1}})},
        {"entry reaching past the old bytes", CopyBlock(10, {}, {{2, 32768, 1}})},
        {"entry reaching past the output", CopyBlock(10, big, {{100, 1, 32700}})},
        {"gap beyond the literals", CopyBlock(10, "abc", {{1, 1, 10}})},
        {"gap beyond the output", CopyBlock(10, big, {{1, 1, 32770}})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Installed("t.bin", old);
        errors.clear();
        // A new patcher per case, sharing the fixture's error handler, so LastError reflects that
        // case alone.
        TNWPatcher fresh;
        fresh.SetMainDir(App(""));
        fresh.OnApplyMultiPatchError = patcher.OnApplyMultiPatchError;
        const std::string file = tmp.WriteFile(
            "patch.nwp",
            MultiPatchBuilder().Patch(RecordFor("%MAINDIR%t.bin", old, "new", {c.block})).Compressed());
        EXPECT_FALSE(fresh.ApplyMultiPatch(file, swapList));
        EXPECT_EQ(fresh.LastError(), nwapeInvalidPatchFile);
        EXPECT_EQ(errors, std::vector<TNWApplyPatchError>{nwapeInvalidPatchFile});
        // An invalid block leaves the target untouched and no PAT temporary file behind.
        EXPECT_EQ(tmp.ReadFile("app/t.bin"), old);
        EXPECT_TRUE(TempFilesIn("app").empty());
    }
}

TEST_F(PatcherTest, WrongCRCKeepsTheTargetAndLeavesNoTemporaryFile) {
    const std::string old = "original content";
    Installed("prog.bin", old);
    PatchRecord r = RecordFor("%MAINDIR%prog.bin", old, "patched", {LiteralRunBlock(0, "patched")});
    // Flipping one CRC bit makes the rebuilt output fail its check; the target keeps both its
    // content and its old date.
    r.crc ^= 1;
    EXPECT_FALSE(Run(MultiPatchBuilder().Patch(r)));
    EXPECT_EQ(patcher.LastError(), nwapeCRCError);
    EXPECT_EQ(errors, std::vector<TNWApplyPatchError>{nwapeCRCError});
    EXPECT_EQ(tmp.ReadFile("app/prog.bin"), old);
    struct stat st {};
    ASSERT_EQ(::stat(App("prog.bin").c_str(), &st), 0);
    EXPECT_EQ(DosDateTimeFromTimeT(st.st_mtime), kOldDate);
    EXPECT_TRUE(TempFilesIn("app").empty());
}

TEST_F(PatcherTest, TargetThatDoesNotMatchTheRecordIsNotPatched) {
    const std::string old = "0123456789";
    struct Case {
        const char* what;
        std::function<void(PatchRecord&)> change;
        TNWApplyPatchError error;
    };
    // A mismatched size, date or version reports nwapeInvalidDestFile; only an absent target
    // reports nwapeDestNotFound.
    const std::vector<Case> cases = {
        {"size", [](PatchRecord& r) { r.oldSize += 1; }, nwapeInvalidDestFile},
        {"date", [](PatchRecord& r) { r.oldDate = kNewDate; }, nwapeInvalidDestFile},
        {"version", [](PatchRecord& r) { r.version = "1.0.0.1"; }, nwapeInvalidDestFile},
        {"missing", [](PatchRecord& r) { r.name = "%MAINDIR%absent.bin"; }, nwapeDestNotFound},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Installed("prog.bin", old);
        errors.clear();
        PatchRecord r = RecordFor("%MAINDIR%prog.bin", old, "new", {LiteralRunBlock(0, "new")});
        c.change(r);
        TNWPatcher fresh;
        fresh.SetMainDir(App(""));
        fresh.OnApplyMultiPatchError = patcher.OnApplyMultiPatchError;
        const std::string file = tmp.WriteFile("patch.nwp", MultiPatchBuilder().Patch(r).Compressed());
        EXPECT_FALSE(fresh.ApplyMultiPatch(file, swapList));
        EXPECT_EQ(errors, std::vector<TNWApplyPatchError>{c.error});
        EXPECT_EQ(tmp.ReadFile("app/prog.bin"), old);
        EXPECT_TRUE(TempFilesIn("app").empty());
    }
}

TEST_F(PatcherTest, RecordBlockIsReadWhereItStands) {
    Installed("a.bin", "aaaa");
    // A block claiming 4 GiB in a small file: the file is broken, and nothing
    // was allocated at that length.
    std::string huge = "\x03";
    // The length field claims 0xFFFFFFF0 bytes while the stream ends after the name, so the run
    // fails with nwapeInvalidPatchFile without raising any error event.
    test::PutU32(huge, 0xFFFFFFF0u);
    EXPECT_FALSE(Run(MultiPatchBuilder().Raw(huge + "%MAINDIR%a.bin")));
    EXPECT_EQ(patcher.LastError(), nwapeInvalidPatchFile);
    EXPECT_TRUE(errors.empty());
    EXPECT_EQ(tmp.ReadFile("app/a.bin"), "aaaa");
    const PatchRecord r = RecordFor("%MAINDIR%a.bin", "aaaa", "b", {LiteralRunBlock(0, "b")});

    // A block shorter than its fields: that record is invalid, the run goes on
    // with the next record after the block.
    errors.clear();
    // With cancelRest false, the run continues past the broken record to the add that follows it.
    cancelRest = false;
    TNWPatcher fresh;
    fresh.SetMainDir(App(""));
    fresh.OnApplyMultiPatchError = patcher.OnApplyMultiPatchError;
    const std::string file = tmp.WriteFile(
        "patch.nwp",
        MultiPatchBuilder().Patch(r, 12).Add("%MAINDIR%after.txt", kNewDate, "after").Compressed());
    // The run as a whole succeeds, while the one invalid record raises a single event and a.bin
    // keeps its content.
    EXPECT_TRUE(fresh.ApplyMultiPatch(file, swapList));
    EXPECT_EQ(errors, std::vector<TNWApplyPatchError>{nwapeInvalidPatchFile});
    EXPECT_EQ(tmp.ReadFile("app/a.bin"), "aaaa");
    EXPECT_EQ(tmp.ReadFile("app/after.txt"), "after");
}

// ---- the run

TEST_F(PatcherTest, RunTable) {
    Installed("keep.bin", "0123456789");
    // An oldSize of 3 against the 10-byte keep.bin makes this record fail its target check.
    const PatchRecord wrongSize = [] {
        PatchRecord r = RecordFor("%MAINDIR%keep.bin", "0123456789", "x", {LiteralRunBlock(0, "x")});
        r.oldSize = 3;
        return r;
    }();
    struct Case {
        const char* what;
        MultiPatchBuilder patch;
        bool end;
        bool cancelRest;
        bool result;
        TNWApplyPatchError lastError;
        std::vector<TNWApplyPatchError> events;
        bool addApplied;
    };
    // Stream faults such as a bad signature or an unknown record fail without an event. A stream
    // missing its closing byte fails, although the add before the end has already been applied. A
    // failing record stops the run unless cancel is answered false; in that case the run succeeds
    // and LastError reads nwapeNoError despite the event. A missing delete target sets
    // nwapeDestNotFound, raises no event, and the run still succeeds.
    const std::vector<Case> cases = {
        {"bad signature",
         MultiPatchBuilder(0, "NWPM101").Add("%MAINDIR%added.txt", kNewDate, "a"),
         true,
         true,
         false,
         nwapeInvalidPatchFile,
         {},
         false},
        {"unknown record",
         MultiPatchBuilder().Raw("\x07").Add("%MAINDIR%added.txt", kNewDate, "a"),
         true,
         true,
         false,
         nwapeInvalidPatchFile,
         {},
         false},
        {"no closing type byte",
         MultiPatchBuilder().Add("%MAINDIR%added.txt", kNewDate, "a"),
         false,
         true,
         false,
         nwapeInvalidPatchFile,
         {},
         true},
        {"failed record ends the run",
         MultiPatchBuilder().Patch(wrongSize).Add("%MAINDIR%added.txt", kNewDate, "a"),
         true,
         true,
         false,
         nwapeInvalidDestFile,
         {nwapeInvalidDestFile},
         false},
        {"CancelRest false goes on",
         MultiPatchBuilder().Patch(wrongSize).Add("%MAINDIR%added.txt", kNewDate, "a"),
         true,
         false,
         true,
         nwapeNoError,
         {nwapeInvalidDestFile},
         true},
        {"missing delete target",
         MultiPatchBuilder().Delete("%MAINDIR%absent.txt").Add("%MAINDIR%added.txt", kNewDate, "a"),
         true,
         true,
         true,
         nwapeDestNotFound,
         {},
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Removes added.txt left by the previous case, so addApplied is judged per case.
        fs::remove(App("added.txt"));
        errors.clear();
        cancelRest = c.cancelRest;
        TNWPatcher fresh;
        fresh.SetMainDir(App(""));
        fresh.OnApplyMultiPatchError = patcher.OnApplyMultiPatchError;
        const std::string file = tmp.WriteFile("patch.nwp", c.patch.Compressed(c.end));
        EXPECT_EQ(fresh.ApplyMultiPatch(file, swapList), c.result);
        EXPECT_EQ(fresh.LastError(), c.lastError);
        EXPECT_EQ(errors, c.events);
        EXPECT_EQ(tmp.Exists("app/added.txt"), c.addApplied);
        // No case may change keep.bin, whether its record failed or was never reached.
        EXPECT_EQ(tmp.ReadFile("app/keep.bin"), "0123456789");
    }
}

TEST_F(PatcherTest, DeleteRemovesTheFileAndCountsItsName) {
    Installed("gone.txt", "x");
    std::vector<std::pair<std::int64_t, std::int64_t>> progress;
    patcher.OnProgress = [&](void*, std::int64_t total, std::int64_t done) {
        progress.emplace_back(total, done);
    };
    // The stated total of 500 is reported as given; done grows by an amount taken from the
    // record's name, not from any file size.
    EXPECT_TRUE(Run(MultiPatchBuilder(500).Delete("%MAINDIR%gone.txt")));
    EXPECT_FALSE(tmp.Exists("app/gone.txt"));
    EXPECT_EQ(progress, (std::vector<std::pair<std::int64_t, std::int64_t>>{{500, 18}}));
}

TEST_F(PatcherTest, TotalMinusOneTakesTheFirstPatchedFilesOldSize) {
    const std::string old(1000, 'o');
    Installed("p.bin", old);
    std::vector<std::int64_t> totals;
    patcher.OnProgress = [&](void*, std::int64_t total, std::int64_t) { totals.push_back(total); };
    const PatchRecord r = RecordFor("%MAINDIR%p.bin", old, "new", {LiteralRunBlock(0, "new")});
    // With a stated total of -1, the add is reported with -1, and from the patch record on, the
    // total is the patched file's old size, 1000.
    ASSERT_TRUE(Run(MultiPatchBuilder(-1).Add("%MAINDIR%first.txt", kNewDate, "12").Patch(r)));
    ASSERT_GE(totals.size(), 2u);
    EXPECT_EQ(totals.front(), -1); // the add came before the first patch
    EXPECT_EQ(totals.back(), 1000);
}

TEST_F(PatcherTest, CancelFailsThisRunAndEveryLaterOne) {
    int begun = 0;
    patcher.OnBeginFile = [&](void*, const std::string&) {
        ++begun;
        // Cancelling in the first OnBeginFile stops the run before the second delete begins. The
        // flag persists, so the next run fails without beginning any record.
        patcher.Cancel();
    };
    EXPECT_FALSE(Run(MultiPatchBuilder().Delete("%MAINDIR%a").Delete("%MAINDIR%b")));
    EXPECT_EQ(begun, 1);
    EXPECT_TRUE(errors.empty()); // a cancelled record raises no error event
    EXPECT_TRUE(patcher.Cancelled());
    EXPECT_FALSE(Run(MultiPatchBuilder().Add("%MAINDIR%later.txt", kNewDate, "x")));
    EXPECT_EQ(begun, 1);
    EXPECT_FALSE(tmp.Exists("app/later.txt"));
}

// ---- adds

TEST_F(PatcherTest, AddCreatesFoldersAndSetsItsDate) {
    // With the zone set to UTC, the DOS date converts to the same instant that UtcTime computes.
    test::ScopedTimeZone tz("UTC");
    // Backslash separators become path separators, and the missing folders sub and deeper are
    // created.
    ASSERT_TRUE(Run(MultiPatchBuilder().Add("%MAINDIR%\\sub\\deeper\\new.txt", kOldDate, "fresh bytes")));
    EXPECT_EQ(tmp.ReadFile("app/sub/deeper/new.txt"), "fresh bytes");
    struct stat st {};
    ASSERT_EQ(::stat(App("sub/deeper/new.txt").c_str(), &st), 0);
    EXPECT_EQ(st.st_mtime, UtcTime(2024, 3, 15, 10, 20, 30));
    EXPECT_TRUE(TempFilesIn("app/sub/deeper").empty());
}

TEST_F(PatcherTest, AddReplacesAnExistingFileKeepingItsPermissions) {
    const std::string name = Installed("tool", "old");
    // Replacing the file keeps the old file's mode 0750.
    ASSERT_EQ(::chmod(name.c_str(), 0750), 0);
    ASSERT_TRUE(Run(MultiPatchBuilder().Add("%MAINDIR%tool", kNewDate, "new tool")));
    EXPECT_EQ(tmp.ReadFile("app/tool"), "new tool");
    struct stat st {};
    ASSERT_EQ(::stat(name.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0750u);
}

TEST_F(PatcherTest, CancelledAddKeepsTheOldFile) {
    Installed("big.bin", "old content");
    // Cancelling from the first progress report, partway through the 100000-byte add, must keep
    // the old file and remove the temporary file.
    patcher.OnProgress = [&](void*, std::int64_t, std::int64_t) { patcher.Cancel(); };
    EXPECT_FALSE(Run(MultiPatchBuilder().Add("%MAINDIR%big.bin", kNewDate, std::string(100000, 'n'))));
    EXPECT_EQ(tmp.ReadFile("app/big.bin"), "old content");
    EXPECT_TRUE(TempFilesIn("app").empty());
}

// ---- where records may write

TEST_F(PatcherTest, RecordsNamingPlacesOutsideTheProgramFolderFail) {
    const std::string sentinel = tmp.WriteFile("outside/sentinel.txt", "sentinel");
    // app/link is a folder link to tmp/outside, so names through it resolve outside the main
    // folder.
    fs::create_directory_symlink(tmp / "outside", App("link"));
    const PatchRecord viaLink =
        RecordFor("%MAINDIR%link\\sentinel.txt", "sentinel", "evil", {LiteralRunBlock(0, "evil")});
    cancelRest = false;
    std::vector<std::string> begun;
    patcher.OnBeginFile = [&](void*, const std::string& name) { begun.push_back(name); };
    MultiPatchBuilder b;
    // Ten records escape the main folder: through .., an absolute name, an unexpanded %SYS%, %WIN%
    // after %MAINDIR%, a relative name, or the link. Each fails with nwapeInvalidDestFile, and
    // cancelRest false lets the final add to ok.txt run.
    b.Add("%MAINDIR%..\\outside\\sentinel.txt", kNewDate, "evil")
        .Add(sentinel, kNewDate, "evil")
        .Add("%SYS%\\sentinel.txt", kNewDate, "evil")
        .Add("%MAINDIR%%WIN%x.txt", kNewDate, "evil")
        .Add("relative.txt", kNewDate, "evil")
        .Add("%MAINDIR%link\\sentinel.txt", kNewDate, "evil")
        .Add("%MAINDIR%link\\new.txt", kNewDate, "evil")
        .Patch(viaLink)
        .Delete("%MAINDIR%link\\sentinel.txt")
        .Delete(sentinel)
        .Add("%MAINDIR%ok.txt", kNewDate, "fine");
    EXPECT_TRUE(Run(b));
    EXPECT_EQ(errors, std::vector<TNWApplyPatchError>(10, nwapeInvalidDestFile));
    // OnBeginFile fires for all 11 records, including those refused afterwards.
    EXPECT_EQ(begun.size(), 11u);
    EXPECT_EQ(tmp.ReadFile("outside/sentinel.txt"), "sentinel");
    EXPECT_EQ(tmp.List("outside"), std::vector<std::string>{"sentinel.txt"});
    // The stream stayed in step: the last record was applied.
    EXPECT_EQ(tmp.ReadFile("app/ok.txt"), "fine");
}

TEST_F(PatcherTest, TranslationReplacesTheMacrosAndSeparators) {
    patcher.SetMainDir("/opt/lumen/");
    EXPECT_EQ(patcher.TranslateFileName("%MAINDIR%\\bin\\x.so"), "/opt/lumen/bin/x.so");
    EXPECT_EQ(patcher.TranslateFileName("%MAINDIR%x"), "/opt/lumen/x");
    // Only %MAINDIR% is expanded; other macros stay as written, and backslashes become slashes.
    EXPECT_EQ(patcher.TranslateFileName("%SYS%\\x.dll"), "%SYS%/x.dll");
    patcher.OnTranslateFileName = [](void*, std::string& name) { name += ".moved"; };
    // OnTranslateFileName runs after expansion and may rewrite the finished name.
    EXPECT_EQ(patcher.TranslateFileName("%MAINDIR%x"), "/opt/lumen/x.moved");
    patcher.OnTranslateFileName = nullptr;
    // A main folder given without a trailing slash gets one, so the expansion still yields
    // /opt/lumen/x.
    patcher.SetMainDir("/opt/lumen");
    EXPECT_EQ(patcher.TranslateFileName("%MAINDIR%x"), "/opt/lumen/x");
    patcher.SetMainDir("");
    // With an empty main folder, the macro is left as written.
    EXPECT_EQ(patcher.TranslateFileName("%MAINDIR%x"), "%MAINDIR%x");
}

// ---- the swapper road

// A target that cannot be replaced while the program runs.
class BusyTargetPatcher : public TNWPatcher {
protected:
    // Returns EBUSY for busy.bin, so that target cannot be replaced; every other target goes
    // through the normal replace.
    int ReplaceTarget(const std::string& temp, const std::string& target) override {
        if (target.ends_with("busy.bin"))
            return EBUSY;
        return TNWPatcher::ReplaceTarget(temp, target);
    }
};

TEST_F(PatcherTest, TargetThatCannotBeReplacedGoesToTheSwapper) {
    BusyTargetPatcher busy;
    busy.SetMainDir(App(""));
    const std::string old = "old program";
    const std::string target = Installed("busy.bin", old);
    const std::string file = tmp.WriteFile(
        "patch.nwp",
        MultiPatchBuilder()
            .Patch(RecordFor("%MAINDIR%busy.bin", old, "new program", {LiteralRunBlock(0, "new program")}))
            .Add("%MAINDIR%free.txt", kNewDate, "free")
            .Compressed());
    ASSERT_TRUE(busy.ApplyMultiPatch(file, swapList));
    ASSERT_EQ(swapList.size(), 1u);
    // Each swap entry reads temp=target. The PAT temporary file sits in the target's folder and
    // holds the new bytes, while the target keeps its old content and the free add still applies.
    const std::string temp = swapList[0].substr(0, swapList[0].find('='));
    EXPECT_EQ(swapList[0], temp + "=" + target);
    EXPECT_EQ(ExtractFilePath(temp), App(""));
    EXPECT_TRUE(ExtractFileName(temp).starts_with("PAT"));
    EXPECT_EQ(ReadFileToString(temp), "new program");
    EXPECT_EQ(tmp.ReadFile("app/busy.bin"), old);
    EXPECT_EQ(tmp.ReadFile("app/free.txt"), "free");

    std::vector<std::vector<std::string>> started;
    int shutdowns = 0;
    // StartProgram and OnRequestShutdown are replaced, so no real swapper starts and nothing shuts
    // down.
    busy.StartProgram = [&](const std::vector<std::string>& argv, std::string&) {
        started.push_back(argv);
        return true;
    };
    busy.OnRequestShutdown = [&] { ++shutdowns; };
    EXPECT_TRUE(busy.SwapFiles(swapList, "ENU", App("lumenvale"), App("swapper")));
    // The list is written as CRLF-terminated temp=target lines. The swapper receives the language,
    // the list file and the program to restart, in that order, and the program is asked to shut
    // down once.
    EXPECT_EQ(tmp.ReadFile("app/swapfiles.dat"), temp + "=" + target + "\r\n");
    ASSERT_EQ(started.size(), 1u);
    EXPECT_EQ(started[0],
              (std::vector<std::string>{App("swapper"), "ENU", App("swapfiles.dat"), App("lumenvale")}));
    EXPECT_EQ(shutdowns, 1);

    // A swapper that does not start is logged and the program goes on.
    test::CapturedLog log;
    busy.StartProgram = [](const std::vector<std::string>&, std::string& error) {
        error = "no such program";
        return false;
    };
    // When starting fails, SwapFiles returns false, requests no shutdown and logs one line ending
    // with the error text.
    EXPECT_FALSE(busy.SwapFiles(swapList, "ENU", App("lumenvale"), App("swapper")));
    EXPECT_EQ(shutdowns, 1);
    ASSERT_EQ(log.Lines().size(), 1u);
    EXPECT_EQ(log.Lines()[0].back(), "no such program");

    // Nothing to swap: nothing written, nothing started.
    fs::remove(App("swapfiles.dat"));
    // An empty list writes no file and starts nothing.
    EXPECT_FALSE(busy.SwapFiles({}, "ENU", App("lumenvale"), App("swapper")));
    EXPECT_FALSE(tmp.Exists("app/swapfiles.dat"));
}

TEST(PatcherDosDate, LocalTimeAtTwoSecondResolution) {
    // Etc/GMT-2 is two hours ahead of UTC, so 08:20:31 UTC is 10:20:31 local. DOS time stores
    // seconds in two-second steps, so it packs as kOldDate's 10:20:30, and converting back gives t
    // - 1.
    test::ScopedTimeZone tz("Etc/GMT-2"); // two hours ahead of UTC
    const std::time_t t = UtcTime(2024, 3, 15, 8, 20, 31);
    EXPECT_EQ(DosDateTimeFromTimeT(t), kOldDate); // 10:20:30 local
    EXPECT_EQ(TimeTFromDosDateTime(kOldDate), t - 1);
}

} // namespace
} // namespace lumen
