// The road of a finished file (a download or a torrent's file): to the player
// at once, else to the pending moves and the new files.
#include "engine/finished_file_road.h"

#include <memory>

#include "engine/data.h"
#include "engine/hand_off.h"
#include "engine/mover_api.h"
#include "engine/queues.h"
#include "engine/settings_dm.h"

namespace lumen {

namespace {

// Moves the file to the player when the mover is free; false when it stays.
bool MoveToPlayerNow(const std::string& path, std::string& newPath) {
    const std::shared_ptr<IMover> mover = GetMover();
    if (!mover || mover->IsBusy())
        return false;
    try {
        return mover->MoveToPlayer(path, newPath, false);
    } catch (...) {
        return false; // the file then waits as a pending move
    }
}

} // namespace

void HandOnFinishedFile(TData& data, const std::string& podcastName, const std::string& path) {
    TSettingsDM& settings = SettingsDM();
    if (settings.MoverDoMoveSetting.AsBoolean()) {
        std::string newPath;
        if (MoveToPlayerNow(path, newPath)) {
            NewFilesQueue().AddLocked(MakeHandOffEntry(podcastName, newPath));
            return;
        }
        // It waits in the download folder: listed there until the move takes
        // it. Listed first, so the mover's entry for it always comes later.
        NewFilesQueue().AddLocked(MakeHandOffEntry(podcastName, path));
        data.AddPendingMove(path);
        return;
    }
    const HandOffEntry entry = MakeHandOffEntry(podcastName, path);
    NewFilesQueue().AddLocked(entry);
    if (settings.WMPAddToWindowsMediaPlayerSetting.AsBoolean())
        WMPQueue().AddLocked(entry);
    else if (settings.iTunesAddToiTunesSetting.AsBoolean())
        ITunesQueue().AddLocked(entry);
}

} // namespace lumen
