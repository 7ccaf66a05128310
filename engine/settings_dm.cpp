#include "engine/settings_dm.h"

#include <atomic>
#include <stdexcept>

#include "core/nw_utils.h"
#include "core/setting_cipher.h"
#include "engine/common_helpers.h"
#include "platform/home_folder.h"

namespace lumen {

namespace {
std::atomic<TSettingsDM*> g_settingsDM{nullptr};
} // namespace

std::string TSettingsDM::DefaultCipherKeyHex() {
    return "8B57A18B736545130F5FD237983A9DD60BE5FADCC70DDA2AD34534B92E890609";
}

TSettingsDM::TSettingsDM(std::string dataFolder) : m_dataFolder(std::move(dataFolder)) {
    const std::string home = GetHomeFolder();
    DLPathSetting.SetDefaultValue(
        home.empty()
            ? AddTrailingBackslash(m_dataFolder.empty() ? GetDataFolder() : m_dataFolder) + "Podcasts/"
            : AddTrailingBackslash(home) + "Podcasts/");
    ProxyPassSetting.SetCipherKeySource([this] { return CipherKey(); });
    PodioBooksPasswordSetting.SetCipherKeySource([this] { return CipherKey(); });

    Settings.OnBeforeOpen = [this](TCustomNWSettings& sender) { SettingsBeforeOpen(sender); };
    // As if read from a form: each setting loads as it is attached, then the
    // connectors (none are bound yet).
    Settings.BeginLoading();
    for (TNWSetting* s : DeclaredSettings())
        s->SetContainer(&Settings);
    Settings.Loaded();

    TSettingsDM* none = nullptr;
    g_settingsDM.compare_exchange_strong(none, this);
}

TSettingsDM::~TSettingsDM() {
    TSettingsDM* self = this;
    g_settingsDM.compare_exchange_strong(self, nullptr);
}

void TSettingsDM::SettingsBeforeOpen(TCustomNWSettings&) {
    Settings.SetRootName(GetProductName());
    const std::string folder = m_dataFolder.empty() ? GetDataFolder() : AddTrailingBackslash(m_dataFolder);
    Settings.SetFilename(folder + "settings.xml");
}

std::string TSettingsDM::CipherKey() {
    const std::string hex = CipherKeySetting.AsString();
    std::string key(kSettingCipherKeySize, '\0');
    if (hex.size() != 2 * kSettingCipherKeySize || !IsHexText(hex))
        throw TNWException("Settings\\Security\\CipherKey must hold 64 hexadecimal digits");
    HexToBytes(hex, key.data(), key.size());
    return key;
}

TEAKey TSettingsDM::TranslationKey() {
    return TranslationKeyFromHex(TranslationKeySetting.AsString());
}

std::vector<TNWSetting*> TSettingsDM::DeclaredSettings() {
    // The order of the file's elements.
    return {
        &MaxAgeSetting,
        &DefaultRefreshIntervalHoursSetting,
        &PlayerRootPathSetting,
        &DLPathSetting,
        &ChangeGenreSetting,
        &ChangeGenreToSetting,
        &ShowTipOfDaySetting,
        &UpdaterCheckIntervalDaysSetting,
        &UpdaterBaseURLSetting,
        &UpdaterPatchListFileSetting,
        &LanguageSetting,
        &BackupHistorySetting,
        &BackupHistoryPathSetting,
        &NeedsUTF8RebuildSetting,
        &AddFilenamesToHistorySetting,
        &DownloadsInOneFolderSetting,
        &FloodProtectionSetting,
        &MaintainProtocolOwnershipSetting,
        &MaintainProtocolOwnershipSilentlySetting,
        &FloodLimitSetting,
        &BasicMenusSetting,
        &RetryDownloadsAfterSecondsSetting,
        &MassageMP3sSetting,
        &CipherKeySetting,
        &TranslationKeySetting,
        &WMPAddToWindowsMediaPlayerSetting,
        &WMPSinglePlaylistSetting,
        &WMPPlayListNameSetting,
        &iTunesAddToiTunesSetting,
        &iTunesSinglePlaylistSetting,
        &iTunesPlayListNameSetting,
        &MP3PlayerSetting,
        &OtherPlayerSetting,
        &ProxyServerSetting,
        &ProxyPortSetting,
        &ProxyUserSetting,
        &ProxyPassSetting,
        &LimitHistorySetting,
        &LimitDownloadsSetting,
        &LimitCheckersSetting,
        &LimitDownloadersSetting,
        &USBUseTempFolderSetting,
        &TorrentsActiveSetting,
        &TorrentsDoneFolderSetting,
        &PodioBooksUsernameSetting,
        &PodioBooksPasswordSetting,
        &AutoDeleteActiveSetting,
        &AutoDeleteDaysSetting,
        &MoverDoMoveSetting,
        &MoverMakePlaylistSetting,
        &MoverMoveToSingleFolderSetting,
        &WebServerActiveSetting,
        &WebServerPortSetting,
        &FormStateSetting,
        &TipsChainSetting,
        &UpdaterLastCheckedSetting,
        &OpenedFirewallSetting,
        &DownloadVTStateSetting,
        &SubscriptionsVTStateSetting,
        &EpisodesVTStateSetting,
        &DirectoryEpisodesVTStateSetting,
        &MediaListViewStateSetting,
        &EpisodesSplitterSetting,
        &MediaSplitterSetting,
        &DirectoryVSplitterSetting,
        &DirectoryEpisodesSplitterSetting,
    };
}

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
