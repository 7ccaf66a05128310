#pragma once
// The Subscriptions service over the database module and the watcher list.
// Everything it is given comes in through its constructor, so tests build it
// from their own database, list and probe.
#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/subscriptions.h"

namespace lumen {

class MainThread;
class TaskPool;
class TData;
class TRSSWatcherList;
class TSettingsDM;

struct SubscriptionsDeps {
    SubscriptionsDeps(TData& data, TRSSWatcherList& watchers) : data(data), watchers(watchers) {}

    TData& data;
    TRSSWatcherList& watchers;
    // The default interval in days (DefaultRefreshIntervalHours as a part of a
    // day), read at each use; empty: FeedRefreshInterval(-1).
    std::function<double()> defaultInterval;
    // The probe of one address (empty: RunFeedProbe), run on the probe pool.
    // stop turns true when the caller stops waiting or the pool shuts down: a
    // running transfer ends at once. With Feed an empty title becomes the
    // channel's title, and the feed read is handed to the first check.
    std::function<FeedProbe(const std::string& url, const std::atomic<bool>& stop)> probeFeed;
    // Where the probes of a selection run side by side; nullptr: the
    // database's checker pool.
    TaskPool* probePool = nullptr;
    // The listeners run here when a change is made on another thread
    // (nullptr: they run on the calling thread).
    MainThread* mainThread = nullptr;
};

// The settings module's DefaultRefreshIntervalHours as a part of a day, read at each call.
std::function<double()> DefaultIntervalFromSettings(TSettingsDM& settings);

class EngineSubscriptions : public Subscriptions {
public:
    explicit EngineSubscriptions(SubscriptionsDeps deps);
    ~EngineSubscriptions() override;

    AddResult Add(const NewSubscription& subscription) override;
    // The probes run side by side on the probe pool while the caller waits
    // (on the main thread with the window's events running, woken by each
    // probe's end); every feed that passed is then stored in one transaction,
    // with its download choice, and the listeners are told once. A stop (the
    // caller's, a shutdown, the pool's) ends the running transfers at once and
    // the probes not started yet never fetch.
    std::vector<AddResult> AddMany(const std::vector<NewSubscription>& selection,
                                   const std::function<bool()>& stopRequested = {}) override;
    bool Update(int feedID, const SubscriptionUpdate& values) override;
    bool Delete(int feedID) override;
    std::shared_ptr<TRSSWatcher> FindByURL(const std::string& url) const override;
    void AddListener(SubscriptionListener* listener) override;
    void RemoveListener(SubscriptionListener* listener) override;

private:
    struct Listeners;
    struct ProbeBatch;
    double DefaultInterval() const;
    // Runs the probes of the entries at indexes and waits for them (or for a stop).
    void RunProbes(const std::vector<NewSubscription>& selection, const std::vector<std::size_t>& indexes,
                   ProbeBatch& batch, const std::function<bool()>& stopRequested);
    void Notify(std::function<void(SubscriptionListener&)> call);

    SubscriptionsDeps m_deps;
    std::shared_ptr<Listeners> m_listeners;
};

} // namespace lumen
