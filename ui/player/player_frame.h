#pragma once
// The Player sheet: the media files of the download folder (the library) and
// of the portable player's folder in one sortable list, with play, move and
// delete commands, and a playback area that shows one of the players:
//   kind 0  the built-in player (Qt Multimedia) in WMPPanel
//   kind 1  the VLC frame (libvlc) in VLCPanel; without libvlc the setting's
//           default kind plays instead
//   kind 2  the Winamp page: not built (Winamp does not run on this system),
//           so it counts as unavailable like a missing VLC
//   kind 3  BrowserPanel shows the file name and the desktop opens the file,
//           audio and video files only
// MP3PlayerSetting chooses for ".mp3" files, OtherPlayerSetting for the rest.
//
// The main window owns the player actions and wires them to this frame:
//   PlayAction -> MediaLVDblClick(), PlayerMoveToPortableAction -> MoveMediaFiles(true),
//   PlayerMoveToLibraryAction -> MoveMediaFiles(false), PlayerDeleteAction -> DeleteMediaFiles();
//   FillMediaPopup(play, toPortable, toLibrary, del) puts them on the list's pop-up menu;
//   its Enabler sets their states from UpdateActions(playerSheetShows).
// The status pump hands finished files to AddMediaFile and AddToWMPPlaylist;
// the web server's media page reads MediaRows(). Main thread only.
#include <QCollator>
#include <QFrame>
#include <QTimer>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/gui/qt_babel.h"
#include "core/text_container.h"
#include "ui/player/media_backend.h"

class QAction;
class QMenu;
class QProgressDialog;

namespace Ui {
class TPlayerFrame;
}

namespace lumen {

class FileLauncher;
class MediaMoveJob;
class PlaybackFrame;
class TNWListItem;
class TNWSortedListView;
class TVLCFrame;

// One media-list item's values.
struct TFile {
    std::string Path;
    std::uint8_t Location = 0; // 0 library, 1 portable player
    std::int64_t Size = -1;    // -1: the file was missing
};

// One row of the media list as shown, for the web server's media page.
struct MediaRow {
    std::string podcast; // the folder below its root, nested folders joined by '/'
    std::string fileName;
    std::string sizeText; // as the Size column shows it
    std::string locationName;
    std::string path;
    std::int64_t size = -1;
    int location = 0;
};

// Which player actions may run now.
struct PlayerActionStates {
    bool play = false;
    bool moveToLibrary = false;
    bool moveToPortable = false;
    bool del = false;
    bool operator==(const PlayerActionStates&) const = default;
};

// The player engines the frame starts when a kind is first needed; tests put
// fakes in. An empty function, or one that returns nullptr, means that kind
// cannot start.
struct PlayerEngines {
    std::function<std::unique_ptr<MediaBackend>()> builtIn; // kind 0
    std::function<std::unique_ptr<MediaBackend>()> vlc;     // kind 1
    // Qt Multimedia and libvlc.
    static PlayerEngines Default();
};

class TPlayerFrame : public QFrame {
    Q_OBJECT

public:
    // Player kinds.
    enum Kind { KindNone = -1, KindBuiltIn = 0, KindVLC = 1, KindWinamp = 2, KindBrowser = 3 };

    // Binds the splitter to its setting; SettingsDM() must exist.
    explicit TPlayerFrame(QWidget* parent = nullptr);
    ~TPlayerFrame() override;

    // Before Init and the first play. The launcher (kind 3) is not owned;
    // nullptr goes back to the desktop's opener.
    void SetPlayerEngines(PlayerEngines engines);
    void SetFileLauncher(FileLauncher* launcher);

    // Builds the list, applies the list's stored state and the splitter's
    // size. The players start when first needed: VLC loads all its plug-ins
    // when it starts, which a run that never plays with it need not pay for.
    void Init();
    // Lists the download folder as the library, then the player folder (when
    // set) as the portable player, in one update of the list; auto-delete
    // removes old files of both on the way.
    void RebuildMediaList();
    // One list item; its location is the library when path lies below the
    // download folder.
    void AddMediaFile(const std::string& podcast, const std::string& path);
    // The items of path go (the file was moved away).
    void RemoveMediaFile(const std::string& path);
    // The media-player hand-off of a finished file (engine/media_playlists.h);
    // raises on failure.
    void AddToWMPPlaylist(const std::string& podcast, const std::string& path);

    // PlayAction: plays the (first) selected file.
    void MediaLVDblClick();
    // PlayerMoveToPortableAction (true) and PlayerMoveToLibraryAction (false):
    // moves the selected files in the background; MovesFinished tells the end.
    void MoveMediaFiles(bool toPortable);
    bool IsMoving() const { return m_moveJob != nullptr; }
    // PlayerDeleteAction: asks, then deletes the selected files.
    void DeleteMediaFiles();
    // The states of the player actions; active: the Player sheet shows.
    PlayerActionStates UpdateActions(bool active) const;
    void UpdateActions(QAction* play, QAction* moveToLibrary, QAction* moveToPortable, QAction* del,
                       bool active) const;
    // Puts the actions on MediaPopup (Play, -, Move to portable player, Move to
    // library, -, Delete), gives them their shortcuts (Space, Ctrl+P, Ctrl+L,
    // Ctrl+D) and makes the shortcuts work while the frame shows.
    void FillMediaPopup(QAction* play, QAction* moveToPortable, QAction* moveToLibrary, QAction* del);
    QMenu* MediaPopup() const { return m_mediaPopup; }

    // The VLC frame, started on the first call; nullptr when VLC cannot start.
    TVLCFrame* GetVLCFrame();
    // The built-in player's frame, started on the first call.
    PlaybackFrame* GetWMPFrame();
    // Stops what the players play (shutdown).
    void StopPlayback();

    // The list's custom compare: Podcast (podcast, then file name, ignoring
    // case) and Size (the sizes).
    int MediaLVCompare(const TNWListItem& a, const TNWListItem& b) const;

    // The media list in the order shown.
    std::vector<MediaRow> MediaRows() const;

    TNWSortedListView* MediaLV() const;
    int CurrentPlayer() const { return m_currentPlayer; }

    // 0 "Library", 1 "Portable player".
    TNWTextContainer LocationNames;
    // 0-1 the delete question, 2-3 the move progress, 4 a file kind 3 does not open.
    // 0-1 the delete question, 2-3 the move's progress, 4 a file not handed
    // to the desktop, 5 a file no program could open.
    TNWTextContainer Texts;
    // What the Player sheet says of the file handed to the desktop.
    QString BrowserText() const;

signals:
    // A move of MoveMediaFiles has ended; false when any file was not moved
    // (the list was then rebuilt from the folders).
    void MovesFinished(bool success);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void ScanFolder(const std::string& root);
    void StopCurrentPlayer();
    // Files of the list went, moved or were listed anew: an error the players
    // show about the file they played goes too.
    void MediaListChanged();
    void ShowPanel(QWidget* panel);
    void OpenWithDesktop(const std::string& path);
    void ShowDesktopFailure(const std::string& path, const QString& text);
    void PollMoves();
    void FinishMoves();
    TFile* FileOf(TNWListItem* item) const;

    std::unique_ptr<Ui::TPlayerFrame> m_ui;
    PlayerEngines m_engines;
    FileLauncher* m_launcher = nullptr;
    std::unique_ptr<FileLauncher> m_desktopLauncher;
    std::string m_openedWithDesktop; // the file last handed to the desktop
    QMenu* m_mediaPopup;
    int m_currentPlayer = KindNone;
    PlaybackFrame* m_wmpFrame = nullptr;
    TVLCFrame* m_vlcFrame = nullptr;
    bool m_vlcTried = false;
    std::unique_ptr<MediaMoveJob> m_moveJob;
    QProgressDialog* m_moveProgress = nullptr;
    QTimer m_movePoll;
    QCollator m_collator;
    // Last: it refers to the text containers and the list.
    QtFormTranslator m_babel;
};

} // namespace lumen
