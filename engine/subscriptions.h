#pragma once
// The one road by which the program subscribes, changes and unsubscribes:
// the add-feed dialog, the import wizard, the web server and the directory
// all call it. Main thread only; listeners are called on the main thread.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/rss.h"

namespace lumen {

class TRSSWatcher;

class SubscriptionListener {
public:
    virtual ~SubscriptionListener() = default;
    virtual void SubscriptionAdded(int feedID, const std::shared_ptr<TRSSWatcher>& watcher) = 0;
    // A selection subscribed together, in selection order: one call for all
    // of them. By default one SubscriptionAdded each.
    virtual void SubscriptionsAdded(const std::vector<std::shared_ptr<TRSSWatcher>>& watchers);
    virtual void SubscriptionChanged(int feedID) = 0;
    virtual void SubscriptionRemoved(int feedID) = 0;
};

struct NewSubscription {
    std::string url;
    std::string title;           // empty: the probe's channel title, else the address
    double refreshInterval = -1; // days; -1 the default interval
    bool onlyNewlyPublished = false;
    int initialChoice = 0; // 0 all items, 1 only the first, else none
    bool probe = false;    // load the feed first; a failure adds nothing
    // Without probe: the feed the caller loaded from url a moment ago (or
    // nullptr). The first check takes it instead of fetching it again.
    std::shared_ptr<TRSSFeed> loadedFeed = nullptr;
};

struct AddResult {
    enum Outcome { Added, Duplicate, ProbeFailed, Failed } outcome = Failed;
    int feedID = 0;
    std::shared_ptr<TRSSWatcher> watcher;
    // With ProbeFailed, why the address is no feed (never Feed then).
    ProbeOutcome probe = ProbeOutcome::Feed;
    std::string error; // the probe's or the database's message
};

struct SubscriptionUpdate {
    std::string url;
    std::string title;
    double refreshInterval = -1; // days; -1 the default interval
    bool onlyNewlyPublished = false;
};

class Subscriptions {
public:
    virtual ~Subscriptions() = default;
    virtual AddResult Add(const NewSubscription& subscription) = 0;
    // Subscribes a selection: one result per entry, in order. An address
    // subscribed already, or named twice, is a Duplicate. stopRequested is
    // asked while the work waits (the window's events run meanwhile): once it
    // says true, what has not been looked at yet is left out (Failed). By
    // default Add for each entry in turn.
    virtual std::vector<AddResult> AddMany(const std::vector<NewSubscription>& selection,
                                           const std::function<bool()>& stopRequested = {});
    // Stores the values and gives them to the watcher; false for an unknown feed.
    virtual bool Update(int feedID, const SubscriptionUpdate& values) = 0;
    // Cancels the subscription's download tasks (they record nothing) and
    // deletes its rows in one transaction. False for an unknown feed.
    virtual bool Delete(int feedID) = 0;
    // The watcher of an exact address (case-sensitive), or nullptr.
    virtual std::shared_ptr<TRSSWatcher> FindByURL(const std::string& url) const = 0;
    virtual void AddListener(SubscriptionListener* listener) = 0;
    virtual void RemoveListener(SubscriptionListener* listener) = 0;
};

// The text of a subscription left out because its caller stopped.
inline constexpr const char* kSubscribingStopped = "The subscribing was stopped";

} // namespace lumen
