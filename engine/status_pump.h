#pragma once
// The engine's one-second clock: the main window calls StatusPump::Tick once a
// second and shows the PumpReport it returns. The tick asks every watcher
// whether a check is due, mirrors the live download tasks into rows keyed by a
// stable download id, drains the log lines and the finished-file queues,
// retries failed downloads and tells when check-and-quit may end the program.
// Worker threads never call the window: they publish values that only the
// pump reads.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/datetime.h"

namespace lumen {

class TFlooder;

// One live download task as the Downloads tree shows it.
struct DownloadRow {
    std::uint64_t id = 0; // the task's download id, stable for its life
    std::string title;    // the episode title
    std::string status;   // the task's status text ("Awaiting download" at first)
    std::string activity; // the task's detail text
    DateTime date = 0;    // when the row was made
    std::string podcast;  // the subscription's title
    std::string url;      // the enclosure address
    int feedID = 0;
    std::string key; // the item key (GUID column)
    int percent = 0; // 0..100
    std::int64_t bytesReceived = 0;
    std::int64_t size = 0; // announced enclosure length (0: unknown)
    bool running = false;
    bool done = false;
    bool success = false;
    bool completed = false;
    bool cancelled = false;
    bool movingToPlayer = false;
};

struct MoverReport {
    bool moving = false;
    std::string currentFile;
    std::int64_t totalBytes = 0;
    std::int64_t bytesCopied = 0;
    int perMille = 0; // bytesCopied / totalBytes in 0..1000, from 64-bit counts
};

// What the window tells the pump about itself.
struct PumpInput {
    int selectedFeedID = 0;          // the selected subscription (0: none)
    DateTime episodesStamp = 0;      // LastChecked of that watcher when EpisodesVT was filled
    bool refreshingEpisodes = false; // the episodes refresh is running
    bool checkAndQuitMode = false;   // "/checkandquit" or "/caq"
};

struct PumpReport {
    int checking = 0;
    int queued = 0;
    int downloading = 0;
    int waiting = 0;
    std::int64_t speed = 0; // bytes per second, all running tasks not moving to the player
    DateTime nextCheck = 0;
    MoverReport mover;
    // Rows of tasks seen for the first time, rows whose values changed, and
    // rows of tasks that ended this tick (with their final texts). A task
    // first seen after it ended is in added and in finished; a task that
    // left its list unseen (its subscription was deleted) ends in finished
    // with its last values. A finished row is never reported again.
    std::vector<DownloadRow> added;
    std::vector<DownloadRow> changed;
    std::vector<DownloadRow> finished;
    std::vector<std::string> logLines;
    bool refreshEpisodes = false;
    // The oldest flood report, taken out of the flood queue (the queue's lock
    // is no longer held).
    std::unique_ptr<TFlooder> flood;
    bool engineBusy = false;
    bool hadActivity = false;
    bool quitRequested = false; // check-and-quit: the first idle tick after a busy one
    bool tickFailed = false;    // a step threw; the error was logged
};

// Where finished files go on the main thread (the player page and the media
// bridges implement it; without them the files are only recorded).
class MediaSinks {
public:
    virtual ~MediaSinks() = default;
    virtual void AddToWMPPlaylist(const std::string& podcastName, const std::string& path) = 0;
    virtual void AddToITunes(const std::string& podcastName, const std::string& path) = 0;
    virtual void ReleaseITunes() = 0;
    virtual void AddMediaFile(const std::string& podcastName, const std::string& path) = 0;
    // The file left path (the mover took it to the player).
    virtual void RemoveMediaFile(const std::string& path) = 0;
};

class NullMediaSinks : public MediaSinks {
public:
    void AddToWMPPlaylist(const std::string&, const std::string&) override {}
    void AddToITunes(const std::string&, const std::string&) override {}
    void ReleaseITunes() override {}
    void AddMediaFile(const std::string&, const std::string&) override {}
    void RemoveMediaFile(const std::string&) override {}
};

class StatusPump {
public:
    virtual ~StatusPump() = default;
    // Main thread, once a second.
    virtual PumpReport Tick(const PumpInput& input) = 0;
    // Replaces the sinks (nullptr: nothing is handed on).
    virtual void SetMediaSinks(std::shared_ptr<MediaSinks> sinks) = 0;
    // Takes the oldest flood report alone (the flood timer's tick).
    virtual std::unique_ptr<TFlooder> TakeFloodReport() = 0;
};

} // namespace lumen
