/*
 * Checks that TMenuBar, given a QMenuBar through SetMenu, offers one entry per top-level menu, in
 * the same order, with the same text, each opening that menu. The fixture gives every test a menu
 * bar with five menus. The tests cover refreshing through UpdateButtons after menus are hidden,
 * retitled or added, emptying with nullptr, setting the same menu bar twice, and deleting the
 * source menu bar.
 */
#include "controls/menu_bar.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <memory>

#include "tests/core/gui/qt_app.h"

namespace lumen {
namespace {

// With visibleOnly, hidden actions are skipped, so the list matches the entries that are shown.
QStringList Texts(const QList<QAction*>& actions, bool visibleOnly = false) {
    QStringList out;
    for (QAction* a : actions)
        if (!visibleOnly || a->isVisible())
            out << a->text();
    return out;
}

// The widgets need the application first.
struct Bars {
    QMenuBar main;
    TMenuBar bar;
};

class MenuBarTest : public ::testing::Test {
protected:
    // The comma operator runs TestApp before the widgets are built in the member initializer; bars
    // is declared first, so the two references bind to widgets that already exist.
    MenuBarTest() : bars((test::TestApp(), std::make_unique<Bars>())), main(bars->main), bar(bars->bar) {
        for (const char* title : {"&File", "&View", "&Feeds", "&Tools", "&Help"})
            menus.push_back(main.addMenu(QString::fromLatin1(title)));
    }
    std::unique_ptr<Bars> bars;
    QMenuBar& main;
    TMenuBar& bar;
    std::vector<QMenu*> menus;
};

TEST_F(MenuBarTest, OneEntryPerTopLevelMenuInOrderEachDroppingItsMenu) {
    EXPECT_TRUE(bar.Buttons().isEmpty());
    bar.SetMenu(&main);
    // The bar is kept out of the platform's native menu bar, so its entries stay inside the
    // window.
    EXPECT_FALSE(bar.isNativeMenuBar());
    ASSERT_EQ(bar.Buttons().size(), 5);
    EXPECT_EQ(Texts(bar.Buttons()), (QStringList{"&File", "&View", "&Feeds", "&Tools", "&Help"}));
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(bar.Buttons()[i]->menu(), menus[static_cast<std::size_t>(i)]);
}

TEST_F(MenuBarTest, UpdateButtonsFollowsHiddenRetitledAndAddedMenus) {
    bar.SetMenu(&main);
    // Hiding a menu's action hides its entry, which the visible-only texts below leave out.
    menus[2]->menuAction()->setVisible(false);
    menus[0]->setTitle("&Datei");
    QMenu* extra = main.addMenu("&Extra");
    bar.UpdateButtons();
    EXPECT_EQ(Texts(bar.Buttons(), true), (QStringList{"&Datei", "&View", "&Tools", "&Help", "&Extra"}));
    EXPECT_EQ(bar.Buttons().back()->menu(), extra);
    // The menu itself is untouched by its toolbar.
    EXPECT_EQ(main.actions().size(), 6);
}

TEST_F(MenuBarTest, NilEmptiesAndTheSameMenuTwiceAddsNothing) {
    bar.SetMenu(&main);
    bar.SetMenu(&main);
    EXPECT_EQ(bar.Buttons().size(), 5);
    bar.SetMenu(nullptr);
    EXPECT_TRUE(bar.Buttons().isEmpty());
    EXPECT_EQ(main.actions().size(), 5); // entries are never deleted with the bar's list
    bar.SetMenu(&main);
    EXPECT_EQ(bar.Buttons().size(), 5);
}

TEST_F(MenuBarTest, AMenuDestroyedLeavesAnEmptyBar) {
    auto* other = new QMenuBar;
    other->addMenu("&One");
    bar.SetMenu(other);
    delete other;
    // Deleting the source menu bar clears the bar's menu and its entries, and a later refresh adds
    // nothing.
    EXPECT_EQ(bar.Menu(), nullptr);
    EXPECT_TRUE(bar.Buttons().isEmpty());
    bar.UpdateButtons();
    EXPECT_TRUE(bar.Buttons().isEmpty());
}

} // namespace
} // namespace lumen
