// The note of a start that waits for another program to let go of the
// database, over the real start: the database module waits for a second
// connection's write lock and tells the note, which names the file; the
// user's "Stop waiting" ends the start with the message that names the cause.
#include "ui/main/database_wait_form.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>

#include <memory>
#include <string>

#include "tests/core/gui/qt_app.h"
#include "tests/engine/data_test_support.h"
#include "tests/engine/other_program.h"

namespace lumen {
namespace {

class DatabaseWaitFormTest : public test::DataTestBase {
protected:
    void SetUp() override {
        test::TestApp();
        DataTestBase::SetUp();
        // The file exists before another program opens it.
        Open()->CloseAndBackup();
        checker = std::make_shared<test::SyncPool>();
        downloader = std::make_shared<test::SyncPool>();
    }
};

TEST_F(DatabaseWaitFormTest, TheNoteNamesTheFileAndStopWaitingEndsTheStart) {
    test::OtherProgram other(DbFile());
    other.HoldWriteLock();
    TDatabaseWaitForm note(nullptr);
    int calls = 0;
    bool shown = false;
    QString file;
    DataOptions o = Options();
    o.busyTimeoutMs = 100;
    o.onOpenWait = [&](const DatabaseWait& wait) {
        const bool goOn = note.Tell(wait);
        if (!wait.ended && ++calls == 2) {
            shown = note.isVisible();
            file = note.findChild<QLabel*>("FileLabel")->toolTip();
            QTest::mouseClick(note.findChild<QPushButton*>("StopBtn"), Qt::LeftButton);
        }
        return goOn;
    };

    std::string message;
    try {
        Open(o);
    } catch (const EDatabaseHeld& e) {
        message = e.what();
    }

    EXPECT_TRUE(shown);
    EXPECT_EQ(file.toStdString(), DbFile());
    EXPECT_EQ(calls, 3) << "the start ends at the first try after the click";
    EXPECT_NE(message.find("Another program holds the database file " + DbFile()), std::string::npos)
        << message;
    EXPECT_NE(message.find("stopped waiting"), std::string::npos) << message;
    EXPECT_FALSE(note.isVisible());
}

TEST_F(DatabaseWaitFormTest, TheNoteGoesWhenTheOtherProgramLetsGo) {
    test::OtherProgram other(DbFile());
    other.HoldWriteLock();
    TDatabaseWaitForm note(nullptr);
    bool shown = false;
    int bar = -1;
    DataOptions o = Options();
    o.busyTimeoutMs = 100;
    o.openWaitMs = 60000;
    o.onOpenWait = [&](const DatabaseWait& wait) {
        const bool goOn = note.Tell(wait);
        if (!wait.ended && !shown) {
            shown = note.isVisible();
            bar = note.findChild<QProgressBar*>("WaitProgressBar")->maximum();
            other.Release();
        }
        return goOn;
    };

    std::unique_ptr<TData> data;
    ASSERT_NO_THROW(data = Open(o));

    EXPECT_TRUE(shown);
    EXPECT_EQ(bar, 60);
    EXPECT_FALSE(note.isVisible());
    EXPECT_FALSE(note.StopRequested());
}

} // namespace
} // namespace lumen
