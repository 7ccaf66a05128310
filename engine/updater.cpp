// The scheduled update check, run once on a worker thread when its interval has
// passed.
#include "engine/updater.h"

#include <cmath>

#include "core/log_sink.h"
#include "core/main_thread.h"
#include "core/nw_utils.h"
#include "engine/common_helpers.h"
#include "engine/lang.h"
#include "engine/settings_dm.h"

namespace lumen {

namespace {

// The abbreviated name of the current language, the default without a
// language module or for a language the locale table does not know.
std::string SwapperLanguageOfLang() {
    if (!HasLang())
        return kDefaultSwapperLanguage;
    const std::string abbreviation = Lang().BabelSrv.LanguageName();
    return abbreviation.empty() || abbreviation == "-Unknown-" ? kDefaultSwapperLanguage : abbreviation;
}

} // namespace

void SetUpAutoUpdater(TCustomNWAutoUpdater& au, TSettingsDM& settings) {
    au.SetBaseURL(settings.UpdaterBaseURLSetting.AsString());
    au.PatchListFile = settings.UpdaterPatchListFileSetting.AsString();
    au.PublicKeyHex = settings.UpdaterPublicKeySetting.AsString();
    au.SwapperLanguage = SwapperLanguageOfLang();
    au.SetMainExe(GetProgramFileName());
    au.ProductVersion = GetProductVersion();
}

TUpdater::TUpdater(TSettingsDM& settings, Clock& clock, std::shared_ptr<TCustomNWAutoUpdater> updater)
    : m_settings(settings), m_clock(clock),
      m_au(updater ? std::move(updater) : std::make_shared<TNWAutoUpdater>()) {
    SetUpAutoUpdater(*m_au, settings);
    // A check only: whatever is found is declined.
    m_au->OnConfirmUpdate = [](void*, const std::string&, const std::string&, std::int64_t, bool& perform) {
        perform = false;
    };
}

TUpdater::~TUpdater() {
    Shutdown(kShutdownBound);
}

std::int64_t TUpdater::Today() const {
    return static_cast<std::int64_t>(std::floor(m_clock.Now()));
}

bool TUpdater::Checking() const {
    return m_thread && !m_thread->Done();
}

bool TUpdater::StarterTimer() {
    if (m_fired)
        return false;
    m_fired = true;
    if (m_au->BaseURL().empty())
        return false; // nowhere to ask: no request and no day recorded
    const std::int64_t today = Today();
    const std::int64_t last = m_settings.UpdaterLastCheckedSetting.AsInteger();
    const std::int64_t interval = m_settings.UpdaterCheckIntervalDaysSetting.AsInteger();
    if (!(last + interval < today))
        return false;

    m_thread = std::make_unique<TNWAutoUpdaterThread>(m_au);
    TSettingsDM* settings = &m_settings;
    std::weak_ptr<int> alive = m_alive;
    m_thread->Start([settings, alive, today](bool executed, bool) {
        // A check that raised leaves the day as it was.
        if (!executed)
            return;
        MainThread* mt = GetMainThread();
        if (!mt) {
            LogValues({"Update check: no main thread to record the day in"});
            return;
        }
        mt->Post([settings, alive, today] {
            if (alive.lock())
                settings->UpdaterLastCheckedSetting.SetAsInteger(static_cast<std::int32_t>(today));
        });
    });
    return true;
}

bool TUpdater::Shutdown(std::chrono::milliseconds bound) {
    m_alive.reset();
    if (!m_thread)
        return true;
    const bool ended = m_thread->Stop(bound);
    m_thread.reset();
    return ended;
}

} // namespace lumen
