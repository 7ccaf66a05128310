/*
 * Drives TNWFormStateSaver against a real widget and a TNWSettingBinary backed by in-memory
 * settings. SetUp reads the primary screen's size and available area so that tests can build
 * records for the screen the saver will look up. Store and Stored write and read the binary
 * setting as a stream. The cases cover loading and saving by explicit call with both flags false,
 * and loading at first show and saving at destruction with the defaults. They also cover
 * off-screen rectangles, the maximized flag, and a setting freed while the saver still holds it.
 */
#include "core/gui/form_state_saver.h"

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QScreen>
#include <memory>

#include "core/form_state.h"
#include "tests/core/gui/qt_app.h"
#include "tests/support/memory_settings.h"

namespace lumen {
namespace {

class FormStateSaverTest : public testing::Test {
protected:
    void SetUp() override {
        test::TestApp();
        const QScreen* s = QGuiApplication::primaryScreen();
        ASSERT_NE(s, nullptr);
        screen = s->size();
        available = s->availableGeometry();
        setting.SetContainer(&store);
    }

    // Turns a Qt rectangle into record edges with right = x + width and bottom = y + height, so
    // QRect(30, 40, 300, 200) gives 30, 40, 330, 240; QRect::right() would be one less.
    FormStateRecord Record(const QRect& r, bool maximized = false) const {
        return {screen.width(),    screen.height(),    r.x(),    r.y(),
                r.x() + r.width(), r.y() + r.height(), maximized};
    }
    void Store(const std::string& bytes) {
        TMemoryStream s(bytes);
        setting.SetAsStream(&s);
    }
    std::string Stored() { return setting.AsStream().AsString(); }
    std::optional<FormStateRecord> StoredForScreen() {
        return FindFormState(Stored(), screen.width(), screen.height());
    }
    // Delivers pending events so that show and geometry changes have been handled before the next
    // check.
    static void Settle() { QCoreApplication::processEvents(); }

    QSize screen;
    QRect available;
    test::MemorySettings store;
    TNWSettingBinary setting{"State", "MainFormState"};
};

TEST_F(FormStateSaverTest, WithTheFlagsOffNothingHappensUntilCalled) {
    const QRect stored(30, 40, 300, 200);
    // A record for a 1x1 screen sits ahead of the real one and must stay first through a save.
    const std::string other = EncodeFormState({1, 1, 0, 0, 5, 5, false});
    Store(other + EncodeFormState(Record(stored)));
    const std::string before = Stored();
    {
        QWidget form;
        form.setGeometry(10, 10, 200, 100);
        auto* saver = new TNWFormStateSaver(&form, &setting, false, false);
        form.show();
        Settle();
        EXPECT_EQ(form.geometry(), QRect(10, 10, 200, 100));
        // With both flags false, showing the form neither loads a record nor moves the form.
        EXPECT_FALSE(saver->IsLoaded());

        EXPECT_TRUE(saver->LoadState());
        EXPECT_EQ(form.geometry(), stored);
        form.setGeometry(50, 60, 320, 240);
        Settle();
        EXPECT_EQ(Stored(), before); // nothing until SaveState
        saver->SaveState();
        // SaveState replaces only the current screen's record and keeps the 1x1 record ahead of
        // it.
        EXPECT_EQ(Stored(), other + EncodeFormState(Record(QRect(50, 60, 320, 240))));
        form.setGeometry(70, 80, 320, 240);
        Settle();
    }
    // Closing the form stores nothing more.
    EXPECT_EQ(StoredForScreen()->left, 50);
}

TEST_F(FormStateSaverTest, OnStateLoadedFiresAlsoWithoutARecord) {
    QWidget form;
    TNWFormStateSaver saver(&form, &setting, false, false);
    int loaded = 0;
    QObject::connect(&saver, &TNWFormStateSaver::OnStateLoaded, [&loaded] { ++loaded; });
    // With no stored record, LoadState returns false but still emits OnStateLoaded and marks the
    // saver as loaded.
    EXPECT_FALSE(saver.LoadState());
    EXPECT_EQ(loaded, 1);
    EXPECT_TRUE(saver.IsLoaded());

    // Without a setting nothing happens at all.
    TNWFormStateSaver bare(&form, nullptr, false, false);
    int bareLoaded = 0;
    QObject::connect(&bare, &TNWFormStateSaver::OnStateLoaded, [&bareLoaded] { ++bareLoaded; });
    EXPECT_FALSE(bare.LoadState());
    EXPECT_EQ(bareLoaded, 0);
    EXPECT_FALSE(bare.IsLoaded());
}

TEST_F(FormStateSaverTest, AutomaticFlagsLoadAtFirstShowAndSaveWhenTheFormGoes) {
    Store(EncodeFormState(Record(QRect(20, 30, 260, 180))));
    {
        auto* form = new QWidget;
        // With the flags at their defaults, the first show loads the record and deleting the form
        // stores its last geometry.
        auto* saver = new TNWFormStateSaver(form, &setting);
        int loaded = 0;
        QObject::connect(saver, &TNWFormStateSaver::OnStateLoaded, [&loaded] { ++loaded; });
        form->show();
        Settle();
        EXPECT_EQ(loaded, 1);
        EXPECT_EQ(form->geometry(), QRect(20, 30, 260, 180));
        form->hide();
        form->show(); // a second show loads nothing
        EXPECT_EQ(loaded, 1);
        form->setGeometry(25, 35, 270, 190);
        Settle();
        delete form;
    }
    EXPECT_EQ(*StoredForScreen(), Record(QRect(25, 35, 270, 190)));
}

TEST_F(FormStateSaverTest, AFormDestroyedBeforeItsFirstShowStoresNothing) {
    {
        QWidget form;
        form.setGeometry(5, 5, 100, 100);
        // Destroyed without ever being shown, so nothing is written, not even an empty element, as
        // the DocumentText check confirms.
        TNWFormStateSaver saver(&form, &setting);
    }
    {
        // Nor does SaveState on a form never shown: only its design placement is known.
        QWidget form;
        TNWFormStateSaver saver(&form, &setting, false, false);
        saver.SaveState();
    }
    EXPECT_TRUE(Stored().empty());
    EXPECT_EQ(store.DocumentText().find("MainFormState>"), std::string::npos);
}

TEST_F(FormStateSaverTest, ARectangleOnNoScreenLandsOnThePrimaryOne) {
    Store(EncodeFormState(Record(QRect(-5000, -4000, 300, 200))));
    QWidget form;
    TNWFormStateSaver saver(&form, &setting, false, false);
    form.show();
    EXPECT_TRUE(saver.LoadState());
    // A rectangle far outside every screen moves to the top-left of the primary screen's available
    // area and keeps its 300x200 size.
    EXPECT_EQ(form.geometry(), QRect(available.topLeft(), QSize(300, 200)));
}

TEST_F(FormStateSaverTest, ARectangleBeyondTheRightEdgeMovesBack) {
    Store(EncodeFormState(Record(QRect(screen.width() - 100, 10, 300, 200))));
    QWidget form;
    TNWFormStateSaver saver(&form, &setting, false, false);
    form.show();
    EXPECT_TRUE(saver.LoadState());
    // The left edge at width - 100 with a width of 300 runs 200 past the right edge, so the
    // rectangle moves left to width - 300.
    EXPECT_EQ(form.geometry(), QRect(screen.width() - 300, 10, 300, 200));
}

TEST_F(FormStateSaverTest, AMaximizedFormKeepsItsRestoredRectangle) {
    const QRect normal(40, 50, 300, 200);
    Store(EncodeFormState(Record(normal, true)));
    QWidget form;
    TNWFormStateSaver saver(&form, &setting, false, false);
    form.show();
    EXPECT_TRUE(saver.LoadState());
    Settle();
    EXPECT_TRUE(form.isMaximized());
    // Clearing the stored bytes first means the record checked below comes from SaveState. While
    // maximized, it saves the normal rectangle with the flag set.
    Store({});
    saver.SaveState();
    EXPECT_EQ(*StoredForScreen(), Record(normal, true));
}

TEST_F(FormStateSaverTest, ASettingFreedWhileBoundIsLetGo) {
    auto owned = std::make_unique<TNWSettingBinary>("State", "Other");
    owned->SetContainer(&store);
    QWidget form;
    TNWFormStateSaver saver(&form, owned.get(), false, false);
    form.show();
    // Freeing the setting clears the saver's pointer, after which LoadState returns false and
    // SaveState has nothing to write to.
    owned.reset();
    EXPECT_EQ(saver.Setting(), nullptr);
    EXPECT_FALSE(saver.LoadState());
    saver.SaveState();
}

} // namespace
} // namespace lumen
