#pragma once
// The settings module: every persistent option of the program, kept in
// "settings.xml" in the data folder. Each option is a typed setting (Boolean,
// Integer, String or Binary) with its key path, value name and default.
//
// Use: SettingsDM().LimitCheckersSetting.AsInteger(),
//      SettingsDM().DLPathSetting.AsString(), ...SetAsBoolean(true).
// Every value is loaded when the module is created. Only the main thread writes
// settings (and calls Settings.Save()); worker threads read them through the
// getter of the setting's own type (AsBoolean, AsInteger, AsString), which is
// safe once loaded. Binary settings are for the main thread only.
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/babel_server.h"
#include "core/nw_setting.h"
#include "core/nw_settings_xml.h"

namespace lumen {

class TSettingsDM {
public:
    // dataFolder: where "settings.xml" lives; empty means GetDataFolder().
    // Loads every setting; a settings file that cannot be parsed raises an error
    // that names the file (and leaves it as it is). The first module created
    // becomes the one SettingsDM() returns, until it is destroyed.
    explicit TSettingsDM(std::string dataFolder = {});
    ~TSettingsDM();
    TSettingsDM(const TSettingsDM&) = delete;
    TSettingsDM& operator=(const TSettingsDM&) = delete;

    // The store; Settings.Save() writes the file. Declared first: it outlives
    // the settings attached to it.
    TNWSettingsXML Settings;

    // ---- key "Settings"
    TNWSettingInteger MaxAgeSetting{"Settings", "MaxAge", 10};
    TNWSettingInteger DefaultRefreshIntervalHoursSetting{"Settings", "DefaultRefreshIntervalHours", 1};
    TNWSettingString PlayerRootPathSetting{"Settings", "PlayerRootPath", "/media/PLAYER/Podcasts/"};
    TNWSettingString DLPathSetting{"Settings", "DownloadPath", {}}; // default set by the constructor
    TNWSettingBoolean ChangeGenreSetting{"Settings", "ChangeGenre", true};
    TNWSettingString ChangeGenreToSetting{"Settings", "ChangeGenreTo", "Lumenvale"};
    TNWSettingBoolean ShowTipOfDaySetting{"Settings", "ShowTipOfDay", false};
    TNWSettingInteger UpdaterCheckIntervalDaysSetting{"Settings", "UpdaterCheckIntervalDays", 30};
    // Empty: the automatic update check has nowhere to ask and requests nothing.
    TNWSettingString UpdaterBaseURLSetting{"Settings", "UpdaterBaseURL", {}};
    TNWSettingString UpdaterPatchListFileSetting{"Settings", "UpdaterPatchListFile", "updates.php"};
    // The Ed25519 key (64 hexadecimal digits) that signs every patch. Empty: no
    // patch is ever applied.
    TNWSettingString UpdaterPublicKeySetting{"Settings", "UpdaterPublicKey", {}};
    TNWSettingString LanguageSetting{"Settings", "Language", "english"};
    TNWSettingBoolean BackupHistorySetting{"Settings", "BackupHistory", false};
    TNWSettingString BackupHistoryPathSetting{"Settings", "BackupHistoryPath", {}};
    TNWSettingBoolean NeedsUTF8RebuildSetting{"Settings", "NeedsUTF8Rebuild", false};
    TNWSettingBoolean AddFilenamesToHistorySetting{"Settings", "AddFilenamesToHistory", false};
    TNWSettingBoolean DownloadsInOneFolderSetting{"Settings", "DownloadsInOneFolder", false};
    TNWSettingBoolean FloodProtectionSetting{"Settings", "FloodProtection", true};
    TNWSettingBoolean MaintainProtocolOwnershipSetting{"Settings", "MaintainProtocolOwnership", true};
    TNWSettingBoolean MaintainProtocolOwnershipSilentlySetting{"Settings",
                                                               "MaintainProtocolOwnershipSilently", true};
    TNWSettingInteger FloodLimitSetting{"Settings", "FloodLimit", 10};
    TNWSettingBoolean BasicMenusSetting{"Settings", "BasicMenus", false};
    TNWSettingInteger RetryDownloadsAfterSecondsSetting{"Settings", "RetryDownloadsAfterSeconds", 60};
    TNWSettingBoolean MassageMP3sSetting{"Settings", "MassageMP3s", false};

    // ---- keys below "Settings"
    // The key of the enciphered settings (64 hexadecimal digits). Attached before
    // them, so it is loaded when they are.
    TNWSettingString CipherKeySetting{"Settings\\Security", "CipherKey", DefaultCipherKeyHex()};
    // The key of an enciphered translation file (32 hexadecimal digits).
    TNWSettingString TranslationKeySetting{"Settings\\Security", "TranslationKey",
                                           DefaultTranslationKeyHex()};
    TNWSettingBoolean WMPAddToWindowsMediaPlayerSetting{"Settings\\WMP", "AddToWindowsMediaPlayer", false};
    TNWSettingBoolean WMPSinglePlaylistSetting{"Settings\\WMP", "SinglePlaylist", true};
    TNWSettingString WMPPlayListNameSetting{"Settings\\WMP", "PlayListName", "Lumenvale"};
    TNWSettingBoolean iTunesAddToiTunesSetting{"Settings\\iTunes", "AddToiTunes", false};
    TNWSettingBoolean iTunesSinglePlaylistSetting{"Settings\\iTunes", "SinglePlaylist", true};
    TNWSettingString iTunesPlayListNameSetting{"Settings\\iTunes", "PlayListName", "Lumenvale"};
    TNWSettingInteger MP3PlayerSetting{"Settings\\Player", "MP3Player", 0};
    TNWSettingInteger OtherPlayerSetting{"Settings\\Player", "OtherPlayer", 3};
    TNWSettingString ProxyServerSetting{"Settings\\Proxy", "Server", {}};
    TNWSettingInteger ProxyPortSetting{"Settings\\Proxy", "Port", 1080};
    TNWSettingString ProxyUserSetting{"Settings\\Proxy", "UserName", {}};
    TNWSettingString ProxyPassSetting{"Settings\\Proxy", "Password", {}, true};
    TNWSettingInteger LimitHistorySetting{"Settings\\Limits", "History", 25000};
    TNWSettingInteger LimitDownloadsSetting{"Settings\\Limits", "Downloads", 25000};
    TNWSettingInteger LimitCheckersSetting{"Settings\\Limits", "Checkers", 5};
    TNWSettingInteger LimitDownloadersSetting{"Settings\\Limits", "Downloaders", 10};
    TNWSettingBoolean USBUseTempFolderSetting{"Settings\\USB", "UseTempFolder", true};
    TNWSettingBoolean TorrentsActiveSetting{"Settings\\Torrents", "Active", false};
    TNWSettingString TorrentsDoneFolderSetting{"Settings\\Torrents", "DoneFolder", {}};
    TNWSettingString PodioBooksUsernameSetting{"Settings\\Podiobooks", "Username", {}};
    TNWSettingString PodioBooksPasswordSetting{"Settings\\Podiobooks", "Password", {}, true};
    TNWSettingBoolean AutoDeleteActiveSetting{"Settings\\AutoDelete", "Active", false};
    TNWSettingInteger AutoDeleteDaysSetting{"Settings\\AutoDelete", "Days", 30};
    // The outside services of the import wizard: a scheme, host and optional port
    // ("https://example.org:8443") to which their fixed paths are appended.
    // Empty: that source is not offered.
    TNWSettingString ChannelListBaseURLSetting{"Settings\\Import", "ChannelListBaseURL", {}};
    TNWSettingString AudiobookSiteBaseURLSetting{"Settings\\Import", "AudiobookSiteBaseURL", {}};

    // ---- keys "Mover" and "WebServer"
    TNWSettingBoolean MoverDoMoveSetting{"Mover", "DoMove", true};
    TNWSettingBoolean MoverMakePlaylistSetting{"Mover", "MakePlaylist", false};
    TNWSettingBoolean MoverMoveToSingleFolderSetting{"Mover", "MoveToSingleFolder", false};
    TNWSettingBoolean WebServerActiveSetting{"WebServer", "Active", false};
    TNWSettingInteger WebServerPortSetting{"WebServer", "Port", 8080};
    // Off: the web server listens on the loopback address only, so no other
    // host can subscribe the user or read the files it serves.
    TNWSettingBoolean WebServerAllInterfacesSetting{"WebServer", "AllInterfaces", false};

    // ---- key "State" and below (written by the program)
    TNWSettingBinary FormStateSetting{"State", "MainFormState"};
    TNWSettingString TipsChainSetting{"State", "TipsChain", {}};
    TNWSettingInteger UpdaterLastCheckedSetting{"State", "UpdaterLastChecked", 0};
    TNWSettingBoolean OpenedFirewallSetting{"State", "OpenedFirewall", false};
    TNWSettingBinary DownloadVTStateSetting{"State\\VTrees", "DownloadVTState"};
    TNWSettingBinary SubscriptionsVTStateSetting{"State\\VTrees", "SubscriptionsVTState"};
    TNWSettingBinary EpisodesVTStateSetting{"State\\VTrees", "EpisodesVTState"};
    TNWSettingBinary DirectoryEpisodesVTStateSetting{"State\\VTrees", "DirectoryEpisodes"};
    TNWSettingBinary MediaListViewStateSetting{"State\\ListViews", "MediaLVState"};
    TNWSettingInteger EpisodesSplitterSetting{"State\\Splitters", "EpisodesSplitter", -1};
    TNWSettingInteger MediaSplitterSetting{"State\\Splitters", "MediaSplitter", -1};
    TNWSettingInteger DirectoryVSplitterSetting{"State\\Splitters", "DirectoryVSplitter", -1};
    TNWSettingInteger DirectoryEpisodesSplitterSetting{"State\\Splitters", "DirectoryEpisodes", -1};
    // A run in removable-drive mode: what the mode changed, written when it
    // starts and cleared when it ends, so a killed run can be undone.
    TNWSettingString USBSavedDownloadPathSetting{"State\\USB", "SavedDownloadPath", {}};
    TNWSettingBoolean USBSavedDoMoveSetting{"State\\USB", "SavedDoMove", false};
    TNWSettingBoolean USBSavedAddToWindowsMediaPlayerSetting{"State\\USB", "SavedAddToWindowsMediaPlayer",
                                                             false};
    TNWSettingBoolean USBSavedAddToiTunesSetting{"State\\USB", "SavedAddToiTunes", false};

    // The store's before-open handler: names the file and the root.
    void SettingsBeforeOpen(TCustomNWSettings& sender);

    // The built-in cipher key, the default of CipherKeySetting.
    static std::string DefaultCipherKeyHex();
    // The 32 key bytes of CipherKeySetting; raises when it is not 64 hex digits.
    std::string CipherKey();
    // The 16 key bytes of TranslationKeySetting; raises when it is not 32 hex digits.
    TEAKey TranslationKey();

    // The name table: every setting with its component name ("DLPathSetting"),
    // in the order of the file (a new setting joins it too). Forms bind their
    // controls through it.
    std::vector<std::pair<std::string_view, TNWSetting*>> NamedSettings();
    // The setting of a component name (case-sensitive); nullptr when none.
    TNWSetting* FindSetting(std::string_view componentName);

private:
    std::vector<TNWSetting*> DeclaredSettings();
    std::string m_dataFolder;
};

// The program's settings module. Raises std::logic_error when none exists.
TSettingsDM& SettingsDM();
bool HasSettingsDM();

} // namespace lumen
