// The Subscriptions service over the database module and the watcher list:
// subscriptions added (their feeds probed), changed and removed, and their
// listeners told.
#include "engine/engine_subscriptions.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <unordered_set>
#include <utility>

#include "core/error_text.h"
#include "core/log_sink.h"
#include "core/main_thread.h"
#include "core/message_pump.h"
#include "core/shutdown_flag.h"
#include "engine/data.h"
#include "engine/rss.h"
#include "engine/rss_watcher.h"
#include "engine/settings_dm.h"
#include "engine/watcher_list.h"
#include "platform/crash_point.h"

namespace lumen {

namespace {

// A Feeds row keeps -1 for "the default interval", so it follows the setting.
double StoredInterval(double refreshInterval) {
    return refreshInterval < 0 ? -1.0 : refreshInterval;
}

} // namespace

// Shared with calls posted to the main thread, which may run after the service is gone.
struct EngineSubscriptions::Listeners {
    std::mutex lock;
    std::vector<SubscriptionListener*> items;

    std::vector<SubscriptionListener*> Copy() {
        std::lock_guard guard(lock);
        return items;
    }
    bool Contains(SubscriptionListener* listener) {
        std::lock_guard guard(lock);
        return std::find(items.begin(), items.end(), listener) != items.end();
    }
};

void SubscriptionListener::SubscriptionsAdded(const std::vector<std::shared_ptr<TRSSWatcher>>& watchers) {
    for (const auto& watcher : watchers)
        if (watcher)
            SubscriptionAdded(watcher->FeedID, watcher);
}

std::vector<AddResult> Subscriptions::AddMany(const std::vector<NewSubscription>& selection,
                                              const std::function<bool()>& stopRequested) {
    std::vector<AddResult> results;
    results.reserve(selection.size());
    for (const NewSubscription& s : selection) {
        if (stopRequested && stopRequested()) {
            AddResult stopped;
            stopped.error = kSubscribingStopped;
            results.push_back(std::move(stopped));
            continue;
        }
        results.push_back(Add(s));
    }
    return results;
}

std::function<double()> DefaultIntervalFromSettings(TSettingsDM& settings) {
    return [&settings] {
        const int hours = settings.DefaultRefreshIntervalHoursSetting.AsInteger();
        return hours / 24.0;
    };
}

EngineSubscriptions::EngineSubscriptions(SubscriptionsDeps deps)
    : m_deps(std::move(deps)), m_listeners(std::make_shared<Listeners>()) {
    if (!m_deps.probeFeed)
        m_deps.probeFeed = [](const std::string& url, const std::atomic<bool>& stop) {
            return RunFeedProbe(url, &stop);
        };
}

EngineSubscriptions::~EngineSubscriptions() {
    std::lock_guard guard(m_listeners->lock);
    m_listeners->items.clear();
}

double EngineSubscriptions::DefaultInterval() const {
    return m_deps.defaultInterval ? m_deps.defaultInterval() : FeedRefreshInterval(-1);
}

std::shared_ptr<TRSSWatcher> EngineSubscriptions::FindByURL(const std::string& url) const {
    return m_deps.watchers.FindByURL(url);
}

AddResult EngineSubscriptions::Add(const NewSubscription& subscription) {
    return AddMany({subscription}).front();
}

// What the probes of one selection found, by selection index.
struct EngineSubscriptions::ProbeBatch {
    struct Probe {
        bool done = false; // ran to its end before the stop
        ProbeOutcome outcome = ProbeOutcome::NoAnswer;
        std::string title;
        std::shared_ptr<TRSSFeed> feed;
        std::string error;
    };
    std::vector<Probe> probes;
};

namespace {

// The longest a pumping wait sleeps without a probe ending: the events that
// stop it (the window's Cancel, a shutdown request) end a pump's wait anyway.
constexpr std::chrono::milliseconds kProbeWaitSlice{500};

} // namespace

void EngineSubscriptions::RunProbes(const std::vector<NewSubscription>& selection,
                                    const std::vector<std::size_t>& indexes, ProbeBatch& batch,
                                    const std::function<bool()>& stopRequested) {
    TaskPool& pool = m_deps.probePool ? *m_deps.probePool : m_deps.data.CheckerPool();
    MainThread* main = GetMainThread();
    const bool pumping = main && main->IsMainThread() && HasMessagePump();
    // The tasks keep what they use: the caller may stop waiting before they end.
    struct Shared {
        std::mutex lock;
        std::condition_variable changed;
        std::vector<ProbeBatch::Probe> probes;
        std::size_t left = 0;
        // Set once nobody wants the results: running transfers end, and
        // probes not started yet never fetch.
        std::atomic<bool> stop{false};
        // The dispatcher of a pumping caller while it waits: each end wakes it.
        MainThread* wake = nullptr;
        // The caller has taken the results: later ends are only counted.
        bool collected = false;

        void End(std::size_t i, ProbeBatch::Probe probe) {
            std::lock_guard guard(lock);
            if (!collected)
                probes[i] = std::move(probe);
            --left;
            changed.notify_all();
            if (wake) {
                try {
                    wake->Post([] {});
                } catch (...) {
                    // The wait looks again within its slice.
                }
            }
        }
    };
    // One per probe, held by its task: it reports the probe's end whether the
    // task ran or the pool dropped it unrun at a shutdown.
    struct Ticket {
        Ticket(std::shared_ptr<Shared> s, std::size_t i) : state(std::move(s)), index(i) {}
        ~Ticket() { state->End(index, std::move(probe)); }
        Ticket(const Ticket&) = delete;
        Ticket& operator=(const Ticket&) = delete;

        const std::shared_ptr<Shared> state;
        const std::size_t index;
        ProbeBatch::Probe probe;
    };
    auto state = std::make_shared<Shared>();
    state->probes.resize(selection.size());
    state->left = indexes.size();
    if (pumping)
        state->wake = main;
    const auto probeFeed = m_deps.probeFeed;
    for (const std::size_t i : indexes) {
        auto ticket = std::make_shared<Ticket>(state, i);
        ticket->probe.title = selection[i].title;
        auto task = [ticket, probeFeed, url = selection[i].url] {
            Shared& shared = *ticket->state;
            if (shared.stop)
                return;
            ProbeBatch::Probe& probe = ticket->probe;
            try {
                FeedProbe found = probeFeed(url, shared.stop);
                probe.outcome = found.outcome;
                probe.error = std::move(found.error);
                if (found.outcome == ProbeOutcome::Feed && found.feed) {
                    if (probe.title.empty())
                        probe.title = found.feed->Title;
                    probe.feed = std::move(found.feed);
                } else if (found.outcome == ProbeOutcome::Feed) {
                    probe.outcome = ProbeOutcome::NotAFeed;
                }
            } catch (...) {
                probe.outcome = ProbeOutcome::NoAnswer;
                probe.error = ErrorText(std::current_exception());
            }
            // A probe the stop cut short tells nothing about the address.
            probe.done = !shared.stop;
            if (!probe.done)
                probe.feed.reset();
        };
        const bool queued = pool.SubmitStoppable(std::move(task), [state] { state->stop = true; });
        if (!queued) {
            ticket->probe.error = "The checker pool is shut down";
            ticket->probe.done = true;
        }
    }
    const auto stopped = [&stopRequested] {
        return (stopRequested && stopRequested()) || ShutdownRequested();
    };
    for (;;) {
        {
            std::unique_lock guard(state->lock);
            if (state->left == 0)
                break;
            if (!pumping && state->changed.wait_for(guard, std::chrono::milliseconds(50),
                                                    [&state] { return state->left == 0; }))
                break;
        }
        if (stopped())
            break;
        if (pumping)
            ProcessMessages(kProbeWaitSlice);
    }
    // Whatever has not ended now is not waited for.
    state->stop = true;
    std::lock_guard guard(state->lock);
    state->wake = nullptr;
    state->collected = true;
    batch.probes = std::move(state->probes);
}

std::vector<AddResult> EngineSubscriptions::AddMany(const std::vector<NewSubscription>& selection,
                                                    const std::function<bool()>& stopRequested) {
    std::vector<AddResult> results(selection.size());
    // The same address exactly (letter case counts) is subscribed already, or
    // named earlier in the selection.
    const auto duplicateOf = [this, &selection, &results](std::size_t i) -> bool {
        if (auto existing = m_deps.watchers.FindByURL(selection[i].url)) {
            results[i].outcome = AddResult::Duplicate;
            results[i].feedID = existing->FeedID;
            results[i].watcher = std::move(existing);
            return true;
        }
        return false;
    };
    std::vector<std::size_t> todo;
    std::unordered_set<std::string> named;
    for (std::size_t i = 0; i < selection.size(); ++i) {
        if (duplicateOf(i))
            continue;
        if (!named.insert(selection[i].url).second) {
            results[i].outcome = AddResult::Duplicate;
            continue;
        }
        todo.push_back(i);
    }

    ProbeBatch batch;
    batch.probes.resize(selection.size());
    std::vector<std::size_t> probed;
    for (const std::size_t i : todo)
        if (selection[i].probe)
            probed.push_back(i);
    if (!probed.empty())
        RunProbes(selection, probed, batch, stopRequested);

    // What passed, in selection order; the wait ran other events, so an
    // address may have been subscribed meanwhile.
    struct Row {
        std::size_t index;
        std::string title;
        std::int64_t feedID = 0;
    };
    std::vector<Row> rows;
    for (const std::size_t i : todo) {
        const NewSubscription& s = selection[i];
        std::string title = s.title;
        if (s.probe) {
            const ProbeBatch::Probe& probe = batch.probes[i];
            if (!probe.done) {
                results[i].error = kSubscribingStopped;
                continue;
            }
            if (probe.outcome != ProbeOutcome::Feed) {
                results[i].outcome = AddResult::ProbeFailed;
                results[i].probe = probe.outcome;
                results[i].error = probe.error.empty()
                                       ? m_deps.data.Texts[DataTextId::UnableToRetrievePodcast]
                                       : probe.error;
                continue;
            }
            title = probe.title;
            if (duplicateOf(i))
                continue;
        }
        // A subscription without a name would be a blank line in every list.
        if (title.empty())
            title = s.url;
        rows.push_back({i, std::move(title)});
    }
    if (rows.empty())
        return results;

    // One transaction for the selection. The chosen interval, the only-new
    // choice and the download choice are stored with each row, so they
    // survive a stop before the first check.
    try {
        DataLock lock(m_deps.data);
        TSQLiteDatabase& db = m_deps.data.DB();
        db.BeginTransaction();
        try {
            for (Row& row : rows) {
                const NewSubscription& s = selection[row.index];
                row.feedID = m_deps.data.AddFeed(s.url, row.title);
                m_deps.data.UpdateFeed(row.feedID, s.url, StoredInterval(s.refreshInterval),
                                       s.onlyNewlyPublished, row.title);
                m_deps.data.SetInitialChoice(row.feedID, s.initialChoice);
            }
            db.Commit();
        } catch (...) {
            if (db.InTransaction())
                db.Rollback();
            throw;
        }
    } catch (const std::exception& e) {
        for (const Row& row : rows) {
            results[row.index].outcome = AddResult::Failed;
            results[row.index].error = e.what();
            LogValues({"Subscribe " + RedactUrl(selection[row.index].url) + ": " + e.what()});
        }
        return results;
    }
    CrashPoint("subscriptions-added");

    std::vector<std::shared_ptr<TRSSWatcher>> added;
    added.reserve(rows.size());
    for (const Row& row : rows) {
        const NewSubscription& s = selection[row.index];
        const double interval = s.refreshInterval < 0 ? DefaultInterval() : s.refreshInterval;
        auto watcher = TRSSWatcher::Create(s.url, static_cast<int>(row.feedID), 0, interval, true, row.title,
                                           s.onlyNewlyPublished);
        watcher->InitialChoice = s.initialChoice;
        if (s.probe)
            watcher->HandFeed(std::move(batch.probes[row.index].feed));
        else if (s.loadedFeed)
            watcher->HandFeed(s.loadedFeed);
        m_deps.watchers.Add(watcher);
        AddResult& result = results[row.index];
        result.outcome = AddResult::Added;
        result.feedID = static_cast<int>(row.feedID);
        result.watcher = watcher;
        added.push_back(std::move(watcher));
    }
    Notify([added = std::move(added)](SubscriptionListener& l) { l.SubscriptionsAdded(added); });
    return results;
}

bool EngineSubscriptions::Update(int feedID, const SubscriptionUpdate& values) {
    const auto watcher = m_deps.watchers.FindByFeedID(feedID);
    if (!watcher)
        return false;
    m_deps.data.UpdateFeed(feedID, values.url, StoredInterval(values.refreshInterval),
                           values.onlyNewlyPublished, values.title);
    watcher->RefreshInterval = values.refreshInterval < 0 ? DefaultInterval() : values.refreshInterval;
    watcher->OnlyNewlyPublished = values.onlyNewlyPublished;
    watcher->SetTitle(values.title);
    watcher->SetURL(values.url);
    watcher->LastChecked = 0; // checked at the next tick
    Notify([feedID](SubscriptionListener& l) { l.SubscriptionChanged(feedID); });
    return true;
}

bool EngineSubscriptions::Delete(int feedID) {
    const auto watcher = m_deps.watchers.FindByFeedID(feedID);
    if (!watcher)
        return false;
    // Marked first: a task started from now on is discarded by the watcher
    // itself, every earlier one is in the list taken below.
    watcher->Removed = true;
    // The feed its subscribing probe read is let go now, not when the last
    // holder of the watcher (a window, a task) lets go of it.
    watcher->HandFeed(nullptr);
    const TDownloaderList tasks = watcher->DownloadsSnapshot();
    {
        // Under the database lock, so a task's record lands either before the
        // rows go (and goes with them) or sees its discard and records nothing.
        DataLock lock(m_deps.data);
        for (const auto& task : tasks) {
            try {
                task->Discard();
            } catch (const std::exception& e) {
                LogValues({"Delete " + RedactUrl(task->DownloadURL()) + ": " + e.what()});
            }
        }
        m_deps.data.DeleteFeed(feedID);
    }
    // The tasks and a running check hold the watcher; it is freed after them.
    m_deps.watchers.Remove(watcher);
    Notify([feedID](SubscriptionListener& l) { l.SubscriptionRemoved(feedID); });
    return true;
}

void EngineSubscriptions::AddListener(SubscriptionListener* listener) {
    if (!listener)
        return;
    std::lock_guard guard(m_listeners->lock);
    if (std::find(m_listeners->items.begin(), m_listeners->items.end(), listener) == m_listeners->items.end())
        m_listeners->items.push_back(listener);
}

void EngineSubscriptions::RemoveListener(SubscriptionListener* listener) {
    std::lock_guard guard(m_listeners->lock);
    auto& items = m_listeners->items;
    items.erase(std::remove(items.begin(), items.end(), listener), items.end());
}

void EngineSubscriptions::Notify(std::function<void(SubscriptionListener&)> call) {
    auto run = [listeners = m_listeners, call = std::move(call)] {
        for (SubscriptionListener* listener : listeners->Copy()) {
            // One removed by an earlier listener of this round is not called.
            if (!listeners->Contains(listener))
                continue;
            try {
                call(*listener);
            } catch (const std::exception& e) {
                LogValues({std::string("Subscription listener: ") + e.what()});
            }
        }
    };
    MainThread* main = m_deps.mainThread;
    if (!main || main->IsMainThread())
        run();
    else
        main->Post(std::move(run));
}

} // namespace lumen
