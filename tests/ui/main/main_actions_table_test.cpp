// The action table, the menus and bars that show it, and the sheet switching.
#include <QActionGroup>
#include <QKeySequence>
#include <map>

#include "tests/ui/main/main_actions_fixture.h"

namespace lumen {
namespace {

using test::MainActionsTest;

// What a menu or bar shows: action names, "-" for a separator, ">Name" for a submenu.
std::vector<std::string> Items(const QWidget* target) {
    // Only the actions added to target are listed, in order. A submenu shows by its menu's object
    // name, not by its action's.
    std::vector<std::string> items;
    for (QAction* a : target->actions()) {
        if (a->isSeparator())
            items.push_back("-");
        else if (a->menu())
            items.push_back(">" + a->menu()->objectName().toStdString());
        else
            items.push_back(a->objectName().toStdString());
    }
    return items;
}

TEST_F(MainActionsTest, EveryActionIsOnTheWindowByItsName) {
    // The table has 31 entries; AWindowWithoutMenusOrBarsStillGetsItsActions expects the same
    // count.
    ASSERT_EQ(MainActionTable().size(), 31u);
    for (const MainActionSpec& spec : MainActionTable()) {
        SCOPED_TRACE(spec.name);
        // Found by object name, so each action's objectName must equal its table name.
        auto* action = window->findChild<QAction*>(spec.name);
        ASSERT_NE(action, nullptr);
        // The lookup by name gives the very action the window holds.
        EXPECT_EQ(action, actions->Action(spec.name));
        EXPECT_EQ(action->text().toStdString(), spec.caption);
        // Added to the window itself, so the shortcut works with the bars hidden.
        EXPECT_TRUE(window->actions().contains(action));
    }
}

TEST_F(MainActionsTest, CaptionsShortcutsAndHints) {
    struct Case {
        QAction* action;
        const char* caption;
        QList<QKeySequence> shortcuts;
        const char* toolTip;
        const char* statusTip;
    };
    // Where toolTip is nullptr, only an empty status tip is checked; the tool tip is not checked.
    const Case cases[] = {
        {actions->ExitAction, "E&xit", {}, nullptr, nullptr},
        {actions->CheckAllAction,
         "&Check all",
         {QKeySequence(Qt::Key_F5)},
         "Check all",
         "Checks all feeds for new episodes"},
        {actions->AddFeedAction,
         "&Add a feed",
         {QKeySequence(Qt::CTRL | Qt::Key_N)},
         "Add feed",
         "Adds a new podcast feed"},
        {actions->DeleteFeedAction,
         "&Delete feed",
         {QKeySequence(Qt::CTRL | Qt::Key_D)},
         "Delete feed",
         "Deletes the selected podcast feed from the list"},
        {actions->FeedPropertiesAction,
         "&Feed properties",
         {QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_Return),
          QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_Enter)},
         "Feed properties",
         "Shows and lets you change properties for the selected feed"},
        {actions->ImportFeedsAction,
         "&Import podcast feeds",
         {QKeySequence(Qt::CTRL | Qt::Key_I)},
         "Import podcasts",
         "Import podcasts from a local or online OPML file, your Podshow account or a Juice favorites file"},
        {actions->CancelDownloadsAction,
         "&Cancel downloads",
         {QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_D)},
         "Cancel downloads",
         "Cancels the selected downloads"},
        {actions->DownloadsViewShownotesAction,
         "&View shownotes",
         {QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_V)},
         "View shownotes",
         "Shows the shownotes for the selected episode"},
        {actions->AddFeedFromDirectoryAction,
         "&Subscribe",
         {},
         "Subscribe",
         "Add the selected podcast to your subscriptions"},
        {actions->StatisticsAction, "&Statistics", {}, "Statistics", "View download statistics"},
        {actions->HelpContentsAction, "&Contents", {QKeySequence(Qt::Key_F1)}, nullptr, nullptr},
        {actions->OpenAction, "&Open Lumenvale", {}, nullptr, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.caption);
        EXPECT_EQ(c.action->text(), c.caption);
        // The full list is compared, order included. Feed properties has two keys: Return and the
        // keypad's Enter.
        EXPECT_EQ(c.action->shortcuts(), c.shortcuts);
        if (c.toolTip) {
            EXPECT_EQ(c.action->toolTip(), c.toolTip);
            EXPECT_EQ(c.action->statusTip(), c.statusTip);
        } else {
            EXPECT_TRUE(c.action->statusTip().isEmpty());
        }
    }
}

TEST_F(MainActionsTest, AShortcutServesOneActionPerSheet) {
    // Loops over the sheet values from DownloadsSheet to LogSheet. An action with sheet -1 belongs
    // to every sheet.
    for (int sheet = DownloadsSheet; sheet <= LogSheet; ++sheet) {
        std::map<QString, std::string> owners;
        for (const MainActionSpec& spec : MainActionTable()) {
            if (spec.sheet != -1 && spec.sheet != sheet)
                continue;
            for (const QKeySequence& key : actions->Action(spec.name)->shortcuts()) {
                // emplace fails for a key already owned on this sheet. That would be a shortcut
                // shared by two live actions.
                const auto [it, fresh] = owners.emplace(key.toString(), spec.name);
                EXPECT_TRUE(fresh) << key.toString().toStdString() << " of " << spec.name << " and "
                                   << it->second << " on sheet " << sheet;
            }
        }
    }
    // The pairs that share a key belong to different sheets.
    EXPECT_EQ(actions->DeleteFeedAction->shortcut(), actions->PlayerDeleteAction->shortcut());
    EXPECT_EQ(actions->ViewShownotesAction->shortcut(), actions->DownloadsViewShownotesAction->shortcut());
}

TEST_F(MainActionsTest, TheTipOfTheDayIsDisabledAndHidden) {
    EXPECT_FALSE(actions->ShowTipAction->isEnabled());
    EXPECT_FALSE(actions->ShowTipAction->isVisible());
}

TEST_F(MainActionsTest, MenusBarsAndPopupsShowTheActionsInOrder) {
    using V = std::vector<std::string>;
    // The main menu's menus, by their object names.
    auto* bar = window->findChild<QMenuBar*>("MainMenu1");
    std::map<std::string, QMenu*> top;
    // Every entry of the menu bar is expected to carry a menu; the menus are then found by name.
    for (QAction* a : bar->actions())
        top[a->menu()->objectName().toStdString()] = a->menu();
    EXPECT_EQ(Items(top["FileMenu"]), (V{"ExportOPMLAction", "-", "ExitAction"}));
    EXPECT_EQ(Items(top["ViewMenu"]), (V{"ViewDownloadsAction", "ViewSubscriptionsAction", "ViewPlayerAction",
                                         "ViewDirectoryAction"}));
    EXPECT_EQ(Items(top["DownloadsMenu"]), (V{"CancelDownloadsAction"}));
    EXPECT_EQ(Items(top["FeedsMenu"]), (V{"CheckSelectedAction", "-", "AddFeedAction", "DeleteFeedAction",
                                          "FeedPropertiesAction", "-", "ImportFeedsAction"}));
    EXPECT_EQ(Items(top["DirectoryMenu"]), (V{"AddFeedFromDirectoryAction"}));
    EXPECT_EQ(Items(top["ToolsMenu"]),
              (V{"CheckAllAction", "-", "StatisticsAction", "-", ">LangMenu", "SettingsAction"}));
    EXPECT_EQ(Items(top["HelpMenu"]), (V{"HelpContentsAction", "ShowTipAction", "-", "HelpAboutAction"}));
    EXPECT_EQ(Items(window->findChild<QMenu*>("TrayPopup")),
              (V{"CheckAllAction", "-", "OpenAction", "-", "AddFeedAction", "-", "SettingsAction", "-",
                 "ExitAction"}));

    EXPECT_EQ(Items(window->findChild<QToolBar*>("GeneralTB")), (V{"CheckAllAction"}));
    EXPECT_EQ(Items(window->findChild<QToolBar*>("FeedsTB")),
              (V{"CheckAllAction", "-", "CheckSelectedAction", "-", "AddFeedAction", "DeleteFeedAction", "-",
                 "FeedPropertiesAction", "-", "ImportFeedsAction"}));
    EXPECT_EQ(Items(window->findChild<QToolBar*>("DirectoryTB")),
              (V{"CheckAllAction", "-", "AddFeedFromDirectoryAction"}));
    EXPECT_EQ(Items(window->findChild<QToolBar*>("DownloadsTB")),
              (V{"CheckAllAction", "-", "CancelDownloadsAction"}));

    EXPECT_EQ(Items(window->findChild<QMenu*>("DownloadsPopup")),
              (V{"CancelDownloadsAction", "-", "DownloadsViewShownotesAction", "-", "CopyDownloadURLAction",
                 "OpenDownloadEpisodeAction"}));
    EXPECT_EQ(Items(window->findChild<QMenu*>("FeedsPopup")),
              (V{"AddFeedAction", "DeleteFeedAction", "-", "FeedPropertiesAction"}));
    EXPECT_EQ(Items(window->findChild<QMenu*>("EpisodesPopup")),
              (V{"DownloadNowAction", "-", "ViewShownotesAction", "-", "CopyEpisodeURLAction",
                 "OpenEpisodeAction"}));
    // The feeds tree shows its popup itself, through customContextMenuRequested.
    EXPECT_EQ(window->findChild<QWidget*>("FeedsVT")->contextMenuPolicy(), Qt::CustomContextMenu);
}

TEST_F(MainActionsTest, AWindowWithoutMenusOrBarsStillGetsItsActions) {
    QMainWindow bare;
    // A host of its own lets this bare window be built without the fixture's window.
    test::FakeHost bareHost(Data(), watchers);
    TMainActions bareActions(bare, bareHost);
    // The 31 actions and the popups are created even with no menu bar or tool bars to put them on.
    EXPECT_EQ(bare.actions().size(), 31);
    EXPECT_NE(bare.findChild<QMenu*>("EpisodesPopup"), nullptr);
}

TEST_F(MainActionsTest, PCChangeShowsTheBarsMenusAndCheckOfTheSheet) {
    struct Case {
        int sheet;
        QAction* checked;
        const char* bar;   // the one tool bar shown
        const char* menu;  // the one sheet menu shown, or nullptr
        const char* focus; // the tree that gets the focus, or nullptr
    };
    // The log sheet has no view action, so none is checked. Only three sheets have their own menu.
    const Case cases[] = {
        {DownloadsSheet, actions->ViewDownloadsAction, "DownloadsTB", "DownloadsMenu", "DownloadsVT"},
        {FeedsSheet, actions->ViewSubscriptionsAction, "FeedsTB", "FeedsMenu", "FeedsVT"},
        {PlayerSheet, actions->ViewPlayerAction, "GeneralTB", nullptr, nullptr},
        {DirSheet, actions->ViewDirectoryAction, "DirectoryTB", "DirectoryMenu", nullptr},
        {LogSheet, nullptr, "GeneralTB", nullptr, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sheet);
        // Focus is reset to the window first, so a focus widget found afterwards can only come
        // from PCChange.
        window->setFocus();
        host->calls.clear();
        host->sheet = c.sheet;
        actions->PCChange();
        for (QAction* view : {actions->ViewDownloadsAction, actions->ViewSubscriptionsAction,
                              actions->ViewPlayerAction, actions->ViewDirectoryAction})
            EXPECT_EQ(view->isChecked(), view == c.checked) << view->objectName().toStdString();
        for (const char* bar : {"GeneralTB", "FeedsTB", "DirectoryTB", "DownloadsTB"})
            EXPECT_EQ(!window->findChild<QToolBar*>(bar)->isHidden(), std::string(bar) == c.bar) << bar;
        for (const char* menu : {"DownloadsMenu", "FeedsMenu", "DirectoryMenu"})
            EXPECT_EQ(window->findChild<QMenu*>(menu)->menuAction()->isVisible(),
                      c.menu && std::string(menu) == c.menu)
                << menu;
        // Each PCChange asks the host once to update its menu buttons.
        EXPECT_EQ(host->calls, std::vector<std::string>{"menu buttons"});
        if (c.focus) {
            EXPECT_EQ(window->focusWidget(), window->findChild<QWidget*>(c.focus));
        }
    }
}

TEST_F(MainActionsTest, ThePodcastsSheetLeavesTheFocusInTheEpisodes) {
    auto* episodes = window->findChild<QWidget*>("EpisodesVT");
    // The feeds sheet gets focus only when no tree there holds it: focus in the episodes stays
    // there.
    episodes->setFocus();
    host->sheet = FeedsSheet;
    actions->PCChange();
    EXPECT_EQ(window->focusWidget(), episodes);
}

TEST_F(MainActionsTest, AViewActionSwitchesTheSheet) {
    actions->ViewPlayerAction->trigger();
    EXPECT_EQ(host->sheet, PlayerSheet);
    EXPECT_TRUE(actions->ViewPlayerAction->isChecked());
    // The second trigger of the checked action leaves the check on and the sheet unchanged.
    actions->ViewPlayerAction->trigger(); // a second click keeps the check
    EXPECT_TRUE(actions->ViewPlayerAction->isChecked());
    EXPECT_FALSE(window->findChild<QToolBar*>("GeneralTB")->isHidden());
}

TEST_F(MainActionsTest, TheOtherPartsActionsReachTheirPages) {
    // Each action must make exactly one host call, given by name; the player actions pass 0 to 3.
    const std::pair<QAction*, const char*> cases[] = {
        {actions->SettingsAction, "settings"},
        {actions->StatisticsAction, "statistics"},
        {actions->ImportFeedsAction, "import"},
        {actions->HelpAboutAction, "about"},
        {actions->HelpContentsAction, "help"},
        {actions->AddFeedFromDirectoryAction, "directory subscribe"},
        {actions->PlayAction, "player 0"},
        {actions->PlayerMoveToLibraryAction, "player 1"},
        {actions->PlayerMoveToPortableAction, "player 2"},
        {actions->PlayerDeleteAction, "player 3"},
        {actions->OpenAction, "restore"},
    };
    for (const auto& [action, call] : cases) {
        // Cleared each time, so every action is checked on its own calls alone.
        host->calls.clear();
        action->trigger();
        EXPECT_EQ(host->calls, std::vector<std::string>{call}) << action->objectName().toStdString();
    }
}

} // namespace
} // namespace lumen
