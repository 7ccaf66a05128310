/*
 * Checks the utility layer through its public functions: the delimiter tokenizer, path and string
 * helpers, hex conversion, XML escaping, the Windows-style system queries as they answer on this
 * POSIX host, and the file operations. The file tests use a TempDirTest fixture whose tmp member
 * writes, reads and checks files under a fresh folder, with tmp / "x" building paths inside it.
 * They pin down unique naming with "(1)" marks, private temp files, non-replacing and concurrent
 * renames, atomic rewrites, recursive deletion that leaves link targets alone, and how IsPathBelow
 * treats "..", "." and prefix look-alikes.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <set>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "core/nw_utils.h"
#include "lumen_version.h"
#include "tests/support/temp_dir.h"

using namespace lumen;
using lumen::test::TempDirTest;
namespace fs = std::filesystem;

namespace {
// Drains the parser into a vector, calling HasMoreTokens before each NextToken, so every case in
// the table is checked on the full token list.
std::vector<std::string> Tokens(const std::string& text, bool allowEmpty, const std::string& delims = ",") {
    TNWStringParser p(text, allowEmpty, delims);
    std::vector<std::string> out;
    while (p.HasMoreTokens())
        out.push_back(p.NextToken());
    return out;
}
} // namespace

// Without allowEmpty, empty tokens are dropped wherever they fall. With it, empty tokens between
// or before delimiters are kept, but a final delimiter adds no trailing one: "a,," gives two
// tokens, not three. Empty text gives no tokens in either mode.
TEST(StringParser, TokenTable) {
    using V = std::vector<std::string>;
    struct Case {
        std::string text;
        bool allowEmpty;
        V expected;
    } cases[] = {
        {"a,,b", false, {"a", "b"}},
        {",a,", false, {"a"}},
        {"a,,b", true, {"a", "", "b"}},
        {",a", true, {"", "a"}},
        {"a,,", true, {"a", ""}},
        {"", true, {}},
        {"", false, {}},
        {",,,", false, {}},
        {"abc", false, {"abc"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Tokens(c.text, c.allowEmpty), c.expected) << c.text << " " << c.allowEmpty;
    // Each character of the delimiter string acts as a separator on its own, so both ';' and ' '
    // split the text.
    EXPECT_EQ(Tokens("a;b c", false, "; "), (V {"a", "b", "c"}));
}

TEST(StringParser, HasMoreTokensIsCachedAndNextTokenAfterEndIsEmpty) {
    TNWStringParser p("x,y", false, ",");
    // Asking twice consumes nothing; the first token is still "x".
    EXPECT_TRUE(p.HasMoreTokens());
    EXPECT_TRUE(p.HasMoreTokens());
    EXPECT_EQ(p.NextToken(), "x");
    EXPECT_EQ(p.NextToken(), "y");
    EXPECT_FALSE(p.HasMoreTokens());
    // Once the tokens are used up, NextToken returns an empty string instead of failing.
    EXPECT_EQ(p.NextToken(), "");
}

TEST(Utils, FileNameParts) {
    EXPECT_EQ(ExtractFileNameNoExt("/dl/a.b.mp3"), "a.b");
    EXPECT_EQ(ExtractFileNameNoExt("/dl/readme"), "readme");
    // A dot in a folder name is not taken as the file's extension.
    EXPECT_EQ(ExtractFileNameNoExt("/dl.d/readme"), "readme");
    EXPECT_EQ(ExtractFileNameNoExt("C:\\dl\\a.b.mp3", PathRules::Windows), "a.b");
    EXPECT_EQ(ExtractFileNameNoExt("C:\\dl\\readme", PathRules::Windows), "readme");
    // Addresses, read with '\', ':' and '/' as separators: the host's dots are no extension.
    EXPECT_EQ(ExtractFileNameNoExt("http://h/p/ep1.mp3", PathRules::Windows), "//h/p/ep1");
    EXPECT_EQ(ExtractFileNameNoExt("http://example.com/show/ep", PathRules::Windows), "//example.com/show/ep");
    EXPECT_EQ(ExtractFileExt("/a/b.tar.gz"), ".gz");
    EXPECT_EQ(ExtractFilePath("/a/b.mp3"), "/a/");
    // ChangeFileExt swaps only the part from the last dot, keeping the folder.
    EXPECT_EQ(ChangeFileExt("/a/b.mp3", ".dl"), "/a/b.dl");
}

TEST(Utils, PositionsAndReplace) {
    // Positions count from 1 and 0 means not found: "b" is found at 2 when searching from 1, and
    // at 5 when searching from 3.
    EXPECT_EQ(PosFrom("b", "abcabc", 1), 2);
    EXPECT_EQ(PosFrom("b", "abcabc", 3), 5);
    EXPECT_EQ(PosFrom("z", "abc", 1), 0);
    // LastPos returns the start of the last match, so "bc" in "abcabc" gives 5; an empty pattern
    // gives 0.
    EXPECT_EQ(LastPos("bc", "abcabc"), 5);
    EXPECT_EQ(LastPos("", "abc"), 0);
    EXPECT_EQ(LastPos("x", "abc"), 0);
    // A replacement that contains the pattern is not scanned again, so "." becomes ".." once per
    // dot with no runaway.
    EXPECT_EQ(ReplaceAll("a.b.c", ".", ".."), "a..b..c");
    EXPECT_EQ(ReplaceAll("aaa", "a", "A"), "AAA");
    // Matching is case-sensitive, so "A" is left alone.
    EXPECT_EQ(ReplaceAll("Abc", "a", "x"), "Abc");
    // On this system the separator added is '/', an empty path stays empty, and an existing
    // trailing separator is not doubled.
    EXPECT_EQ(AddTrailingBackslash(""), "");
    EXPECT_EQ(AddTrailingBackslash("/x"), "/x/");
    EXPECT_EQ(AddTrailingBackslash("/x/"), "/x/");
}

TEST(Utils, Hex) {
    const unsigned char bytes[] = {0x00, 0xFF};
    // Output is upper-case hex, two characters per byte.
    EXPECT_EQ(BytesToHex(bytes, 2), "00FF");
    unsigned char out[2] = {};
    HexToBytes("0a1B", out, 2);
    EXPECT_EQ(out[0], 0x0A);
    EXPECT_EQ(out[1], 0x1B);
    try {
        // Three hex characters cannot fill two bytes, so the call raises with the offending text
        // in the message.
        HexToBytes("0a1", out, 2);
        FAIL();
    } catch (const TNWException& e) {
        EXPECT_STREQ(e.what(), "Invalid code value - 0a1");
    }
    EXPECT_THROW(HexToBytes("0g1b", out, 2), TNWException);
    EXPECT_TRUE(IsHexText(""));
    EXPECT_TRUE(IsHexText("aF09"));
    // Empty text counts as hex, while 'x' makes "0x" fail.
    EXPECT_FALSE(IsHexText("0x"));
}

TEST(Utils, XMLEscapeReplacesAmpersandFirst) {
    // Each ampersand in the result appears once, so the entities produced for the other characters
    // are never escaped a second time.
    EXPECT_EQ(XMLEscape("<a & 'b'>\""), "&lt;a &amp; &apos;b&apos;&gt;&quot;");
}

TEST(Utils, LastFolderName) {
    // A trailing separator is ignored and a name with no separator comes back whole.
    EXPECT_EQ(LastFolderName("/music/show/"), "show");
    EXPECT_EQ(LastFolderName("show"), "show");
    EXPECT_EQ(LastFolderName("/music/show"), "show");
    // For a file path, the name of the folder that holds the file is returned.
    EXPECT_EQ(LastFolderOfPath("/music/show/ep.mp3"), "show");
}

TEST(Utils, SystemFolderAndVersionQueriesAnswerForThisSystem) {
    // The Windows-only queries give fixed answers here: paths come back unchanged, the system
    // folders are empty, and only this program's own file yields a version text.
    EXPECT_TRUE(IsWinNT());
    EXPECT_EQ(GetShortPath("/a b/c"), "/a b/c");
    EXPECT_EQ(GetWindowsFolder(), "");
    EXPECT_EQ(GetSystemFolder(), "");
    EXPECT_EQ(GetFileVersionText(GetProgramFileName()), LUMEN_FILE_VERSION);
    EXPECT_EQ(GetFileVersionText("/bin/sh"), "");
    EXPECT_EQ(GetFileVersionText("/no/such/file"), "");
}

class UtilsFiles : public TempDirTest {};

TEST_F(UtilsFiles, UniqueFileNameAppendsOnePerCollision) {
    const std::string dir = tmp.Path() + "/";
    EXPECT_EQ(UniqueFileName(dir, "x", ".mp3"), dir + "x.mp3");
    tmp.WriteFile("x.mp3", "1");
    tmp.WriteFile("x(1).mp3", "2");
    // Marks are stacked, not counted up: x.mp3 is taken, so x(1).mp3 is tried; that is taken too,
    // so a second mark gives x(1)(1).mp3.
    EXPECT_EQ(UniqueFileName(dir, "x", ".mp3"), dir + "x(1)(1).mp3");
    // Given a full path, MakeUniqueFileName splits it into folder, stem and extension and applies
    // the same rule.
    EXPECT_EQ(MakeUniqueFileName(dir + "x.mp3"), dir + "x(1)(1).mp3");
}

// Unique names never grow past NAME_MAX: the stem gives way (on a UTF-8
// boundary) to the marks and the extension, and each name is still new.
TEST_F(UtilsFiles, UniqueFileNamesStayWithinNameMax) {
    const std::string dir = tmp.Path() + "/";
    std::string stem = "a";
    for (int i = 0; i < 124; ++i)
        stem += "\xC3\xA9"; // 249 bytes: "a" and 124 two-byte characters
    std::string marks;
    for (int i = 0; i < 6; ++i, marks += "(1)") {
        // The 249-byte stem plus marks and ".mp3" would not fit, so only the stem is shortened.
        const std::string file = UniqueFileName(dir, stem, ".mp3").substr(dir.size());
        ASSERT_LE(file.size(), std::size_t{NAME_MAX}) << i;
        ASSERT_TRUE(file.ends_with(marks + ".mp3")) << file;
        const std::string kept = file.substr(0, file.size() - marks.size() - 4);
        EXPECT_EQ(stem.substr(0, kept.size()), kept);
        // The stem is "a" followed by two-byte characters, so any cut on a character boundary
        // leaves an odd length, while a cut through a character would leave an even one.
        EXPECT_EQ(kept.size() % 2, 1u) << file; // whole characters only
        // Creating the file forces the next round to collide and add one more mark.
        tmp.WriteFile(file, "x");
    }
}

TEST_F(UtilsFiles, SizesAndExistence) {
    const std::string f = tmp.WriteFile("a.bin", std::string(1234, 'x'));
    EXPECT_EQ(GetFileSizeOf(f), 1234);
    // A missing file reports a size of -1 instead of raising.
    EXPECT_EQ(GetFileSizeOf(tmp / "missing"), -1);
    EXPECT_TRUE(FileExists(f));
    // FileExists is false for a folder, and FolderExists accepts a trailing separator and is false
    // for a file.
    EXPECT_FALSE(FileExists(tmp.Path()));
    EXPECT_TRUE(FolderExists(tmp.Path()));
    EXPECT_TRUE(FolderExists(tmp.Path() + "/"));
    EXPECT_TRUE(FolderExists("/"));
    EXPECT_FALSE(FolderExists(f));
    EXPECT_GT(GetDiskFreeBytes(tmp.Path()), 0);
    // Free space on a folder that does not exist is -1.
    EXPECT_EQ(GetDiskFreeBytes(tmp / "no/such/folder"), -1);
}

TEST_F(UtilsFiles, FolderEmptiness) {
    fs::create_directories(tmp / "e");
    EXPECT_TRUE(IsFolderEmpty(tmp / "e/"));
    tmp.WriteFile("e/.hidden", "");
    // A dot file counts as content, so the folder is no longer empty.
    EXPECT_FALSE(IsFolderEmpty(tmp / "e/"));
    // A missing folder is reported as empty.
    EXPECT_TRUE(IsFolderEmpty(tmp / "missing/"));
}

TEST_F(UtilsFiles, DeleteFolderRemovesDotFilesAndNeverFollowsLinks) {
    const std::string outside = tmp.WriteFile("outside/keep.txt", "keep");
    tmp.WriteFile("victim/a.txt", "a");
    tmp.WriteFile("victim/.dot", "d");
    tmp.WriteFile("victim/sub/b.txt", "b");
    tmp.WriteFile("victim/.git/c", "c");
    fs::create_directory_symlink(tmp / "outside", tmp / "victim/link-to-outside");
    fs::create_symlink(outside, tmp / "victim/file-link");
    EXPECT_TRUE(DeleteFolder(tmp / "victim", true));
    EXPECT_FALSE(tmp.Exists("victim"));
    EXPECT_EQ(tmp.ReadFile("outside/keep.txt"), "keep");
}

TEST_F(UtilsFiles, DeleteFolderNotRecursiveKeepsSubFoldersAndFails) {
    tmp.WriteFile("v/a.txt", "a");
    tmp.WriteFile("v/sub/b.txt", "b");
    // Top-level files are deleted, but the sub folder stops the folder itself from being removed,
    // so the call returns false.
    EXPECT_FALSE(DeleteFolder(tmp / "v", false));
    EXPECT_FALSE(tmp.Exists("v/a.txt"));
    EXPECT_TRUE(tmp.Exists("v/sub/b.txt"));
}

TEST_F(UtilsFiles, DeleteFilesByMaskIgnoresCaseAndDoesNotDescend) {
    tmp.WriteFile("m/a.tmp", "");
    tmp.WriteFile("m/B.TMP", "");
    tmp.WriteFile("m/c.txt", "");
    tmp.WriteFile("m/sub/d.tmp", "");
    fs::create_directories(tmp / "m/dir.tmp");
    // The mask matches regardless of case, is applied only to files directly in the folder, and
    // skips a folder whose name matches.
    DeleteFilesByMask(tmp / "m", "*.tmp");
    EXPECT_FALSE(tmp.Exists("m/a.tmp"));
    EXPECT_FALSE(tmp.Exists("m/B.TMP"));
    EXPECT_TRUE(tmp.Exists("m/c.txt"));
    EXPECT_TRUE(tmp.Exists("m/sub/d.tmp"));
    EXPECT_TRUE(tmp.Exists("m/dir.tmp"));
}

TEST_F(UtilsFiles, TempFilesArePrivateAndUnique) {
    // The environment is isolated first so the temp folder is resolved under the fixture's folder.
    IsolateEnvironment();
    const std::string folder = GetTempFolder();
    ASSERT_FALSE(folder.empty());
    EXPECT_EQ(folder.back(), '/');
    struct stat st {};
    ASSERT_EQ(::stat(folder.c_str(), &st), 0);
    // The temp folder is private to the user (0700) and every temp file created in it is 0600 and
    // empty.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    const std::string a = CreateTempFile("MP3", ".tmp");
    const std::string b = CreateTempFile("MP3", ".tmp");
    ASSERT_FALSE(a.empty());
    EXPECT_NE(a, b);
    EXPECT_EQ(ExtractFilePath(a), folder);
    EXPECT_TRUE(ExtractFileName(a).starts_with("MP3"));
    EXPECT_TRUE(a.ends_with(".tmp"));
    ASSERT_EQ(::stat(a.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(st.st_size, 0);
    const std::string c = GetTempFileNameInTemp("PAT", 0);
    EXPECT_TRUE(FileExists(c));
    // GetTempFileNameIn only builds the name, from the prefix, the number in hex and ".tmp", and
    // creates no file, whereas GetTempFileNameInTemp leaves one behind.
    const std::string named = GetTempFileNameIn(tmp.Path(), "TMP", 0x1A);
    EXPECT_EQ(named, tmp.Path() + "/TMP1A.tmp");
    EXPECT_FALSE(FileExists(named));
}

TEST_F(UtilsFiles, TempFolderOwnedBySomeoneElseOrALinkIsRefused) {
    IsolateEnvironment();
    // A link planted where the private folder belongs is not used.
    const std::string planted = tmp / ("tmp/lumenvale-" + std::to_string(::getuid()));
    fs::create_directories(tmp / "elsewhere");
    // A link sits at the exact path of the private temp folder, so the folder is refused and both
    // calls return an empty string.
    fs::create_directory_symlink(tmp / "elsewhere", planted);
    EXPECT_EQ(GetTempFolder(), "");
    EXPECT_EQ(CreateTempFile("X", ".tmp"), "");
}

TEST_F(UtilsFiles, RenameNoReplaceNeverReplaces) {
    const std::string a = tmp.WriteFile("a", "A");
    const std::string b = tmp.WriteFile("b", "B");
    // The result is an errno value: EEXIST when the target exists, with both files left as they
    // were, and 0 on success, after which the source is gone.
    EXPECT_EQ(RenameNoReplace(a, b), EEXIST);
    EXPECT_EQ(tmp.ReadFile("a"), "A");
    EXPECT_EQ(tmp.ReadFile("b"), "B");
    EXPECT_EQ(RenameNoReplace(a, tmp / "c"), 0);
    EXPECT_EQ(tmp.ReadFile("c"), "A");
    EXPECT_FALSE(tmp.Exists("a"));
}

TEST_F(UtilsFiles, RenameToUniqueNameTakesTheNextFreeName) {
    tmp.WriteFile("dl/ep.mp3", "old");
    const std::string part = tmp.WriteFile("dl/ep.mp3.dl", "new");
    const std::string got = RenameToUniqueName(part, tmp / "dl", "ep", ".mp3");
    // The existing ep.mp3 keeps its content and the moved file takes ep(1).mp3.
    EXPECT_EQ(got, tmp / "dl/ep(1).mp3");
    EXPECT_EQ(tmp.ReadFile("dl/ep.mp3"), "old");
    EXPECT_EQ(tmp.ReadFile("dl/ep(1).mp3"), "new");
    // A missing source gives an empty string.
    EXPECT_EQ(RenameToUniqueName(tmp / "dl/missing", tmp / "dl", "x", ".mp3"), "");
}

TEST_F(UtilsFiles, RenameToUniqueNameUnderRacingWritersLosesNothing) {
    constexpr int kWriters = 8;
    std::vector<std::string> sources;
    for (int i = 0; i < kWriters; ++i)
        sources.push_back(tmp.WriteFile("src" + std::to_string(i), std::to_string(i)));
    std::vector<std::string> results(kWriters);
    std::vector<std::thread> threads;
    fs::create_directories(tmp / "out");
    for (int i = 0; i < kWriters; ++i)
        threads.emplace_back([&, i] { results[i] = RenameToUniqueName(sources[i], tmp / "out", "ep", ".mp3"); });
    for (auto& t : threads)
        t.join();
    std::set<std::string> names(results.begin(), results.end());
    // Eight distinct names, each holding its own source's content, show that no rename took or
    // overwrote a name another thread had claimed.
    EXPECT_EQ(names.size(), static_cast<std::size_t>(kWriters));
    for (int i = 0; i < kWriters; ++i)
        EXPECT_EQ(tmp.ReadFile(results[i]), std::to_string(i));
}

TEST_F(UtilsFiles, WriteFileAtomicReplacesWholeAndKeepsOldOnFailure) {
    const std::string f = tmp / "settings.xml";
    WriteFileAtomic(f, "first", 0600);
    WriteFileAtomic(f, "second", 0600);
    EXPECT_EQ(tmp.ReadFile("settings.xml"), "second");
    struct stat st {};
    ASSERT_EQ(::stat(f.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // No temporary file is left behind.
    int entries = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(tmp.Path()))
        ++entries;
    // The folder holds only the target afterwards, so no temporary file from either write is left
    // behind.
    EXPECT_EQ(entries, 1);
    // A folder that does not exist: the call raises.
    EXPECT_THROW(WriteFileAtomic(tmp / "no/such/x", "y"), TNWException);
    // Skipped when running as root, since root can write into a read-only folder and the write
    // would not fail.
    if (::geteuid() != 0) {
        ::chmod(tmp.Path().c_str(), 0500);
        EXPECT_THROW(WriteFileAtomic(f, "third"), TNWException);
        ::chmod(tmp.Path().c_str(), 0700);
        EXPECT_EQ(tmp.ReadFile("settings.xml"), "second");
    }
}

TEST_F(UtilsFiles, ForceFoldersAndReadFile) {
    // The whole missing chain a/b/c is created in one call.
    EXPECT_TRUE(ForceFolders(tmp / "a/b/c", 0700));
    EXPECT_TRUE(FolderExists(tmp / "a/b/c"));
    EXPECT_THROW(ReadFileToString(tmp / "missing"), TNWException);
    tmp.WriteFile("r", std::string("x\0y", 3));
    // The read keeps the embedded zero byte, so content is not cut at a terminator.
    EXPECT_EQ(ReadFileToString(tmp / "r"), std::string("x\0y", 3));
}

// The paths need not exist. ".." steps back a folder and "." is ignored; the result is false when
// the steps climb out of the root, when the path is the root itself, or when the path is empty. A
// name that merely starts with the root's characters, such as "/dlx", is not below "/dl".
TEST(Utils, IsPathBelow) {
    struct Case {
        const char* root;
        const char* path;
        bool below;
    } cases[] = {
        {"/dl", "/dl/show/ep.mp3", true},
        {"/dl/", "/dl/ep.mp3", true},
        {"/dl", "/dl", false},
        {"/dl", "/dl/../etc/passwd", false},
        {"/dl", "/dl/show/../../x", false},
        {"/dl", "/dl/show/../x", true},
        {"/dl", "/dlx/ep.mp3", false},
        {"/dl", "/dl/./ep.mp3", true},
        {"/dl", "", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(IsPathBelow(c.root, c.path), c.below) << c.root << " " << c.path;
}
