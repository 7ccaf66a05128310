/*
 * Tests WriteM3U, which rebuilds a player's playlist from every file under a root folder, and
 * M3UFileName, which names that playlist after the root's last folder. The output uses CR LF line
 * ends and an #EXTM3U header, followed by an #EXTINF line and a backslash-separated relative path
 * for each file. The #EXTINF title is that path without its extension, and its number comes from
 * the shared duration cache, which WriteM3U also fills. Entries parses the result into pairs so
 * that tests can sort them, since the listing order is not fixed. Other cases cover a kill
 * mid-write, players with nothing to list and a save that fails.
 */
#include "engine/m3u_writer.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "core/nw_utils.h"
#include "tests/support/process.h"
#include "tests/support/temp_dir.h"

namespace lumen {
namespace {

class M3UWriterTest : public test::TempDirTest {
protected:
    // The trailing separator is deliberate; the first test also writes from the same root without
    // it.
    std::string Root() { return tmp / "Podcasts/"; }
    // The playlist lies inside the root and takes the root's last folder as its name, so
    // "Podcasts/" gives Podcasts.m3u.
    std::string Playlist() { return tmp.ReadFile("Podcasts/Podcasts.m3u"); }

    // The entries of a playlist as (EXTINF line, path line) pairs, in file order.
    static std::vector<std::pair<std::string, std::string>> Entries(const std::string& text) {
        std::vector<std::string> lines;
        std::size_t start = 0;
        // start moves past each CR LF in turn, so after the loop it is the offset just past the
        // last CR LF found; any text after that is not collected as a line.
        for (std::size_t p; (p = text.find("\r\n", start)) != std::string::npos; start = p + 2)
            lines.push_back(text.substr(start, p - start));
        // start equals the size only when the text ends exactly on a CR LF; a final line ending in
        // a bare LF, or with no line end at all, fails here.
        EXPECT_EQ(text.size(), start) << "every line ends with CR LF";
        EXPECT_FALSE(lines.empty());
        EXPECT_EQ("#EXTM3U", lines.empty() ? "" : lines[0]);
        std::vector<std::pair<std::string, std::string>> out;
        // Lines after the header are paired as 1–2, 3–4 and so on; a dangling unpaired line is
        // dropped here and caught by the odd-count check below.
        for (std::size_t i = 1; i + 1 < lines.size(); i += 2)
            out.emplace_back(lines[i], lines[i + 1]);
        // A header plus whole pairs always gives an odd count, for example 1 + 2×3 = 7 lines for
        // three entries.
        EXPECT_EQ(1u, lines.size() % 2);
        return out;
    }

    // Keyed by the full path of each file under the root; WriteM3U reads entries from it and adds
    // any file it had to measure.
    TDurationCache durations;
};

TEST_F(M3UWriterTest, OneFileInAPodcastFolderGivesTheExactLines) {
    tmp.WriteFile("Podcasts/Daily News/MyShow.MP3", "audio");
    WriteM3U(Root(), durations);
    // The title keeps the podcast folder, uses a backslash and drops the extension, while the path
    // line keeps the extension's original case, "MP3".
    EXPECT_EQ("#EXTM3U\r\n#EXTINF:74,Daily News\\MyShow\r\nDaily News\\MyShow.MP3\r\n", Playlist());
    // Without the trailing separator the same playlist is written.
    WriteM3U(tmp / "Podcasts", durations);
    EXPECT_EQ("#EXTM3U\r\n#EXTINF:74,Daily News\\MyShow\r\nDaily News\\MyShow.MP3\r\n", Playlist());
}

// Hidden files are listed, files ending in .m3u in any letter case are skipped, and the old
// playlist at the root is not listed.
TEST_F(M3UWriterTest, ListsEveryFileAtEveryDepthButNoPlaylists) {
    tmp.WriteFile("Podcasts/root.mp3", "a");
    tmp.WriteFile("Podcasts/.hidden.ogg", "b");
    tmp.WriteFile("Podcasts/A/B/deep.mp3", "c");
    tmp.WriteFile("Podcasts/A/other.M3U", "skip");
    tmp.WriteFile("Podcasts/Podcasts.m3u", "old");
    WriteM3U(Root(), durations);
    auto entries = Entries(Playlist());
    // The listing order of a directory walk is not fixed, so entries are sorted before they are
    // compared.
    std::sort(entries.begin(), entries.end());
    const std::vector<std::pair<std::string, std::string>> expected{
        {"#EXTINF:74,.hidden", ".hidden.ogg"},
        {"#EXTINF:74,A\\B\\deep", "A\\B\\deep.mp3"},
        {"#EXTINF:74,root", "root.mp3"},
    };
    EXPECT_EQ(expected, entries);
}

TEST_F(M3UWriterTest, AKillWhileThePlaylistIsWrittenLeavesTheOldOneAndNoTrackForTheNext) {
    tmp.WriteFile("Podcasts/Show/one.mp3", "a");
    WriteM3U(Root(), durations);
    const std::string before = Playlist();
    tmp.WriteFile("Podcasts/Show/two.mp3", "b");
    // The write is ended at the "replace-written" crash point, while the new playlist is being put
    // in place.
    ASSERT_TRUE(test::KilledAtCrashPoint("replace-written", [&] { WriteM3U(Root(), durations); }));
    // The previous playlist survives byte for byte, so the replacement never leaves a half-written
    // file under the playlist's name.
    EXPECT_EQ(before, Playlist());

    // A full write after the kill lists both files, so nothing left by the killed run gets in its
    // way.
    WriteM3U(Root(), durations);
    auto entries = Entries(Playlist());
    std::sort(entries.begin(), entries.end());
    const std::vector<std::pair<std::string, std::string>> expected{
        {"#EXTINF:74,Show\\one", "Show\\one.mp3"}, {"#EXTINF:74,Show\\two", "Show\\two.mp3"}};
    EXPECT_EQ(expected, entries);
}

TEST_F(M3UWriterTest, DurationsComeFromTheCacheAndNewFilesAreCached) {
    tmp.WriteFile("Podcasts/Show/known.mp3", "a");
    tmp.WriteFile("Podcasts/Show/new.mp3", "b");
    // A cache hit is used as given: 1234 appears in the playlist, and this file is not measured
    // again.
    durations[Root() + "Show/known.mp3"] = 1234;
    WriteM3U(Root(), durations);
    const std::set<std::string> heads = [&] {
        std::set<std::string> s;
        for (const auto& e : Entries(Playlist()))
            s.insert(e.first);
        return s;
    }();
    EXPECT_EQ((std::set<std::string>{"#EXTINF:1234,Show\\known", "#EXTINF:74,Show\\new"}), heads);
    // Only the uncached new.mp3 was added to the cache, under its full path, which brings the size
    // to 2.
    EXPECT_EQ(2u, durations.size());
    EXPECT_EQ(74, durations.at(Root() + "Show/new.mp3"));
}

TEST_F(M3UWriterTest, APlayerWithoutFilesHasNoPlaylist) {
    const struct {
        const char* name;
        std::vector<const char*> files;
    } cases[] = {
        {"empty", {}},
        {"only playlists", {"Podcasts/Show/list.m3u", "Podcasts/x.M3u"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from an empty root, so files from the previous case cannot count.
        DeleteFolder(Root(), true);
        ASSERT_TRUE(ForceFolders(Root()));
        for (const char* f : c.files)
            tmp.WriteFile(f, "x");
        // A stale playlist is planted first, which shows that WriteM3U deletes it when there is
        // nothing to list, rather than simply not creating one.
        tmp.WriteFile("Podcasts/Podcasts.m3u", "#EXTM3U\r\n");
        WriteM3U(Root(), durations);
        EXPECT_FALSE(tmp.Exists("Podcasts/Podcasts.m3u"));
    }
    // A root that cannot be listed writes nothing either.
    EXPECT_NO_THROW(WriteM3U(tmp / "missing/", durations));
    EXPECT_FALSE(tmp.Exists("missing"));
}

TEST_F(M3UWriterTest, ThePlaylistIsNamedAfterTheRootsLastFolder) {
    const struct {
        const char* root;
        const char* expected;
    } cases[] = {
        {"/media/PLAYER/Podcasts/", "/media/PLAYER/Podcasts/Podcasts.m3u"},
        {"/media/PLAYER/Podcasts", "/media/PLAYER/Podcasts/Podcasts.m3u"},
        {"/", "/playlist.m3u"},
    };
    // "/" has no last folder, so the name falls back to playlist.m3u at the top.
    for (const auto& c : cases)
        EXPECT_EQ(c.expected, M3UFileName(c.root)) << c.root;
}

TEST_F(M3UWriterTest, AFailedSaveIsReported) {
    tmp.WriteFile("Podcasts/a.mp3", "a");
    // A folder in the playlist's place makes the save fail.
    ASSERT_EQ(0, ::mkdir((tmp / "Podcasts/Podcasts.m3u").c_str(), 0755));
    // The failure surfaces as TNWException, and the blocking folder is left as it was.
    EXPECT_THROW(WriteM3U(Root(), durations), TNWException);
    EXPECT_TRUE(FolderExists(tmp / "Podcasts/Podcasts.m3u"));
}

} // namespace
} // namespace lumen
