// A form built from a .ui file with the promoted controls: the properties the
// file sets arrive, and one call binds the form.
#include <gtest/gtest.h>

#include <map>

#include "controls/check_group_box.h"
#include "controls/form_bindings.h"
#include "tests/core/gui/qt_app.h"
#include "tests/support/memory_settings.h"
#include "tests/support/scripted_dialog_runner.h"
#include "ui_bound_form.h"

namespace lumen {
namespace {

class BoundFormTest : public testing::Test {
protected:
    void SetUp() override {
        // Each setting is attached to the in-memory store before the form is built, so that
        // store.LoadConnectors and store.Save later reach every setting the form binds.
        for (auto& [name, s] : settings)
            s->SetContainer(&store);
        ui.setupUi(&dialog);
    }
    // Maps a name the form asks for to the setting under that key in settings, or nullptr for any
    // name the map lacks; BindFormSettings takes this resolver to find each control's setting.
    SettingResolver Resolver() {
        return [this](const std::string& name) -> TNWSetting* {
            const auto it = settings.find(name);
            return it == settings.end() ? nullptr : it->second;
        };
    }

    // Members are built in declaration order, so the application exists before dialog and the
    // widgets setupUi creates in it.
    QApplication& app = test::TestApp(); // before any widget
    test::MemorySettings store;
    TNWSettingBoolean backup{"Settings", "BackupHistory", false};
    TNWSettingString backupPath{"Settings", "BackupHistoryPath", {}};
    TNWSettingInteger days{"Settings\\AutoDelete", "Days", 30};
    TNWSettingString pass{"Settings\\Proxy", "Password", {}};
    TNWSettingInteger player{"Settings\\Player", "MP3Player", 0};
    TNWSettingBoolean protocols{"Settings", "MaintainProtocolOwnership", true};
    // The keys are the names the form's controls ask the resolver for; the six entries match the
    // six bindings counted below.
    std::map<std::string, TNWSetting*> settings{
        {"BackupHistorySetting", &backup}, {"BackupHistoryPathSetting", &backupPath},
        {"AutoDeleteDaysSetting", &days},  {"ProxyPassSetting", &pass},
        {"MP3PlayerSetting", &player},     {"MaintainProtocolOwnershipSetting", &protocols},
    };
    QDialog dialog;
    Ui::BoundForm ui;
};

TEST_F(BoundFormTest, TheFilesPropertiesArrive) {
    EXPECT_EQ(ui.BackupPathEdit->Caption(), QString("S&ave backup in"));
    EXPECT_EQ(ui.BackupPathEdit->Title(), QString("Backup folder"));
    EXPECT_EQ(ui.AutoDeleteDaysEdit->CaptionPlacement(), TNWCaption::nwcpLeftCentered);
    EXPECT_EQ(ui.AutoDeleteDaysEdit->CaptionMargin(), 6);
    EXPECT_EQ(ui.AutoDeleteDaysEdit->MinValue(), 1);
    EXPECT_EQ(ui.AutoDeleteDaysEdit->MaxValue(), 365);
    EXPECT_EQ(ui.ProxyPassEdit->echoMode(), QLineEdit::Password);
    EXPECT_EQ(ui.MP3PlayerRadio->Items().size(), 4);
    EXPECT_EQ(ui.MP3PlayerRadio->StoreAs(), TNWSettingsRadioGroup::nwsaInteger);
    EXPECT_EQ(ui.OPMLFileEdit->Filter(), QString("OPML files|*.opml|All files|*.*"));
    // The check box is sized to its content, as its size hint gives.
    EXPECT_EQ(ui.BackupHistoryCheck->width(), ui.BackupHistoryCheck->sizeHint().width());
    // The file names the check component only as a string; binding turns it into the control
    // itself.
    EXPECT_EQ(ui.GroupBox3->checkComponentName(), QString("BackupHistoryCheck"));
}

TEST_F(BoundFormTest, OneCallBindsTheFormAndOKStoresIt) {
    EXPECT_EQ(BindFormSettings(&dialog, Resolver()).size(), 6u);
    EXPECT_EQ(ui.GroupBox3->CheckComponent(), ui.BackupHistoryCheck);

    backup.SetAsBoolean(true);
    backupPath.SetAsString("/backup/");
    // 400 lies above the MaxValue of 365 the file sets, so the edit shows 365, and saving the form
    // writes 365 back.
    days.SetAsInteger(400);
    pass.SetAsString("pw");
    player.SetAsInteger(3);
    // Pushes each setting's value into its bound control.
    store.LoadConnectors();
    EXPECT_TRUE(ui.GroupBox3->isEnabled());
    EXPECT_EQ(ui.BackupPathEdit->Path(), QString("/backup/"));
    EXPECT_EQ(ui.AutoDeleteDaysEdit->Value(), 365);
    EXPECT_EQ(ui.ProxyPassEdit->text(), QString("pw"));
    EXPECT_EQ(ui.MP3PlayerRadio->ItemIndex(), 3);
    // protocols was never set, so its default of true is what arrives.
    EXPECT_TRUE(ui.MaintainProtocolsCheck->isChecked());

    // The path edit's button asks the runner.
    test::ScriptedDialogRunner dialogs;
    dialogs.Answer("/elsewhere");
    ui.BackupPathEdit->Edit()->Btn()->click();
    ui.MP3PlayerRadio->SetItemIndex(1);
    // Saving the store alone leaves the settings as loaded: the controls' edits reach the settings
    // only through SaveFormSettings below.
    store.Save();
    EXPECT_EQ(backupPath.AsString(), "/backup/");
    EXPECT_EQ(player.AsInteger(), 3);

    SaveFormSettings(&dialog);
    EXPECT_EQ(backupPath.AsString(), "/elsewhere");
    EXPECT_EQ(days.AsInteger(), 365);
    EXPECT_EQ(player.AsInteger(), 1);
}

TEST_F(BoundFormTest, TheCheckGroupSitsOnItsFrameLine) {
    BindFormSettings(&dialog, Resolver());
    dialog.show();
    // Lets the shown dialog lay itself out before the check box's position is read.
    QCoreApplication::processEvents();
    EXPECT_EQ(ui.BackupHistoryCheck->pos(), QPoint(16, 32));
}

} // namespace
} // namespace lumen
