// Translating real widgets (offscreen) from a hand-built store.
#include "core/gui/qt_babel.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QComboBox>
#include <QDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <QWizard>
#include <QWizardPage>
#include <map>

#include "core/babel_server.h"
#include "core/text_container.h"
#include "tests/core/gui/qt_app.h"
#include "tests/support/translation_fixture.h"

namespace lumen {
namespace {

using Lines = std::vector<std::string>;

// A caption edit's stand-in: takes "Caption.Caption" itself.
class CaptionEditLike : public QLineEdit, public TranslatableComponent {
public:
    using QLineEdit::QLineEdit;
    // Takes only the "Caption.Caption" path, keeping the text in label and answering true; any
    // other path answers false, so this component takes no other text.
    bool ApplyTranslatedText(const QString& propertyPath, const QString& text) override {
        if (propertyPath != QLatin1String("Caption.Caption"))
            return false;
        label = text;
        return true;
    }
    // Reports the current label under the one path it takes, which is the text the translator
    // reads as this component's source.
    std::vector<std::pair<QString, QString>> TranslatedTexts() const override {
        return {{QStringLiteral("Caption.Caption"), label}};
    }
    QString label;
};

// Creates W as a child of parent, names it and adds it to parent's layout, so parent must already
// have a layout; the object name is what translation entries address.
template <typename W> W* Make(QWidget* parent, const char* name) {
    auto* w = new W(parent);
    w->setObjectName(QString::fromLatin1(name));
    parent->layout()->addWidget(w);
    return w;
}

// The dialog is built with one widget per kind of target, and the server's store for "TTestForm"
// holds entries that reach them, entries that reach nothing, and a list for a text container.
class QtTranslation : public ::testing::Test {
protected:
    QtTranslation() {
        dialog.setObjectName("TestForm");
        dialog.setWindowTitle("Test");
        new QVBoxLayout(&dialog);
        okBtn = Make<QPushButton>(&dialog, "OKBtn");
        okBtn->setText("OK");
        pages = Make<QTabWidget>(&dialog, "Pages");
        sheet = new QWidget;
        sheet->setObjectName("GeneralSheet");
        new QVBoxLayout(sheet);
        pages->addTab(sheet, "General");
        combo = Make<QComboBox>(sheet, "KindCombo"); // inside the tab page: found all the same
        combo->addItems({"one", "two", "three"});
        combo->setCurrentIndex(2);
        frame = Make<QWidget>(&dialog, "Frame");
        new QVBoxLayout(frame);
        // Marking the frame makes its children addressable only through it: FindComponent later
        // finds the inner button as "Frame.Button" and not as "Button".
        MarkTranslationFrame(frame);
        inner = Make<QPushButton>(frame, "Button");
        inner->setText("Inner");
        lv = Make<QTreeWidget>(&dialog, "LV");
        lv->setHeaderLabels({"Title", "Date", "Size"});
        memo = Make<QPlainTextEdit>(&dialog, "Memo");
        radio = Make<QGroupBox>(&dialog, "DownloadWhat");
        new QVBoxLayout(radio);
        // The radio buttons have no names of their own; the group's "Items" list is applied to
        // them in creation order.
        for (const char* text : {"All", "Last", "None"})
            radio->layout()->addWidget(new QRadioButton(text, radio));
        edit = Make<CaptionEditLike>(&dialog, "URLEdit");
        propertyEdit = Make<QLineEdit>(&dialog, "FolderEdit");
        editLabel = new QLabel("Folder", &dialog);
        // The edit's "Caption" property points at a separate label, so the "FolderEdit"
        // "Caption.Caption" entry is expected to land on that label's text.
        propertyEdit->setProperty("Caption", QVariant::fromValue<QObject*>(editLabel));
        menu = new QMenu("&File", &dialog);
        menu->setObjectName("FileMenu");
        action = new QAction("E&xit", &dialog);
        action->setObjectName("ExitAction");

        // Each translation's lines run source first, then one entry per language in the order
        // added: Translate(1) takes the third entry, and Translate(0) meets the empty second entry
        // and falls back to the source.
        server.Languages().Add(0x0409);
        server.Languages().Add(0x041D);
        auto& form = server.Forms().Add("TTestForm");
        const auto one = [&](const char* name, Lines texts) {
            form.Add(name, TNWOneTranslation(std::move(texts)));
        };
        // An empty component name before the separator addresses the form itself:
        // FindComponent("") returns the dialog, so this entry sets the window title.
        one("\001Caption", {"Test", "", "Prov"});
        one("OKBtn\001Caption", {"OK", "", "Ja"});
        // A hint splits at "|": the part before goes to the tool tip and the part after to the
        // status tip, while the action's hint below has no "|" and fills both.
        one("OKBtn\001Hint",
            {"Accept|Accepts the changes", "", "Godk\u00e4nn|Godk\u00e4nner \u00e4ndringarna"});
        one("GeneralSheet\001Caption", {"General", "", "Allm\u00e4nt"});
        one("Frame.Button\001Caption", {"Inner", "", "Inre"});
        one("Button\001Caption", {"Inner", "", "Fel"}); // not inside an unnamed frame
        // Column indexes count from zero, so ".1" is the "Date" header; ".7" is past the tree's
        // three headers, and column 0 must stay as it was.
        one("LV\001Columns@Caption.1", {"Date", "", "Datum"});
        one("LV\001Columns@Caption.7", {"None", "", "Ingen"});
        one("URLEdit\001Caption.Caption", {"URL", "", "Adress"});
        one("FolderEdit\001Caption.Caption", {"Folder", "", "Mapp"});
        one("FileMenu\001Caption", {"&File", "", "&Arkiv"});
        one("ExitAction\001Caption", {"E&xit", "", "&Avsluta"});
        one("ExitAction\001Hint", {"Exit", "", "Avsluta programmet"});
        // These three entries reach nothing (an unknown component, an unmapped property, a memo's
        // caption); translation has to pass over them and still set every other text.
        one("Missing\001Caption", {"x", "", "y"});
        one("OKBtn\001Unmapped", {"x", "", "y"});
        one("Memo\001Caption", {"", "", ""}); // a memo has no caption
        form.Add("KindCombo\001Items",
                 test::ListTranslation({{"one", "two", "three"}, {}, {"ett", "tv\u00e5", "tre"}}));
        form.Add("DownloadWhat\001Items",
                 test::ListTranslation({{"All", "Last", "None"}, {}, {"Alla", "Sista", "Inga"}}));
        // The translated lines are only a line break and empties, and the test expects the memo to
        // keep its source lines rather than be cleared.
        form.Add("Memo\001Lines", test::ListTranslation({{"first", "second"}, {}, {"\r", "", ""}}));
        // Only the first translated string is non-empty: the container ends as {"A", "b", "c",
        // "d"}, empties keep the source and the fourth line, past the list's end, is untouched.
        form.Add("Texts\001Texts", test::ListTranslation({{"a", "b", "c"}, {}, {"A", "", ""}}));
        // Registering the container with the owner's targets is what lets the "Texts" entry reach
        // it.
        translator.Owner().Targets.AddTextContainer(texts);
        // Counts finished translations: one per Translate call, checked as 1 and 2 below.
        translator.Babel().OnAfterTranslation = [this](TNWBabel&) { ++after; };
    }

    // Members are built in declaration order, so the application exists before the dialog, the
    // widgets and the translator.
    QApplication& app = test::TestApp(); // before any widget
    QDialog dialog;
    QPushButton* okBtn;
    QTabWidget* pages;
    QWidget* sheet;
    QComboBox* combo;
    QWidget* frame;
    QPushButton* inner;
    QTreeWidget* lv;
    QPlainTextEdit* memo;
    QGroupBox* radio;
    CaptionEditLike* edit;
    QLineEdit* propertyEdit;
    QLabel* editLabel;
    QMenu* menu;
    QAction* action;
    TNWTextContainer texts{"Texts", {"a", "b", "c", "d"}};
    TNWBabelServer server;
    // Declared after the dialog and the server, the translator is built after both and destroyed
    // before them.
    QtFormTranslator translator{&dialog, "TTestForm", &server};
    int after = 0;
};

TEST_F(QtTranslation, SwedishReachesEveryMappedComponent) {
    memo->setPlainText("first\nsecond");
    translator.Babel().Translate(1);
    EXPECT_EQ(dialog.windowTitle(), "Prov");
    EXPECT_EQ(okBtn->text(), "Ja");
    EXPECT_EQ(okBtn->toolTip(), "Godk\u00e4nn");
    EXPECT_EQ(okBtn->statusTip(), "Godk\u00e4nner \u00e4ndringarna");
    EXPECT_EQ(pages->tabText(0), "Allm\u00e4nt");
    EXPECT_EQ(combo->itemText(1), "tv\u00e5");
    // The combo gets a same-length list of items, and its index of 2 is kept.
    EXPECT_EQ(combo->currentIndex(), 2);
    EXPECT_EQ(inner->text(), "Inre");
    // Column 0 has no entry, so its header keeps the source text.
    EXPECT_EQ(lv->headerItem()->text(0), "Title");
    EXPECT_EQ(lv->headerItem()->text(1), "Datum");
    EXPECT_EQ(edit->label, "Adress");
    EXPECT_EQ(editLabel->text(), "Mapp");
    EXPECT_EQ(menu->title(), "&Arkiv");
    EXPECT_EQ(action->text(), "&Avsluta");
    EXPECT_EQ(action->toolTip(), "Avsluta programmet");
    EXPECT_EQ(action->statusTip(), "Avsluta programmet");
    // findChildren returns the buttons in creation order, so index 2 is the third button.
    const auto buttons = radio->findChildren<QRadioButton*>();
    ASSERT_EQ(buttons.size(), 3);
    EXPECT_EQ(buttons[2]->text(), "Inga");
    // A list of only line breaks: the source lines.
    EXPECT_EQ(memo->toPlainText(), "first\nsecond");
    EXPECT_EQ(*texts.Texts(), (Lines{"A", "b", "c", "d"}));
    EXPECT_EQ(after, 1);
}

TEST_F(QtTranslation, EnglishHasEmptyTextsSoTheSourceComesBack) {
    translator.Babel().Translate(1);
    translator.Babel().Translate(0);
    EXPECT_EQ(dialog.windowTitle(), "Test");
    EXPECT_EQ(okBtn->text(), "OK");
    EXPECT_EQ(okBtn->toolTip(), "Accept");
    EXPECT_EQ(pages->tabText(0), "General");
    EXPECT_EQ(inner->text(), "Inner");
    // An empty English list is a list: the combo is emptied, its index gone.
    EXPECT_EQ(combo->count(), 0);
    EXPECT_EQ(after, 2);
}

TEST_F(QtTranslation, AComboOfAnotherLengthKeepsItsIndexWhenItCan) {
    combo->setCurrentIndex(1);
    // Shortens the stored translated list to two items; index 1 still fits, so the combo keeps it
    // while its count drops to two.
    auto& form = *const_cast<TNWTranslationList*>(server.Forms().Find("TTestForm"));
    std::get<TNWListTranslation>(
        const_cast<TNWTranslationList::Entry*>(form.Find("KindCombo\001Items"))->Item)
        .Items[2]
        .Strings = {"ett", "tv\u00e5"};
    translator.Babel().Translate(1);
    EXPECT_EQ(combo->count(), 2);
    EXPECT_EQ(combo->currentIndex(), 1);
}

TEST_F(QtTranslation, FindComponentStopsAtFramesAndWindows) {
    auto* child = new QDialog(&dialog);
    auto* hidden = new QPushButton(child);
    hidden->setObjectName("HiddenBtn");
    // Name lookup ignores case, as "okbtn" finds "OKBtn"; it does not enter a marked frame unless
    // the frame is named, and it does not enter another window, such as the child dialog.
    EXPECT_EQ(translator.Owner().FindComponent(""), &dialog);
    EXPECT_EQ(translator.Owner().FindComponent("okbtn"), okBtn);
    EXPECT_EQ(translator.Owner().FindComponent("Button"), nullptr);
    EXPECT_EQ(translator.Owner().FindComponent("Frame.Button"), inner);
    EXPECT_EQ(translator.Owner().FindComponent("HiddenBtn"), nullptr);
    EXPECT_EQ(translator.Owner().FindComponent("Frame.Missing"), nullptr);
}

TEST_F(QtTranslation, LoadedTranslatesToTheServersLanguage) {
    // The locale source returns the ID of the second language added; Loaded chooses that language
    // and translates the translators already bound to the server.
    server.SetThreadLocaleSource([] { return std::uint16_t{0x041D}; });
    server.Loaded(); // the server picks Swedish and translates its translators
    EXPECT_EQ(okBtn->text(), "Ja");
    QDialog second;
    new QPushButton(&second);
    second.findChild<QPushButton*>()->setObjectName("OKBtn");
    // A translator made after the server has loaded gets the server's language when its own Loaded
    // runs.
    QtFormTranslator late{&second, "TTestForm", &server};
    late.Loaded();
    EXPECT_EQ(second.findChild<QPushButton*>()->text(), "Ja");
}

// A wizard page's header: its title and subtitle are texts of their own,
// found and set by the page's name.
TEST(QtWizardTranslation, APagesTitleAndSubtitleAreItsHeaderTexts) {
    test::TestApp();
    QWizard wizard;
    auto* page = new QWizardPage;
    page->setObjectName("WelcomePage");
    page->setTitle("Welcome");
    page->setSubTitle("Where from?");
    wizard.addPage(page);
    TNWBabelServer server;
    server.Languages().Add(0x0409);
    server.Languages().Add(0x041D);
    auto& form = server.Forms().Add("TWizardForm");
    form.Add("WelcomePage\001Header.Title.Text", TNWOneTranslation({"Welcome", "", "V\u00e4lkommen"}));
    form.Add("WelcomePage\001Header.Subtitle.Text", TNWOneTranslation({"Where from?", "", "Varifr\u00e5n?"}));
    QtFormTranslator translator{&wizard, "TWizardForm", &server};

    std::map<std::string, std::string> found;
    // Each translatable text carries its source at Lines[0]; a wizard page offers title and
    // subtitle texts and no "Caption".
    for (const TNWTranslatableText& text : translator.Owner().TranslatableTexts())
        found[text.Name] = text.Lines.at(0);
    EXPECT_EQ(found["WelcomePage\001Header.Title.Text"], "Welcome");
    EXPECT_EQ(found["WelcomePage\001Header.Subtitle.Text"], "Where from?");
    EXPECT_EQ(found.count("WelcomePage\001Caption"), 0u);

    translator.Babel().Translate(1);
    EXPECT_EQ(page->title(), "V\u00e4lkommen");
    EXPECT_EQ(page->subTitle(), "Varifr\u00e5n?");
    // Going back to the first language, whose entries are empty, restores the page's source title.
    translator.Babel().Translate(0);
    EXPECT_EQ(page->title(), "Welcome");
}

// A single "&" is dropped as a mark and "&&" reads as one "&": "&&&Tools" gives a literal "&" from
// the pair, then the third "&" marks "T".
TEST(WithoutAccessKeys, ACaptionReadsWithoutItsAccessKeyMarks) {
    const std::pair<const char*, const char*> cases[] = {{"&File", "File"},
                                                         {"Save &as...", "Save as..."},
                                                         {"R&&D", "R&D"},
                                                         {"&&&Tools", "&Tools"},
                                                         {"Plain", "Plain"}};
    for (const auto& [caption, shown] : cases)
        EXPECT_EQ(WithoutAccessKeys(QString::fromUtf8(caption)), QString::fromUtf8(shown)) << caption;
}

} // namespace
} // namespace lumen
