// The translator's entry walk and the start language, against the module owner.
#include "core/babel.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "core/babel_server.h"
#include "core/lang_locale.h"
#include "core/text_container.h"
#include "tests/support/captured_log.h"
#include "tests/support/temp_dir.h"
#include "tests/support/translation_fixture.h"

namespace lumen {
namespace {

using Lines = std::vector<std::string>;

TEST(BabelEntryName, Parts) {
    struct Case {
        std::string name;
        bool ok;
        std::string component, property, sub;
        int item;
    };
    const Case cases[] = {
        {"OKBtn\001Caption", true, "OKBtn", "Caption", "", -1},
        {"\001Caption", true, "", "Caption", "", -1},
        {"LV\001Columns@Caption.2", true, "LV", "Columns", "Caption", 2},
        {"Frame.Button\001Hint", true, "Frame.Button", "Hint", "", -1},
        {"Edit\001Caption.Caption", true, "Edit", "Caption.Caption", "", -1},
        {"LV\001Columns@Caption.x", false, "", "", "", -1},
        {"LV\001Columns@Caption", false, "", "", "", -1},
        {"NoSeparator", false, "", "", "", -1},
        {"Btn\001", false, "", "", "", -1},
    };
    for (const Case& c : cases) {
        TNWTranslationTarget t;
        EXPECT_EQ(ParseTranslationEntryName(c.name, t), c.ok) << c.name;
        // A refused name leaves nothing to compare.
        if (!c.ok)
            continue;
        EXPECT_EQ(t.ComponentPath, c.component);
        EXPECT_EQ(t.PropertyPath, c.property);
        EXPECT_EQ(t.SubProperty, c.sub);
        EXPECT_EQ(t.ItemIndex, c.item);
    }
}

// True only for a non-empty list whose strings are all empty or "\r"; the empty list is false, and
// a space counts as text.
TEST(BabelEntryName, OnlyLineBreaks) {
    EXPECT_TRUE(IsOnlyLineBreaks({""}));
    EXPECT_TRUE(IsOnlyLineBreaks({"", "\r", ""}));
    EXPECT_FALSE(IsOnlyLineBreaks({}));
    EXPECT_FALSE(IsOnlyLineBreaks({"", " "}));
}

// A module with a text container, a plain list and a text, translated from a
// hand-built store.
class ModuleTranslation : public ::testing::Test {
protected:
    // Language index n reads index n + 1 of a text's strings or of a list's items, index 0 being
    // the source, e.g. language 1 reads item 2, {"A", "", "C"}. The last two entries name a
    // missing component and an unknown property.
    ModuleTranslation() {
        owner.Targets.AddTextContainer(texts);
        owner.Targets.AddStringList("TE", "Tips", [this](const Lines& l) { tips = l; });
        owner.Targets.AddText("Page", "Title", [this](const std::string& t) { title = t; });
        server.Languages().Add(0x0409);
        server.Languages().Add(0x041D);
        server.Languages().Add(0x0407);
        auto& form = server.Forms().Add("TModule");
        // Swedish lacks line 3 and leaves line 1 empty; German has only line breaks.
        form.Add(
            "Texts\001Texts",
            test::ListTranslation({{"a", "b", "c", "d"}, {"a", "b", "c", "d"}, {"A", "", "C"}, {"", ""}}));
        form.Add("TE\001Tips", test::ListTranslation({{"tip 1", "tip 2"}, {}, {"tips 1"}}));
        form.Add("Page\001Title", TNWOneTranslation({"Title", "", "Titel", ""}));
        form.Add("Missing\001Title", TNWOneTranslation({"x", "y", "z"}));
        form.Add("Page\001Unknown", TNWOneTranslation({"x", "y", "z"}));
        babel.OnAfterTranslation = [this](TNWBabel&) { ++after; };
    }

    TNWBabelServer server;
    TNWTextContainer texts{"Texts", {"a", "b", "c", "d", "e"}};
    Lines tips;
    std::string title;
    int after = 0;
    TNWModuleTranslationOwner owner{"TModule"};
    TNWBabel babel{owner, &server};
};

TEST_F(ModuleTranslation, ContainersKeepWhatALanguageLacks) {
    babel.Translate(1);
    EXPECT_EQ(*texts.Texts(), (Lines{"A", "b", "C", "d", "e"}));
    EXPECT_EQ(tips, (Lines{"tips 1"}));
    EXPECT_EQ(title, "Titel");
    EXPECT_EQ(after, 1);
}

// Language 2 reads index 3: the text container's item holds only empty strings, the tip list has
// no such item and the title string is empty, so each gives the source. Language 0 reads index 1,
// whose empty tip list is applied, since an empty list does not count as only line breaks.
TEST_F(ModuleTranslation, EmptyTextsAndListsOfLineBreaksGiveTheSource) {
    babel.Translate(2);
    EXPECT_EQ(*texts.Texts(), (Lines{"a", "b", "c", "d", "e"}));
    EXPECT_EQ(tips, (Lines{"tip 1", "tip 2"})); // no German item: the source
    EXPECT_EQ(title, "Title");
    babel.Translate(0);
    EXPECT_EQ(tips, Lines{}); // an empty English list is a list
    EXPECT_EQ(title, "Title");
}

// An owner with no entries in the store still gets the callback; a translator built without a
// server does nothing at all, not even the callback, so calls stays 1.
TEST_F(ModuleTranslation, WithoutEntriesOnlyTheCallbackFires) {
    TNWModuleTranslationOwner other{"TOther"};
    TNWBabel otherBabel{other, &server};
    int calls = 0;
    otherBabel.OnAfterTranslation = [&](TNWBabel&) { ++calls; };
    otherBabel.Translate(1);
    EXPECT_EQ(calls, 1);
    TNWBabel serverless{other};
    serverless.OnAfterTranslation = [&](TNWBabel&) { ++calls; };
    serverless.Translate(1);
    EXPECT_EQ(calls, 1);
}

TEST_F(ModuleTranslation, AFailingEntryIsSkipped) {
    // The added Page/Title target throws; the walk catches it, still applies the other entries and
    // fires the callback once.
    owner.Targets.AddText("Page", "Title", [](const std::string&) { throw std::runtime_error("broken"); });
    babel.Translate(1);
    EXPECT_EQ(*texts.Texts(), (Lines{"A", "b", "C", "d", "e"}));
    EXPECT_EQ(after, 1);
}

// Registering adds the translator to the server's list; destroying the server first clears the
// translator's server pointer, and Translate then does nothing.
TEST_F(ModuleTranslation, ServerLeavesTranslatorsItOutlives) {
    auto own = std::make_unique<TNWBabelServer>();
    TNWBabel b{owner, own.get()};
    EXPECT_EQ(own->Babels().size(), 1u);
    own.reset();
    EXPECT_EQ(b.Server(), nullptr);
    b.Translate(1); // nothing to do, nothing breaks
}

// The start language.
class StartLanguage : public ::testing::Test {
protected:
    void Languages(std::initializer_list<std::uint16_t> ids) {
        for (auto id : ids)
            server.Languages().Add(id);
    }
    // Installs a fixed locale source and calls Loaded, which chooses the start language from the
    // list.
    void StartWith(std::uint16_t locale) {
        server.SetThreadLocaleSource([locale] { return locale; });
        server.Loaded();
    }
    TNWBabelServer server;
};

// Order of choice: a default language inside the list, then an exact LANGID, then the first entry
// sharing the primary language in the low 10 bits, else index 0, e.g. 0x081D against {0x0409,
// 0x041D} matches primary 0x1D at index 1. An empty list also gives 0, and the server is active
// afterwards in every case.
TEST_F(StartLanguage, Table) {
    struct Case {
        std::vector<std::uint16_t> languages;
        std::uint16_t locale;
        int defaultLanguage;
        int expected;
    };
    const Case cases[] = {
        {{0x0409, 0x041D, 0x081D}, 0x081D, -1, 2}, // exact LANGID
        {{0x0409, 0x041D}, 0x081D, -1, 1},         // Swedish (Finland) picks Swedish (Sweden)
        {{0x0409, 0x041D, 0x081D}, 0x001D, -1, 1}, // a primary id picks the first of that language
        {{0x0409, 0x041D}, 0x0407, -1, 0},         // no match: the first
        {{}, 0x041D, -1, 0},                       // no languages
        {{0x0409, 0x041D, 0x081D}, 0x081D, 1, 1},  // DefaultLanguage wins
        {{0x0409, 0x041D}, 0x0409, 5, 0},          // a DefaultLanguage outside is refused
    };
    for (const Case& c : cases) {
        TNWBabelServer s;
        for (auto id : c.languages)
            s.Languages().Add(id);
        s.SetDefaultLanguage(c.defaultLanguage);
        s.SetThreadLocaleSource([&] { return c.locale; });
        s.Loaded();
        EXPECT_EQ(s.Language(), c.expected) << std::hex << c.locale;
        EXPECT_TRUE(s.Active());
    }
}

// The start language 2 translates once, and setting 0 twice translates only once more. An index
// outside the list reports id 0xFFFF and the unknown name.
TEST_F(StartLanguage, SwitchingToTheSameLanguageTranslatesOnce) {
    Languages({0x0409, 0x041D, 0x0407});
    TNWModuleTranslationOwner owner{"TModule"};
    TNWBabel babel{owner, &server};
    int translations = 0;
    babel.OnAfterTranslation = [&](TNWBabel&) { ++translations; };
    StartWith(0x0407);
    EXPECT_EQ(server.Language(), 2);
    EXPECT_EQ(translations, 1);
    server.SetLanguage(0);
    server.SetLanguage(0);
    EXPECT_EQ(translations, 2);
    EXPECT_EQ(server.LanguageID(), 0x0409);
    EXPECT_EQ(server.LanguageName(), "ENU");
    server.SetLanguage(7);
    EXPECT_EQ(server.LanguageID(), 0xFFFF);
    EXPECT_EQ(server.LanguageName(), "-Unknown-");
}

// A start language of 0 triggers no translation from the server's Loaded; the translator's own
// Loaded does.
TEST_F(StartLanguage, AStartLanguageOfZeroTranslatesNothingYet) {
    Languages({0x0409, 0x041D});
    TNWModuleTranslationOwner owner{"TModule"};
    TNWBabel babel{owner, &server};
    int translations = 0;
    babel.OnAfterTranslation = [&](TNWBabel&) { ++translations; };
    StartWith(0x0409);
    EXPECT_EQ(translations, 0);
    babel.Loaded(); // each translator translates its own owner when loaded
    EXPECT_EQ(translations, 1);
}

// The first translator's exception is caught and logged as three fields, the category, the owner's
// name and the message, and the second translator still runs.
TEST_F(StartLanguage, AFailingTranslatorIsLoggedAndTheNextRuns) {
    Languages({0x0409, 0x041D});
    TNWModuleTranslationOwner first{"TFirst"}, second{"TSecond"};
    TNWBabel a{first, &server}, b{second, &server};
    a.OnAfterTranslation = [](TNWBabel&) { throw std::runtime_error("first failed"); };
    int calls = 0;
    b.OnAfterTranslation = [&](TNWBabel&) { ++calls; };
    test::CapturedLog log;
    StartWith(0x041D);
    EXPECT_EQ(calls, 1);
    ASSERT_EQ(log.Lines().size(), 1u);
    EXPECT_EQ(log.Lines()[0], (std::vector<std::string>{"Translation", "TFirst", "first failed"}));
}

// Codeset and @modifier are ignored; an unlisted territory or a bare language gives the
// primary-only id, e.g. sv_AX and sv both give 0x001D. "no" and "nb" map alike, and C, POSIX,
// empty or unknown names fall back to 0x0409.
TEST(LocaleTable, PosixLocales) {
    const std::pair<const char*, std::uint16_t> cases[] = {
        {"sv_FI.UTF-8", 0x081D}, {"sv_SE", 0x041D},
        {"sv_AX.UTF-8", 0x001D}, {"sv", 0x001D},
        {"en_US.UTF-8", 0x0409}, {"en_GB.ISO-8859-1", 0x0809},
        {"de_DE@euro", 0x0407},  {"no_NO", 0x0414},
        {"nb_NO.UTF-8", 0x0414}, {"nn_NO", 0x0814},
        {"C", 0x0409},           {"C.UTF-8", 0x0409},
        {"POSIX", 0x0409},       {"", 0x0409},
        {"xx_YY", 0x0409},
    };
    for (const auto& [locale, id] : cases)
        EXPECT_EQ(LangIdFromPosixLocale(locale), id) << locale;
}

// The first non-empty variable among LC_ALL, LC_MESSAGES and LANG wins, so the empty LC_ALL is
// skipped; with none set the result is 0x0409.
TEST(LocaleTable, ThreadLocaleTakesTheFirstSetVariable) {
    test::ScopedEnv env;
    env.Set("LC_ALL", "");
    env.Set("LC_MESSAGES", "sv_FI.UTF-8");
    env.Set("LANG", "de_DE.UTF-8");
    EXPECT_EQ(ThreadLocaleLangId(), 0x081D);
    env.Set("LC_ALL", "fr_CA.UTF-8");
    EXPECT_EQ(ThreadLocaleLangId(), 0x0C0C);
    env.Unset("LC_ALL");
    env.Unset("LC_MESSAGES");
    EXPECT_EQ(ThreadLocaleLangId(), 0x0407);
    env.Unset("LANG");
    EXPECT_EQ(ThreadLocaleLangId(), 0x0409);
}

// Unknown ids give "-Unknown-" from the abbreviation and English-name lookups but "Unknown" from
// the list's names, and an unknown id's code page falls back to CP1252.
TEST(LocaleTable, NamesAndCodePages) {
    EXPECT_EQ(LanguageAbbreviation(0x041D), "SVE");
    EXPECT_EQ(LanguageAbbreviation(0x081D), "SVF");
    EXPECT_EQ(LanguageAbbreviation(0x1234), "-Unknown-");
    EXPECT_EQ(LanguageEnglishName(0x081D), "Swedish");
    EXPECT_EQ(LanguageEnglishName(0xFFFF), "-Unknown-");
    TNWLanguageList list;
    list.Add(0x041D);
    list.Add(0x1234);
    EXPECT_EQ(list.LocalizedName(0), "svenska (Sverige)");
    EXPECT_EQ(list.EnglishName(1), "Unknown");
    EXPECT_EQ(list.LocalizedName(1), "Unknown");
    EXPECT_EQ(CodePageCharset(0x0419), "CP1251");
    EXPECT_EQ(CodePageCharset(0x1234), "CP1252");
    // Every code page of the table is one iconv knows.
    for (const LocaleInfo& info : LocaleTable())
        EXPECT_NO_THROW(DecodeToUtf8("A", CodePageCharset(info.langId))) << info.abbreviation;
    // An unmapped byte becomes the replacement character instead of raising an error.
    EXPECT_EQ(DecodeToUtf8("\x81", "CP1252"), "\xEF\xBF\xBD"); // unmapped in Windows-1252
}

} // namespace
} // namespace lumen
