#pragma once
// The desktop's music library: Rhythmbox, whose playlist manager answers on
// the session bus (service "org.gnome.Rhythmbox3", object
// "/org/gnome/Rhythmbox3/PlaylistManager"). It takes the files that the status
// pump hands to the music library (engine/itunes.h).
//
// Every bus call runs on a thread of the bridge, with a timeout, so AddFile
// and Release return at once and never hold the status pump. Rhythmbox is
// found when the first file comes: the running one, else the one the bus
// starts (when installed); Release quits it only when this bridge started it
// and it still runs as that process. A missing bus or a missing Rhythmbox is
// logged once until the library answers again, saying where the files go
// instead; the files of that time are not handed on, as the queue has already
// let them go (they stay in the download folder and the Player list).
//
// The program installs one for its run:
//     RhythmboxLibrary library;
//     SetMediaLibraryBridge(&library);
//     ... at shutdown: library.ShutDown(bound); SetMediaLibraryBridge(nullptr);
#include <chrono>
#include <memory>
#include <string>

#include "engine/itunes.h"

namespace lumen {

struct RhythmboxLibraryOptions {
    // The bus to use ("unix:path=..."); empty: the bus the desktop session
    // names (platform/session_bus.h), none when it names none.
    std::string busAddress;
    // One call to the bus or to Rhythmbox.
    std::chrono::milliseconds callTimeout{5000};
    // Rhythmbox's start through the bus until its playlist manager answers.
    std::chrono::milliseconds startTimeout{30000};
};

class RhythmboxLibrary final : public MediaLibraryBridge {
public:
    explicit RhythmboxLibrary(RhythmboxLibraryOptions options = {});
    // ShutDown with a short bound when it has not run.
    ~RhythmboxLibrary() override;
    RhythmboxLibrary(const RhythmboxLibrary&) = delete;
    RhythmboxLibrary& operator=(const RhythmboxLibrary&) = delete;

    // Queued: the playlist is created when Rhythmbox has none of that name,
    // then the file's URI is added to it.
    void AddFile(const std::string& playlistName, const std::string& fileName) override;
    // Queued: quits Rhythmbox when this bridge started it.
    void Release() override;
    // Available: Rhythmbox runs or the bus can start it; NoSessionBus: the
    // session names no bus, or it does not answer; NotInstalled: neither.
    // Asks the bus (one short call each), on the calling thread.
    MediaLibraryState Availability() override;

    // The end of the run: the files handed over so far are added, Rhythmbox is
    // quit when this bridge started it, and the bridge's thread ends, all
    // within bound; what is left then is given up. Later calls do nothing.
    void ShutDown(std::chrono::milliseconds bound);
    // True once every request handed over so far has been carried out.
    bool WaitUntilIdle(std::chrono::milliseconds bound);

private:
    class Worker;
    std::shared_ptr<Worker> m_worker;
};

} // namespace lumen
