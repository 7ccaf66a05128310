// The download decision for one item of a feed: history, flags, age and the
// feed's last publication date, read once per walk; and the decision texts
// it writes on each item.
#include "engine/rss_watcher.h"

#include <cmath>

#include "core/clock.h"
#include "engine/data.h"
#include "engine/lang.h"
#include "engine/settings_dm.h"

namespace lumen {

const TCustomNWTextContainer& StatusTexts() {
    if (HasLang())
        return Lang().StatusTexts;
    // Without a language module (tools, tests): the module's English texts.
    static const TNWTextContainer defaults("StatusTexts", TLang::DefaultStatusTexts());
    return defaults;
}

namespace {
// Skipped: in the history and not flagged "always", or flagged "never".
bool SkipRule(bool inHistory, TKnownKeys::Flags flags) {
    if (!inHistory)
        return flags.forceNoDL;
    return !flags.forceDL || flags.forceNoDL;
}
} // namespace

bool TRSSWatcher::ShouldDownload(TRSSItem& item, bool& forced) {
    return ShouldDownload(item, forced, ReadDecisionInputs(true));
}

TRSSWatcher::DecisionInputs TRSSWatcher::ReadDecisionInputs(bool withKnownKeys, std::size_t expectedKeys) {
    DecisionInputs inputs;
    TSettingsDM& settings = SettingsDM();
    inputs.addFileNames = settings.AddFilenamesToHistorySetting.AsBoolean();
    inputs.maxAge = settings.MaxAgeSetting.AsInteger();
    inputs.today = std::floor(AppClock().Now());
    // One snapshot: a language switch meanwhile never mixes two languages.
    const auto texts = StatusTexts().Texts();
    for (int i = kStatusForced; i <= kStatusDownloading; ++i)
        inputs.texts[i] = static_cast<std::size_t>(i) < texts->size() ? (*texts)[i] : std::string();
    // One read of what the database knows of this feed serves every item.
    if (withKnownKeys)
        inputs.known = Data().KnownKeys(FeedID, expectedKeys);
    return inputs;
}

bool TRSSWatcher::ShouldDownload(TRSSItem& item, bool& forced, const DecisionInputs& inputs) {
    forced = false;
    const std::string& key = item.ItemKey();
    const auto decide = [&item, &inputs](bool taken, TItemStatus status) {
        item.Status = inputs.texts[status];
        return taken;
    };
    if (InDownloads(item.EnclosureURL, key))
        return decide(false, kStatusDownloading);
    const TKnownKeys& known = inputs.known;
    const TKnownKeys::Flags flags = known.FlagsOf(key);
    if (flags.forceDL && !flags.forceNoDL) {
        forced = true;
        return decide(true, kStatusForced);
    }
    if (SkipRule(known.InHistory(key), flags))
        return decide(false, kStatusAlreadyDone);
    if (inputs.addFileNames) {
        // An empty key would match every later address without a name.
        const std::string fileKey = FileNameKey(item.EnclosureURL);
        if (!fileKey.empty() && SkipRule(known.InHistory(fileKey), known.FlagsOf(fileKey)))
            return decide(false, kStatusAlreadyDone);
    }
    if (item.PubDate == 0)
        return decide(true, kStatusDownloading);
    if (inputs.maxAge != 0 && inputs.today - item.PubDate > inputs.maxAge)
        return decide(false, kStatusTooOld);
    if (OnlyNewlyPublished && GetLastPubDate() > item.PubDate)
        return decide(false, kStatusNewerDone);
    return decide(true, kStatusDownloading);
}

bool TRSSWatcher::IsSkipped(const std::string& key) {
    TKnownKeys::Flags flags;
    Data().GetFlags(FeedID, key, flags.forceDL, flags.forceNoDL);
    return SkipRule(Data().InHistory(FeedID, key), flags);
}

void TRSSWatcher::AddHistory(const std::string& key) {
    // A check still running when its subscription is deleted writes nothing
    // more; the deletion marks the watcher before it takes this lock.
    DataLock lock(Data());
    if (Removed)
        return;
    Data().AddHistory(FeedID, key);
}

DateTime TRSSWatcher::GetLastPubDate() {
    if (!m_lastPubDateRead) {
        m_lastPubDate = Data().GetLastPubDate(FeedID);
        m_lastPubDateRead = true;
    }
    return m_lastPubDate;
}

} // namespace lumen
