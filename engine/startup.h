#pragma once
// The pieces of the program's start that need no window: the command line,
// the choice between the four roads of a start, the hand-off files that a
// second start leaves for the running instance, and the uninstall clean-up.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "core/text_container.h"
#include "engine/check_external_subscriptions.h"
#include "engine/data.h"

namespace lumen {

class TSettingsDM;

// ---- command line

// The parameters of this start, without the program name. Set once by main.
void SetCommandLineParameters(std::vector<std::string> params);
const std::vector<std::string>& CommandLineParameters();

// True when some parameter equals sw, both lower-cased (a switch is one whole
// parameter, at any position).
bool HasSwitch(const std::vector<std::string>& params, const std::string& sw);
bool HasSwitch(const std::string& sw);

// The feed address that a first parameter stands for, or "" when it is none:
// - "pcast:" or "podcast:" (any case) followed by "//" gives "http:" and the
//   rest; followed by "http://" or "https://" it gives that inner address;
// - otherwise a parameter containing "http://" or "https://" (case as given)
//   is taken whole.
std::string FeedAddressFromParameter(const std::string& param);

// Set by "/debug"; never cleared. Read by the main window on the main thread.
extern bool DebugMode;

// ---- the roads of a start

enum class StartRoad {
    HandOff,   // another instance runs: hand the feed address over, end
    Uninstall, // uninstall clean-up, end
    Popup,     // another instance runs: ask it to show itself, end
    Normal,    // this is the first instance: start
};

struct StartDecision {
    StartRoad road = StartRoad::Normal;
    // The address to hand over (HandOff) or to open after the start (Normal).
    std::string feedAddress;
};

// Decides the road. isFirstInstance is asked at most once, and only when the
// answer matters (the uninstall road without an address never asks it).
StartDecision DecideStartRoad(const std::vector<std::string>& params,
                              const std::function<bool()>& isFirstInstance);

// ---- modules of the start

// What the database module takes from the settings.
DataOptions DataOptionsFromSettings(TSettingsDM& settings);

// Removes what a crash left of the program's whole-file writes, copies and
// tag repairs: the hidden temporary files (IsTempFileName) below the data
// folder, the backup folder when backups are on, the download folder and the
// player root, and the temporary files that earlier versions named after
// their file ("settings.xml.AbC123" in the data folder, also with a second
// suffix as a copy of one got it, "Podcasts.m3u.AbC123" in the player root,
// "MP3AbC123.tmp" of a tag repair below the download folder and the player
// root), and the temporary file of an OPML export that a kill cut off (its
// folder noted in the data folder). Called at start, before the database
// module is made.
// Returns how many files went.
int RemoveLeftoverTempFiles(TSettingsDM& settings, const std::string& dataFolder);

// ---- hand-off files: WriteHandOffFile of engine/check_external_subscriptions.h

// ---- uninstall

// The command with which the program is registered for its URL schemes: the
// program's full path in double quotes, a blank and %1.
std::string ProtocolCommand();
// The schemes the program handles: "pcast", "podcast".
const std::vector<std::string>& ProtocolSchemes();
// True for the names of our temporary files: one of our prefixes ("ID3TMP",
// "PAT", "MP3", "TMP", "OPM", "SWN", "LVX", "BOK", "BSY"), then ".tmp" at the end.
bool IsOwnTempFileName(const std::string& name);
// Deletes the regular files of folder (not below it) with such names;
// returns how many went. Links are left alone.
int DeleteOwnTempFiles(const std::string& folder);
// Deletes the program's leftover temporary files in its private temporary folder.
void DeleteProgramTempFiles();

// The second parameter, without surrounding double quotes.
std::string UninstallFolderParameter(const std::vector<std::string>& params);
// True when folder, after resolving links, is dataFolder itself, and neither
// the root nor the home folder.
bool IsOwnDataFolder(const std::string& folder, const std::string& dataFolder);
// Removes our URL-scheme handlers, deletes our *.tmp files and, when the user
// agrees, the data folder named by the second parameter. Any other folder is
// refused with a message and nothing is deleted. The texts are the language
// module's UninstallTexts: 0 the caption, 1 the question and 2 the refusal,
// each followed by the folder.
void RunUninstallCleanup(const std::vector<std::string>& params,
                         const TCustomNWTextContainer& uninstallTexts);

} // namespace lumen
