// The media hand-offs without windows: M3U playlists in the music folder and
// the iTunes playlist choice.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "core/nw_utils.h"
#include "engine/itunes.h"
#include "engine/media_playlists.h"
#include "engine/settings_dm.h"
#include "platform/user_dirs.h"
#include "tests/support/captured_log.h"
#include "tests/support/temp_dir.h"

namespace lumen {
namespace {

namespace fs = std::filesystem;

class MediaPlaylistsTest : public test::TempDirTest {
protected:
    void SetUp() override {
        // The expectations below assume that the user's home resolves to tmp/home for the rest of
        // the test.
        IsolateEnvironment();
        fs::create_directories(tmp / "data");
        // The playlist functions below read their options from this object without being handed
        // it.
        settings = std::make_unique<TSettingsDM>(tmp / "data");
        home = tmp / "home";
        playlists = home + "/Music/Playlists";
    }
    // Writes the user-dirs file in the XDG format, under the home folder's .config.
    void UserDirs(const std::string& content) { tmp.WriteFile("home/.config/user-dirs.dirs", content); }

    std::unique_ptr<TSettingsDM> settings;
    std::string home, playlists;
};

TEST_F(MediaPlaylistsTest, MusicFolderFromUserDirs) {
    // With no user-dirs file, the music folder is the default Music folder under home.
    EXPECT_EQ(GetMusicFolder(), home + "/Music");
    // Traced: $HOME is expanded, a trailing slash is dropped and an escaped quote becomes a plain
    // quote. A relative value, an unquoted value and "$HOMEX" are each rejected, and the default
    // is used instead.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"XDG_MUSIC_DIR=\"$HOME/Musik\"\n", home + "/Musik"},
        {"# comment\nXDG_DESKTOP_DIR=\"$HOME/Desktop\"\n  XDG_MUSIC_DIR=\"/srv/music/\"\n", "/srv/music"},
        {"XDG_MUSIC_DIR=\"$HOME/My\\\"Songs\"\n", home + "/My\"Songs"},
        {"XDG_MUSIC_DIR=\"relative/Music\"\n", home + "/Music"}, // only absolute or $HOME paths
        {"XDG_MUSIC_DIR=$HOME/NoQuotes\n", home + "/Music"},
        {"XDG_MUSIC_DIR=\"$HOMEX/Music\"\n", home + "/Music"},
    };
    for (const auto& [content, expected] : cases) {
        SCOPED_TRACE(content);
        UserDirs(content);
        EXPECT_EQ(GetMusicFolder(), expected);
    }
    // The last case fell back to the default, so the playlists folder is Playlists under
    // home/Music.
    EXPECT_EQ(MediaPlaylistsFolder(), home + "/Music/Playlists");
}

// With the single-playlist option on, every podcast goes into one file named after
// WMPPlayListNameSetting, and the podcast titles are ignored.
TEST_F(MediaPlaylistsTest, SinglePlaylistTakesEveryPodcast) {
    settings->WMPSinglePlaylistSetting.SetAsBoolean(true);
    settings->WMPPlayListNameSetting.SetAsString("My Podcasts");
    AddToWMPPlaylist("Show A", "/p/a/1.mp3");
    AddToWMPPlaylist("Show B", "/p/b/ü 2.mp3");
    EXPECT_EQ(tmp.List("home/Music/Playlists"), std::vector<std::string>{"My Podcasts.m3u"});
    // LF line ends with no #EXTINF lines; the non-ASCII path is written with the same bytes it was
    // given.
    EXPECT_EQ(ReadFileToString(playlists + "/My Podcasts.m3u"), "#EXTM3U\n/p/a/1.mp3\n/p/b/ü 2.mp3\n");
}

// With the option off, each title gets its own file, and entries are appended in call order.
TEST_F(MediaPlaylistsTest, OnePlaylistPerPodcast) {
    settings->WMPSinglePlaylistSetting.SetAsBoolean(false);
    AddToWMPPlaylist("Show A", "/p/a/1.mp3");
    AddToWMPPlaylist("Show B", "/p/b/2.mp3");
    AddToWMPPlaylist("Show A", "/p/a/3.mp3");
    EXPECT_EQ(tmp.List("home/Music/Playlists"), (std::vector<std::string>{"Show A.m3u", "Show B.m3u"}));
    EXPECT_EQ(ReadFileToString(playlists + "/Show A.m3u"), "#EXTM3U\n/p/a/1.mp3\n/p/a/3.mp3\n");
    EXPECT_EQ(ReadFileToString(playlists + "/Show B.m3u"), "#EXTM3U\n/p/b/2.mp3\n");
}

// Titles containing ".." or "/" still give exactly two files, both directly inside the playlists
// folder.
TEST_F(MediaPlaylistsTest, ATitleCannotLeaveThePlaylistsFolder) {
    settings->WMPSinglePlaylistSetting.SetAsBoolean(false);
    AddToWMPPlaylist("../x", "/p/1.mp3");
    AddToWMPPlaylist("a/b", "/p/2.mp3");
    const std::vector<std::string> names = tmp.List("home/Music/Playlists");
    ASSERT_EQ(names.size(), 2u);
    for (const std::string& name : names)
        EXPECT_TRUE(IsPathBelow(playlists, playlists + "/" + name)) << name;
    // Nothing was created next to Playlists, so "../x" did not climb into the music folder.
    EXPECT_EQ(tmp.List("home/Music"), std::vector<std::string>{"Playlists"});
}

// The third add repeats /p/1.mp3 and changes nothing, because a path already in the list is not
// appended again.
TEST_F(MediaPlaylistsTest, AFileAddedTwiceIsListedOnce) {
    AddToM3UPlaylist(playlists, "List", "/p/1.mp3");
    AddToM3UPlaylist(playlists, "List", "/p/2.mp3");
    AddToM3UPlaylist(playlists, "List", "/p/1.mp3");
    EXPECT_EQ(ReadFileToString(playlists + "/List.m3u"), "#EXTM3U\n/p/1.mp3\n/p/2.mp3\n");

    // A list written elsewhere (CR LF, no header, comments) is kept and read the same way.
    tmp.WriteFile("home/Music/Playlists/Other.m3u", "/p/1.mp3\r\n#EXTINF:12,One\r\n/p/3.mp3\r\n");
    // /p/3.mp3 is already in the foreign list, so only /p/4.mp3 is added. The rewrite adds the
    // header, switches to LF and keeps the comment line.
    AddToM3UPlaylist(playlists, "Other", "/p/3.mp3");
    AddToM3UPlaylist(playlists, "Other", "/p/4.mp3");
    EXPECT_EQ(ReadFileToString(playlists + "/Other.m3u"),
              "#EXTM3U\n/p/1.mp3\n#EXTINF:12,One\n/p/3.mp3\n/p/4.mp3\n");
}

TEST_F(MediaPlaylistsTest, FailuresRaise) {
    // A file where the folder should be.
    tmp.WriteFile("home/Music/Playlists", "x");
    // A file where the playlists folder should be makes the add raise.
    EXPECT_THROW(AddToWMPPlaylist("Show", "/p/1.mp3"), TNWException);
    fs::remove(playlists);
    // A folder where the playlist should be: the rewrite fails, nothing else changes.
    fs::create_directories(playlists + "/Lumenvale.m3u");
    // With default settings the add targets the name of this folder, so the rewrite fails and the
    // folder is left as it was.
    EXPECT_THROW(AddToWMPPlaylist("Show", "/p/1.mp3"), TNWException);
    EXPECT_TRUE(FolderExists(playlists + "/Lumenvale.m3u"));

    // Paths that are not absolute are rejected before anything is written.
    EXPECT_THROW(AddToM3UPlaylist(playlists, "L", "relative.mp3"), TNWException);
    // A newline would split one entry into two playlist lines, so the add is rejected and no L.m3u
    // appears.
    EXPECT_THROW(AddToM3UPlaylist(playlists, "L", "/p/a\n/etc/passwd"), TNWException);
    EXPECT_FALSE(FileExists(playlists + "/L.m3u"));
}

TEST_F(MediaPlaylistsTest, NeverInTheDownloadFolder) {
    // The playlists folder would lie inside the download folder, so the add is refused before the
    // folder is created.
    settings->DLPathSetting.SetAsString(home + "/Music/");
    EXPECT_THROW(AddToWMPPlaylist("Show", "/p/1.mp3"), TNWException);
    EXPECT_FALSE(FolderExists(playlists));
    settings->DLPathSetting.SetAsString(home + "/Podcasts/");
    // The player root, home, also contains the playlists folder and is refused in the same way.
    settings->PlayerRootPathSetting.SetAsString(home + "/");
    EXPECT_THROW(AddToWMPPlaylist("Show", "/p/1.mp3"), TNWException);
    settings->PlayerRootPathSetting.SetAsString({});
    // With no player root set, only the download folder is checked, and it no longer contains the
    // playlists folder.
    EXPECT_NO_THROW(AddToWMPPlaylist("Show", "/p/1.mp3"));
}

// ---- iTunes

TEST(ITunesTest, PlaylistNameTable) {
    // Each code point other than an ASCII letter, digit or '_' becomes one '_'. Traced: "Tech
    // Talk: Daily" has a space, a colon and a space, which give "Tech_Talk__Daily".
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"Tech Talk: Daily", "Tech_Talk__Daily"},
        {"abc_XYZ_0189", "abc_XYZ_0189"},
        {"", ""},
        {"Café", "Caf_"}, // one '_' per code point, not per byte
        {"日本語", "___"},
        {"ear \xF0\x9F\x8E\xA7", "ear__"},
        {"a\xFF\xFE"
         "b",
         "a__b"}, // ill-formed bytes: one each
        {"a-b.c/d", "a_b_c_d"},
    };
    for (const auto& [in, expected] : cases)
        EXPECT_EQ(ITunesPlaylistName(in), expected) << in;
}

class RecordingLibrary : public MediaLibraryBridge {
public:
    // Registers itself as the bridge that the iTunes calls use, for as long as the object lives.
    RecordingLibrary() { SetMediaLibraryBridge(this); }
    // Unregisters on destruction, so no later test reaches a destroyed recorder.
    ~RecordingLibrary() override { SetMediaLibraryBridge(nullptr); }
    void AddFile(const std::string& playlist, const std::string& file) override {
        added.emplace_back(playlist, file);
    }
    void Release() override { ++releases; }
    std::vector<std::pair<std::string, std::string>> added;
    int releases = 0;
};

class ITunesChoiceTest : public test::TempDirTest {
protected:
    // Constructed in SetUp, after the fixture's library member has already registered itself.
    void SetUp() override { settings = std::make_unique<TSettingsDM>(tmp.Path()); }
    std::unique_ptr<TSettingsDM> settings;
    RecordingLibrary library;
};

TEST_F(ITunesChoiceTest, SinglePlaylistOrOnePerPodcast) {
    settings->iTunesSinglePlaylistSetting.SetAsBoolean(true);
    // The single playlist's name is sanitised as well: "My Casts" reaches the library as
    // "My_Casts".
    settings->iTunesPlayListNameSetting.SetAsString("My Casts");
    AddToITunes("Show A", "/p/1.mp3");
    AddToITunes("Show B", "/p/2.mp3");
    settings->iTunesSinglePlaylistSetting.SetAsBoolean(false);
    AddToITunes("Tech Talk: Daily", "/p/3.mp3");
    // Both titles sanitise to "Tech_Talk__Daily", so the files meet in one library playlist.
    AddToITunes("Tech Talk! Daily", "/p/4.mp3"); // differs only in punctuation: the same playlist
    // Passed on to the registered bridge as exactly one Release call.
    ReleaseITunes();
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"My_Casts", "/p/1.mp3"},
        {"My_Casts", "/p/2.mp3"},
        {"Tech_Talk__Daily", "/p/3.mp3"},
        {"Tech_Talk__Daily", "/p/4.mp3"},
    };
    EXPECT_EQ(library.added, expected);
    EXPECT_EQ(library.releases, 1);
}

TEST(ITunesTest, UnavailableLibraryLogsOnceAndNeverRaises) {
    test::CapturedLog log;
    UnavailableMediaLibrary library;
    EXPECT_NO_THROW(library.AddFile("A", "/p/1.mp3"));
    EXPECT_NO_THROW(library.AddFile("B", "/p/2.mp3"));
    EXPECT_NO_THROW(library.Release());
    // Two adds and a release together give only one log line, not one per call.
    ASSERT_EQ(log.Lines().size(), 1u);
    EXPECT_NE(log.JoinedLines()[0].find("No music library is available"), std::string::npos);
    EXPECT_FALSE(library.IsAvailable());
    // With no bridge registered, each call returns the same object.
    EXPECT_EQ(&GetMediaLibraryBridge(), &GetMediaLibraryBridge());
    // Releasing with no bridge registered raises nothing.
    EXPECT_NO_THROW(ReleaseITunes());
}

} // namespace
} // namespace lumen
