// The translation file that ships ("Lumenvale.BTF", written by the build from
// translations/*.txt) against the real windows: every window, frame, dialog
// and engine module that has a translator is made over a running engine, and
// every text its translator reaches must have an entry with the English text
// as it stands and a text in each shipped language. A switch of language then
// shows each language's texts in every open window.
//
// LUMEN_WRITE_TRANSLATABLE_TEXTS=<file> writes every text found, as lines of
// the English table, for a developer who adds or changes texts.
#include <gtest/gtest.h>

#include <QAction>
#include <QMenu>
#include <QTest>
#include <QWizardPage>
#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

#include "controls/caption_edits.h"
#include "controls/settings_radio_group.h"
#include "core/babel.h"
#include "core/babel_server.h"
#include "core/gui/help_viewer.h"
#include "core/gui/qt_main_thread.h"
#include "core/main_thread.h"
#include "core/message_pump.h"
#include "core/nw_utils.h"
#include "core/shutdown_flag.h"
#include "core/text_container.h"
#include "engine/data.h"
#include "engine/engine.h"
#include "engine/lang.h"
#include "engine/legacy_database.h"
#include "engine/stat_counters.h"
#include "engine/stats_report.h"
#include "engine/watcher_list.h"
#include "tests/core/gui/qt_app.h"
#include "tests/support/engine_fixture.h"
#include "tests/ui/main/test_window_options.h"
#include "tests/ui/player/fake_media_backend.h"
#include "ui/dialogs/about_form.h"
#include "ui/dialogs/cancel_downloads_form.h"
#include "ui/dialogs/dl_unwriteable_form.h"
#include "ui/dialogs/feed_properties_form.h"
#include "ui/dialogs/handle_flood_form.h"
#include "ui/dialogs/tips_form.h"
#include "ui/dialogs/view_shownotes_form.h"
#include "ui/main/database_wait_form.h"
#include "ui/main/main_form.h"
#include "ui/main/main_pages.h"
#include "ui/main/program_window.h"
#include "ui/main/removable_drive_move_form.h"
#include "ui/player/player_frame.h"
#include "ui/settings/settings_form.h"
#include "ui/stats/stats_form.h"
#include "ui/wizard/import_form.h"

namespace lumen {
namespace {

namespace fs = std::filesystem;

// Form class name -> entry name -> the text.
using Harvest = std::map<std::string, std::map<std::string, TNWTranslatableText>>;

// "Form/Component/Property" as the tables write an entry.
std::string TableKey(const std::string& form, const std::string& entry) {
    std::string key = form + "/" + entry;
    std::replace(key.begin(), key.end(), '\x01', '/');
    return key;
}

std::vector<std::string> TableLines(const std::string& form, const TNWTranslatableText& text) {
    std::vector<std::string> lines;
    const std::string key = TableKey(form, text.Name);
    if (!text.IsList) {
        // A text of several lines goes on in "+ " lines.
        std::istringstream parts(text.Lines.at(0));
        std::string part;
        std::getline(parts, part);
        lines.push_back(key + " = " + part);
        while (std::getline(parts, part))
            lines.push_back(part.empty() ? "+" : "+ " + part);
        return lines;
    }
    // Empty lines too: the last one gives the list its length.
    for (std::size_t i = 0; i < text.Lines.size(); ++i)
        lines.push_back(key + "#" + std::to_string(i) +
                        (text.Lines[i].empty() ? " =" : " = " + text.Lines[i]));
    return lines;
}

// The class names the sources give their translators: a window, frame or
// module added later must be opened by this test too.
std::set<std::string> TranslatorClassesInSources() {
    std::set<std::string> names;
    const fs::path root = fs::path(LUMEN_TEST_DATA_DIR).parent_path();
    for (const char* folder : {"core", "engine", "controls", "ui", "app"}) {
        for (const auto& entry : fs::recursive_directory_iterator(root / folder)) {
            const std::string ext = entry.path().extension().string();
            if (ext != ".cpp" && ext != ".h")
                continue;
            std::istringstream text(ReadFileToString(entry.path().string()));
            for (std::string line; std::getline(text, line);) {
                std::size_t at = std::string::npos;
                for (const char* maker : {"QtFormTranslator", "TNWModuleTranslationOwner", "m_babel"})
                    at = std::min(at, line.find(maker));
                // The first quoted "T..." after the maker is the class name.
                const std::size_t open = at == std::string::npos ? at : line.find("\"T", at);
                const std::size_t close = open == std::string::npos ? open : line.find('"', open + 1);
                if (close == std::string::npos)
                    continue;
                const std::string name = line.substr(open + 1, close - open - 1);
                if (name.size() > 1 && std::isupper(static_cast<unsigned char>(name[1])) &&
                    std::all_of(name.begin(), name.end(), [](unsigned char c) { return std::isalnum(c); }))
                    names.insert(name);
            }
        }
    }
    return names;
}

class ShippedTranslationsTest : public test::EngineTestBase {
protected:
    void SetUp() override {
        EngineTestBase::SetUp();
        test::TestApp();
        ResetShutdownRequestedForTests();
        TMainForm::SetTopLoopLevel(0);
        settings->ShowTipOfDaySetting.SetAsBoolean(false);
        mainThread = std::make_unique<QtMainThread>();
        SetMainThread(mainThread.get());
        SetMessagePump(ProcessQtEvents);
    }
    void TearDown() override {
        windows.clear();
        helpBabel.reset();
        help.reset();
        if (form && !form->ShutdownDone()) {
            form->RequestShutdown();
            EXPECT_TRUE(QTest::qWaitFor([&] { return form->ShutdownDone(); }, 10000));
        }
        program.reset();
        form = nullptr;
        engine.reset();
        lang.reset();
        SetMessagePump({});
        SetMainThread(nullptr);
        mainThread.reset();
        ResetShutdownRequestedForTests();
        TMainForm::SetTopLoopLevel(1);
    }

    // The language module over translationFile, the engine, the main window
    // with its pages, and every dialog that has texts.
    void OpenEverything(const std::string& translationFile) {
        LangOptions langOptions;
        langOptions.translationFile = translationFile;
        lang = std::make_unique<TLang>(*settings, langOptions);
        TNWBabelServer* server = &lang->BabelSrv;
        engine = std::make_unique<Engine>(*settings, Options());
        // The main window as the program makes it: its language menu, its web
        // server, its pages.
        ProgramWindowOptions window = test::WindowOptions(*settings);
        window.parts.babelServer = server;
        program = std::make_unique<ProgramWindow>(std::move(window));
        form = &program->Form();
        form->FormCreate();
        MainPages* pages = program->Pages();
        // VLC's frame is made when VLC first plays. Its texts do not depend on
        // the engine behind it: a stand-in spares the process libvlc, whose
        // plug-ins are loaded and unloaded again, which the leak checker at
        // the process's end cannot follow.
        PlayerEngines engines = PlayerEngines::Default();
        engines.vlc = [] {
            return std::make_unique<test::FakeMediaBackend>(
                std::make_shared<test::FakeMediaBackend::State>());
        };
        pages->Player()->SetPlayerEngines(std::move(engines));
        ASSERT_TRUE(pages->Player()->GetVLCFrame());

        SettingsFormDeps deps;
        deps.settings = settings.get();
        windows.push_back(std::make_unique<TSettingsForm>(deps, server));
        windows.push_back(std::make_unique<TAboutForm>(server));
        windows.push_back(std::make_unique<TTipsForm>(*settings, server, nullptr, &random));
        windows.push_back(std::make_unique<TFeedPropertiesForm>(server));
        windows.push_back(std::make_unique<TCancelDownloadsForm>(server));
        windows.push_back(std::make_unique<TViewShownotesForm>(server));
        windows.push_back(std::make_unique<THandleFloodForm>(server));
        windows.push_back(std::make_unique<TDlUnwriteableForm>(settings->DLPathSetting, server));
        windows.push_back(std::make_unique<TImportForm>(server, engine->Subs(), ImportWizardOptions{}));
        windows.push_back(std::make_unique<TStatsForm>(engine->Stats(), DefaultStatsReportInputs(), server));
        windows.push_back(std::make_unique<TRemovableDriveMoveForm>(server));
        windows.push_back(std::make_unique<TDatabaseWaitForm>(server));
        // The help viewer's message, translated as the program does it.
        help = std::make_unique<HelpViewer>(HelpViewer::Opener());
        helpBabel = std::make_unique<TNWBabel>(help->Owner, server);
        helpBabel->Loaded();
    }

    // What every translator of the server reaches now, and the engine's texts
    // that only exist while they are shown.
    Harvest HarvestTexts() {
        Harvest harvest;
        for (TNWBabel* babel : lang->BabelSrv.Babels()) {
            auto& entries = harvest[babel->Owner().TranslationClassName()];
            for (TNWTranslatableText& text : babel->Owner().TranslatableTexts())
                entries.emplace(text.Name, std::move(text));
        }
        // The notice of a database that cannot be converted lives only while
        // it is shown: made here as the engine makes it.
        TNWModuleTranslationOwner convert{"TConvertDB"};
        TNWTextContainer convertTexts("Texts", DefaultLegacyConversionTexts());
        convert.Targets.AddTextContainer(convertTexts);
        TNWBabel convertBabel{convert, &lang->BabelSrv};
        convertBabel.Loaded();
        for (TNWTranslatableText& text : convert.TranslatableTexts())
            harvest["TConvertDB"].emplace(text.Name, std::move(text));
        return harvest;
    }

    TImportForm& Wizard() {
        for (const auto& window : windows)
            if (auto* wizard = dynamic_cast<TImportForm*>(window.get()))
                return *wizard;
        throw std::logic_error("no import wizard");
    }

    // Walks the import wizard as a user does, visiting each page it shows: the
    // welcome page, each source's page, and the list filled from a local file.
    void WalkWizardPages(const std::function<void(TImportForm&)>& visit) {
        TImportForm& wizard = Wizard();
        wizard.show();
        wizard.restart();
        visit(wizard);
        for (int source = TImportForm::LocalOPML; source <= TImportForm::Podiobooks; ++source) {
            wizard.restart();
            wizard.SourceRadio()->SetItemIndex(source);
            wizard.next();
            ASSERT_EQ(wizard.currentId(), wizard.SourcePageId(static_cast<TImportForm::Source>(source)));
            visit(wizard);
        }
        wizard.restart();
        wizard.SourceRadio()->SetItemIndex(TImportForm::LocalOPML);
        wizard.next();
        wizard.LocalOPMLEdit()->SetFileName(QString::fromStdString(
            tmp.WriteFile("feeds.opml", "<?xml version=\"1.0\"?><opml><body><outline type=\"rss\" text=\"A\" "
                                        "xmlUrl=\"http://a.example/feed\"/></body></opml>")));
        wizard.next();
        ASSERT_EQ(wizard.currentId(), wizard.SelectFeedsPageId());
        visit(wizard);
        wizard.hide();
    }

    // The wizard's page shows its title and subtitle in language, as the
    // shipped tables give them.
    void ExpectWizardPageOfLanguage(TImportForm& wizard, int language) {
        const TNWTranslationList* list = lang->BabelSrv.Forms().Find("TImportForm");
        ASSERT_NE(list, nullptr);
        const QWizardPage* page = wizard.currentPage();
        ASSERT_NE(page, nullptr);
        for (const auto& [property, shown] : {std::pair{"Header.Title.Text", page->title()},
                                              std::pair{"Header.Subtitle.Text", page->subTitle()}}) {
            const std::string name = page->objectName().toStdString() + '\x01' + property;
            const TNWTranslationList::Entry* entry = list->Find(name);
            ASSERT_NE(entry, nullptr) << TableKey("TImportForm", name) << " is not in the tables";
            const auto* one = std::get_if<TNWOneTranslation>(&entry->Item);
            ASSERT_NE(one, nullptr) << TableKey("TImportForm", name);
            EXPECT_FALSE(one->GetString(language + 1).empty()) << TableKey("TImportForm", name);
            EXPECT_EQ(shown.toStdString(), one->GetString(language + 1)) << TableKey("TImportForm", name);
        }
    }

    // Every text the translators reach now is the one the file gives language.
    void ExpectTextsOfLanguage(int language) {
        const TNWBabelServer& server = lang->BabelSrv;
        std::vector<std::string> wrong;
        for (const auto& [formName, entries] : HarvestTexts()) {
            const TNWTranslationList* list = server.Forms().Find(formName);
            for (const auto& [name, text] : entries) {
                const TNWTranslationList::Entry* entry = list ? list->Find(name) : nullptr;
                if (!entry)
                    continue; // the completeness test names it
                const std::string key = TableKey(formName, name);
                if (const auto* one = std::get_if<TNWOneTranslation>(&entry->Item)) {
                    std::string expected = one->GetString(language + 1);
                    if (expected.empty())
                        expected = one->GetString(0);
                    if (text.Lines.at(0) != expected)
                        wrong.push_back(key + ": \"" + text.Lines.at(0) + "\" instead of \"" + expected +
                                        "\"");
                } else if (const TNWFillingStringList* lines =
                               std::get<TNWListTranslation>(entry->Item).Item(language + 1)) {
                    for (std::size_t i = 0; i < text.Lines.size(); ++i)
                        if (!lines->GetString(static_cast<int>(i)).empty() &&
                            text.Lines[i] != lines->GetString(static_cast<int>(i)))
                            wrong.push_back(key + "#" + std::to_string(i) + ": \"" + text.Lines[i] + "\"");
                }
            }
        }
        std::ostringstream report;
        for (const std::string& line : wrong)
            report << "  " << line << '\n';
        EXPECT_TRUE(wrong.empty()) << server.Languages().EnglishName(language) << ":\n" << report.str();
    }

    std::unique_ptr<QtMainThread> mainThread;
    std::unique_ptr<TLang> lang;
    std::unique_ptr<Engine> engine;
    std::unique_ptr<ProgramWindow> program;
    TMainForm* form = nullptr;
    std::vector<std::unique_ptr<QWidget>> windows;
    std::unique_ptr<HelpViewer> help;
    std::unique_ptr<TNWBabel> helpBabel;
    std::mt19937 random{7};
};

TEST_F(ShippedTranslationsTest, EveryTextOfEveryWindowHasItsEntryInEachShippedLanguage) {
    // No file: the windows show their own English texts.
    OpenEverything(tmp / "none.BTF");
    Harvest harvest = HarvestTexts();
    // The import wizard's texts on each of its pages, as the user meets them.
    WalkWizardPages([&](TImportForm&) {
        for (auto& [formName, entries] : HarvestTexts())
            for (auto& [name, text] : entries)
                harvest[formName].emplace(name, std::move(text));
    });

    if (const char* out = std::getenv("LUMEN_WRITE_TRANSLATABLE_TEXTS")) {
        std::ofstream file(out, std::ios::binary);
        for (const auto& [formName, entries] : harvest)
            for (const auto& [name, text] : entries)
                for (const std::string& line : TableLines(formName, text))
                    file << line << '\n';
    }

    for (const std::string& name : TranslatorClassesInSources())
        EXPECT_TRUE(harvest.count(name))
            << name << " has a translator but this test opens no such window or module";

    TNWBabelServer shipped;
    shipped.SetFileName(LUMEN_SHIPPED_BTF);
    ASSERT_EQ(shipped.Languages().Count(), 3);
    const std::vector<std::string> names = {"English", "Deutsch", "svenska"};
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(shipped.Languages().LocalizedName(i).rfind(names[static_cast<std::size_t>(i)], 0), 0u)
            << shipped.Languages().LocalizedName(i);

    std::vector<std::string> missing;  // English table lines to add
    std::vector<std::string> problems; // changed English, missing translations
    for (const auto& [formName, entries] : harvest) {
        const TNWTranslationList* list = shipped.Forms().Find(formName);
        for (const auto& [name, text] : entries) {
            const TNWTranslationList::Entry* entry = list ? list->Find(name) : nullptr;
            if (!entry) {
                for (const std::string& line : TableLines(formName, text))
                    missing.push_back(line);
                continue;
            }
            const std::string key = TableKey(formName, name);
            if (const auto* one = std::get_if<TNWOneTranslation>(&entry->Item)) {
                if (text.IsList || one->GetString(0) != text.Lines.at(0)) {
                    problems.push_back(key + ": the window shows \"" + text.Lines.at(0) +
                                       "\", the table has \"" + one->GetString(0) + "\"");
                    continue;
                }
                for (int language = 1; language < shipped.Languages().Count(); ++language)
                    if (one->GetString(language + 1).empty())
                        problems.push_back(key + ": no text in " + shipped.Languages().EnglishName(language));
                continue;
            }
            const auto& lines = std::get<TNWListTranslation>(entry->Item);
            const TNWFillingStringList* source = lines.Item(0);
            if (!text.IsList || !source || source->Strings != text.Lines) {
                problems.push_back(key + ": the window's lines differ from the table's");
                continue;
            }
            for (int language = 1; language < shipped.Languages().Count(); ++language) {
                const TNWFillingStringList* translated = lines.Item(language + 1);
                for (std::size_t i = 0; i < text.Lines.size(); ++i)
                    if (HasWordsOutsideMarkup(text.Lines[i]) &&
                        (!translated || translated->GetString(static_cast<int>(i)).empty()))
                        problems.push_back(key + "#" + std::to_string(i) + ": no text in " +
                                           shipped.Languages().EnglishName(language));
            }
        }
    }
    std::ostringstream report;
    for (const std::string& line : missing)
        report << "  not in the tables: " << line << '\n';
    for (const std::string& line : problems)
        report << "  " << line << '\n';
    EXPECT_TRUE(missing.empty() && problems.empty())
        << missing.size() << " texts not in translations/*.txt, " << problems.size() << " other faults:\n"
        << report.str();
}

TEST_F(ShippedTranslationsTest, TheLanguageMenuSwitchesEveryOpenWindowToEachShippedLanguage) {
    OpenEverything(LUMEN_SHIPPED_BTF);
    QMenu* menu = form->findChild<QMenu*>("LangMenu");
    ASSERT_NE(menu, nullptr);
    EXPECT_TRUE(menu->isEnabled());
    const QList<QAction*> items = menu->actions();
    ASSERT_EQ(items.size(), 3);
    EXPECT_TRUE(items[0]->text().startsWith("English"));
    EXPECT_TRUE(items[1]->text().startsWith("Deutsch"));
    EXPECT_TRUE(items[2]->text().startsWith("svenska"));

    const TNWBabelServer& server = lang->BabelSrv;
    for (const int language : {1, 2, 0}) {
        items[language]->trigger();
        ASSERT_EQ(server.Language(), language);
        std::string english = server.Languages().EnglishName(language);
        std::transform(english.begin(), english.end(), english.begin(),
                       [](unsigned char c) { return std::tolower(c); });
        EXPECT_EQ(settings->LanguageSetting.AsString(), english);
        ExpectTextsOfLanguage(language);
        WalkWizardPages([&](TImportForm& wizard) { ExpectWizardPageOfLanguage(wizard, language); });
    }
}

} // namespace
} // namespace lumen

namespace lumen {
namespace {

// The stored language is the start's: every window opens in it, the lists
// that get their models after the window's translation included.
class ShippedTranslationsStartTest : public ShippedTranslationsTest,
                                     public testing::WithParamInterface<int> {};

TEST_P(ShippedTranslationsStartTest, EveryWindowOpensInTheStoredLanguage) {
    const int language = GetParam();
    TNWBabelServer shipped;
    shipped.SetFileName(LUMEN_SHIPPED_BTF);
    std::string english = shipped.Languages().EnglishName(language);
    std::transform(english.begin(), english.end(), english.begin(),
                   [](unsigned char c) { return std::tolower(c); });
    settings->LanguageSetting.SetAsString(english);
    OpenEverything(LUMEN_SHIPPED_BTF);
    ASSERT_EQ(lang->BabelSrv.Language(), language);
    ExpectTextsOfLanguage(language);
    // Each page of the import wizard, as the user walks it.
    WalkWizardPages([&](TImportForm& wizard) {
        ExpectWizardPageOfLanguage(wizard, language);
        ExpectTextsOfLanguage(language);
    });
}

INSTANTIATE_TEST_SUITE_P(GermanAndSwedish, ShippedTranslationsStartTest, testing::Values(1, 2));

} // namespace
} // namespace lumen
