/*
 * Tests CheckDownloadFolder and IsFolderWritable. A writable folder, or a missing default folder,
 * passes with no dialog. Any other missing folder opens a modal with Retry, Change and Cancel, and
 * Change stores a folder chosen in a picker. The fixture binds the download-path setting to an
 * in-memory store that counts saves, with a default below tmp/home. The ScriptedDialogRunner
 * answers the modals and pickers and records their kinds in order.
 */
#include "ui/dialogs/dl_unwriteable_form.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <filesystem>
#include <string>
#include <sys/stat.h>

#include "core/nw_setting.h"
#include "tests/core/gui/qt_app.h"
#include "tests/support/memory_settings.h"
#include "tests/support/scripted_dialog_runner.h"
#include "tests/support/temp_dir.h"
#include "tests/ui/widget_lookup.h"

namespace lumen {
namespace {

namespace fs = std::filesystem;
using Kind = test::ScriptedDialogRunner::Kind;

class CheckDownloadFolderTest : public test::TempDirTest {
protected:
    void SetUp() override {
        test::TestApp();
        // Binds the setting to the memory store, so store.saves counts every save the code under
        // test makes.
        dlPath.SetContainer(&store);
    }
    void Click(QDialog& d, const char* button) { test::Child<QPushButton>(d, button)->click(); }
    std::vector<Kind> Kinds() const {
        std::vector<Kind> out;
        for (const auto& c : dialogs.Calls())
            out.push_back(c.kind);
        return out;
    }

    test::MemorySettings store;
    // The default folder is the one CheckDownloadFolder creates by itself when it is missing.
    TNWSettingString dlPath{"Settings", "DownloadPath", tmp / "home/Podcasts/"};
    test::ScriptedDialogRunner dialogs;
};

TEST_F(CheckDownloadFolderTest, AWritableFolderPassesWithoutADialogOrALeftoverFile) {
    fs::create_directories(tmp / "dl");
    dlPath.SetAsString(tmp / "dl/");
    EXPECT_TRUE(CheckDownloadFolder(dlPath));
    EXPECT_TRUE(dialogs.Calls().empty());
    // An empty folder afterwards shows that the write test removed its probe file.
    EXPECT_TRUE(tmp.List("dl").empty());
    EXPECT_EQ(store.saves, 0);
}

TEST_F(CheckDownloadFolderTest, AMissingDefaultFolderIsCreatedWithoutADialog) {
    // This fixture never calls IsolateEnvironment, so nothing under tmp/home exists yet.
    ASSERT_FALSE(tmp.Exists("home"));
    EXPECT_TRUE(CheckDownloadFolder(dlPath));
    EXPECT_TRUE(fs::is_directory(tmp / "home/Podcasts"));
    EXPECT_TRUE(dialogs.Calls().empty());
    EXPECT_TRUE(tmp.List("home/Podcasts").empty());
}

TEST_F(CheckDownloadFolderTest, AnyOtherMissingFolderAnsweredCancelGivesFalse) {
    dlPath.SetAsString(tmp / "usb/Podcasts/");
    QString shown;
    dialogs.OnModal([&](QDialog& d) {
        EXPECT_EQ(d.windowTitle(), "Unable to write to download directory");
        shown = test::Child<QLabel>(d, "DirLabel")->text();
        Click(d, "CancelBtn");
    });
    EXPECT_FALSE(CheckDownloadFolder(dlPath));
    EXPECT_EQ(shown.toStdString(), tmp / "usb/Podcasts/");
    EXPECT_FALSE(tmp.Exists("usb")) << "an unmounted drive's folder is not made";
    EXPECT_EQ(Kinds(), std::vector<Kind>{Kind::Modal});

    // Esc, and a dialog left open, are Cancel too.
    dialogs.OnModal([](QDialog& d) { QTest::keyClick(&d, Qt::Key_Escape); });
    EXPECT_FALSE(CheckDownloadFolder(dlPath));
    EXPECT_FALSE(CheckDownloadFolder(dlPath));
    EXPECT_EQ(dialogs.Calls().size(), 3u);

    // Where no window can be seen nobody is asked.
    EXPECT_FALSE(CheckDownloadFolder(dlPath, false));
    EXPECT_EQ(dialogs.Calls().size(), 3u);
}

TEST_F(CheckDownloadFolderTest, RetryTestsAgain) {
    dlPath.SetAsString(tmp / "share/");
    // The first Retry fails because the folder is still missing. The second script creates it
    // first, so that Retry passes.
    dialogs.OnModal([&](QDialog& d) { Click(d, "RetryBtn"); });
    dialogs.OnModal([&](QDialog& d) {
        fs::create_directories(tmp / "share");
        Click(d, "RetryBtn");
    });
    EXPECT_TRUE(CheckDownloadFolder(dlPath));
    EXPECT_EQ(Kinds(), (std::vector<Kind>{Kind::Modal, Kind::Modal}));
    EXPECT_EQ(dlPath.AsString(), tmp / "share/");
}

TEST_F(CheckDownloadFolderTest, ChangeStoresTheChosenFolderWithATrailingSlashAndSavesOnce) {
    dlPath.SetAsString(tmp / "gone/");
    fs::create_directories(tmp / "chosen");
    // The picker cancelled first: the dialog stays open.
    dialogs.OnModal([&](QDialog& d) {
        // Cancel() makes the next folder picker come back empty, and Answer() sets what the
        // following picker returns.
        dialogs.Cancel();
        Click(d, "ChangeBtn");
        EXPECT_TRUE(d.isVisible());
        dialogs.Answer(QString::fromStdString(tmp / "chosen"));
        Click(d, "ChangeBtn");
        EXPECT_FALSE(d.isVisible());
    });
    EXPECT_TRUE(CheckDownloadFolder(dlPath));
    // The picked folder tmp/chosen is stored as tmp/chosen/, with a slash added, and saved only
    // once even though the picker ran twice.
    EXPECT_EQ(dlPath.AsString(), tmp / "chosen/");
    EXPECT_EQ(store.saves, 1);
    EXPECT_EQ(Kinds(), (std::vector<Kind>{Kind::Modal, Kind::PickFolder, Kind::PickFolder}));
    // The picker opens at the folder that failed.
    EXPECT_EQ(dialogs.Calls()[1].folder.folder.toStdString(), tmp / "gone/");
    EXPECT_TRUE(tmp.List("chosen").empty());
}

TEST(IsFolderWritableTest, OnlyAnExistingWritableFolderIs) {
    test::TempDir tmp;
    const std::string file = tmp.WriteFile("plain.txt", "x");
    EXPECT_TRUE(IsFolderWritable(tmp.Path()));
    EXPECT_TRUE(IsFolderWritable(tmp.Path() + "/"));
    // Not even root can make a file below a regular file.
    EXPECT_FALSE(IsFolderWritable(file));
    EXPECT_FALSE(IsFolderWritable(file + "/"));
    EXPECT_FALSE(IsFolderWritable(tmp / "missing/"));
    // An empty path is never writable.
    EXPECT_FALSE(IsFolderWritable(""));
    // None of the probes left a file behind.
    EXPECT_EQ(tmp.List(), std::vector<std::string>{"plain.txt"});
}

} // namespace
} // namespace lumen
