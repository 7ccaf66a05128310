#pragma once
// Removable-drive mode. When the program and its data folder run from a
// removable drive (a USB stick), downloads go to a private folder on the
// computer instead of the slow stick, and the hand-offs of finished files (to
// the player, the media player, iTunes) are off. At the end of the run the
// downloads move onto the stick's download folder and the settings are put
// back.
//
// The settings file records the run (key "State\USB"), so a run that is
// killed is undone at the next start.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/file_move.h"
#include "platform/storage_probe.h"

namespace lumen {

class TSettingsDM;

// Moves a file to wanted, or to the next free name beside it, never replacing
// one, telling options.progress how the copy goes. Returns the name used, or
// "" with error set (an errno value).
using RemovableDriveFileMove = std::function<std::string(const std::string& from, const std::string& wanted,
                                                         const FileMoveOptions& options, int& error)>;

// Told how the move of the downloads onto the stick goes, so that a long move
// at the end of a run shows as one (the windows show a progress dialog).
// Called on the thread that ends the mode, between the files and while a file
// is copied.
class RemovableDriveMoveProgress {
public:
    virtual ~RemovableDriveMoveProgress() = default;
    // Before the first file, when there is any: how many files and bytes move.
    virtual void MoveStarted(int files, std::int64_t bytes) = 0;
    // When file number (from 1; its path below the temporary folder) begins
    // to move, while it is copied and when it is done: the bytes of every
    // file so far.
    virtual void MoveProgress(const std::string& file, int number, std::int64_t bytesDone) = 0;
    // After the last file, moved or not (only after MoveStarted).
    virtual void MoveEnded() = 0;
};

// What the mode looks at. Empty members take the program's own.
struct RemovableDriveEnvironment {
    std::shared_ptr<const IStorageProbe> probe; // StorageProbe over /proc and /sys
    std::string programFile;                    // GetProgramFileName()
    std::string dataFolder;                     // GetDataFolder()
    std::string tempDownloadFolder;             // DefaultTempDownloadFolder()
    RemovableDriveFileMove moveFile;            // MoveFileToUniqueName (tests put a failing one here)
};

// The private folder that holds the downloads of a run in the mode:
// $XDG_CACHE_HOME (else ~/.cache) + "/Nordwick Software/Lumenvale 2.0/__Lumenvale__/".
// It survives a reboot, unlike /tmp. "" without a home folder.
std::string DefaultTempDownloadFolder();

class RemovableDriveMode {
public:
    // settings: nullptr means SettingsDM() at each use.
    explicit RemovableDriveMode(TSettingsDM* settings = nullptr, RemovableDriveEnvironment environment = {});

    // The mount that holds the program's file is removable and the data folder
    // lies on that same mount.
    bool RunningFromRemovableDrive() const;
    // Enters the mode: DownloadPath becomes the temporary folder, the three
    // hand-offs go off, the run is recorded and the settings are saved.
    // Returns false, changing nothing, when the temporary folder cannot be made
    // or is not a private folder of this user.
    bool StartRemovableDriveMode();
    // Moves the downloads back (never replacing a file), telling progress
    // (may be nullptr), removes the emptied temporary folder, restores the
    // settings and saves them. Files that did not move stay in the temporary
    // folder and the user is told.
    void EndRemovableDriveMode(RemovableDriveMoveProgress* progress = nullptr);

    // A killed run in the mode left the temporary folder as the download
    // folder: restores the user's folder and hand-offs from the record and
    // saves. Returns whether there was such a record.
    bool RestoreAfterKilledRun();
    // The start-up step: RestoreAfterKilledRun, then StartRemovableDriveMode
    // when UseTempFolder is on and RunningFromRemovableDrive. When the mode is
    // not entered and downloads of an earlier run wait in the temporary folder,
    // one log line names it. Returns whether the mode was entered.
    bool EnterIfAsked();
    // The shutdown step: EndRemovableDriveMode when the mode is active.
    void EndIfActive(RemovableDriveMoveProgress* progress = nullptr);

    // The download folder before the mode began (ends with '/').
    const std::string& SavedDownloadPath() const { return m_savedDownloadPath; }
    // The temporary folder (ends with '/').
    const std::string& TempDownloadFolder() const { return m_environment.tempDownloadFolder; }
    bool RemovableDriveModeActive() const { return m_active; }

private:
    TSettingsDM& Settings() const;
    // Moves what from holds into to; returns whether from is empty afterwards.
    bool MoveFolderContent(const std::string& from, const std::string& to,
                           RemovableDriveMoveProgress* progress);
    // DownloadPath := downloadPath; each hand-off on when it was on before or
    // was turned on during the run; the record cleared.
    void RestoreSettings(const std::string& downloadPath);
    void SaveSettings(const char* when);

    TSettingsDM* m_settings;
    RemovableDriveEnvironment m_environment;
    std::string m_savedDownloadPath;
    bool m_active = false;
    // The message and caption of the end's notice, taken when the mode starts:
    // the database module is gone by the time the mode ends.
    std::vector<std::string> m_texts;
};

// ---- the program's one instance (SettingsDM() and the program's environment)

RemovableDriveMode& ProgramRemovableDriveMode();
bool RunningFromRemovableDrive();
bool StartRemovableDriveMode();
void EndRemovableDriveMode(RemovableDriveMoveProgress* progress = nullptr);
std::string SavedDownloadPath();
std::string TempDownloadFolder();
bool RemovableDriveModeActive();
// Start-up, after the database module and before the download-folder check.
void EnterRemovableDriveModeIfAsked();
// Shutdown, after the database has closed and before the settings are saved.
void EndRemovableDriveModeIfActive(RemovableDriveMoveProgress* progress = nullptr);

} // namespace lumen
