// The language module over an English and Swedish translation file.
#include "engine/lang.h"

#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <thread>

#include "core/nw_utils.h"
#include "core/program_files.h"
#include "core/stream.h"
#include "core/user_prompt.h"
#include "engine/common_helpers.h"
#include "engine/settings_dm.h"
#include "tests/support/lang_fixture.h"
#include "tests/support/scripted_prompt.h"
#include "tests/support/temp_dir.h"

namespace lumen {
namespace {

using Lines = std::vector<std::string>;

// Swedish status texts from the shared support code; the tests compare whole lists against them
// after a switch.
const Lines& kSwedishStatus = test::SwedishStatusTexts();

// SetUp points the program folder at tmp/bin, so lookups beside the program find the help pages
// and translation files the tests write there; TearDown clears that override and the help folder,
// so no later test inherits them.
class LangTest : public test::TempDirTest {
protected:
    void SetUp() override {
        IsolateEnvironment();
        OverrideProgramFolder(tmp / "bin");
    }
    void TearDown() override {
        OverrideProgramFolder({});
        SetApplicationHelpFolder({});
    }
    // English and Swedish, written by the server's own writer.
    std::string WriteFixture(bool encrypt = false) {
        // Always the same path, so a second call overwrites the first file and returns its path
        // again.
        return tmp.WriteFile("data/Lumenvale.BTF",
                             test::EnglishSwedishFile(test::AddSwedishLangTexts, encrypt));
    }
    LangOptions English(const std::string& file) {
        // The second member supplies the locale id; 0x0409 is paired with language 0 and the "ENU"
        // help folder in these tests.
        return {file, [] { return std::uint16_t{0x0409}; }};
    }
};

TEST_F(LangTest, StoredSwedishSwitchesWhileWorkersReadTheStatusTexts) {
    const std::string file = WriteFixture();
    TSettingsDM settings(tmp / "data");
    TLang lang(settings, English(file));
    // Constructing a TLang makes it the instance Lang() returns; the worker below reads through
    // that global.
    EXPECT_EQ(&Lang(), &lang);
    EXPECT_EQ(lang.BabelSrv.Language(), 0);
    // The stored setting is still at its default here, so the translated texts start as the
    // built-in defaults.
    EXPECT_EQ(*lang.StatusTexts.Texts(), TLang::DefaultStatusTexts());

    // A checker thread reads the texts while the main thread switches.
    std::atomic<bool> stop{false};
    // Written only by the worker and read only after join, which orders the two threads; no lock
    // is needed.
    std::set<std::string> seen;
    std::thread worker([&] {
        while (!stop.load())
            for (int i = 0; i < 5; ++i)
                seen.insert(Lang().StatusTexts.GetText(i));
    });
    settings.LanguageSetting.SetAsString("swedish");
    // Re-reads the stored setting while the worker keeps reading.
    lang.DataModuleCreate();
    stop = true;
    worker.join();

    EXPECT_EQ(lang.BabelSrv.Language(), 1);
    EXPECT_EQ(*lang.StatusTexts.Texts(), kSwedishStatus);
    // The Swedish file gives the first uninstall text, while the second stays the built-in
    // default.
    EXPECT_EQ(lang.UninstallTexts.GetText(0), "Avinstallera");
    EXPECT_EQ(lang.UninstallTexts.GetText(1), TLang::DefaultUninstallTexts()[1]);
    for (const std::string& text : seen) {
        // Every string a reader saw must come whole from one of the two lists, never a torn or
        // mixed value.
        const bool known =
            std::count(kSwedishStatus.begin(), kSwedishStatus.end(), text) +
            std::count(TLang::DefaultStatusTexts().begin(), TLang::DefaultStatusTexts().end(), text);
        EXPECT_TRUE(known) << text;
    }
    // Named after the start language, not the stored one.
    EXPECT_EQ(ApplicationHelpFolder(), tmp / "share/lumenvale/help/ENU/");
}

TEST_F(LangTest, StoredLanguageAtCreation) {
    // Encrypted fixture; EncryptFile confirms that the encrypted form was read.
    const std::string file = WriteFixture(true);
    TSettingsDM settings(tmp / "data");
    settings.LanguageSetting.SetAsString("swedish");
    TLang lang(settings, English(file));
    // The stored "swedish" applies while the object is constructed, without a DataModuleCreate
    // call.
    EXPECT_TRUE(lang.BabelSrv.EncryptFile());
    EXPECT_EQ(lang.StatusTexts.GetText(4), "Laddar ned");
    EXPECT_EQ(lang.BabelSrv.LanguageName(), "SVE");
}

TEST_F(LangTest, CapitalsNeverMatch) {
    const std::string file = WriteFixture();
    TSettingsDM settings(tmp / "data");
    // Setting values are compared with case, so "Swedish" matches no language and language 0
    // stays.
    settings.LanguageSetting.SetAsString("Swedish");
    TLang lang(settings, English(file));
    EXPECT_EQ(lang.BabelSrv.Language(), 0);
    EXPECT_EQ(*lang.StatusTexts.Texts(), TLang::DefaultStatusTexts());
}

TEST_F(LangTest, SwedishLocaleNamesTheHelpFolderAndTheStoredEnglishWins) {
    const std::string file = WriteFixture();
    TSettingsDM settings(tmp / "data");
    // Help pages beside the program under SVE, so the help folder points there instead of under
    // share.
    tmp.WriteFile("bin/help/SVE/index.html", "<html></html>");
    {
        TLang lang(settings, {file, [] { return std::uint16_t{0x081D}; }});
        // Started in the file's Swedish (Sweden), whose pages lie beside the
        // program; then the stored "english" (the default) switched back.
        EXPECT_EQ(ApplicationHelpFolder(), tmp / "bin/help/SVE/");
        EXPECT_EQ(lang.BabelSrv.Language(), 0);
        EXPECT_EQ(lang.StatusTexts.GetText(0), "Forced download");
        // The inner block ends the first TLang before the second is built. An empty setting then
        // keeps the locale's choice, so the second start stays Swedish.
        settings.LanguageSetting.SetAsString("");
    }
    TLang lang(settings, {file, [] { return std::uint16_t{0x081D}; }});
    EXPECT_EQ(lang.BabelSrv.Language(), 1);
    EXPECT_EQ(lang.StatusTexts.GetText(0), "Tvingad nedladdning");
}

TEST_F(LangTest, WithoutAFileAllStaysEnglish) {
    TSettingsDM settings(tmp / "data");
    settings.LanguageSetting.SetAsString("swedish");
    // A missing file is not an error: no languages load, the name is "-Unknown-", every text keeps
    // its default, and the help folder is named after that.
    TLang lang(settings, English(tmp / "nowhere/Lumenvale.BTF"));
    EXPECT_EQ(lang.BabelSrv.Languages().Count(), 0);
    EXPECT_EQ(lang.BabelSrv.LanguageName(), "-Unknown-");
    EXPECT_EQ(*lang.StatusTexts.Texts(), TLang::DefaultStatusTexts());
    EXPECT_EQ(*lang.UninstallTexts.Texts(), TLang::DefaultUninstallTexts());
    EXPECT_EQ(ApplicationHelpFolder(), tmp / "share/lumenvale/help/-Unknown-/");
}

TEST_F(LangTest, TheFileBesideTheProgramIsFound) {
    const std::string file = WriteFixture();
    tmp.WriteFile("bin/Lumenvale.BTF", ReadFileToString(file));
    TSettingsDM settings(tmp / "data");
    settings.LanguageSetting.SetAsString("swedish");
    // An empty path makes the lookup use the copy beside the program in tmp/bin.
    TLang lang(settings, {{}, [] { return std::uint16_t{0x0409}; }});
    EXPECT_EQ(lang.BabelSrv.FileName(), tmp / "bin/Lumenvale.BTF");
    EXPECT_EQ(lang.StatusTexts.GetText(1), "Redan nedladdad");
}

TEST_F(LangTest, ADamagedFileNamesItself) {
    const std::string file =
        tmp.WriteFile("data/Lumenvale.BTF", std::string("BABEL\0\0S_V_S_02.00\0\x05", 21));
    TSettingsDM settings(tmp / "data");
    try {
        TLang lang(settings, English(file));
        FAIL() << "loaded";
    } catch (const EBabelFormatError& e) {
        EXPECT_NE(std::string(e.what()).find(file), std::string::npos) << e.what();
    }
    // A constructor that throws leaves no instance registered, so Lang() has nothing to return.
    EXPECT_FALSE(HasLang());
}

TEST_F(LangTest, TheStartShowsADamagedFileInAnErrorBox) {
    TSettingsDM settings(tmp / "data");
    test::ScriptedPrompt prompt;
    // Cut off inside its first form.
    const std::string whole = ReadFileToString(WriteFixture());
    const std::string file = tmp.WriteFile("data/Cut.BTF", whole.substr(0, whole.size() / 2));
    // OpenLang catches the format error, shows a single error box with the product title and the
    // file's path, and returns nullptr.
    EXPECT_EQ(OpenLang(settings, prompt, English(file)), nullptr);
    const auto asked = prompt.AskedSoFar();
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].flags, MB_OK | MB_ICONHAND);
    EXPECT_EQ(asked[0].caption, GetProductTitle());
    EXPECT_NE(asked[0].text.find(file), std::string::npos) << asked[0].text;
    EXPECT_FALSE(HasLang());

    // A sound file opens without a word.
    const auto lang = OpenLang(settings, prompt, English(WriteFixture()));
    ASSERT_NE(lang, nullptr);
    EXPECT_EQ(&Lang(), lang.get());
    // Still one prompt in total, so a good file adds none.
    EXPECT_EQ(prompt.AskedSoFar().size(), 1u);
}

TEST_F(LangTest, TheKeyComesFromTheSettings) {
    TSettingsDM settings(tmp / "data");
    const std::string file = WriteFixture(true);
    // A key other than the default cannot read the encrypted fixture and throws; with the default
    // key both languages load.
    settings.TranslationKeySetting.SetAsString(std::string(32, 'F'));
    EXPECT_THROW({ TLang refused(settings, English(file)); }, EBabelFormatError);
    settings.TranslationKeySetting.SetAsString(DefaultTranslationKeyHex());
    TLang lang(settings, English(file));
    EXPECT_EQ(lang.BabelSrv.Languages().Count(), 2);
}

} // namespace
} // namespace lumen
