// Removable-drive mode: downloads to a private folder on the computer while the
// program runs from a stick, and moved onto the stick at the end of the run.
#include "engine/removable_drive.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "core/file_move.h"
#include "core/log_sink.h"
#include "core/nw_utils.h"
#include "core/user_prompt.h"
#include "engine/common_helpers.h"
#include "engine/data.h"
#include "engine/settings_dm.h"
#include "platform/file_replace.h"
#include "platform/home_folder.h"

namespace lumen {

namespace fs = std::filesystem;

namespace {

const char* const kLogPrefix = "Removable-drive mode:";

// A folder of this user that is not a link. Another local user could have
// made the name beforehand (a link, say) to steer our downloads, and to have
// their own files moved onto the stick at the end.
bool IsOwnRealFolder(const std::string& folder) {
    struct stat st {};
    return ::lstat(ExcludeTrailingBackslash(folder).c_str(), &st) == 0 && S_ISDIR(st.st_mode) &&
           st.st_uid == ::getuid();
}

// Creates folder (mode 0700, parents too) and makes sure that only this user
// may use it.
bool EnsurePrivateFolder(const std::string& folder) {
    const std::string f = ExcludeTrailingBackslash(folder);
    if (f.empty() || f[0] != '/')
        return false;
    ForceFolders(ExtractFilePath(f), 0700);
    if (::mkdir(f.c_str(), 0700) != 0 && errno != EEXIST)
        return false;
    struct stat st {};
    if (!IsOwnRealFolder(f) || ::lstat(f.c_str(), &st) != 0)
        return false;
    return (st.st_mode & 077) == 0 || ::chmod(f.c_str(), 0700) == 0;
}

bool IsSameOrBelow(const std::string& folder, const std::string& path) {
    return ExcludeTrailingBackslash(folder) == ExcludeTrailingBackslash(path) || IsPathBelow(folder, path);
}

// A download on its way from the temporary folder to the stick.
struct FileToMove {
    std::string source;
    std::string target; // the wanted name on the stick
    std::string shown;  // its path below the temporary folder
    std::int64_t size = 0;
};

// Lists what from holds, for the same place below to: the files to move, and
// the folders (each before those below it) to remove once they are empty. What
// a crash left of our own writes is no download and goes at once. Returns
// false when something else stays behind.
bool CollectFolderContent(const std::string& from, const std::string& to, const std::string& shown,
                          std::vector<FileToMove>& files, std::vector<std::string>& folders) {
    std::vector<fs::directory_entry> entries;
    std::error_code ec;
    for (fs::directory_iterator it(from, ec), end; !ec && it != end; it.increment(ec))
        entries.push_back(*it);
    if (ec) {
        LogValues({kLogPrefix, "cannot list", from, ec.message()});
        return false;
    }
    bool complete = true;
    for (const fs::directory_entry& entry : entries) {
        const std::string name = entry.path().filename().string();
        const std::string source = from + name;
        std::error_code statError;
        const fs::file_status status = entry.symlink_status(statError);
        // Links are never followed, and nothing but files and folders is moved.
        if (fs::is_directory(status) && !fs::is_symlink(status)) {
            folders.push_back(source);
            complete =
                CollectFolderContent(source + "/", to + name + "/", shown + name + "/", files, folders) &&
                complete;
            continue;
        }
        if (fs::is_regular_file(status) && IsTempFileName(name)) {
            ::unlink(source.c_str());
            continue;
        }
        if (!fs::is_regular_file(status)) {
            LogValues({kLogPrefix, "left in place, not a file:", source});
            complete = false;
            continue;
        }
        std::error_code sizeError;
        const auto size = entry.file_size(sizeError);
        files.push_back({source, to + name, shown + name, sizeError ? 0 : static_cast<std::int64_t>(size)});
    }
    return complete;
}

} // namespace

std::string DefaultTempDownloadFolder() {
    const std::string cache = GetCacheHomeFolder();
    if (cache.empty())
        return {};
    return AddTrailingBackslash(cache) + GetCompanyName() + "/" + GetVersionFolderName() + "/__Lumenvale__/";
}

RemovableDriveMode::RemovableDriveMode(TSettingsDM* settings, RemovableDriveEnvironment environment)
    : m_settings(settings), m_environment(std::move(environment)) {
    if (!m_environment.probe)
        m_environment.probe = std::make_shared<StorageProbe>();
    if (m_environment.programFile.empty())
        m_environment.programFile = GetProgramFileName();
    if (m_environment.dataFolder.empty())
        m_environment.dataFolder = GetDataFolder();
    if (m_environment.tempDownloadFolder.empty())
        m_environment.tempDownloadFolder = DefaultTempDownloadFolder();
    m_environment.tempDownloadFolder = AddTrailingBackslash(m_environment.tempDownloadFolder);
    if (!m_environment.moveFile)
        m_environment.moveFile = [](const std::string& from, const std::string& wanted,
                                    const FileMoveOptions& options, int& error) {
            return MoveFileToUniqueName(from, wanted, options, error);
        };
}

TSettingsDM& RemovableDriveMode::Settings() const {
    return m_settings ? *m_settings : SettingsDM();
}

bool RemovableDriveMode::RunningFromRemovableDrive() const {
    // Desktop launchers start programs in the home folder, so the current
    // folder says nothing; the program's own file does.
    const IStorageProbe& probe = *m_environment.probe;
    const std::string mount = probe.MountPointOf(m_environment.programFile);
    return !mount.empty() && probe.IsOnRemovableDevice(m_environment.programFile) &&
           probe.MountPointOf(m_environment.dataFolder) == mount;
}

bool RemovableDriveMode::StartRemovableDriveMode() {
    if (m_active)
        return true;
    TSettingsDM& s = Settings();
    // A relative download folder lies on the stick, wherever it is mounted.
    std::string path = AddTrailingBackslash(s.DLPathSetting.AsString());
    if (path.empty() || path[0] != '/') {
        const std::string mount = m_environment.probe->MountPointOf(m_environment.programFile);
        if (mount.empty())
            return false;
        path = AddTrailingBackslash(mount) + path;
    }
    const std::string temp = TempDownloadFolder();
    if (temp.size() < 2 || !EnsurePrivateFolder(temp)) {
        LogValues({kLogPrefix, "not entered; the temporary folder cannot be used:", temp});
        return false;
    }
    if (IsSameOrBelow(temp, path)) {
        LogValues({kLogPrefix, "not entered; the download folder is the temporary folder:", path});
        return false;
    }

    m_texts = {DataText(DataTextId::PlayerMoveIncomplete), DataText(DataTextId::Information)};
    s.USBSavedDownloadPathSetting.SetAsString(path);
    s.USBSavedDoMoveSetting.SetAsBoolean(s.MoverDoMoveSetting.AsBoolean());
    s.USBSavedAddToWindowsMediaPlayerSetting.SetAsBoolean(s.WMPAddToWindowsMediaPlayerSetting.AsBoolean());
    s.USBSavedAddToiTunesSetting.SetAsBoolean(s.iTunesAddToiTunesSetting.AsBoolean());
    s.DLPathSetting.SetAsString(temp);
    s.MoverDoMoveSetting.SetAsBoolean(false);
    s.WMPAddToWindowsMediaPlayerSetting.SetAsBoolean(false);
    s.iTunesAddToiTunesSetting.SetAsBoolean(false);
    m_savedDownloadPath = path;
    m_active = true;
    // Entered also when the file cannot be written: it then still names the
    // user's own folder, so a killed run loses nothing.
    SaveSettings("start");
    LogValues({kLogPrefix, "downloads go to", temp, "and move to", path, "at the end of the run"});
    return true;
}

bool RemovableDriveMode::MoveFolderContent(const std::string& from, const std::string& to,
                                           RemovableDriveMoveProgress* progress) {
    std::vector<FileToMove> files;
    std::vector<std::string> folders;
    bool emptied = CollectFolderContent(from, to, "", files, folders);
    std::int64_t total = 0;
    for (const FileToMove& f : files)
        total += f.size;
    if (progress && !files.empty())
        progress->MoveStarted(static_cast<int>(files.size()), total);

    std::int64_t done = 0;
    int number = 0;
    std::string readyFolder;
    for (const FileToMove& f : files) {
        ++number;
        const std::string folder = ExtractFilePath(f.target);
        if (folder != readyFolder) {
            if (!ForceFolders(folder)) {
                LogValues({kLogPrefix, "cannot create", folder});
                emptied = false;
                done += f.size;
                continue;
            }
            readyFolder = folder;
        }
        // Named before it moves: a rename gives no progress of its own.
        if (progress)
            progress->MoveProgress(f.shown, number, done);
        FileMoveOptions options;
        if (progress)
            options.progress = [&](std::int64_t copied, std::int64_t) {
                progress->MoveProgress(f.shown, number, done + copied);
                return true;
            };
        int error = 0;
        if (m_environment.moveFile(f.source, f.target, options, error).empty()) {
            LogValues({kLogPrefix, "cannot move", f.source, std::strerror(error)});
            emptied = false;
        }
        done += f.size;
        if (progress)
            progress->MoveProgress(f.shown, number, done);
    }
    if (progress && !files.empty())
        progress->MoveEnded();
    // Deepest first: a folder goes when everything below it went.
    for (auto it = folders.rbegin(); it != folders.rend(); ++it)
        if (::rmdir(it->c_str()) != 0)
            emptied = false;
    return emptied;
}

void RemovableDriveMode::EndRemovableDriveMode(RemovableDriveMoveProgress* progress) {
    if (!m_active)
        return;
    const std::string temp = TempDownloadFolder();
    // Checked again: the folder is only ever walked while it is still ours.
    if (IsOwnRealFolder(temp) && MoveFolderContent(temp, m_savedDownloadPath, progress))
        ::rmdir(ExcludeTrailingBackslash(temp).c_str());
    if (IsOwnRealFolder(temp)) {
        if (IsFolderEmpty(ExcludeTrailingBackslash(temp))) {
            // Nothing is lost: a later run reuses or removes it.
            LogValues({kLogPrefix, "cannot remove the empty folder", temp});
        } else {
            const TData* data = DataIfCreated();
            GetUserPrompt().MessageBox(data ? data->Texts[DataTextId::PlayerMoveIncomplete] : m_texts[0],
                                       data ? data->Texts[DataTextId::Information] : m_texts[1],
                                       MB_ICONINFORMATION);
        }
    }
    RestoreSettings(m_savedDownloadPath);
    m_active = false;
    SaveSettings("end");
}

void RemovableDriveMode::RestoreSettings(const std::string& downloadPath) {
    TSettingsDM& s = Settings();
    s.DLPathSetting.SetAsString(downloadPath);
    // A hand-off the user turned on during the run stays on.
    s.MoverDoMoveSetting.SetAsBoolean(s.USBSavedDoMoveSetting.AsBoolean() ||
                                      s.MoverDoMoveSetting.AsBoolean());
    s.WMPAddToWindowsMediaPlayerSetting.SetAsBoolean(s.USBSavedAddToWindowsMediaPlayerSetting.AsBoolean() ||
                                                     s.WMPAddToWindowsMediaPlayerSetting.AsBoolean());
    s.iTunesAddToiTunesSetting.SetAsBoolean(s.USBSavedAddToiTunesSetting.AsBoolean() ||
                                            s.iTunesAddToiTunesSetting.AsBoolean());
    s.USBSavedDownloadPathSetting.SetAsString({});
    s.USBSavedDoMoveSetting.SetAsBoolean(false);
    s.USBSavedAddToWindowsMediaPlayerSetting.SetAsBoolean(false);
    s.USBSavedAddToiTunesSetting.SetAsBoolean(false);
}

void RemovableDriveMode::SaveSettings(const char* when) {
    try {
        Settings().Settings.Save();
    } catch (const std::exception& e) {
        LogValues({kLogPrefix, std::string("the settings could not be saved at the ") + when, e.what()});
    }
}

bool RemovableDriveMode::RestoreAfterKilledRun() {
    TSettingsDM& s = Settings();
    const std::string saved = s.USBSavedDownloadPathSetting.AsString();
    if (m_active || saved.empty())
        return false;
    RestoreSettings(saved);
    SaveSettings("start");
    LogValues({kLogPrefix, "the last run did not end; the download folder is", saved, "again"});
    return true;
}

bool RemovableDriveMode::EnterIfAsked() {
    RestoreAfterKilledRun();
    if (Settings().USBUseTempFolderSetting.AsBoolean() && RunningFromRemovableDrive() &&
        StartRemovableDriveMode())
        return true;
    // They move at the end of the next run in the mode.
    const std::string temp = TempDownloadFolder();
    if (temp.size() > 1 && IsOwnRealFolder(temp) && !IsFolderEmpty(ExcludeTrailingBackslash(temp)))
        LogValues({kLogPrefix, "downloads of an earlier run wait in", temp});
    return false;
}

void RemovableDriveMode::EndIfActive(RemovableDriveMoveProgress* progress) {
    if (m_active)
        EndRemovableDriveMode(progress);
}

// ---- the program's one instance

RemovableDriveMode& ProgramRemovableDriveMode() {
    static RemovableDriveMode mode;
    return mode;
}

bool RunningFromRemovableDrive() {
    return ProgramRemovableDriveMode().RunningFromRemovableDrive();
}

bool StartRemovableDriveMode() {
    return ProgramRemovableDriveMode().StartRemovableDriveMode();
}

void EndRemovableDriveMode(RemovableDriveMoveProgress* progress) {
    ProgramRemovableDriveMode().EndRemovableDriveMode(progress);
}

std::string SavedDownloadPath() {
    return ProgramRemovableDriveMode().SavedDownloadPath();
}

std::string TempDownloadFolder() {
    return ProgramRemovableDriveMode().TempDownloadFolder();
}

bool RemovableDriveModeActive() {
    return ProgramRemovableDriveMode().RemovableDriveModeActive();
}

void EnterRemovableDriveModeIfAsked() {
    ProgramRemovableDriveMode().EnterIfAsked();
}

void EndRemovableDriveModeIfActive(RemovableDriveMoveProgress* progress) {
    ProgramRemovableDriveMode().EndIfActive(progress);
}

} // namespace lumen
