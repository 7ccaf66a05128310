#pragma once
// The iTunes hand-off: when the settings hand finished episodes to iTunes, the
// status pump gives each one to AddToITunes (one playlist for everything, or
// one per podcast) and calls ReleaseITunes a minute after the last one and at
// shutdown.
//
// The files reach a MediaLibraryBridge: the program installs the desktop's
// music library (ui/music_library/rhythmbox_library.h). The bridge installed
// by default (the engine without windows) logs once per run that no music
// library is available and drops the files, so the settings keys stay and the
// queue is still drained. A file the library does not take stays where the
// finished-file road left it: in the download folder and the Player list.
// Main thread only.
#include <atomic>
#include <string>

namespace lumen {

// Whether the music library can take files now, and if not, why.
enum class MediaLibraryState {
    Available,
    NoSessionBus, // the desktop session names no bus, or it does not answer
    NotInstalled, // no library application runs or can be started
};

// What the log says, once, of the files a library that cannot take them drops.
extern const char* const kFilesStayInPlayerList;

// A media library application with named playlists.
class MediaLibraryBridge {
public:
    virtual ~MediaLibraryBridge() = default;
    // Adds fileName to the playlist of that name, creating the playlist when
    // the library has none. Never raises: a failure leaves the file out.
    virtual void AddFile(const std::string& playlistName, const std::string& fileName) = 0;
    // Ends the library application if the program started it, and forgets it.
    // Never raises.
    virtual void Release() = 0;
    // Whether the library application answers or can be started now (the
    // settings offer the hand-off then), and if not, why. May ask the desktop
    // briefly.
    virtual MediaLibraryState Availability() { return MediaLibraryState::NotInstalled; }
    bool IsAvailable() { return Availability() == MediaLibraryState::Available; }
};

// The bridge of a system without a music library.
class UnavailableMediaLibrary final : public MediaLibraryBridge {
public:
    void AddFile(const std::string& playlistName, const std::string& fileName) override;
    void Release() override {}

private:
    std::atomic<bool> m_logged{false};
};

// The installed bridge; an UnavailableMediaLibrary unless another is set.
MediaLibraryBridge& GetMediaLibraryBridge();
// nullptr restores the default. The caller keeps ownership.
void SetMediaLibraryBridge(MediaLibraryBridge* bridge);

// name with every code point that is not an ASCII letter, digit or '_'
// replaced by one '_' ("Tech Talk: Daily" -> "Tech_Talk__Daily").
std::string ITunesPlaylistName(const std::string& name);

// Hands fileName to the bridge's playlist: iTunesPlayListNameSetting when
// iTunesSinglePlaylistSetting is on, else podcastName, through
// ITunesPlaylistName. Never raises.
void AddToITunes(const std::string& podcastName, const std::string& fileName);

// Lets the library application go. Never raises.
void ReleaseITunes();

} // namespace lumen
