// Which of the main window's actions may run (the enabler table over the
// sheet, the selections and the pages' answers), and its states applied to the
// window's actions by object name.
#include "ui/main/action_enabler.h"

#include <QAction>
#include <QObject>

#include "ui/main/main_actions.h"

namespace lumen {

EnabledStates EnabledActions(const EnablerInput& in) {
    const bool feeds = in.sheet == FeedsSheet;
    const bool downloads = in.sheet == DownloadsSheet;
    const bool playerSheet = in.sheet == PlayerSheet;
    const bool directorySheet = in.sheet == DirSheet;
    // Player states apply only on the Player sheet and only when the page answered; otherwise they
    // are default-constructed.
    const PlayerActionStates player = playerSheet && in.player ? *in.player : PlayerActionStates{};
    // With no directory page, value_or(false) leaves subscribing disabled.
    const bool subscribe = directorySheet && in.directoryCanSubscribe.value_or(false);
    // Feed actions need at least one feed selected, the download actions exactly one download, and
    // the episode actions exactly one episode.
    const bool feedSelected = feeds && in.feedsSelected >= 1;
    const bool oneDownload = downloads && in.downloadsSelected == 1;
    const bool oneEpisode = feeds && in.episodesSelected == 1;

    // AddFeedAction stays enabled on every sheet.
    return {
        {"DeleteFeedAction", feedSelected},
        {"CheckSelectedAction", feedSelected},
        {"FeedPropertiesAction", feedSelected},
        {"AddFeedAction", true},
        {"ImportFeedsAction", feeds},
        {"PlayAction", player.play},
        {"PlayerMoveToLibraryAction", player.moveToLibrary},
        {"PlayerMoveToPortableAction", player.moveToPortable},
        {"PlayerDeleteAction", player.del},
        {"AddFeedFromDirectoryAction", subscribe},
        {"CancelDownloadsAction", downloads && in.canCancelDownloads},
        {"CopyDownloadURLAction", oneDownload},
        {"OpenDownloadEpisodeAction", oneDownload},
        {"DownloadsViewShownotesAction", oneDownload},
        {"DownloadNowAction", feeds && in.episodesSelected >= 1},
        {"ViewShownotesAction", oneEpisode},
        {"CopyEpisodeURLAction", oneEpisode},
        {"OpenEpisodeAction", oneEpisode},
    };
}

void ApplyEnabledStates(QObject& window, const EnabledStates& states) {
    for (const auto& [name, enabled] : states) {
        // findChild searches below window at any depth. An action is changed only when its state
        // differs, so each 100 ms pass touches nothing when nothing changed.
        if (auto* action = window.findChild<QAction*>(QString::fromStdString(name));
            action && action->isEnabled() != enabled)
            action->setEnabled(enabled);
    }
}

} // namespace lumen
