// The engine's status pump: each tick's download rows, hand-offs, flood
// reports, retries, mover state and log lines, gathered from the parts it is
// given.
#include "engine/engine_status_pump.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <unordered_set>
#include <utility>

#include "core/clock.h"
#include "core/error_text.h"
#include "core/log_sink.h"
#include "engine/data_texts.h"
#include "engine/log.h"
#include "engine/mover_api.h"
#include "engine/settings_dm.h"
#include "engine/watcher_list.h"

// Lock order of the tick: FailedDownloadsQueue, then a watcher's lock, never
// the reverse. The tick holds one lock at a time otherwise: a watcher's lock
// while it mirrors that watcher's tasks (a task's text lock inside it), each
// hand-off queue's lock only while it takes the queue's entries, the flood
// queue's lock while it takes one report. The retry pass takes its due records
// out under FailedDownloadsQueue's lock and starts them after releasing it.

namespace lumen {

namespace {

int PerMille(std::int64_t copied, std::int64_t total) {
    if (total <= 0 || copied <= 0)
        return 0;
    if (copied >= total)
        return 1000;
    // 128 bits: copied * 1000 must not overflow for any file size.
    return static_cast<int>(static_cast<__int128>(copied) * 1000 / total);
}

// Copies the task's published values into the row; true when one changed.
bool TakeValues(DownloadRow& row, const DownloadState& s) {
    bool changed = false;
    auto set = [&changed](auto& field, const auto& value) {
        if (field != value) {
            field = value;
            changed = true;
        }
    };
    set(row.status, s.status);
    set(row.activity, s.detail);
    set(row.percent, s.percent);
    set(row.bytesReceived, s.bytesReceived);
    set(row.size, s.size);
    set(row.running, s.running);
    set(row.done, s.done);
    set(row.success, s.success);
    set(row.completed, s.completed);
    set(row.cancelled, s.cancelRequested);
    set(row.movingToPlayer, s.movingToPlayer);
    return changed;
}

} // namespace

DateTime TwelveMonthsAfter(DateTime when) {
    const double day = std::floor(when);
    const double timeOfDay = when - day;
    int year = 0, month = 0, dayOfMonth = 0;
    DecodeDate(day, year, month, dayOfMonth);
    return EncodeDate(year + 1, month, std::min(dayOfMonth, DaysInMonth(year + 1, month))) + timeOfDay;
}

std::function<std::uint32_t()> RetryDelayFromSettings(TSettingsDM& settings) {
    return [&settings] { return RetryDelayMs(settings.RetryDownloadsAfterSecondsSetting.AsInteger()); };
}

EngineStatusPump::EngineStatusPump(StatusPumpDeps deps, std::shared_ptr<MediaSinks> sinks)
    : m_deps(std::move(deps)), m_sinks(std::move(sinks)) {
    if (!m_deps.takeLogLines)
        m_deps.takeLogLines = [] { return TakeLogLines(); };
    if (!m_deps.retryDelayMs)
        m_deps.retryDelayMs = [] { return RetryDelayMs(60); };
}

void EngineStatusPump::SetMediaSinks(std::shared_ptr<MediaSinks> sinks) {
    m_sinks = std::move(sinks);
}

std::unique_ptr<TFlooder> EngineStatusPump::TakeFloodReport() {
    TFloodQueue::Guard guard(m_deps.floodQueue);
    auto& items = guard.Items();
    if (items.empty())
        return nullptr;
    std::unique_ptr<TFlooder> oldest = std::move(items.front());
    items.pop_front();
    return oldest;
}

PumpReport EngineStatusPump::Tick(const PumpInput& input) {
    PumpReport report;
    try {
        report.nextCheck = TwelveMonthsAfter(m_deps.clock.Now());
        CountChecks(input, report);
        ReadMover(report);
        MirrorDownloads(report);

        // Retries that wait for their delay and moves the mover has not
        // started are no activity.
        m_engineBusy = report.checking > 0 || report.queued > 0 || report.downloading > 0 ||
                       report.waiting > 0 || report.mover.moving;
        if (m_engineBusy)
            m_hadActivity = true;

        report.logLines = m_deps.takeLogLines();
        DrainQueues();
        RetryFailedDownloads(m_deps.failedQueue, m_deps.watchers, m_deps.clock.TickCount(),
                             m_deps.retryDelayMs());
        report.flood = TakeFloodReport();
    } catch (...) {
        report.tickFailed = true;
        LogValues({"UpdateStatus: " + ErrorText(std::current_exception())});
    }
    report.engineBusy = m_engineBusy;
    report.hadActivity = m_hadActivity;
    report.quitRequested = input.checkAndQuitMode && !report.tickFailed && !m_engineBusy && m_hadActivity;
    return report;
}

void EngineStatusPump::CountChecks(const PumpInput& input, PumpReport& report) {
    for (const auto& watcher : m_deps.watchers.Items()) {
        watcher->CheckIfDue();
        if (watcher->Checking)
            ++report.checking;
        else if (watcher->Queued)
            ++report.queued;
        else
            report.nextCheck = std::min(report.nextCheck, watcher->NextCheckDue());
        if (input.selectedFeedID != 0 && watcher->FeedID == input.selectedFeedID &&
            watcher->LastChecked.load() > input.episodesStamp && !input.refreshingEpisodes)
            report.refreshEpisodes = true;
    }
}

void EngineStatusPump::ReadMover(PumpReport& report) {
    const MoverStatusSource* mover = m_deps.mover;
    if (!mover || !mover->Moving())
        return;
    report.mover.moving = true;
    report.mover.currentFile = mover->CurrentFile();
    report.mover.totalBytes = mover->TotalBytes();
    report.mover.bytesCopied = mover->BytesCopied();
    report.mover.perMille = PerMille(report.mover.bytesCopied, report.mover.totalBytes);
}

void EngineStatusPump::MirrorDownloads(PumpReport& report) {
    const DateTime now = m_deps.clock.Now();
    std::unordered_set<std::uint64_t> seen;
    for (const auto& watcher : m_deps.watchers.Items()) {
        // The watcher's lock is held for the walk and the removal, so the
        // indexes of the finished tasks stay valid.
        watcher->WithDownloads([&](TDownloaderList& tasks) {
            std::vector<std::size_t> finished;
            for (std::size_t i = 0; i < tasks.size(); ++i) {
                IDownload* task = tasks[i].get();
                if (!task)
                    continue;
                try {
                    const std::uint64_t id = task->DownloadId();
                    seen.insert(id);
                    DownloadState state = task->ReadState();
                    // Running and Done are two values: read between the end of a
                    // run and its mark, a task may show both. Done is final.
                    if (state.done)
                        state.running = false;
                    if (state.running && !state.movingToPlayer)
                        report.speed += task->TakeSpeed();
                    auto [it, isNew] = m_rows.try_emplace(id);
                    DownloadRow& row = it->second;
                    if (isNew) {
                        row.id = id;
                        row.title = state.itemTitle;
                        row.status = m_deps.texts[DataTextId::AwaitingDownload];
                        row.date = now;
                        row.podcast = state.feedTitle;
                        row.url = state.url;
                        row.feedID = state.feedID;
                        row.key = state.key;
                    }
                    const bool changed = TakeValues(row, state);
                    if (state.running) {
                        if (!state.movingToPlayer)
                            ++report.downloading;
                    } else if (state.done) {
                        if (m_deps.debug)
                            LogValues(
                                {"KillMe", std::string("IsFailed: ") + (state.success ? "N" : "Y"), row.url});
                        finished.push_back(i);
                    } else if (!state.cancelRequested) {
                        ++report.waiting;
                    }
                    if (isNew)
                        report.added.push_back(row);
                    else if (changed && !state.done)
                        report.changed.push_back(row);
                    if (state.done) {
                        report.finished.push_back(std::move(row));
                        m_rows.erase(it);
                    }
                } catch (const std::exception& e) {
                    // One unreadable task must not stop the others.
                    if (m_deps.debug)
                        LogValues({"UpdateStatus Exception: " + std::string(e.what())});
                }
            }
            for (auto i = finished.rbegin(); i != finished.rend(); ++i)
                tasks.erase(tasks.begin() + static_cast<std::ptrdiff_t>(*i));
        });
    }
    // Tasks that left their lists without being seen to end (their
    // subscription was deleted) end here with their last values.
    for (auto it = m_rows.begin(); it != m_rows.end();) {
        if (seen.count(it->first)) {
            ++it;
            continue;
        }
        it->second.running = false;
        it->second.done = true;
        report.finished.push_back(std::move(it->second));
        it = m_rows.erase(it);
    }
}

void EngineStatusPump::DrainQueues() {
    MediaSinks* sinks = m_sinks.get();
    // Without sinks the entries are taken all the same, so the queues never grow.
    DrainHandOffQueue(m_deps.wmpQueue, [sinks](const std::string& name, const std::string& path) {
        if (sinks)
            sinks->AddToWMPPlaylist(name, path);
    });
    DrainHandOffQueue(m_deps.iTunesQueue, [this, sinks](const std::string& name, const std::string& path) {
        if (sinks)
            sinks->AddToITunes(name, path);
        m_iTunesPending = true;
        m_iTunesTick = m_deps.clock.TickCount();
    });
    // Unsigned difference: a wrap of the tick counter does no harm. A flag of
    // its own, as a tick of 0 is a moment like any other.
    if (m_iTunesPending && m_deps.clock.TickCount() - m_iTunesTick > kITunesReleaseMs) {
        m_iTunesPending = false;
        if (sinks)
            sinks->ReleaseITunes();
    }
    DrainHandOffEntries(m_deps.newFilesQueue, [sinks](const HandOffEntry& entry) {
        if (!sinks)
            return;
        // A file that waited for the player leaves the list as the move takes it.
        if (!entry.movedFrom.empty())
            sinks->RemoveMediaFile(entry.movedFrom);
        sinks->AddMediaFile(entry.podcastName, entry.path);
    });
}

} // namespace lumen
