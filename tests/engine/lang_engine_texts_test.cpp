// The engine's texts that follow the language module: the feed check's status
// words and the database module's numbered texts.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <filesystem>
#include <set>
#include <thread>

#include "core/clock.h"
#include "engine/data.h"
#include "engine/lang.h"
#include "engine/rss_watcher.h"
#include "engine/settings_dm.h"
#include "tests/support/fake_clock.h"
#include "tests/support/lang_fixture.h"
#include "tests/support/sync_pool.h"
#include "tests/support/temp_dir.h"

namespace lumen {
namespace {

namespace fs = std::filesystem;

class LangEngineTextsTest : public test::TempDirTest {
protected:
    void SetUp() override {
        IsolateEnvironment();
        fs::create_directories(tmp / "data");
        settings = std::make_unique<TSettingsDM>(tmp / "data");
    }
    // Clears the data module first, while the language module it is registered with still exists,
    // then the language, then the settings it was built from.
    void TearDown() override {
        SetData(nullptr);
        lang.reset();
        settings.reset();
    }
    // Writes a two-language translation file into the test's bin folder and builds TLang on it;
    // fill adds the translated texts, Swedish by default.
    void MakeLang(const std::function<void(TNWFormTranslations&)>& fill = test::AddSwedishLangTexts) {
        const std::string file = tmp.WriteFile("bin/Lumenvale.BTF", test::EnglishSwedishFile(fill));
        lang = std::make_unique<TLang>(*settings, LangOptions{file, [] { return std::uint16_t{0x0409}; }});
    }
    void MakeData() { SetData(std::make_unique<TData>(test::SyncDataOptions(tmp / "data/"))); }

    test::ScopedFakeClock clock;
    std::unique_ptr<TSettingsDM> settings;
    std::unique_ptr<TLang> lang;
};

TEST_F(LangEngineTextsTest, TheFeedCheckWritesTheStatusOfTheLanguageShownWhileItSwitches) {
    MakeLang();
    MakeData();
    const int feed = static_cast<int>(Data().AddFeed("http://x.example/feed", "t"));
    // A watcher on the feed just added, so ShouldDownload has a real feed record to consult.
    const auto watcher = TRSSWatcher::Create("http://x.example/feed", feed, 0, 1.0 / 24, false, "t", false);
    const auto decide = [&] {
        TRSSItem item;
        item.GUID = "guid-1";
        item.EnclosureURL = "http://media.example/ep1.mp3";
        // Dated one unit before the current clock, rounded down, so the item counts as already
        // published.
        item.PubDate = std::floor(AppClock().Now()) - 1;
        bool forced = false;
        // ShouldDownload writes its decision into the item's Status text, in the language shown at
        // that moment.
        watcher->ShouldDownload(item, forced);
        return item.Status;
    };
    // Language 0 is English here, so the status starts in English.
    EXPECT_EQ(decide(), "Downloading");

    // A checker thread decides while the main thread switches back and forth.
    std::atomic<bool> stop{false};
    std::set<std::string> seen;
    // Every status the checker sees must be one whole text of one language, never a mix or a torn
    // string, while the language changes under it.
    std::thread checker([&] {
        while (!stop.load())
            seen.insert(decide());
    });
    for (int i = 0; i < 200; ++i)
        lang->BabelSrv.SetLanguage(i % 2 == 0 ? 1 : 0);
    // Ends in Swedish, so the decision after the thread stops must use the Swedish text.
    lang->BabelSrv.SetLanguage(1);
    stop = true;
    checker.join();

    EXPECT_EQ(decide(), "Laddar ned");
    for (const std::string& status : seen)
        EXPECT_TRUE(status == "Downloading" || status == "Laddar ned") << status;
}

TEST_F(LangEngineTextsTest, WithoutALanguageModuleTheStatusIsEnglish) {
    EXPECT_FALSE(HasLang());
    // Without a language module, the status texts are TLang's built-in English defaults. Once one
    // exists, StatusTexts hands out the module's own object, so later switches reach every reader.
    EXPECT_EQ(*StatusTexts().Texts(), TLang::DefaultStatusTexts());
    MakeLang();
    EXPECT_EQ(&StatusTexts(), &lang->StatusTexts);
}

TEST_F(LangEngineTextsTest, TheDatabaseModulesTextsFollowTheLanguage) {
    std::vector<std::string> swedish = DataTexts::Defaults();
    swedish[static_cast<int>(DataTextId::Confirm)] = "Bekr\u00e4fta";
    swedish[static_cast<int>(DataTextId::Downloaded)] = "Nedladdad";
    swedish[static_cast<int>(DataTextId::Error)] = ""; // takes the English source
    MakeLang([&](TNWFormTranslations& forms) {
        test::AddSwedishLangTexts(forms);
        // A list translation: the English list, a "\r" separator, then the Swedish list, which is
        // matched to the English list by position.
        forms.Add("TData").Add("Texts\001Texts",
                               test::ListTranslation({DataTexts::Defaults(), {"\r"}, swedish}));
    });
    // Created in Swedish, as the stored language asks.
    lang->BabelSrv.SetLanguage(1);
    MakeData();
    EXPECT_EQ(Data().Texts[DataTextId::Confirm], "Bekr\u00e4fta");
    EXPECT_EQ(Data().Texts[DataTextId::Downloaded], "Nedladdad");
    // The Swedish entry was empty, so this text falls back to the English source.
    EXPECT_EQ(Data().Texts[DataTextId::Error], "Error");
    EXPECT_EQ(Data().Texts.Count(), kDataTextCount);

    // Back to English at the switch, and Swedish again.
    lang->BabelSrv.SetLanguage(0);
    // Switching back gives exactly the default English list.
    EXPECT_EQ(Data().Texts.Lines(), DataTexts::Defaults());
    lang->BabelSrv.SetLanguage(1);
    EXPECT_EQ(Data().Texts[DataTextId::Confirm], "Bekr\u00e4fta");

    // A module that is gone is no longer translated.
    SetData(nullptr);
    lang->BabelSrv.SetLanguage(0);
    // After the data module is cleared, only TLang's own translation entry stays registered, so a
    // switch no longer reaches the destroyed module.
    EXPECT_EQ(lang->BabelSrv.Babels().size(), 1u); // TLang's own
}

} // namespace
} // namespace lumen
