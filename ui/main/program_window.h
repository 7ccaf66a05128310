#pragma once
// The program's main window with every part it is made of, put together in
// this one place: app/main.cpp makes one for the run, and every test of the
// window makes its own the same way, so a test sees the menus, tool bars,
// tray menu, pages and lists that the program shows, and a part the program
// stops making is missing in the test too.
//
//   ProgramWindowOptions options;
//   options.parts.settings = &settings;
//   options.parts.babelServer = &lang.BabelSrv;
//   options.startURL = decision.feedAddress;
//   ProgramWindow window(std::move(options));  // the window, not created yet
//   window.Form().FormCreate();
//   mini ? window.Form().StartInTray() : window.Form().show();
//   window.StartUpdateCheck(std::chrono::seconds(15));
//
// A part given in options.parts is used as it is (a test's recording fake, a
// tray of its own, the command line's switches); every part left unset is
// the program's own:
//   languages               the babel server's languages (BabelLanguageList)
//   tray                    the notification area (QtTrayHost)
//   engine                  the running engine (EngineOwnerControl), when one runs
//   webServer               a TWebServer through WebServerSwitch, which shows the
//                           Downloads list and the player's media list and
//                           subscribes through the window's actions
//   updater                 a TUpdater through UpdateCheckSwitch
//   trees                   MainTreeLoader over Data() and WatcherList()
//   pages                   MainPages (the player and directory sheets)
//   timers, actionsHost     none: the window's own status pump and host
//   hasSwitch               HasSwitch
//   setHelpFile             SetApplicationHelpFolder
//   checkProtocolOwnership  CheckProtocolOwnership
//   cleanTempFiles          DeleteProgramTempFiles
//   scanTorrentFolder       ScanTorrentDoneFolder
//   endRemovableDriveMode   EndRemovableDriveModeIfActive
//   releaseITunes           the music library's end (with installMusicLibrary)
//   runUpdateDialog, quit   none (the check never finds an update; the loop quits)
//   productTitle            GetProductTitle()
// settings is required; babelServer nullptr keeps the English texts.
//
// Main thread only. The window goes first when a ProgramWindow goes, and the
// web server stops before it.
#include <chrono>
#include <memory>
#include <string>

#include "ui/main/main_form_parts.h"

namespace lumen {

class BabelLanguageList;
class EngineOwnerControl;
class MainPages;
class MainTreeLoader;
class QtTrayHost;
class RhythmboxLibrary;
class TMainForm;
class TUpdater;
class TWebServer;
class WebHost;
class WebServerSwitch;

struct ProgramWindowOptions {
    MainFormParts parts;
    // The address given on the command line: the add-feed dialog opens with
    // it shortly after the start.
    std::string startURL;
    // The desktop's music library (Rhythmbox) takes the files handed to
    // "iTunes" for the run (SetMediaLibraryBridge). Tests leave it off, so
    // nothing asks the session bus.
    bool installMusicLibrary = true;
};

class ProgramWindow {
public:
    explicit ProgramWindow(ProgramWindowOptions options);
    ~ProgramWindow();
    ProgramWindow(const ProgramWindow&) = delete;
    ProgramWindow& operator=(const ProgramWindow&) = delete;

    TMainForm& Form() { return *m_form; }
    // The program's own parts; nullptr where options.parts gave another.
    MainPages* Pages() const { return m_pages.get(); }
    MainTreeLoader* Trees() const { return m_trees.get(); }
    TWebServer* WebServer() const { return m_webServer.get(); }

    // The update check runs once after delay, when it is due and the program
    // is not ending (the program's own updater only).
    void StartUpdateCheck(std::chrono::milliseconds delay);

private:
    std::unique_ptr<EngineOwnerControl> m_engineControl;
    std::unique_ptr<TWebServer> m_webServer;
    std::unique_ptr<WebServerSwitch> m_webServerSwitch;
    std::unique_ptr<QtTrayHost> m_tray;
    std::unique_ptr<BabelLanguageList> m_languages;
    std::unique_ptr<MainPages> m_pages;
    std::unique_ptr<TUpdater> m_updater;
    std::unique_ptr<UpdateCheckControl> m_updateCheck;
    std::unique_ptr<RhythmboxLibrary> m_musicLibrary;
    std::unique_ptr<MainTreeLoader> m_trees;
    std::unique_ptr<TMainForm> m_form;
    std::unique_ptr<WebHost> m_webHost;
};

} // namespace lumen
