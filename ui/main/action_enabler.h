#pragma once
// Which of the main window's actions may run, every 100 ms: a pure function of
// the sheet that shows, the selections and the pages' answers. The window
// applies the result by action object name, so an action that does not exist
// (yet) is passed over. Actions not in the table keep their state.
//
//   EnablerInput in{sheet, feedsSelected, episodesSelected, downloadsSelected, CanCancelDownloads(),
//                   player->UpdateActions(sheet == 2), directory->CanSubscribe()};
//   ApplyEnabledStates(*this, EnabledActions(in));
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "ui/player/player_frame.h"

class QObject;

namespace lumen {

struct EnablerInput {
    // PC's current page: 0 Downloads, 1 Podcasts (FeedsSheet), 2 Player,
    // 3 Podcast directories, 4 Log.
    int sheet = 0;
    int feedsSelected = 0;
    int episodesSelected = 0;
    int downloadsSelected = 0;
    bool canCancelDownloads = false;
    // The player page's answer for "the Player sheet shows" (none: no player page).
    std::optional<PlayerActionStates> player;
    // The directory page's answer: its focused node is a podcast to subscribe to
    // (none: no directory page).
    std::optional<bool> directoryCanSubscribe;
};

using EnabledStates = std::vector<std::pair<std::string, bool>>;

// The enabled state of every action the table governs, by object name. A page
// that does not exist leaves its actions disabled, so that no two actions of
// one shortcut (Ctrl+D: DeleteFeedAction and PlayerDeleteAction) are enabled
// on one sheet.
EnabledStates EnabledActions(const EnablerInput& input);

// Sets each named QAction below window; names without an action are skipped.
void ApplyEnabledStates(QObject& window, const EnabledStates& states);

} // namespace lumen
