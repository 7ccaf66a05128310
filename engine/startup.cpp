// The start without a window: the command line and its switches, the road of a
// start, the database options from the settings, the protocol command, and the
// clean-ups of leftover temporary files and of an uninstall.
#include "engine/startup.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <optional>
#include <unistd.h>

#include "core/dir_walk.h"
#include "core/log_sink.h"
#include "core/nw_utils.h"
#include "core/user_prompt.h"
#include "engine/common_helpers.h"
#include "engine/m3u_writer.h"
#include "engine/opml_export.h"
#include "engine/settings_dm.h"
#include "platform/ascii_text.h"
#include "platform/file_replace.h"
#include "platform/home_folder.h"
#include "platform/url_schemes.h"

namespace lumen {

// Handles the part of a start that needs no window: main stores the parameters, DecideStartRoad
// turns the first parameter and the single-instance answer into one of four roads, and the
// settings are copied into the database options. RemoveLeftoverTempFiles sweeps the data, backup,
// download and player folders for temporary files a crash left behind. RunUninstallCleanup first
// releases the URL schemes that still point at this program and clears its temporary files. It
// then deletes the data folder only after the folder passes IsOwnDataFolder and the user says yes.
bool DebugMode = false;

namespace {
// Stays empty until SetCommandLineParameters runs, so HasSwitch(sw) finds nothing before that.
std::vector<std::string> g_params;

// The size test comes first, so a string shorter than the prefix is false without calling substr.
bool StartsWithIgnoringCase(const std::string& s, const std::string& prefix) {
    return s.size() >= prefix.size() && SameText(s.substr(0, prefix.size()), prefix);
}

bool ContainsWebAddress(const std::string& s) {
    return s.find("http://") != std::string::npos || s.find("https://") != std::string::npos;
}

// realpath resolves links, "." and "..". An empty path or any failure, such as a missing folder,
// gives "", which IsOwnDataFolder treats as a refusal.
std::string RealPathOf(const std::string& path) {
    if (path.empty())
        return {};
    char buf[PATH_MAX];
    return ::realpath(path.c_str(), buf) ? std::string(buf) : std::string();
}
} // namespace

// ---- command line

void SetCommandLineParameters(std::vector<std::string> params) {
    g_params = std::move(params);
}

const std::vector<std::string>& CommandLineParameters() {
    return g_params;
}

bool HasSwitch(const std::vector<std::string>& params, const std::string& sw) {
    for (const auto& p : params)
        if (SameText(p, sw))
            return true;
    return false;
}

bool HasSwitch(const std::string& sw) {
    return HasSwitch(g_params, sw);
}

std::string FeedAddressFromParameter(const std::string& param) {
    // The links we are registered for arrive as "pcast://host/feed" or
    // "pcast:http://host/feed".
    for (const char* scheme : {"pcast:", "podcast:"}) {
        if (!StartsWithIgnoringCase(param, scheme))
            continue;
        const std::string rest = param.substr(std::strlen(scheme));
        if (rest.starts_with("//"))
            return "http:" + rest;
        if (rest.starts_with("http://") || rest.starts_with("https://"))
            return rest;
    }
    return ContainsWebAddress(param) ? param : std::string();
}

// ---- roads

StartDecision DecideStartRoad(const std::vector<std::string>& params,
                              const std::function<bool()>& isFirstInstance) {
    std::optional<bool> first;
    // Caches the callback's answer, so isFirstInstance runs at most once and only when a branch
    // below needs it.
    auto firstInstance = [&] {
        if (!first)
            first = isFirstInstance();
        return *first;
    };
    StartDecision d;
    if (!params.empty())
        d.feedAddress = FeedAddressFromParameter(params.front());
    if (!d.feedAddress.empty() && !firstInstance())
        d.road = StartRoad::HandOff;
    else if (HasSwitch(params, "/uninstall"))
        d.road = StartRoad::Uninstall;
    else if (!firstInstance())
        d.road = StartRoad::Popup;
    else
        d.road = StartRoad::Normal;
    // Uninstall and Popup never use an address, so it is dropped there.
    if (d.road != StartRoad::HandOff && d.road != StartRoad::Normal)
        d.feedAddress.clear();
    return d;
}

// ---- modules of the start

DataOptions DataOptionsFromSettings(TSettingsDM& settings) {
    DataOptions o;
    o.checkers = settings.LimitCheckersSetting.AsInteger();
    o.downloaders = settings.LimitDownloadersSetting.AsInteger();
    o.downloadsLimit = settings.LimitDownloadsSetting.AsInteger();
    o.historyLimit = settings.LimitHistorySetting.AsInteger();
    o.backupHistory = settings.BackupHistorySetting.AsBoolean();
    o.backupHistoryPath = settings.BackupHistoryPathSetting.AsString();
    return o;
}

// ---- leftovers of a crash

namespace {

// Deletes the files of folder (not below it) that earlier versions left as
// temporary files of a whole-file write of one of bases.
int RemoveEarlierTempFiles(const std::string& folder, const std::vector<std::string>& bases) {
    int removed = 0;
    std::error_code ec;
    // The error_code form does not throw when the folder is missing or unreadable; it just yields
    // no entries.
    for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
        const std::string name = entry.path().filename().string();
        for (const std::string& base : bases) {
            std::error_code typeError;
            // is_regular_file follows links, so is_symlink also has to be false. A file counts
            // only when unlink succeeds. The break keeps a name that matches several bases from
            // being counted twice.
            if (IsEarlierTempFileName(name, base) && entry.is_regular_file(typeError) &&
                !entry.is_symlink(typeError) && ::unlink(entry.path().c_str()) == 0) {
                ++removed;
                break;
            }
        }
    }
    return removed;
}

} // namespace

int RemoveLeftoverTempFiles(TSettingsDM& settings, const std::string& dataFolder) {
    int removed = 0;
    // An empty data folder skips its three sweeps; the other folders are still swept.
    if (!dataFolder.empty()) {
        removed += RemoveExportLeftovers(dataFolder);
        removed += RemoveTempFiles(dataFolder);
        removed += RemoveEarlierTempFiles(dataFolder,
                                          {"settings.xml", "stats.dat", "Lumenvale.db", "Lumenvale.log"});
    }
    const std::string backup = settings.BackupHistoryPathSetting.AsString();
    // The backup folder is swept only while backups are on and the folder exists.
    if (settings.BackupHistorySetting.AsBoolean() && !backup.empty() && FolderExists(backup)) {
        removed += RemoveTempFiles(backup);
        removed += RemoveEarlierTempFiles(backup, {"stats.dat", "Lumenvale.db", "Lumenvale.log"});
    }
    const std::string downloads = settings.DLPathSetting.AsString();
    if (!downloads.empty() && FolderExists(downloads))
        removed += RemoveTempFiles(downloads);
    // A player that is not plugged in has no folder to look at.
    const std::string player = settings.PlayerRootPathSetting.AsString();
    if (!player.empty() && FolderExists(player)) {
        removed += RemoveTempFiles(player);
        // The base is the playlist's file name alone, as M3UFileName gives it for this root.
        removed += RemoveEarlierTempFiles(player, {ExtractFileName(M3UFileName(player))});
    }
    return removed;
}

// ---- uninstall

std::string ProtocolCommand() {
    // For a program at /p/lumen the result is "\"/p/lumen\" %1". IsProtocolOwner compares against
    // exactly this text.
    return "\"" + GetProgramFileName() + "\" %1";
}

const std::vector<std::string>& ProtocolSchemes() {
    static const std::vector<std::string> schemes{"pcast", "podcast"};
    return schemes;
}

bool IsOwnTempFileName(const std::string& name) {
    static const char* const prefixes[] = {"ID3TMP", "PAT", "MP3", "TMP", "OPM", "SWN", "LVX", "BOK", "BSY"};
    constexpr std::string_view ext = ".tmp";
    // The ".tmp" ending is compared without regard to case, but the prefixes below are matched
    // case-sensitively. "MP3AbC.TMP" is true, "mp3AbC.tmp" is false, and ".tmp" alone is false
    // because of the size test.
    if (name.size() <= ext.size() ||
        !SameTextAscii(std::string_view(name).substr(name.size() - ext.size()), ext))
        return false;
    for (const char* prefix : prefixes)
        if (name.rfind(prefix, 0) == 0)
            return true;
    return false;
}

int DeleteOwnTempFiles(const std::string& folder) {
    int deleted = 0;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
        // symlink_status: a link named like ours is not ours to follow.
        std::error_code sec;
        // symlink_status does not follow links, so a link or folder named like a temporary file is
        // skipped.
        if (!std::filesystem::is_regular_file(entry.symlink_status(sec)) ||
            !IsOwnTempFileName(entry.path().filename().string()))
            continue;
        // A failed removal sets sec and is not counted; the loop goes on with the next entry.
        if (std::filesystem::remove(entry.path(), sec))
            ++deleted;
    }
    return deleted;
}

void DeleteProgramTempFiles() {
    // Never the installation folder: it is shared and read-only. In our
    // private folder, only the files our own prefixes name.
    const std::string temp = GetTempFolder();
    if (!temp.empty())
        DeleteOwnTempFiles(temp);
}

std::string UninstallFolderParameter(const std::vector<std::string>& params) {
    if (params.size() < 2)
        return {};
    std::string folder = params[1];
    // Only a leading quote triggers stripping, and then the last character is dropped too.
    // "\"/d\"" gives "/d", and a lone "\"" gives "".
    if (!folder.empty() && folder.front() == '"')
        folder = folder.size() >= 2 ? folder.substr(1, folder.size() - 2) : std::string();
    return folder;
}

bool IsOwnDataFolder(const std::string& folder, const std::string& dataFolder) {
    const std::string given = RealPathOf(folder);
    const std::string data = RealPathOf(dataFolder);
    // Both sides are resolved, so a link or a path with ".." that leads to the data folder still
    // matches. Equal paths that resolve to "/" are refused.
    if (given.empty() || data.empty() || given != data || given == "/")
        return false;
    const std::string home = GetHomeFolder();
    // When the home folder is unknown, equality with the data folder is enough.
    return home.empty() || given != RealPathOf(home);
}

void RunUninstallCleanup(const std::vector<std::string>& params,
                         const TCustomNWTextContainer& uninstallTexts) {
    const std::string command = ProtocolCommand();
    // A scheme is released only while its registered command is exactly ours, so another program's
    // handler for it stays.
    for (const auto& scheme : ProtocolSchemes())
        if (IsProtocolOwner(scheme, command))
            UnregisterProtocol(scheme);
    DeleteProgramTempFiles();

    const std::string folder = UninstallFolderParameter(params);
    // A refused folder gets a warning built from texts 2 and 0 and is never deleted.
    if (!IsOwnDataFolder(folder, GetDataFolder())) {
        LogValues({"Uninstall: refused to delete", folder});
        uninstallTexts.MessageBox(uninstallTexts.GetText(2) + folder, uninstallTexts.GetText(0),
                                  MB_ICONWARNING);
        return;
    }
    // MB_DEFBUTTON2 makes "No" the default, so pressing Enter keeps the folder.
    const int answer =
        uninstallTexts.MessageBox(uninstallTexts.GetText(1) + folder, uninstallTexts.GetText(0),
                                  MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2);
    if (answer != IDYES)
        return;
    // The folder itself, never a link that stands for it.
    if (!DeleteFolder(RealPathOf(folder), true))
        LogValues({"Uninstall: could not delete everything in", folder});
}

} // namespace lumen
