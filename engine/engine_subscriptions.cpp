#include "engine/engine_subscriptions.h"

#include <algorithm>
#include <exception>
#include <mutex>
#include <utility>

#include "core/log_sink.h"
#include "core/main_thread.h"
#include "engine/data.h"
#include "engine/rss.h"
#include "engine/rss_watcher.h"
#include "engine/settings_dm.h"
#include "engine/watcher_list.h"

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

std::function<double()> DefaultIntervalFromSettings(TSettingsDM& settings) {
    return [&settings] {
        const int hours = settings.DefaultRefreshIntervalHoursSetting.AsInteger();
        return hours / 24.0;
    };
}

EngineSubscriptions::EngineSubscriptions(SubscriptionsDeps deps)
    : m_deps(std::move(deps)), m_listeners(std::make_shared<Listeners>()) {
    if (!m_deps.probe)
        m_deps.probe = [](const std::string& url, std::string& title) { return ProbeFeed(url, title); };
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
    AddResult result;
    // The same address exactly (letter case counts) is subscribed already.
    if (auto existing = m_deps.watchers.FindByURL(subscription.url)) {
        result.outcome = AddResult::Duplicate;
        result.feedID = existing->FeedID;
        result.watcher = std::move(existing);
        return result;
    }
    std::string title = subscription.title;
    if (subscription.probe) {
        bool found = false;
        try {
            found = m_deps.probe(subscription.url, title);
        } catch (const std::exception& e) {
            result.error = e.what();
        }
        if (!found) {
            result.outcome = AddResult::ProbeFailed;
            if (result.error.empty())
                result.error = m_deps.data.Texts[DataTextId::UnableToRetrievePodcast];
            return result;
        }
    }
    // A subscription without a name would be a blank line in every list.
    if (title.empty())
        title = subscription.url;
    const double interval =
        subscription.refreshInterval < 0 ? DefaultInterval() : subscription.refreshInterval;

    // The chosen interval and the only-new choice are stored with the row, so
    // they survive the next start.
    std::int64_t feedID = 0;
    try {
        DataLock lock(m_deps.data);
        TSQLiteDatabase& db = m_deps.data.DB();
        db.BeginTransaction();
        try {
            feedID = m_deps.data.AddFeed(subscription.url, title);
            m_deps.data.UpdateFeed(feedID, subscription.url, StoredInterval(subscription.refreshInterval),
                                   subscription.onlyNewlyPublished, title);
            db.Commit();
        } catch (...) {
            if (db.InTransaction())
                db.Rollback();
            throw;
        }
    } catch (const std::exception& e) {
        result.outcome = AddResult::Failed;
        result.error = e.what();
        LogValues({"Subscribe " + RedactUrl(subscription.url) + ": " + e.what()});
        return result;
    }

    auto watcher = TRSSWatcher::Create(subscription.url, static_cast<int>(feedID), 0, interval, true, title,
                                       subscription.onlyNewlyPublished);
    watcher->InitialChoice = subscription.initialChoice;
    m_deps.watchers.Add(watcher);

    result.outcome = AddResult::Added;
    result.feedID = static_cast<int>(feedID);
    result.watcher = watcher;
    const int id = result.feedID;
    Notify([id, watcher](SubscriptionListener& l) { l.SubscriptionAdded(id, watcher); });
    return result;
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
