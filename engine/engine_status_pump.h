#pragma once
// The engine's status pump: StatusPump over the watcher list, the hand-off
// queues, the mover and a clock, all given to it, so tests build it from fakes.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/failed_download.h"
#include "engine/flooder.h"
#include "engine/hand_off.h"
#include "engine/status_pump.h"

namespace lumen {

class Clock;
class DataTexts;
class MoverStatusSource;
class TRSSWatcherList;
class TSettingsDM;

// iTunes is told to quit when no file was handed to it for longer than this.
constexpr std::uint32_t kITunesReleaseMs = 60000;

struct StatusPumpDeps {
    StatusPumpDeps(TRSSWatcherList& watchers, THandOffQueue& wmpQueue, THandOffQueue& iTunesQueue,
                   THandOffQueue& newFilesQueue, TFloodQueue& floodQueue, TFailedDownloadsQueue& failedQueue,
                   const DataTexts& texts, Clock& clock)
        : watchers(watchers), wmpQueue(wmpQueue), iTunesQueue(iTunesQueue), newFilesQueue(newFilesQueue),
          floodQueue(floodQueue), failedQueue(failedQueue), texts(texts), clock(clock) {}

    TRSSWatcherList& watchers;
    THandOffQueue& wmpQueue;
    THandOffQueue& iTunesQueue;
    THandOffQueue& newFilesQueue;
    TFloodQueue& floodQueue;
    TFailedDownloadsQueue& failedQueue;
    // The database module's texts ("Awaiting download" is text 20).
    const DataTexts& texts;
    // Wall time for dates, the tick for the retry delay and iTunes.
    Clock& clock;
    // nullptr: no mover runs.
    MoverStatusSource* mover = nullptr;
    // The retry delay of failed downloads in ms, read each tick (the setting may change).
    std::function<std::uint32_t()> retryDelayMs;
    // The log's in-memory lines; empty: TakeLogLines of the program's log.
    std::function<std::vector<std::string>()> takeLogLines;
    // "/debug": the pump logs what it passes over.
    bool debug = false;
};

class EngineStatusPump : public StatusPump {
public:
    explicit EngineStatusPump(StatusPumpDeps deps, std::shared_ptr<MediaSinks> sinks = nullptr);

    PumpReport Tick(const PumpInput& input) override;
    void SetMediaSinks(std::shared_ptr<MediaSinks> sinks) override;
    std::unique_ptr<TFlooder> TakeFloodReport() override;

    // The rows of the tasks alive at the last tick, by download id.
    std::size_t LiveRows() const { return m_rows.size(); }

private:
    void CountChecks(const PumpInput& input, PumpReport& report);
    void ReadMover(PumpReport& report);
    void MirrorDownloads(PumpReport& report);
    void DrainQueues();

    StatusPumpDeps m_deps;
    std::shared_ptr<MediaSinks> m_sinks;
    // The last values sent for each live task.
    std::unordered_map<std::uint64_t, DownloadRow> m_rows;
    bool m_engineBusy = false;
    bool m_hadActivity = false;
    // A file went to iTunes at m_iTunesTick and iTunes was not told to quit since.
    bool m_iTunesPending = false;
    std::uint32_t m_iTunesTick = 0;
};

// The retry delay of the settings module's RetryDownloadsAfterSeconds, read at each call.
std::function<std::uint32_t()> RetryDelayFromSettings(TSettingsDM& settings);

// The moment twelve months after when (the same day of the month, or the
// month's last day when it has fewer days; the same time of day).
DateTime TwelveMonthsAfter(DateTime when);

} // namespace lumen
