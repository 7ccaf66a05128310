/*
 * Exercises TSettingsDM, which attaches 74 typed settings to one XML store and loads them from
 * settings.xml in the given folder. Values are read in the constructor and written by
 * Settings.Save(), so values checked in a second module come from disk. The tests cover a fresh
 * folder, the first save, partial, malformed and unconvertible files, restart round trips,
 * enciphered passwords, the process-wide instance and concurrent readers. Each test isolates its
 * environment and works in a temporary folder. The Table helper is the reference list of every
 * setting's group, element name, type and default.
 */
#include "engine/settings_dm.h"

#include <gtest/gtest.h>
#include <memory>
#include <mutex>
#include <sys/stat.h>
#include <thread>

#include "core/log_sink.h"
#include "core/nw_utils.h"
#include "tests/support/captured_log.h"
#include "tests/support/temp_dir.h"

namespace lumen {
namespace {

using test::TempDirTest;

// Reads a reference file from the test data tree, which is found through the LUMEN_TEST_DATA_DIR
// build definition. It is compared byte for byte with a saved file.
std::string Fixture(const std::string& name) {
    return ReadFileToString(std::string(LUMEN_TEST_DATA_DIR) + "/engine/data/" + name);
}

class SettingsDMTest : public TempDirTest {
protected:
    void SetUp() override { IsolateEnvironment(); }
    std::string Folder() const { return tmp / "data"; }
    std::string File() const { return tmp / "data/settings.xml"; }
    // Wraps the given elements in the XML declaration and root element with CRLF line ends, the
    // same frame Save writes. Tests that call it skip SetUpFolder and rely on this write to create
    // the data folder.
    void WriteSettings(const std::string& inner) {
        tmp.WriteFile("data/settings.xml",
                      "<?xml version=\"1.0\" encoding=\"iso-8859-1\"?>\r\n<Lumenvale>\r\n" + inner +
                          "</Lumenvale>\r\n");
    }
    // Creates the data folder with mode 0700. The result of mkdir is not checked, so a folder that
    // already exists is not an error.
    void SetUpFolder() { ::mkdir(Folder().c_str(), 0700); }
};

// One expected setting: the member, its group path under the root with backslash separators, its
// element name, its type and its default as AsString shows it.
struct Row {
    TNWSetting* setting;
    const char* key;
    const char* value;
    TNWSettingType type;
    std::string defaultText; // AsString of the default; Binary: ""
};

// Rows follow the module's attach order, because FreshFolderGivesEveryDefault compares row i with
// the i-th attached setting. home is the folder the download path default is built on, giving home
// + "/Podcasts/". The two key defaults come from functions rather than literals.
std::vector<Row> Table(TSettingsDM& d, const std::string& home) {
    using T = TNWSettingType;
    const auto B = T::nwstBoolean, I = T::nwstInteger, S = T::nwstString, X = T::nwstBinary;
    return {
        {&d.MaxAgeSetting, "Settings", "MaxAge", I, "10"},
        {&d.DefaultRefreshIntervalHoursSetting, "Settings", "DefaultRefreshIntervalHours", I, "1"},
        {&d.PlayerRootPathSetting, "Settings", "PlayerRootPath", S, "/media/PLAYER/Podcasts/"},
        {&d.DLPathSetting, "Settings", "DownloadPath", S, home + "/Podcasts/"},
        {&d.ChangeGenreSetting, "Settings", "ChangeGenre", B, "True"},
        {&d.ChangeGenreToSetting, "Settings", "ChangeGenreTo", S, "Lumenvale"},
        {&d.ShowTipOfDaySetting, "Settings", "ShowTipOfDay", B, "False"},
        {&d.UpdaterCheckIntervalDaysSetting, "Settings", "UpdaterCheckIntervalDays", I, "30"},
        {&d.UpdaterBaseURLSetting, "Settings", "UpdaterBaseURL", S, ""},
        {&d.UpdaterPatchListFileSetting, "Settings", "UpdaterPatchListFile", S, "updates.php"},
        {&d.UpdaterPublicKeySetting, "Settings", "UpdaterPublicKey", S, ""},
        {&d.LanguageSetting, "Settings", "Language", S, "english"},
        {&d.BackupHistorySetting, "Settings", "BackupHistory", B, "False"},
        {&d.BackupHistoryPathSetting, "Settings", "BackupHistoryPath", S, ""},
        {&d.NeedsUTF8RebuildSetting, "Settings", "NeedsUTF8Rebuild", B, "False"},
        {&d.AddFilenamesToHistorySetting, "Settings", "AddFilenamesToHistory", B, "False"},
        {&d.DownloadsInOneFolderSetting, "Settings", "DownloadsInOneFolder", B, "False"},
        {&d.FloodProtectionSetting, "Settings", "FloodProtection", B, "True"},
        {&d.MaintainProtocolOwnershipSetting, "Settings", "MaintainProtocolOwnership", B, "True"},
        {&d.MaintainProtocolOwnershipSilentlySetting, "Settings", "MaintainProtocolOwnershipSilently", B,
         "True"},
        {&d.FloodLimitSetting, "Settings", "FloodLimit", I, "10"},
        {&d.BasicMenusSetting, "Settings", "BasicMenus", B, "False"},
        {&d.RetryDownloadsAfterSecondsSetting, "Settings", "RetryDownloadsAfterSeconds", I, "60"},
        {&d.MassageMP3sSetting, "Settings", "MassageMP3s", B, "False"},
        {&d.CipherKeySetting, "Settings\\Security", "CipherKey", S, TSettingsDM::DefaultCipherKeyHex()},
        {&d.TranslationKeySetting, "Settings\\Security", "TranslationKey", S, DefaultTranslationKeyHex()},
        {&d.WMPAddToWindowsMediaPlayerSetting, "Settings\\WMP", "AddToWindowsMediaPlayer", B, "False"},
        {&d.WMPSinglePlaylistSetting, "Settings\\WMP", "SinglePlaylist", B, "True"},
        {&d.WMPPlayListNameSetting, "Settings\\WMP", "PlayListName", S, "Lumenvale"},
        {&d.iTunesAddToiTunesSetting, "Settings\\iTunes", "AddToiTunes", B, "False"},
        {&d.iTunesSinglePlaylistSetting, "Settings\\iTunes", "SinglePlaylist", B, "True"},
        {&d.iTunesPlayListNameSetting, "Settings\\iTunes", "PlayListName", S, "Lumenvale"},
        {&d.MP3PlayerSetting, "Settings\\Player", "MP3Player", I, "0"},
        {&d.OtherPlayerSetting, "Settings\\Player", "OtherPlayer", I, "3"},
        {&d.ProxyServerSetting, "Settings\\Proxy", "Server", S, ""},
        {&d.ProxyPortSetting, "Settings\\Proxy", "Port", I, "1080"},
        {&d.ProxyUserSetting, "Settings\\Proxy", "UserName", S, ""},
        {&d.ProxyPassSetting, "Settings\\Proxy", "Password", S, ""},
        {&d.LimitHistorySetting, "Settings\\Limits", "History", I, "25000"},
        {&d.LimitDownloadsSetting, "Settings\\Limits", "Downloads", I, "25000"},
        {&d.LimitCheckersSetting, "Settings\\Limits", "Checkers", I, "5"},
        {&d.LimitDownloadersSetting, "Settings\\Limits", "Downloaders", I, "10"},
        {&d.USBUseTempFolderSetting, "Settings\\USB", "UseTempFolder", B, "True"},
        {&d.TorrentsActiveSetting, "Settings\\Torrents", "Active", B, "False"},
        {&d.TorrentsDoneFolderSetting, "Settings\\Torrents", "DoneFolder", S, ""},
        {&d.PodioBooksUsernameSetting, "Settings\\Podiobooks", "Username", S, ""},
        {&d.PodioBooksPasswordSetting, "Settings\\Podiobooks", "Password", S, ""},
        {&d.AutoDeleteActiveSetting, "Settings\\AutoDelete", "Active", B, "False"},
        {&d.AutoDeleteDaysSetting, "Settings\\AutoDelete", "Days", I, "30"},
        {&d.ChannelListBaseURLSetting, "Settings\\Import", "ChannelListBaseURL", S, ""},
        {&d.AudiobookSiteBaseURLSetting, "Settings\\Import", "AudiobookSiteBaseURL", S, ""},
        {&d.MoverDoMoveSetting, "Mover", "DoMove", B, "True"},
        {&d.MoverMakePlaylistSetting, "Mover", "MakePlaylist", B, "False"},
        {&d.MoverMoveToSingleFolderSetting, "Mover", "MoveToSingleFolder", B, "False"},
        {&d.WebServerActiveSetting, "WebServer", "Active", B, "False"},
        {&d.WebServerPortSetting, "WebServer", "Port", I, "8080"},
        {&d.WebServerAllInterfacesSetting, "WebServer", "AllInterfaces", B, "False"},
        {&d.FormStateSetting, "State", "MainFormState", X, ""},
        {&d.TipsChainSetting, "State", "TipsChain", S, ""},
        {&d.UpdaterLastCheckedSetting, "State", "UpdaterLastChecked", I, "0"},
        {&d.OpenedFirewallSetting, "State", "OpenedFirewall", B, "False"},
        {&d.DownloadVTStateSetting, "State\\VTrees", "DownloadVTState", X, ""},
        {&d.SubscriptionsVTStateSetting, "State\\VTrees", "SubscriptionsVTState", X, ""},
        {&d.EpisodesVTStateSetting, "State\\VTrees", "EpisodesVTState", X, ""},
        {&d.DirectoryEpisodesVTStateSetting, "State\\VTrees", "DirectoryEpisodes", X, ""},
        {&d.MediaListViewStateSetting, "State\\ListViews", "MediaLVState", X, ""},
        {&d.EpisodesSplitterSetting, "State\\Splitters", "EpisodesSplitter", I, "-1"},
        {&d.MediaSplitterSetting, "State\\Splitters", "MediaSplitter", I, "-1"},
        {&d.DirectoryVSplitterSetting, "State\\Splitters", "DirectoryVSplitter", I, "-1"},
        {&d.DirectoryEpisodesSplitterSetting, "State\\Splitters", "DirectoryEpisodes", I, "-1"},
        {&d.USBSavedDownloadPathSetting, "State\\USB", "SavedDownloadPath", S, ""},
        {&d.USBSavedDoMoveSetting, "State\\USB", "SavedDoMove", B, "False"},
        {&d.USBSavedAddToWindowsMediaPlayerSetting, "State\\USB", "SavedAddToWindowsMediaPlayer", B, "False"},
        {&d.USBSavedAddToiTunesSetting, "State\\USB", "SavedAddToiTunes", B, "False"},
    };
}

TEST_F(SettingsDMTest, FreshFolderGivesEveryDefault) {
    SetUpFolder();
    TSettingsDM dm(Folder());
    const auto rows = Table(dm, tmp / "home");
    // Any setting added to or removed from the module must also be added to or removed from Table
    // at the same position, or this count and the order check below fail.
    ASSERT_EQ(rows.size(), 74u); // the 68 options, the two keys and the four of a removable-drive run
    ASSERT_EQ(dm.Settings.Settings().size(), rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const Row& r = rows[i];
        // Traces the element name. Names such as Active, Port and Password repeat under different
        // groups, so the key check beside it tells those rows apart.
        SCOPED_TRACE(r.value);
        EXPECT_EQ(dm.Settings.Settings()[i], r.setting); // attach order = element order
        EXPECT_EQ(r.setting->Key(), r.key);
        EXPECT_EQ(r.setting->Value(), r.value);
        EXPECT_EQ(r.setting->SettingType(), r.type);
        // No file exists yet, yet every setting reports itself loaded once it holds its default.
        EXPECT_TRUE(r.setting->IsLoaded());
        // Binary defaults are compared by stream size, where zero bytes is the default.
        if (r.type == TNWSettingType::nwstBinary)
            EXPECT_EQ(static_cast<TNWSettingBinary*>(r.setting)->AsStream().Size(), 0);
        else
            EXPECT_EQ(r.setting->AsString(), r.defaultText);
    }
    EXPECT_TRUE(dm.ProxyPassSetting.Encrypted());
    EXPECT_TRUE(dm.PodioBooksPasswordSetting.Encrypted());
    // Counting across all rows shows that the two password settings checked above are the only
    // enciphered string settings.
    int encrypted = 0;
    for (const Row& r : rows)
        if (auto* s = dynamic_cast<TNWSettingString*>(r.setting); s && s->Encrypted())
            ++encrypted;
    EXPECT_EQ(encrypted, 2);
    EXPECT_EQ(dm.Settings.Filename(), Folder() + "/settings.xml");
    EXPECT_EQ(dm.Settings.RootName(), "Lumenvale");
}

TEST_F(SettingsDMTest, FirstSaveWritesTheFileByteForByte) {
    SetUpFolder();
    {
        TSettingsDM dm(Folder());
        // Constructing the module on an empty folder does not create the file by itself; the Save
        // below does.
        EXPECT_FALSE(FileExists(File()));
        dm.Settings.Save();
    }
    EXPECT_EQ(tmp.ReadFile(File()), Fixture("settings_fresh.xml"));
    struct stat st {};
    ASSERT_EQ(::stat(File().c_str(), &st), 0);
    // Owner read and write only, with no group or other access. The file holds the cipher key and
    // the enciphered passwords.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // Reading it back changes nothing.
    TSettingsDM again(Folder());
    again.Settings.Save();
    EXPECT_EQ(tmp.ReadFile(File()), Fixture("settings_fresh.xml"));
}

TEST_F(SettingsDMTest, PartialFileKeepsItsValuesAndGainsEveryElement) {
    // The seeded file lists Limits before MaxAge and has only one Splitters child. That makes the
    // order of the kept and the added elements visible after Save.
    WriteSettings("  <Settings>\r\n    <Limits>\r\n      <Checkers>7</Checkers>\r\n    </Limits>\r\n"
                  "    <MaxAge>3</MaxAge>\r\n  </Settings>\r\n  <State>\r\n    <Splitters>\r\n"
                  "      <MediaSplitter>250</MediaSplitter>\r\n    </Splitters>\r\n  </State>\r\n");
    TSettingsDM dm(Folder());
    EXPECT_EQ(dm.LimitCheckersSetting.AsInteger(), 7);
    EXPECT_EQ(dm.MaxAgeSetting.AsInteger(), 3);
    EXPECT_EQ(dm.MediaSplitterSetting.AsInteger(), 250);
    // Elements absent from the file read as their defaults: -1, 10 and true.
    EXPECT_EQ(dm.EpisodesSplitterSetting.AsInteger(), -1);
    EXPECT_EQ(dm.LimitDownloadersSetting.AsInteger(), 10);
    EXPECT_TRUE(dm.ChangeGenreSetting.AsBoolean());
    dm.Settings.Save();
    const std::string file = tmp.ReadFile(File());
    // Kept elements stay first with their values, and missing ones follow inside the same parent
    // in attach order. For example, History, the first of the Limits group, comes after the kept
    // Checkers. Missing settings are written as empty elements, not as their default text.
    EXPECT_TRUE(
        file.starts_with("<?xml version=\"1.0\" encoding=\"iso-8859-1\"?>\r\n<Lumenvale>\r\n  <Settings>\r\n"
                         "    <Limits>\r\n      <Checkers>7</Checkers>\r\n      <History/>\r\n"))
        << file;
    EXPECT_NE(file.find("    <MaxAge>3</MaxAge>\r\n    <DefaultRefreshIntervalHours/>\r\n"),
              std::string::npos);
    EXPECT_NE(file.find("      <MediaSplitter>250</MediaSplitter>\r\n      <EpisodesSplitter/>\r\n"),
              std::string::npos);
    // One element for every setting.
    for (const char* name : {"<MassageMP3s/>", "<CipherKey/>", "<MoveToSingleFolder/>", "<MediaLVState/>",
                             "<DirectoryVSplitter/>", "<UpdaterBaseURL/>"})
        EXPECT_NE(file.find(name), std::string::npos) << name;
}

TEST_F(SettingsDMTest, ValuesSurviveARestart) {
    SetUpFolder();
    {
        TSettingsDM dm(Folder());
        dm.DLPathSetting.SetAsString("/srv/podcasts/");
        dm.MassageMP3sSetting.SetAsBoolean(true);
        dm.ChangeGenreSetting.SetAsBoolean(false);
        dm.WebServerPortSetting.SetAsInteger(9090);
        // The \x01 separators stand in separate literals because a hex escape takes every hex
        // digit after it, so "\x012" would be one character.
        dm.TipsChainSetting.SetAsString("2\x01"
                                        "3\x01"
                                        "0\x01"
                                        "1");
        // The length is passed so the string holds exactly these three bytes, including the high
        // byte 0xFE.
        TMemoryStream state(std::string("\x01\x02\xFE", 3));
        dm.FormStateSetting.SetAsStream(&state);
        dm.Settings.Save();
    }
    const std::string file = tmp.ReadFile(File());
    // Booleans are stored as 0 for false and -1 for true. Streams are stored as uppercase hex, two
    // digits per byte, so the bytes 01 02 FE become 0102FE.
    EXPECT_NE(file.find("    <ChangeGenre>0</ChangeGenre>\r\n"), std::string::npos);
    EXPECT_NE(file.find("    <MassageMP3s>-1</MassageMP3s>\r\n"), std::string::npos);
    EXPECT_NE(file.find("    <MainFormState>0102FE</MainFormState>\r\n"), std::string::npos);
    TSettingsDM dm(Folder());
    EXPECT_EQ(dm.DLPathSetting.AsString(), "/srv/podcasts/");
    EXPECT_TRUE(dm.MassageMP3sSetting.AsBoolean());
    EXPECT_FALSE(dm.ChangeGenreSetting.AsBoolean());
    EXPECT_EQ(dm.WebServerPortSetting.AsInteger(), 9090);
    EXPECT_EQ(dm.TipsChainSetting.AsString(), "2\x01"
                                              "3\x01"
                                              "0\x01"
                                              "1");
    EXPECT_EQ(dm.FormStateSetting.AsStream().AsString(), std::string("\x01\x02\xFE", 3));
}

TEST_F(SettingsDMTest, PasswordsAreStoredEnciphered) {
    SetUpFolder();
    {
        TSettingsDM dm(Folder());
        dm.ProxyPassSetting.SetAsString("secret");
        dm.PodioBooksPasswordSetting.SetAsString("0123456789abcdef");
        dm.Settings.Save();
    }
    const std::string file = tmp.ReadFile(File());
    // The plain text appears nowhere in the file.
    EXPECT_EQ(file.find("secret"), std::string::npos);
    // The first <Password> in the file is the proxy one, because the Proxy group is attached
    // before the PodioBooks group. at + 10 skips the ten characters of the opening tag.
    const std::size_t at = file.find("<Password>");
    ASSERT_NE(at, std::string::npos);
    EXPECT_EQ(file.substr(at + 10 + 24, 11), "</Password>"); // 6 characters: one block, 24 in Base64
    const std::size_t second = file.find("<Password>", at + 1);
    ASSERT_NE(second, std::string::npos);
    EXPECT_EQ(file.substr(second + 10 + 44, 11), "</Password>"); // 16 characters: two blocks, 44 in Base64
    TSettingsDM dm(Folder());
    EXPECT_EQ(dm.ProxyPassSetting.AsString(), "secret");
    EXPECT_EQ(dm.PodioBooksPasswordSetting.AsString(), "0123456789abcdef");
    // Clearing a password stores the empty element.
    dm.ProxyPassSetting.SetAsString("");
    dm.Settings.Save();
    EXPECT_NE(tmp.ReadFile(File()).find("      <Password/>\r\n    </Proxy>"), std::string::npos);
}

TEST_F(SettingsDMTest, UndecipherablePasswordReadsEmptyAndStaysStored) {
    // The last character lies outside the Base64 alphabet, so reading fails at decoding, before
    // any deciphering.
    const std::string stored = "bm90IG91ciBjaXBoZXI*";
    WriteSettings("  <Settings>\r\n    <Proxy>\r\n      <Password>" + stored +
                  "</Password>\r\n    </Proxy>\r\n"
                  "  </Settings>\r\n");
    test::CapturedLog log;
    TSettingsDM dm(Folder());
    EXPECT_EQ(dm.ProxyPassSetting.AsString(), "");
    const auto lines = log.Lines();
    // Exactly one log entry is expected. An entry is a list of fields, joined here with '|' so the
    // checks can search across them.
    ASSERT_EQ(lines.size(), 1u);
    std::string line;
    for (const std::string& v : lines[0])
        line += v + "|";
    EXPECT_NE(line.find("Settings\\Proxy\\Password"), std::string::npos) << line;
    EXPECT_NE(line.find("Invalid Base64 Character"), std::string::npos) << line;
    EXPECT_EQ(line.find(stored), std::string::npos) << "the stored text is not logged";
    dm.ProxyPassSetting.SetAsString(""); // the same value: nothing written
    dm.Settings.Save();
    // The value never changed, so Save leaves the stored text in place. A failed read therefore
    // does not wipe the stored password.
    EXPECT_NE(tmp.ReadFile(File()).find("<Password>" + stored + "</Password>"), std::string::npos);
}

TEST_F(SettingsDMTest, ABrokenCipherKeySettingNeverExposesTheStoredText) {
    SetUpFolder();
    {
        TSettingsDM dm(Folder());
        dm.ProxyPassSetting.SetAsString("secret");
        dm.Settings.Save();
    }
    std::string file = tmp.ReadFile(File());
    // The saved file holds <CipherKey/> because the key was at its default. Non-hex text there
    // makes the key unusable.
    file = ReplaceAll(file, "<CipherKey/>", "<CipherKey>not hex</CipherKey>");
    tmp.WriteFile("data/settings.xml", file);
    test::CapturedLog log;
    TSettingsDM dm(Folder());
    // With an unusable key, the password reads empty, one line is logged, and enciphering a new
    // password throws TNWException.
    EXPECT_EQ(dm.ProxyPassSetting.AsString(), "");
    EXPECT_EQ(log.Lines().size(), 1u);
    EXPECT_THROW(dm.ProxyPassSetting.SetAsString("new"), TNWException);

    // Another valid key: the old text deciphers to garbage or fails, never to "secret".
    file = ReplaceAll(file, "<CipherKey>not hex</CipherKey>",
                      "<CipherKey>" + std::string(64, 'A') + "</CipherKey>");
    tmp.WriteFile("data/settings.xml", file);
    TSettingsDM other(Folder());
    EXPECT_NE(other.ProxyPassSetting.AsString(), "secret");
}

TEST_F(SettingsDMTest, UnparsableFileStopsCreationNamingTheFile) {
    // The closing tag does not match and the root is never closed, so loading fails while the
    // module is being constructed.
    WriteSettings("  <Settings>\r\n    <MaxAge>3</Max>\r\n");
    const std::string before = tmp.ReadFile(File());
    try {
        TSettingsDM dm(Folder());
        FAIL() << "no error";
    } catch (const TNWException& e) {
        EXPECT_NE(std::string(e.what()).find(File()), std::string::npos) << e.what();
    }
    // A failed load leaves the file byte for byte as it was and registers no global module.
    EXPECT_EQ(tmp.ReadFile(File()), before);
    EXPECT_FALSE(HasSettingsDM());
}

TEST_F(SettingsDMTest, AValueThatDoesNotConvertKeepsItsDefaultAndStartUpGoesOn) {
    // zz is not hex, so the binary value fails to convert. The MaxAge element after it still has
    // to be read.
    WriteSettings("  <State>\r\n    <VTrees>\r\n      <EpisodesVTState>zz</EpisodesVTState>\r\n"
                  "    </VTrees>\r\n  </State>\r\n  <Settings>\r\n    <MaxAge>3</MaxAge>\r\n"
                  "  </Settings>\r\n");
    test::CapturedLog log;
    std::unique_ptr<TSettingsDM> dm;
    ASSERT_NO_THROW(dm = std::make_unique<TSettingsDM>(Folder()));
    EXPECT_EQ(dm->EpisodesVTStateSetting.AsStream().Size(), 0);
    EXPECT_EQ(dm->MaxAgeSetting.AsInteger(), 3); // the values after it are read
    const auto lines = log.JoinedLines();
    ASSERT_EQ(lines.size(), 1u);
    // The single log line names the file, the offending text and the full element path, which
    // makes the bad value easy to find.
    EXPECT_NE(lines[0].find(File()), std::string::npos) << lines[0];
    EXPECT_NE(lines[0].find("zz"), std::string::npos) << lines[0];
    EXPECT_NE(lines[0].find("State\\VTrees\\EpisodesVTState"), std::string::npos) << lines[0];
}

TEST_F(SettingsDMTest, TheFirstModuleIsTheGlobalOne) {
    SetUpFolder();
    EXPECT_FALSE(HasSettingsDM());
    // Before any module exists, asking for the global one throws std::logic_error.
    EXPECT_THROW(SettingsDM(), std::logic_error);
    {
        TSettingsDM first(Folder());
        // The first module constructed stays the global one; a second module on the same folder
        // does not replace it.
        TSettingsDM second(Folder());
        EXPECT_EQ(&SettingsDM(), &first);
        // 5 is the LimitCheckers default from Table.
        EXPECT_EQ(SettingsDM().LimitCheckersSetting.AsInteger(), 5);
    }
    // Once both modules are destroyed, no global module is registered.
    EXPECT_FALSE(HasSettingsDM());
}

TEST_F(SettingsDMTest, WorkersReadStringsWhileTheMainThreadWrites) {
    SetUpFolder();
    TSettingsDM dm(Folder());
    // The two strings differ greatly in length, so a torn read shows up as a value equal to
    // neither.
    const std::string a(200, 'a'), b = "short";
    dm.DLPathSetting.SetAsString(a);
    std::atomic<bool> stop{false};
    std::atomic<int> bad{0};
    std::vector<std::thread> readers;
    for (int t = 0; t < 3; ++t) {
        readers.emplace_back([&] {
            while (!stop) {
                const std::string v = dm.DLPathSetting.AsString();
                if (v != a && v != b)
                    ++bad;
                (void)dm.LimitCheckersSetting.AsInteger();
            }
        });
    }
    // 2000 alternating writes give the three readers many chances to meet a write that is in
    // progress.
    for (int i = 0; i < 2000; ++i) {
        dm.DLPathSetting.SetAsString(i % 2 ? a : b);
        dm.LimitCheckersSetting.SetAsInteger(i);
    }
    stop = true;
    for (auto& t : readers)
        t.join();
    EXPECT_EQ(bad, 0);
}

} // namespace
} // namespace lumen
