#pragma once
// The Subscriptions service over the database module and the watcher list.
// Everything it is given comes in through its constructor, so tests build it
// from their own database, list and probe.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/subscriptions.h"

namespace lumen {

class MainThread;
class TaskPool;
class TData;
class TRSSFeed;
class TRSSWatcherList;
class TSettingsDM;

struct SubscriptionsDeps {
    SubscriptionsDeps(TData& data, TRSSWatcherList& watchers) : data(data), watchers(watchers) {}

    TData& data;
    TRSSWatcherList& watchers;
    // The default interval in days (DefaultRefreshIntervalHours as a part of a
    // day), read at each use; empty: FeedRefreshInterval(-1).
    std::function<double()> defaultInterval;
    // Loads the feed of a probe (throws when it cannot be read). The probe
    // passes when the feed has items with enclosures; an empty title becomes
    // the channel's title, and the loaded feed is handed to the first check.
    // Empty: a TRSSFeed loaded from the address.
    std::function<std::shared_ptr<TRSSFeed>(const std::string& url)> loadFeed;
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
    // (on the main thread with the window's events running); every feed that
    // passed is then stored in one transaction, with its download choice, and
    // the listeners are told once.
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
