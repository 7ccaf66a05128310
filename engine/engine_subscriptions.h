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
    // Loads the feed; true when it has items with enclosures. An empty title
    // becomes the channel's title. Empty: ProbeFeed.
    std::function<bool(const std::string& url, std::string& title)> probe;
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
    bool Update(int feedID, const SubscriptionUpdate& values) override;
    bool Delete(int feedID) override;
    std::shared_ptr<TRSSWatcher> FindByURL(const std::string& url) const override;
    void AddListener(SubscriptionListener* listener) override;
    void RemoveListener(SubscriptionListener* listener) override;

private:
    struct Listeners;
    double DefaultInterval() const;
    void Notify(std::function<void(SubscriptionListener&)> call);

    SubscriptionsDeps m_deps;
    std::shared_ptr<Listeners> m_listeners;
};

} // namespace lumen
