/*
 * Checks EnabledActions, which maps an EnablerInput to a name-to-enabled map, and
 * ApplyEnabledStates, which writes that map onto a widget's QAction children by object name. The
 * input holds the current sheet, the selection counts, whether downloads can be cancelled, and
 * optional answers from the player and directory pages. Enabled turns the map into a set of
 * enabled names, and In builds inputs with defaults, so each table row states only what differs.
 * One table covers each sheet. A second test enables as much as possible and counts enabled
 * actions per keyboard shortcut. A third test applies the states to a bare QWidget holding four
 * actions.
 */
#include "ui/main/action_enabler.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QWidget>
#include <map>
#include <set>

#include "tests/core/gui/qt_app.h"

namespace lumen {
namespace {

// Keeps only the names mapped to true, so a row compares as a set and it does not matter which
// names the map holds as false; the set's sorting makes a mismatch print in a stable order.
std::set<std::string> Enabled(const EnablerInput& in) {
    std::set<std::string> names;
    for (const auto& [name, enabled] : EnabledActions(in))
        if (enabled)
            names.insert(name);
    return names;
}

// PC's pages.
enum { SheetDownloads, SheetFeeds, SheetPlayer, SheetDirectory, SheetLog };

// All four player answers are yes; the "play only" row below sets just the first field, and only
// PlayAction follows it.
const PlayerActionStates kAllPlayer{true, true, true, true};

// By default nothing is selected, nothing can be cancelled, and neither page answers (nullopt).
// For example, In(SheetPlayer) with no player answer enables only AddFeedAction.
EnablerInput In(int sheet, int feeds = 0, int episodes = 0, int downloads = 0, bool canCancel = false,
                std::optional<PlayerActionStates> player = std::nullopt,
                std::optional<bool> canSubscribe = std::nullopt) {
    EnablerInput in;
    in.sheet = sheet;
    in.feedsSelected = feeds;
    in.episodesSelected = episodes;
    in.downloadsSelected = downloads;
    in.canCancelDownloads = canCancel;
    in.player = player;
    in.directoryCanSubscribe = canSubscribe;
    return in;
}

// Each row lists the full expected set, so an extra enabled action fails as much as a missing one.
// AddFeedAction appears in every row. The counts matter by value: two download rows that cannot be
// cancelled add nothing, and two episodes on Feeds drop shownotes, copy and open while
// DownloadNowAction stays.
TEST(ActionEnabler, EachSheetEnablesItsOwnActions) {
    struct Case {
        const char* what;
        EnablerInput in;
        std::set<std::string> enabled;
    };
    const Case cases[] = {
        {"downloads, nothing selected", In(SheetDownloads), {"AddFeedAction"}},
        {"downloads, one selected, cancellable",
         In(SheetDownloads, 3, 2, 1, true, kAllPlayer, true),
         {"AddFeedAction", "CancelDownloadsAction", "CopyDownloadURLAction", "OpenDownloadEpisodeAction",
          "DownloadsViewShownotesAction"}},
        {"downloads, two selected, none live", In(SheetDownloads, 0, 0, 2, false), {"AddFeedAction"}},
        {"feeds, nothing selected", In(SheetFeeds), {"AddFeedAction", "ImportFeedsAction"}},
        {"feeds, a feed and one episode",
         In(SheetFeeds, 1, 1, 1, true, kAllPlayer, true),
         {"AddFeedAction", "ImportFeedsAction", "DeleteFeedAction", "CheckSelectedAction",
          "FeedPropertiesAction", "DownloadNowAction", "ViewShownotesAction", "CopyEpisodeURLAction",
          "OpenEpisodeAction"}},
        {"feeds, two episodes",
         In(SheetFeeds, 2, 2, 0, false),
         {"AddFeedAction", "ImportFeedsAction", "DeleteFeedAction", "CheckSelectedAction",
          "FeedPropertiesAction", "DownloadNowAction"}},
        {"player, page answers all",
         In(SheetPlayer, 1, 1, 1, true, kAllPlayer, true),
         {"AddFeedAction", "PlayAction", "PlayerMoveToLibraryAction", "PlayerMoveToPortableAction",
          "PlayerDeleteAction"}},
        {"player, page answers play only",
         In(SheetPlayer, 0, 0, 0, false, PlayerActionStates{true, false, false, false}),
         {"AddFeedAction", "PlayAction"}},
        {"player, no page", In(SheetPlayer, 1, 1, 1, true, std::nullopt, true), {"AddFeedAction"}},
        {"directory, can subscribe",
         In(SheetDirectory, 1, 1, 1, true, kAllPlayer, true),
         {"AddFeedAction", "AddFeedFromDirectoryAction"}},
        {"log", In(SheetLog, 1, 1, 1, true, kAllPlayer, true), {"AddFeedAction"}},
        {"directory, no page",
         In(SheetDirectory, 0, 0, 0, false, std::nullopt, std::nullopt),
         {"AddFeedAction"}},
    };
    // The row's label goes into the failure message so the failing row can be told apart.
    for (const Case& c : cases)
        EXPECT_EQ(Enabled(c.in), c.enabled) << c.what;
}

// Guards against two enabled actions sharing a key, such as DeleteFeedAction and
// PlayerDeleteAction on Ctrl+D or the two shownotes actions on Ctrl+Alt+V; enabled names missing
// from the map are not counted.
TEST(ActionEnabler, OnEverySheetAtMostOneActionPerShortcutIsEnabled) {
    // The shortcuts of the governed actions; AddFeedAction (Ctrl+N) stays on.
    const std::map<std::string, std::string> shortcuts{
        {"AddFeedAction", "Ctrl+N"},
        {"DeleteFeedAction", "Ctrl+D"},
        {"FeedPropertiesAction", "Ctrl+Alt+Enter"},
        {"ImportFeedsAction", "Ctrl+I"},
        {"ViewShownotesAction", "Ctrl+Alt+V"},
        {"CancelDownloadsAction", "Ctrl+Alt+D"},
        {"DownloadsViewShownotesAction", "Ctrl+Alt+V"},
        {"PlayAction", "Space"},
        {"PlayerMoveToLibraryAction", "Ctrl+L"},
        {"PlayerMoveToPortableAction", "Ctrl+P"},
        {"PlayerDeleteAction", "Ctrl+D"},
    };
    // SheetLog is not looped over; the first table shows it enables only AddFeedAction.
    for (int sheet : {SheetDownloads, SheetFeeds, SheetPlayer, SheetDirectory}) {
        // Everything selected and every page saying yes: the worst case.
        const EnablerInput in = In(sheet, 1, 1, 1, true, kAllPlayer, true);
        std::map<std::string, int> perShortcut;
        for (const std::string& name : Enabled(in))
            if (auto it = shortcuts.find(name); it != shortcuts.end())
                ++perShortcut[it->second];
        // A shortcut counted twice on one sheet reports its keys and the sheet index.
        for (const auto& [keys, count] : perShortcut)
            EXPECT_LE(count, 1) << keys << " on sheet " << sheet;
    }
}

// On Feeds with one feed selected, DeleteFeedAction is on and PlayAction is off. ShowTipAction and
// ExitAction have no entry in the map, so ApplyEnabledStates leaves their earlier states alone:
// false set by hand, and Qt's default of true.
TEST(ActionEnabler, TheWindowAppliesTheStatesByObjectNameAndSkipsMissingActions) {
    // A QWidget can only be built once the application object exists.
    test::TestApp();
    QWidget window;
    // Actions parented to the window are found through it by object name and are deleted with it.
    auto* del = new QAction(&window);
    del->setObjectName("DeleteFeedAction");
    auto* play = new QAction(&window);
    play->setObjectName("PlayAction");
    auto* tip = new QAction(&window);
    tip->setObjectName("ShowTipAction");
    tip->setEnabled(false);
    auto* exit = new QAction(&window);
    exit->setObjectName("ExitAction");

    ApplyEnabledStates(window, EnabledActions(In(SheetFeeds, 1, 0, 0, false)));
    EXPECT_TRUE(del->isEnabled());
    EXPECT_FALSE(play->isEnabled());
    EXPECT_FALSE(tip->isEnabled()) << "outside the table";
    EXPECT_TRUE(exit->isEnabled()) << "outside the table";

    // On the player sheet with every answer yes, both governed actions flip, so each call rewrites
    // every name the map holds.
    ApplyEnabledStates(window, EnabledActions(In(SheetPlayer, 1, 0, 0, false, kAllPlayer)));
    EXPECT_FALSE(del->isEnabled());
    EXPECT_TRUE(play->isEnabled());
}

} // namespace
} // namespace lumen
