/*
 * Checks that settings-bound controls carry values both ways: store.LoadConnectors copies each
 * bound setting into its controls, and store.Save copies the controls back into their settings.
 * BoundControlsTest puts three settings into an in-memory store, so each test binds a control with
 * SetSetting, sets the stored value, loads, changes the widget, saves and reads the setting again.
 * The cases cover clamping in radio groups and spin edits, refused conversions, rebinding and
 * detaching, and a setting freed while bound. FormBindingTest binds controls by their "setting"
 * property through BindFormSettings, where a dialog's controls are written only by
 * SaveFormSettings.
 */
#include <gtest/gtest.h>

#include <QDialog>
#include <QLabel>
#include <memory>

#include "controls/check_group_box.h"
#include "controls/form_bindings.h"
#include "controls/settings_caption_edits.h"
#include "controls/settings_edits.h"
#include "controls/settings_radio_group.h"
#include "core/nw_utils.h"
#include "tests/core/gui/qt_app.h"
#include "tests/support/memory_settings.h"

namespace lumen {
namespace {

const QStringList kPlayers{"Windows Media Player", "VLC Media Player", "Winamp", "Web browser"};

class BoundControlsTest : public testing::Test {
protected:
    // TestApp comes first because every test builds widgets. The casts give the initializer list
    // one element type, and each setting is put into store so that the store's LoadConnectors and
    // Save reach the controls bound to it.
    void SetUp() override {
        test::TestApp();
        for (TNWSetting* s : {static_cast<TNWSetting*>(&integer), static_cast<TNWSetting*>(&text),
                              static_cast<TNWSetting*>(&flag)})
            s->SetContainer(&store);
    }
    test::MemorySettings store;
    // Each setting takes a path, a name and a default value; integer is stored by the radio group
    // as an item index and by the spin edits as a number.
    TNWSettingInteger integer{"Settings\\Player", "MP3Player", 0};
    TNWSettingString text{"Settings", "Text", {}};
    TNWSettingBoolean flag{"Settings", "Flag", false};
};

TEST_F(BoundControlsTest, AnIntegerRadioGroupClampsWhatItLoads) {
    TNWSettingsRadioGroup group;
    group.SetItems(kPlayers);
    group.SetSetting(&integer);
    struct Case {
        int stored, shown, saved;
    };
    // Out-of-range values are clamped on load and the clamped value is written back on save: 7
    // with four items shows 3 and saves 3, -5 shows -1 (no item) and saves -1, while 2 and 0 pass
    // unchanged.
    for (const Case& c : {Case{2, 2, 2}, Case{7, 3, 3}, Case{-5, -1, -1}, Case{0, 0, 0}}) {
        integer.SetAsInteger(c.stored);
        store.LoadConnectors();
        EXPECT_EQ(group.ItemIndex(), c.shown) << c.stored;
        // Only the button at the shown index is checked, so for -1 none is.
        for (int i = 0; i < kPlayers.size(); ++i)
            EXPECT_EQ(group.Button(i)->isChecked(), i == c.shown) << c.stored;
        store.Save();
        EXPECT_EQ(integer.AsInteger(), c.saved) << c.stored;
    }
}

TEST_F(BoundControlsTest, AStringRadioGroupMatchesWithoutRegardToCase) {
    TNWSettingsRadioGroup group;
    group.SetItems(kPlayers);
    // With nwsaString the group stores an item's text rather than its index.
    group.SetStoreAs(TNWSettingsRadioGroup::nwsaString);
    group.SetSetting(&text);
    // "web BROWSER" matches item 3 without regard to case, and saving writes the item's own
    // spelling back.
    text.SetAsString("web BROWSER");
    store.LoadConnectors();
    EXPECT_EQ(group.ItemIndex(), 3);
    store.Save();
    EXPECT_EQ(text.AsString(), "Web browser");

    // A text that no item matches leaves no selection, and saving then writes an empty string.
    text.SetAsString("Quicktime");
    store.LoadConnectors();
    EXPECT_EQ(group.ItemIndex(), -1);
    store.Save();
    EXPECT_EQ(text.AsString(), "");
}

TEST_F(BoundControlsTest, SpinEditsClampToTheirBoundsUnlessTheyAreEqual) {
    struct Case {
        int min, max, stored, shown;
    };
    // With bounds 1..365, 0 shows 1 and 400 shows 365; with both bounds 0 nothing is clamped, so
    // 100000 and -5 show as stored.
    const Case cases[] = {
        {1, 365, 0, 1}, {1, 365, 400, 365}, {1, 365, 30, 30}, {0, 0, 100000, 100000}, {0, 0, -5, -5},
    };
    for (const Case& c : cases) {
        TNWSettingsSpinEdit spin;
        spin.SetMinValue(c.min);
        spin.SetMaxValue(c.max);
        spin.SetSetting(&integer);
        integer.SetAsInteger(c.stored);
        store.LoadConnectors();
        EXPECT_EQ(spin.Value(), c.shown) << c.stored;
        // Overwriting the setting before Save proves that the saved number comes from the control,
        // not from what the setting still held.
        integer.SetAsInteger(12345);
        store.Save();
        EXPECT_EQ(integer.AsInteger(), c.shown) << c.stored;
    }
}

TEST_F(BoundControlsTest, AClearedSpinEditSavesItsMinValue) {
    TNWSettingsSpinEdit spin;
    spin.SetMinValue(1);
    spin.SetMaxValue(365);
    spin.SetSetting(&integer);
    integer.SetAsInteger(30);
    store.LoadConnectors();
    // Clearing the inner line edit leaves no number in the text; Save then writes MinValue, 1,
    // instead of the 30 that was loaded.
    spin.findChild<QLineEdit*>()->clear();
    EXPECT_EQ(spin.value(), 30); // Qt's value keeps the last valid number
    store.Save();
    EXPECT_EQ(integer.AsInteger(), 1);
}

// One load and one save run through four kinds of controls; the password echo mode set before
// binding is still set after the load.
TEST_F(BoundControlsTest, EditsCheckBoxesAndPathEditsExchangeTheirValues) {
    TNWSettingsEdit edit;
    edit.setEchoMode(QLineEdit::Password);
    TNWSettingsPathEdit path;
    TNWSettingsCheckBox check;
    TNWSettingsAutoSizeCheckBox autoCheck;
    TNWSettingString folder{"Settings", "DownloadPath", "/home/u/Podcasts/"};
    folder.SetContainer(&store);
    edit.SetSetting(&text);
    path.SetSetting(&folder);
    check.SetSetting(&flag);
    // Both check boxes share flag and both are unchecked before saving, so the saved false does
    // not depend on which of them saves last.
    autoCheck.SetSetting(&flag);

    text.SetAsString("s3cret");
    flag.SetAsBoolean(true);
    store.LoadConnectors();
    EXPECT_EQ(edit.text(), QString("s3cret"));
    EXPECT_EQ(edit.echoMode(), QLineEdit::Password);
    EXPECT_EQ(path.Path(), QString("/home/u/Podcasts/"));
    EXPECT_TRUE(check.isChecked());
    EXPECT_TRUE(autoCheck.isChecked());

    edit.setText("other");
    path.SetPath("/srv/pod");
    check.setChecked(false);
    autoCheck.setChecked(false);
    store.Save();
    EXPECT_EQ(text.AsString(), "other");
    EXPECT_EQ(folder.AsString(), "/srv/pod");
    EXPECT_FALSE(flag.AsBoolean());
}

TEST_F(BoundControlsTest, ARefusedConversionKeepsTheOldValueAndTheNextConnectorRuns) {
    // Loading: a spin edit cannot show "abc"; the edit after it still loads.
    TNWSettingsSpinEdit spin;
    // The spin edit starts at 5, so a refused load shows as the value staying 5.
    spin.SetValue(5);
    TNWSettingsEdit edit;
    spin.SetSetting(&text);
    edit.SetSetting(&text);
    text.SetAsString("abc");
    store.LoadConnectors();
    EXPECT_EQ(spin.Value(), 5);
    EXPECT_EQ(edit.text(), QString("abc"));
    EXPECT_FALSE(spin.IsLoaded());
    store.Save(); // the spin edit never showed the value: it writes nothing
    EXPECT_EQ(text.AsString(), "abc");

    // Saving: an integer setting refuses "xyz"; the spin edit after it still saves.
    TNWSettingsEdit intEdit;
    TNWSettingsSpinEdit intSpin;
    intEdit.SetSetting(&integer);
    intSpin.SetSetting(&integer);
    integer.SetAsInteger(42);
    store.LoadConnectors();
    EXPECT_EQ(intEdit.text(), QString("42"));
    // The integer setting refuses "xyz" from the edit on Save; the spin edit bound after it still
    // writes 43.
    intEdit.setText("xyz");
    intSpin.SetValue(43);
    store.Save();
    EXPECT_EQ(integer.AsInteger(), 43);
    // With the spin edit detached only the refused edit is left, and integer keeps 43.
    intSpin.SetSetting(nullptr);
    store.Save();
    EXPECT_EQ(integer.AsInteger(), 43);
}

TEST_F(BoundControlsTest, BindingRules) {
    TNWSettingsEdit edit;
    edit.SetSetting(&text);
    text.SetAsString("one");
    store.LoadConnectors();
    ASSERT_TRUE(edit.IsLoaded());

    // The same setting again changes nothing: still loaded, still saved.
    edit.SetSetting(&text);
    EXPECT_TRUE(edit.IsLoaded());
    edit.setText("two");
    store.Save();
    EXPECT_EQ(text.AsString(), "two");

    // A new setting is shown only at the next load, and saved only after it.
    TNWSettingString other{"Settings", "Other", "default"};
    other.SetContainer(&store);
    // Rebinding leaves the shown text "two", and until the next load Save does not write it into
    // other, which keeps "default".
    edit.SetSetting(&other);
    EXPECT_EQ(edit.text(), QString("two"));
    store.Save();
    EXPECT_EQ(other.AsString(), "default");
    store.LoadConnectors();
    EXPECT_EQ(edit.text(), QString("default"));

    // nullptr detaches: loads and saves pass the control by.
    edit.SetSetting(nullptr);
    edit.setText("three");
    other.SetAsString("four");
    store.LoadConnectors();
    store.Save();
    EXPECT_EQ(edit.text(), QString("three"));
    EXPECT_EQ(other.AsString(), "four");
    // Detaching also removes the control's connector from the setting it was last bound to.
    EXPECT_TRUE(other.Connectors().empty());
}

TEST_F(BoundControlsTest, ASettingFreedWhileBoundLeavesTheControlUnbound) {
    auto edit = std::make_unique<TNWSettingsCaptionEdit>();
    auto owned = std::make_unique<TNWSettingString>("Settings", "Gone", "x");
    owned->SetContainer(&store);
    edit->Edit()->SetSetting(owned.get());
    store.LoadConnectors();
    EXPECT_EQ(edit->text(), QString("x"));
    // Freeing the setting unbinds the caption edit's inner edit, so the later load and save leave
    // its text "y" alone.
    owned.reset();
    EXPECT_EQ(edit->Edit()->Setting(), nullptr);
    edit->setText("y");
    store.LoadConnectors();
    store.Save();
    EXPECT_EQ(edit->text(), QString("y"));
    edit.reset(); // the connector leaves nothing behind
}

class FormBindingTest : public BoundControlsTest {
protected:
    // Maps the three "setting" names the forms use to the fixture's settings; any other name gives
    // nullptr, which BindFormSettings reports as an unknown setting.
    SettingResolver Resolver() {
        return [this](const std::string& name) -> TNWSetting* {
            if (name == "DLPathSetting")
                return &text;
            if (name == "MP3PlayerSetting")
                return &integer;
            if (name == "BackupHistorySetting")
                return &flag;
            return nullptr;
        };
    }
};

TEST_F(FormBindingTest, ADialogsBindingsAreSavedOnlyByTheDialog) {
    QDialog dialog;
    auto* path = new TNWSettingsCaptionPathEdit(&dialog);
    path->setProperty("setting", "DLPathSetting");
    auto* players = new TNWSettingsRadioGroup(&dialog);
    players->SetItems(kPlayers);
    players->setProperty("setting", "MP3PlayerSetting");
    // Both controls with a "setting" property are bound, so two bindings come back, and under a
    // QDialog they are marked as saved by the form.
    EXPECT_EQ(BindFormSettings(&dialog, Resolver()).size(), 2u);
    EXPECT_TRUE(path->Edit()->SavedByForm());

    text.SetAsString("/old/");
    integer.SetAsInteger(1);
    store.LoadConnectors();
    EXPECT_EQ(path->Path(), QString("/old/"));
    EXPECT_EQ(players->ItemIndex(), 1);

    path->SetPath("/new/");
    players->SetItemIndex(2);
    store.Save(); // e.g. a shutdown while the dialog is open
    EXPECT_EQ(text.AsString(), "/old/");
    EXPECT_EQ(integer.AsInteger(), 1);

    SaveFormSettings(&dialog); // its OK
    EXPECT_EQ(text.AsString(), "/new/");
    EXPECT_EQ(integer.AsInteger(), 2);
}

TEST_F(FormBindingTest, AWindowsBindingsAreSavedByTheContainer) {
    QWidget window;
    auto* path = new TNWSettingsPathEdit(&window);
    path->setProperty("setting", "DLPathSetting");
    BindFormSettings(&window, Resolver());
    // A plain QWidget parent is not a dialog, so SavedByForm is false and the container's Save
    // writes the path.
    EXPECT_FALSE(path->SavedByForm());
    store.LoadConnectors();
    path->SetPath("/w/");
    store.Save();
    EXPECT_EQ(text.AsString(), "/w/");
}

TEST_F(FormBindingTest, AnUnknownNameBindsNothing) {
    QDialog dialog;
    dialog.setObjectName("SettingsForm");
    auto* good = new TNWSettingsEdit(&dialog);
    good->setProperty("setting", "DLPathSetting");
    auto* bad = new TNWSettingsEdit(&dialog);
    bad->setObjectName("ProxyEdit");
    bad->setProperty("setting", "NoSuchSetting");
    // The bad name throws with the setting name and the control's object name, and good stays
    // unbound although it comes first among the children: no control is bound when any name fails.
    try {
        BindFormSettings(&dialog, Resolver());
        FAIL() << "no error";
    } catch (const TNWException& e) {
        EXPECT_STREQ(e.what(), "Unknown setting \"NoSuchSetting\" on control \"ProxyEdit\"");
    }
    EXPECT_EQ(good->Setting(), nullptr);

    bad->setProperty("setting", QVariant());
    auto* label = new QLabel(&dialog);
    label->setObjectName("Label1");
    // A "setting" property on a control that is not a settings control also makes the whole bind
    // throw, and good again stays unbound.
    label->setProperty("setting", "DLPathSetting");
    EXPECT_THROW(BindFormSettings(&dialog, Resolver()), TNWException);
    EXPECT_EQ(good->Setting(), nullptr);
}

TEST_F(FormBindingTest, ACheckGroupFollowsItsLoadedHeading) {
    QWidget window;
    auto* box = new TNWCheckGroupBox(&window);
    // The group box names its heading check box by object name, and BindFormSettings links the
    // two, as CheckComponent shows.
    box->setCheckComponentName("BackupHistoryCheck");
    // The box and the label start disabled, so any enabling seen later comes from loading the
    // heading.
    box->setEnabled(false);
    auto* named = new TNWSettingsCaptionPathEdit(box);
    named->setObjectName("BackupPathEdit");
    auto* unnamed = new QLabel(box);
    unnamed->setEnabled(false);
    auto* check = new TNWSettingsAutoSizeCheckBox(&window);
    check->setObjectName("BackupHistoryCheck");
    check->setProperty("setting", "BackupHistorySetting");
    std::vector<bool> clicked;
    QObject::connect(box, &TNWCheckGroupBox::checkClicked, [&clicked](bool c) { clicked.push_back(c); });
    BindFormSettings(&window, Resolver());
    EXPECT_EQ(box->CheckComponent(), check);

    flag.SetAsBoolean(true);
    store.LoadConnectors();
    // Loading true into the heading enables the box and its named children, and emits checkClicked
    // once with true.
    EXPECT_TRUE(box->isEnabled());
    EXPECT_TRUE(named->isEnabled());
    EXPECT_FALSE(unnamed->isEnabled()); // unnamed children are passed over
    EXPECT_EQ(clicked, std::vector<bool>{true});

    store.LoadConnectors(); // the state it has: nothing
    EXPECT_EQ(clicked, std::vector<bool>{true});

    flag.SetAsBoolean(false);
    store.LoadConnectors();
    EXPECT_FALSE(box->isEnabled());
    EXPECT_FALSE(named->isEnabled());
    // Loading false disables the box and its named child, but the heading lies outside the box and
    // stays enabled.
    EXPECT_TRUE(check->isEnabled());
    EXPECT_EQ(clicked, (std::vector<bool>{true, false}));
}

} // namespace
} // namespace lumen
