// The iTunes hand-off: the media library bridge, the playlist names and the
// files added to it.
#include "engine/itunes.h"

#include <exception>

#include "core/log_sink.h"
#include "core/utf_text.h"
#include "engine/settings_dm.h"

namespace lumen {

const char* const kFilesStayInPlayerList =
    "finished files stay in the download folder and are listed on the Player page only";

namespace {
// Returned when no bridge is set; it lives for the whole program.
UnavailableMediaLibrary g_unavailable;
// Atomic so that setting and reading the pointer from different threads does not race; the
// pointed-to bridge's lifetime stays the caller's.
std::atomic<MediaLibraryBridge*> g_bridge{nullptr};

bool IsPlaylistChar(char32_t c) {
    return (c >= U'0' && c <= U'9') || (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z') || c == U'_';
}
} // namespace

void UnavailableMediaLibrary::AddFile(const std::string&, const std::string&) {
    // exchange returns the previous flag, so only the first call logs and later ones stay silent.
    if (!m_logged.exchange(true))
        LogValues({std::string("No music library is available; ") + kFilesStayInPlayerList});
}

MediaLibraryBridge& GetMediaLibraryBridge() {
    MediaLibraryBridge* bridge = g_bridge.load();
    return bridge ? *bridge : g_unavailable;
}

void SetMediaLibraryBridge(MediaLibraryBridge* bridge) {
    g_bridge.store(bridge);
}

// Example: "Tech Talk!" becomes "Tech_Talk_", and a non-ASCII letter becomes one '_' per code
// point, not per byte.
std::string ITunesPlaylistName(const std::string& name) {
    std::string out;
    // An ill-formed byte decodes as U+FFFD of its own, so it becomes one '_'.
    for (char32_t c : DecodeUtf8(name))
        out.push_back(IsPlaylistChar(c) ? static_cast<char>(c) : '_');
    return out;
}

void AddToITunes(const std::string& podcastName, const std::string& fileName) {
    try {
        TSettingsDM& settings = SettingsDM();
        // With a single playlist set, every podcast's files go to the configured name; otherwise
        // each podcast gets its own.
        const std::string name = settings.iTunesSinglePlaylistSetting.AsBoolean()
                                     ? settings.iTunesPlayListNameSetting.AsString()
                                     : podcastName;
        GetMediaLibraryBridge().AddFile(ITunesPlaylistName(name), fileName);
    } catch (const std::exception& e) {
        LogValues({"AddToITunes", e.what()});
    }
}

void ReleaseITunes() {
    try {
        GetMediaLibraryBridge().Release();
    } catch (const std::exception& e) {
        LogValues({"ReleaseITunes", e.what()});
    }
}

} // namespace lumen
