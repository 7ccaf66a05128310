// The settings module: every setting declared with its key path, name and
// default, the store opened in the data folder, the cipher and translation
// keys, and the one instance.
#include "engine/settings_dm.h"

#include <atomic>
#include <stdexcept>

#include "core/nw_utils.h"
#include "core/setting_cipher.h"
#include "engine/common_helpers.h"
#include "platform/home_folder.h"

namespace lumen {

namespace {
// The module SettingsDM() returns; atomic so that the compare-exchanges in the constructor and
// destructor and the loads in SettingsDM() and HasSettingsDM() do not race across threads.
std::atomic<TSettingsDM*> g_settingsDM{nullptr};
} // namespace

// Kept as text because CipherKeySetting is a string setting and takes it as its default;
// CipherKey() turns whatever text the setting holds into bytes.
std::string TSettingsDM::DefaultCipherKeyHex() {
    return "8B57A18B736545130F5FD237983A9DD60BE5FADCC70DDA2AD34534B92E890609";
}

TSettingsDM::TSettingsDM(std::string dataFolder) : m_dataFolder(std::move(dataFolder)) {
    const std::string home = GetHomeFolder();
    // The home folder, or, when GetHomeFolder() gives an empty text, the data folder (this
    // module's own when one was given, else GetDataFolder()), each with a trailing separator, then
    // "Podcasts/". It must be set before the settings are attached below, so a file without the
    // value loads this default.
    DLPathSetting.SetDefaultValue(
        home.empty()
            ? AddTrailingBackslash(m_dataFolder.empty() ? GetDataFolder() : m_dataFolder) + "Podcasts/"
            : AddTrailingBackslash(home) + "Podcasts/");
    // Both password settings ask for the key each time they need it, so they use
    // CipherKeySetting's current value; CipherKey() throws when that value is malformed.
    ProxyPassSetting.SetCipherKeySource([this] { return CipherKey(); });
    PodioBooksPasswordSetting.SetCipherKeySource([this] { return CipherKey(); });

    // Installed before any setting is attached, so the store already knows its file and root name
    // when the first one loads.
    Settings.OnBeforeOpen = [this](TCustomNWSettings& sender) { SettingsBeforeOpen(sender); };
    // As if read from a form: each setting loads as it is attached, then the
    // connectors (none are bound yet).
    Settings.BeginLoading();
    // A setting missing from NamedSettings() is never attached here, so it is neither loaded nor
    // written to the file.
    for (TNWSetting* s : DeclaredSettings())
        s->SetContainer(&Settings);
    Settings.Loaded();

    // The expected value must be a named variable because compare_exchange_strong writes the
    // current pointer into it on failure; when another module is already registered, this one
    // stays unregistered.
    TSettingsDM* none = nullptr;
    g_settingsDM.compare_exchange_strong(none, this);
}

// Clears the global only while it still points at this module, so destroying an unregistered
// second module leaves the first one in place.
TSettingsDM::~TSettingsDM() {
    TSettingsDM* self = this;
    g_settingsDM.compare_exchange_strong(self, nullptr);
}

// Runs before the store opens its file; an explicit data folder gets a trailing separator added,
// while GetDataFolder() is used as it returns.
void TSettingsDM::SettingsBeforeOpen(TCustomNWSettings&) {
    Settings.SetRootName(GetProductName());
    const std::string folder = m_dataFolder.empty() ? GetDataFolder() : AddTrailingBackslash(m_dataFolder);
    Settings.SetFilename(folder + "settings.xml");
}

// A 64-digit text becomes 32 bytes; a 63-digit text, or one holding a non-hex character such as
// 'g', throws before anything is converted.
std::string TSettingsDM::CipherKey() {
    const std::string hex = CipherKeySetting.AsString();
    std::string key(kSettingCipherKeySize, '\0');
    if (hex.size() != 2 * kSettingCipherKeySize || !IsHexText(hex))
        throw TNWException("Settings\\Security\\CipherKey must hold 64 hexadecimal digits");
    HexToBytes(hex, key.data(), key.size());
    return key;
}

// Checking the digits and converting them both happen in TranslationKeyFromHex.
TEAKey TSettingsDM::TranslationKey() {
    return TranslationKeyFromHex(TranslationKeySetting.AsString());
}

// Flattened from a freshly built name table on each call, so it always follows the table's order.
std::vector<TNWSetting*> TSettingsDM::DeclaredSettings() {
    // One list serves both: the order of the file's elements and the names forms bind by.
    std::vector<TNWSetting*> settings;
    for (const auto& entry : NamedSettings())
        settings.push_back(entry.second);
    return settings;
}

// The macro turns the member's identifier into its name, so renaming a member also changes the
// name forms bind it by; the list is rebuilt on every call.
std::vector<std::pair<std::string_view, TNWSetting*>> TSettingsDM::NamedSettings() {
    // The order of the file's elements.
#define LUMEN_NAMED(member) std::pair<std::string_view, TNWSetting*>(#member, &member)
    return {
        LUMEN_NAMED(MaxAgeSetting),
        LUMEN_NAMED(DefaultRefreshIntervalHoursSetting),
        LUMEN_NAMED(PlayerRootPathSetting),
        LUMEN_NAMED(DLPathSetting),
        LUMEN_NAMED(ChangeGenreSetting),
        LUMEN_NAMED(ChangeGenreToSetting),
        LUMEN_NAMED(ShowTipOfDaySetting),
        LUMEN_NAMED(UpdaterCheckIntervalDaysSetting),
        LUMEN_NAMED(UpdaterBaseURLSetting),
        LUMEN_NAMED(UpdaterPatchListFileSetting),
        LUMEN_NAMED(UpdaterPublicKeySetting),
        LUMEN_NAMED(LanguageSetting),
        LUMEN_NAMED(BackupHistorySetting),
        LUMEN_NAMED(BackupHistoryPathSetting),
        LUMEN_NAMED(NeedsUTF8RebuildSetting),
        LUMEN_NAMED(AddFilenamesToHistorySetting),
        LUMEN_NAMED(DownloadsInOneFolderSetting),
        LUMEN_NAMED(FloodProtectionSetting),
        LUMEN_NAMED(MaintainProtocolOwnershipSetting),
        LUMEN_NAMED(MaintainProtocolOwnershipSilentlySetting),
        LUMEN_NAMED(FloodLimitSetting),
        LUMEN_NAMED(BasicMenusSetting),
        LUMEN_NAMED(RetryDownloadsAfterSecondsSetting),
        LUMEN_NAMED(MassageMP3sSetting),
        LUMEN_NAMED(CipherKeySetting),
        LUMEN_NAMED(TranslationKeySetting),
        LUMEN_NAMED(WMPAddToWindowsMediaPlayerSetting),
        LUMEN_NAMED(WMPSinglePlaylistSetting),
        LUMEN_NAMED(WMPPlayListNameSetting),
        LUMEN_NAMED(iTunesAddToiTunesSetting),
        LUMEN_NAMED(iTunesSinglePlaylistSetting),
        LUMEN_NAMED(iTunesPlayListNameSetting),
        LUMEN_NAMED(MP3PlayerSetting),
        LUMEN_NAMED(OtherPlayerSetting),
        LUMEN_NAMED(ProxyServerSetting),
        LUMEN_NAMED(ProxyPortSetting),
        LUMEN_NAMED(ProxyUserSetting),
        LUMEN_NAMED(ProxyPassSetting),
        LUMEN_NAMED(LimitHistorySetting),
        LUMEN_NAMED(LimitDownloadsSetting),
        LUMEN_NAMED(LimitCheckersSetting),
        LUMEN_NAMED(LimitDownloadersSetting),
        LUMEN_NAMED(USBUseTempFolderSetting),
        LUMEN_NAMED(TorrentsActiveSetting),
        LUMEN_NAMED(TorrentsDoneFolderSetting),
        LUMEN_NAMED(PodioBooksUsernameSetting),
        LUMEN_NAMED(PodioBooksPasswordSetting),
        LUMEN_NAMED(AutoDeleteActiveSetting),
        LUMEN_NAMED(AutoDeleteDaysSetting),
        LUMEN_NAMED(ChannelListBaseURLSetting),
        LUMEN_NAMED(AudiobookSiteBaseURLSetting),
        LUMEN_NAMED(MoverDoMoveSetting),
        LUMEN_NAMED(MoverMakePlaylistSetting),
        LUMEN_NAMED(MoverMoveToSingleFolderSetting),
        LUMEN_NAMED(WebServerActiveSetting),
        LUMEN_NAMED(WebServerPortSetting),
        LUMEN_NAMED(WebServerAllInterfacesSetting),
        LUMEN_NAMED(FormStateSetting),
        LUMEN_NAMED(TipsChainSetting),
        LUMEN_NAMED(UpdaterLastCheckedSetting),
        LUMEN_NAMED(OpenedFirewallSetting),
        LUMEN_NAMED(DownloadVTStateSetting),
        LUMEN_NAMED(SubscriptionsVTStateSetting),
        LUMEN_NAMED(EpisodesVTStateSetting),
        LUMEN_NAMED(DirectoryEpisodesVTStateSetting),
        LUMEN_NAMED(MediaListViewStateSetting),
        LUMEN_NAMED(EpisodesSplitterSetting),
        LUMEN_NAMED(MediaSplitterSetting),
        LUMEN_NAMED(DirectoryVSplitterSetting),
        LUMEN_NAMED(DirectoryEpisodesSplitterSetting),
        LUMEN_NAMED(USBSavedDownloadPathSetting),
        LUMEN_NAMED(USBSavedDoMoveSetting),
        LUMEN_NAMED(USBSavedAddToWindowsMediaPlayerSetting),
        LUMEN_NAMED(USBSavedAddToiTunesSetting),
    };
#undef LUMEN_NAMED
}

// A linear search over a freshly built table; names are compared byte for byte, so "dlpathsetting"
// finds nothing.
TNWSetting* TSettingsDM::FindSetting(std::string_view componentName) {
    for (const auto& [name, setting] : NamedSettings()) {
        if (name == componentName)
            return setting;
    }
    return nullptr;
}

// Throws rather than returning null so callers can use the reference directly; HasSettingsDM()
// lets code that may run without a module check first.
TSettingsDM& SettingsDM() {
    TSettingsDM* dm = g_settingsDM.load();
    if (!dm)
        throw std::logic_error("The settings module has not been created");
    return *dm;
}

bool HasSettingsDM() {
    return g_settingsDM.load() != nullptr;
}

} // namespace lumen
