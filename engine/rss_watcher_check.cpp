// The check of a watcher's feed on a checker thread: the feed fetched (or
// handed over by the subscribing probe) and parsed, its items published, the
// walk that decides each item and collects the history records, the records
// handed to the committer, and what follows them: the end of a new
// subscription's choice, the flood rule and the queueing of the chosen items.
#include "engine/rss_watcher.h"

#include <exception>
#include <utility>

#include "core/clock.h"
#include "core/error_text.h"
#include "core/log_sink.h"
#include "engine/data.h"
#include "engine/flooder.h"
#include "engine/queues.h"
#include "engine/settings_dm.h"

namespace lumen {

namespace {

// Why a feed could not be fetched; empty for any other failure.
std::string FetchCause(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const ERSSLoadError& e) {
        return e.Cause();
    } catch (...) {
        return {};
    }
}

} // namespace

// The end of every check, also after an error. A new subscription's choice
// applies to the first check that read the feed: a first load that fails must
// not turn the declined items into new ones.
class TRSSWatcher::CheckEnd {
public:
    explicit CheckEnd(TRSSWatcher& watcher) : m_watcher(&watcher) {}
    ~CheckEnd() {
        if (m_watcher)
            m_watcher->EndCheck(m_feedRead, m_keepDue);
    }
    CheckEnd(const CheckEnd&) = delete;
    CheckEnd& operator=(const CheckEnd&) = delete;
    void FeedRead() { m_feedRead = true; }
    // The check did not count: the watcher stays due for the next tick.
    void KeepDue() { m_keepDue = true; }
    // Another owner ends the check.
    void HandOver() { m_watcher = nullptr; }

private:
    TRSSWatcher* m_watcher;
    bool m_feedRead = false;
    bool m_keepDue = false;
};

// What a check passes on to the part that follows its records.
struct TRSSWatcher::CheckOutcome {
    // The published items; chosen points into them.
    std::shared_ptr<const TRSSItemList> items;
    std::vector<const TRSSItem*> chosen;
    int newItems = 0;
    bool newSubscription = false;
    // The walk ran to its end (else its records were dropped).
    bool walked = false;
    // A new subscription's feed as read, and from where: a first check whose
    // records the database could not take yet is repeated with it.
    std::shared_ptr<TRSSFeed> feed;
    std::string url;
};

void TRSSWatcher::EndCheck(bool feedRead, bool keepDue) {
    // Checking is cleared last, so the pump never sees an idle watcher that
    // has not yet moved LastChecked. A check runs only when due (or made due
    // by a LastChecked of 0), so one that keeps it stays due.
    if (!keepDue)
        LastChecked = AppClock().Now();
    if (feedRead)
        NewSubscription = false;
    Checking = false;
    std::lock_guard lock(m_endLock);
    m_recording = false;
    m_ended.notify_all();
}

void TRSSWatcher::WaitForCheckEnd() {
    std::unique_lock lock(m_endLock);
    m_ended.wait(lock, [this] { return !m_recording; });
}

void TRSSWatcher::CheckFeed() {
    RunCheck(nullptr, true);
}

void TRSSWatcher::CheckDocument(std::string_view document) {
    RunCheck(&document, true);
}

void TRSSWatcher::RunCheck(const std::string_view* document, bool waitForRecords) {
    WaitForCheckEnd();
    // Checking is raised before Queued drops, so the pump never sees the
    // watcher idle (and submits it again) between the two.
    Checking = true;
    Queued = false;
    CheckEnd end(*this);
    m_lastPubDateRead = false;

    // The feed lives as long as this check: its items, notes and all, go when
    // the chosen ones are queued; the watcher keeps only what the lists need.
    // A feed the subscribing probe loaded a moment ago is not fetched again;
    // every check lets go of it, also one that reads a document of its own.
    std::shared_ptr<TRSSFeed> feed;
    {
        std::lock_guard lock(m_lock);
        feed = std::move(m_handedFeed);
    }
    if (document)
        feed.reset();
    // A subscription deleted while its check waited is not fetched for nothing.
    if (Removed)
        return;
    const std::string url = GetURL();
    const bool handed = feed != nullptr;
    if (!handed) {
        feed = std::make_shared<TRSSFeed>(url);
        feed->OnReportError = [this](TRSSFeed&, const std::string& msg) { FeedReportError(msg); };
    }
    try {
        if (document)
            feed->ParseData(*document);
        else if (!handed)
            feed->Load(url);
    } catch (...) {
        SetLastError(Data().Texts[4] + ErrorText(std::current_exception()));
        // The line tells the cause and the feed: two feeds may share a title,
        // and a name that does not resolve, a refused connection and a 404
        // all read "Unable to read XML/RSS data".
        std::vector<std::string> details;
        const std::string cause = FetchCause(std::current_exception());
        if (!cause.empty())
            details.push_back(cause);
        details.push_back(RedactUrl(url));
        ReportError(details);
        return;
    }
    {
        std::lock_guard lock(m_lock);
        m_channelTitle = feed->Title;
    }

    auto outcome = std::make_shared<CheckOutcome>();
    outcome->newSubscription = NewSubscription;
    if (outcome->newSubscription) {
        outcome->feed = feed;
        outcome->url = url;
    }
    CheckRecords records;
    outcome->walked = DecideItems(feed->MutableItems(), outcome->chosen, outcome->newItems, records);
    // The walk is over: publish the items with their decision texts. The list
    // is never changed again, so the pointers in chosen stay valid.
    outcome->items = feed->SharedItems();
    // The rest of the feed (the probe's too) is not needed while the records
    // are written.
    feed.reset();
    auto kept = std::make_shared<const TEpisodeList>(*outcome->items);
    {
        std::lock_guard lock(m_lock);
        m_items = std::move(kept);
    }
    if (records.added.empty() && records.refreshed.empty() && !records.endsChoice) {
        end.HandOver();
        FinishCheck(*outcome, nullptr);
        return;
    }
    // The records are written by the committer, together with those of other
    // checks; this thread goes on to the next feed. The check ends once they
    // are written: the next check of this feed waits for that.
    {
        std::lock_guard lock(m_endLock);
        m_recording = true;
    }
    end.HandOver();
    std::shared_ptr<TRSSWatcher> self = shared_from_this();
    TData& data = Data();
    try {
        data.CommitLater([self, &data, records = std::move(records)] { self->WriteRecords(data, records); },
                         [self, outcome](std::exception_ptr error) { self->FinishCheck(*outcome, error); });
    } catch (...) {
        FinishCheck(*outcome, std::current_exception());
    }
    if (waitForRecords)
        WaitForCheckEnd();
}

void TRSSWatcher::FinishCheck(CheckOutcome& outcome, const std::exception_ptr& recordError) {
    CheckEnd end(*this);
    // The feed a first check read goes before the check ends (whoever waits
    // for that end finds it let go), unless the check is to be repeated with it.
    const std::shared_ptr<TRSSFeed> feed = std::move(outcome.feed);
    if (recordError) {
        SetLastError(ErrorText(recordError));
        ReportError();
    }
    // A new subscription's first check counts only once its history is kept:
    // otherwise the items it declined would come back as new ones, so the
    // next check applies the choice again.
    if (outcome.newSubscription && (recordError || !outcome.walked)) {
        // Another program kept the database past the busy timeout: the check
        // is repeated at the next tick, with the feed it read, instead of an
        // interval later.
        if (recordError && IsBusyError(recordError)) {
            end.KeepDue();
            std::lock_guard lock(m_lock);
            if (!m_handedFeed && feed && m_url == outcome.url)
                m_handedFeed = feed;
        }
        return;
    }
    end.FeedRead();

    int floodLimit = 0;
    try {
        floodLimit = SettingsDM().FloodLimitSetting.AsInteger();
    } catch (...) {
        SetLastError(ErrorText(std::current_exception()));
        ReportError();
        return;
    }
    // Both comparisons are strict; forced items never count as new, and a new
    // subscription's first check counts none.
    const int newItems = outcome.newItems;
    if (outcome.items->Count() / 3 < newItems && floodLimit < newItems) {
        std::vector<std::string> keys;
        keys.reserve(outcome.chosen.size());
        for (const TRSSItem* item : outcome.chosen)
            keys.push_back(item->ItemKey());
        AddFlood(FloodQueue(), shared_from_this(), std::move(keys));
        return;
    }
    QueueChosen(outcome.chosen);
}

namespace {
// A history row of a listed item that is due to be refreshed.
bool IsStale(const TKnownKeys& known, const std::string& key, DateTime staleBefore) {
    const DateTime* added = known.AddedOf(key);
    return added && *added < staleBefore;
}
} // namespace

bool TRSSWatcher::DecideItems(TRSSItemList& items, std::vector<const TRSSItem*>& chosen, int& newItems,
                              CheckRecords& records) {
    try {
        const bool newSubscription = NewSubscription;
        const int initialChoice = InitialChoice;
        const DecisionInputs inputs =
            ReadDecisionInputs(!newSubscription, static_cast<std::size_t>(items.Count()));
        const TKnownKeys& known = inputs.known;
        const bool addFileNames = inputs.addFileNames;
        records.endsChoice = newSubscription;
        const DateTime staleBefore = AppClock().Now() - kHistoryRefreshAge;
        for (int i = items.Count() - 1; i >= 0; --i) {
            TRSSItem& item = items[i];
            const std::string& key = item.ItemKey();
            if (newSubscription) {
                if (initialChoice == 0 || (initialChoice == 1 && i == 0)) {
                    chosen.push_back(&item);
                    if (!item.EnclosureURL.empty())
                        records.taken.push_back(key);
                } else {
                    records.added.push_back(key);
                    if (addFileNames) {
                        std::string fileKey = FileNameKey(item.EnclosureURL);
                        if (!fileKey.empty())
                            records.added.push_back(std::move(fileKey));
                    }
                }
                continue;
            }
            bool forced = false;
            if (ShouldDownload(item, forced, inputs)) {
                chosen.push_back(&item);
                if (!forced)
                    ++newItems;
            }
            // The feed still lists the item: its history stays among the newest.
            if (IsStale(known, key, staleBefore))
                records.refreshed.push_back(key);
            if (addFileNames) {
                std::string fileKey = FileNameKey(item.EnclosureURL);
                if (!fileKey.empty() && IsStale(known, fileKey, staleBefore))
                    records.refreshed.push_back(std::move(fileKey));
            }
        }
        return true;
    } catch (...) {
        // The rest of the items are not looked at; those chosen so far stay
        // chosen, and the history stays as it was.
        records = {};
        SetLastError(ErrorText(std::current_exception()));
        ReportError();
        return false;
    }
}

void TRSSWatcher::WriteRecords(TData& data, const CheckRecords& records) {
    // A check still running when its subscription is deleted writes nothing;
    // the deletion marks the watcher before it takes this lock.
    DataLock lock(data);
    if (Removed)
        return;
    data.AddHistoryKeys(FeedID, records.added);
    data.RefreshHistory(FeedID, records.refreshed);
    if (records.endsChoice)
        data.EndInitialChoice(FeedID, records.taken);
}

void TRSSWatcher::QueueChosen(const std::vector<const TRSSItem*>& chosen) {
    for (const TRSSItem* item : chosen) {
        try {
            QueueDownload(*item);
        } catch (...) {
            // The items not queued are not in the history: the next check offers them again.
            SetLastError(ErrorText(std::current_exception()));
            ReportError();
            return;
        }
    }
}

} // namespace lumen
