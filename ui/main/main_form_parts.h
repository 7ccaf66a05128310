#pragma once
// The parts the main window drives at creation and at shutdown, each behind a
// small interface so that the window runs with the real modules in the
// program and with recording fakes in tests. ProgramWindow
// (ui/main/program_window.h) gives the window the program's own parts; a part
// that reaches the window nullptr is skipped.
#include <QString>
#include <functional>
#include <string>

#include "ui/web_server_control.h"

class QWidget;

namespace lumen {

class LanguageList;
class MainActionsHost;
class RemovableDriveMoveProgress;
class TNWBabelServer;
class TSettingsDM;
class TrayHost;

// The engine's owner (engine/engine.h) as the window sees it.
class EngineControl {
public:
    virtual ~EngineControl() = default;
    // Watchers, download factory, mover thread.
    virtual void Start() = 0;
    // No new work; live downloads stop and keep their partial files.
    virtual void RequestStop() = 0;
    // Pools and mover joined (bounded), statistics saved, log and database closed.
    virtual void Stop() = 0;
};

// The update check of the running program.
class UpdateCheckControl {
public:
    virtual ~UpdateCheckControl() = default;
    virtual void SetUpdateFound(std::function<void(bool found)> callback) = 0;
    // Cancels a check that runs.
    virtual void Stop() = 0;
};

// The three trees' contents.
class TreeLoader {
public:
    virtual ~TreeLoader() = default;
    // Gives the trees their models (before anything is loaded).
    virtual void SetUpTrees() = 0;
    virtual void LoadDownloads() = 0;
    virtual void LoadFeeds() = 0;
};

// The player and directory pages.
class PageHost {
public:
    virtual ~PageHost() = default;
    virtual void CreatePlayerPage(QWidget* sheet) = 0;
    virtual void CreateDirectoryPage(QWidget* sheet) = 0;
    virtual void StopPlayer() = 0;
    virtual void ShutDownDirectory() = 0;
};

// The window's timers (status pump, flood, .sub pick-up, enabler...).
class TimerHost {
public:
    virtual ~TimerHost() = default;
    virtual void StartTimers() = 0;
    // Every timer, at once; none fires afterwards.
    virtual void StopTimers() = 0;
};

// Everything else the window's creation and shutdown touch.
struct MainFormParts {
    TSettingsDM* settings = nullptr; // required
    TNWBabelServer* babelServer = nullptr;
    LanguageList* languages = nullptr;
    TrayHost* tray = nullptr;
    EngineControl* engine = nullptr;
    WebServerControl* webServer = nullptr;
    UpdateCheckControl* updater = nullptr;
    TreeLoader* trees = nullptr;
    PageHost* pages = nullptr;
    TimerHost* timers = nullptr;
    // What the window's actions reach the window, the trees, the pump and the
    // engine through; nullptr: the window's own (MainFormActionsHost).
    MainActionsHost* actionsHost = nullptr;

    // The command line's switches ("/bm", "/caq", "/checkandquit").
    std::function<bool(const std::string&)> hasSwitch;
    // Sets the folder of the help pages (SetApplicationHelpFolder).
    std::function<void(const std::string&)> setHelpFile;
    // pcast:/podcast: ownership (engine/protocol_ownership.h).
    std::function<void()> checkProtocolOwnership;
    // Our own leftover temporary files.
    std::function<void()> cleanTempFiles;
    // The finished-torrent scan.
    std::function<void()> scanTorrentFolder;
    // Releases the iTunes bridge.
    std::function<void()> releaseITunes;
    // Ends removable-drive mode when it is on, showing the move onto the
    // stick in the progress display given.
    std::function<void(RemovableDriveMoveProgress&)> endRemovableDriveMode;
    // The update dialog in its silent mode; its modal result (6: Yes).
    std::function<int()> runUpdateDialog;
    // After the shutdown sequence; the program quits its main loop.
    std::function<void()> quit;
    // The window's caption.
    std::string productTitle;
};

} // namespace lumen
