// The main window's commands on subscriptions: the one road of every
// subscription (AddSubscription, with its probe of the feed while the window
// goes on), the add-feed dialog, Check all and Check selected, Delete feed and
// Feed properties.
#include "ui/main/main_actions.h"

#include <QMainWindow>
#include <atomic>
#include <exception>

#include "core/log_sink.h"
#include "core/message_pump.h"
#include "core/user_prompt.h"
#include "engine/data.h"
#include "engine/rss.h"
#include "engine/rss_watcher.h"
#include "engine/subscriptions.h"
#include "engine/watcher_list.h"
#include "ui/dialogs/feed_properties_form.h"

namespace lumen {

ProbeOutcome MainActionsHost::ProbeFeed(const std::string& url, std::string& title,
                                        std::shared_ptr<TRSSFeed>* loaded, const std::atomic<bool>* cancel) {
    ProbeOutcome outcome = ProbeOutcome::NoAnswer;
    // A shutdown requested meanwhile, or the caller's cancel, ends the transfer.
    RunWhilePumping(
        [&](const std::atomic<bool>& stop) {
            try {
                outcome = ProbeFeedOutcome(url, title, loaded, &stop);
            } catch (...) {
                outcome = ProbeOutcome::NoAnswer;
            }
        },
        cancel);
    return outcome;
}

// ---- subscribing

bool TMainActions::AddSubscription(const std::string& url, const std::string& title, bool verify,
                                   bool showErrors, int downloadChoice, bool useDefaultInterval,
                                   double interval, bool onlyNewlyPublished,
                                   const SubscribeControl& control) {
    ProbeOutcome probed = ProbeOutcome::Feed;
    return Subscribe(url, title, verify, showErrors, downloadChoice, useDefaultInterval, interval,
                     onlyNewlyPublished, probed, control);
}

bool TMainActions::Subscribe(const std::string& url, const std::string& title, bool verify, bool showErrors,
                             int downloadChoice, bool useDefaultInterval, double interval,
                             bool onlyNewlyPublished, ProbeOutcome& probed, const SubscribeControl& control) {
    probed = ProbeOutcome::Feed;
    Subscriptions& subs = m_host.Subs();
    if (subs.FindByURL(url))
        return true;
    // Called off: the caller no longer waits, and whatever the probe found
    // stays unstored, also when it ended well a moment before.
    const auto calledOff = [&] { return control.cancel && control.cancel->load(); };
    std::string name = title;
    std::shared_ptr<TRSSFeed> probedFeed;
    if (verify) {
        std::string probedTitle;
        probed = m_host.ProbeFeed(url, probedTitle, &probedFeed, control.cancel);
        const bool ok = probed == ProbeOutcome::Feed;
        // The wait ran the window's events: the program may be ending now, and
        // another request may have subscribed the same address meanwhile.
        if (m_host.ShutdownRequested())
            return false;
        if (calledOff()) {
            probed = ProbeOutcome::NoAnswer;
            return false;
        }
        if (!ok) {
            if (showErrors)
                GetUserPrompt().MessageBox(Text(DataTextId::UnableToRetrievePodcast), Text(DataTextId::Error),
                                           MB_ICONWARNING);
            return false;
        }
        if (subs.FindByURL(url))
            return true;
        if (name.empty())
            name = probedTitle;
    }
    NewSubscription subscription;
    subscription.url = url;
    subscription.title = name;
    subscription.refreshInterval = useDefaultInterval ? -1 : interval;
    subscription.onlyNewlyPublished = onlyNewlyPublished;
    subscription.initialChoice = downloadChoice;
    subscription.probe = false; // probed above, with the window's events running
    subscription.loadedFeed = std::move(probedFeed);
    if (calledOff() || (control.claim && !control.claim())) {
        probed = ProbeOutcome::NoAnswer;
        return false;
    }
    const AddResult result = subs.Add(subscription);
    switch (result.outcome) {
    case AddResult::Added:
    case AddResult::Duplicate:
        return true;
    case AddResult::ProbeFailed:
    case AddResult::Failed:
        break;
    }
    LogValues({"Unable to add the subscription", RedactUrl(url), result.error});
    if (showErrors)
        GetUserPrompt().MessageBox(Text(DataTextId::UnableToRetrievePodcast), Text(DataTextId::Error),
                                   MB_ICONWARNING);
    return false;
}

void TMainActions::AddFeedWithURL(const std::string& url) {
    if (m_host.InTray())
        m_host.RestoreFromTray();
    RunNewFeedDialog(&m_window, url,
                     [&](const FeedPropertiesValues& values,
                         const std::atomic<bool>& cancel) -> std::optional<ProbeOutcome> {
                         ProbeOutcome probed = ProbeOutcome::Feed;
                         SubscribeControl control;
                         control.cancel = &cancel;
                         // A refused address is no error box: the dialog itself says why.
                         if (Subscribe(values.url, values.title, true, false, values.downloadChoice,
                                       values.useDefaultInterval, values.interval, values.onlyNewlyPublished,
                                       probed, control) ||
                             m_host.ShutdownRequested())
                             return std::nullopt;
                         if (probed == ProbeOutcome::Feed && !cancel) {
                             // The feed was fine; storing it failed (logged).
                             GetUserPrompt().MessageBox(Text(DataTextId::UnableToRetrievePodcast),
                                                        Text(DataTextId::Error), MB_ICONWARNING);
                             return std::nullopt;
                         }
                         return probed;
                     });
}

void TMainActions::AddFeedActionExecute() {
    AddFeedWithURL({});
}

// ---- the subscriptions' commands

void TMainActions::CheckAllActionExecute() {
    for (const auto& watcher : m_host.Watchers().Items())
        watcher->LastChecked = 0;
}

void TMainActions::CheckSelectedActionExecute() {
    for (const auto& watcher : m_host.Trees().SelectedFeeds())
        watcher->LastChecked = 0;
}

void TMainActions::DeleteFeedActionExecute() {
    const auto feeds = m_host.Trees().SelectedFeeds();
    if (feeds.empty())
        return;
    if (GetUserPrompt().MessageBox(Text(DataTextId::ConfirmDeleteFeed), Text(DataTextId::Confirm),
                                   MB_YESNO | MB_ICONQUESTION) != IDYES)
        return;
    const int feedID = feeds.front()->FeedID;
    // Nothing stays selected: the list would otherwise move the selection to
    // the next subscription, which the next Ctrl+D, Enter would delete, and
    // a selection makes its subscription due.
    m_host.Trees().ClearFeedSelection();
    // The service cancels the subscription's tasks and removes its rows; its
    // listener, the feeds model, removes the node.
    if (!m_host.Subs().Delete(feedID))
        LogValues({"Unable to delete the subscription", std::to_string(feedID)});
    m_host.Trees().FinishFeedDownloads(feedID);
}

void TMainActions::FeedPropertiesActionExecute() {
    const auto feeds = m_host.Trees().SelectedFeeds();
    if (feeds.empty())
        return;
    const std::shared_ptr<TRSSWatcher> watcher = feeds.front();
    const auto values = AskFeedProperties(&m_window, *watcher);
    if (!values)
        return;
    SubscriptionUpdate update;
    update.url = values->url;
    update.title = values->title;
    // Whole hours: the interval is shown and compared as rounded hours.
    update.refreshInterval =
        values->useDefaultInterval ? -1 : static_cast<double>(IntervalHours(values->interval)) / 24.0;
    update.onlyNewlyPublished = values->onlyNewlyPublished;
    if (!m_host.Subs().Update(watcher->FeedID, update)) {
        LogValues({"Unable to change the subscription", std::to_string(watcher->FeedID)});
        return;
    }
    watcher->LastChecked = 0; // checked with its new values at the next tick
}

} // namespace lumen
