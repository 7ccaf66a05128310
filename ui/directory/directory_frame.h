#pragma once
// The "Podcast directories" sheet: the directories of "directories.lst" in TV,
// each loading its OPML outline the first time it is expanded, and the preview
// of the focused podcast (TPreviewPodcastFrame). The rules and transfers are
// the engine's (DirectoryBrowser, engine/directory/); the frame shows what it
// returns and polls it on CheckDownloadsTimer (500 ms).
//
// The main window creates the frame on its sheet and
//   connect(frame, &TDirectoryFrame::SubscribeRequested, this, [this](const QString& url) {
//       AddFeedWithURL(url.toStdString()); });
//   frame->Init();                                            // at start
//   AddFeedFromDirectoryAction -> frame->AddFeedFromDirectory();
//   frame->UpdateActions(AddFeedFromDirectoryAction, sheetShows); // action timer
//   frame->ShutDown();                                        // at exit
// A double click, Enter and the pop-up menu's Subscribe1 subscribe the same way.
// Main thread only.
#include <QFrame>
#include <QTimer>
#include <chrono>
#include <memory>
#include <string>

#include "core/gui/qt_babel.h"
#include "engine/directory/directory_browser.h"

class QAction;
class QMenu;

namespace Ui {
class TDirectoryFrame;
}

namespace lumen {

class DirectoryTreeModel;
class TPreviewPodcastFrame;
class TreeView;

class TDirectoryFrame : public QFrame {
    Q_OBJECT

public:
    // How long ShutDown waits for the running transfers.
    static constexpr std::chrono::milliseconds kShutDownBound{1500};

    // Binds the splitter to its setting; SettingsDM() must exist. Translated
    // (with the preview) through the language module's server, or the one
    // given (nullptr: none).
    explicit TDirectoryFrame(QWidget* parent = nullptr);
    TDirectoryFrame(TNWBabelServer* server, QWidget* parent);
    ~TDirectoryFrame() override;

    // Reads the directories of the data folder ("directories.lst"), makes its
    // "Cache/" folder, initialises the preview and starts the timer.
    void Init();
    void Init(const std::string& dataFolder);
    // Stops the timer, cancels every transfer and waits for them at most
    // kShutDownBound, then saves the preview's list state. True when every
    // transfer ended in time. Idempotent.
    bool ShutDown();

    // The main window's subscribe action and Subscribe1: enabled while the
    // sheet shows and the focused node is a podcast to subscribe to.
    void UpdateActions(QAction* action, bool sheetVisible);
    bool CanSubscribe() const;
    // Subscribes to the selected podcast: emits SubscribeRequested with its
    // feed address when exactly one node is selected and it is a podcast below
    // a root; else does nothing. Double click, Enter and Subscribe1 call it.
    void TVDblClick();
    // The main window's AddFeedFromDirectoryAction.
    void AddFeedFromDirectory() { TVDblClick(); }

    // One run of the timer's work (the timer calls it every 500 ms).
    void CheckDownloadsTimerTimer();

    TreeView* TV() const;
    DirectoryTreeModel* Model() const { return m_model; }
    TPreviewPodcastFrame* Preview() const { return m_preview; }
    QMenu* PopupMenu1() const { return m_popup; }
    QAction* Subscribe1() const { return m_subscribe1; }
    QTimer& CheckDownloadsTimer() { return m_checkDownloadsTimer; }
    DirectoryBrowser& Browser() { return m_browser; }

signals:
    // The address of the podcast to subscribe to (the add-feed dialog's).
    void SubscribeRequested(const QString& feedURL);

private:
    void TVFocusChanged(const QModelIndex& current);
    void ShowPreview(const PreviewView& view);
    void UpdateBusyCursor();

    std::unique_ptr<Ui::TDirectoryFrame> m_ui;
    DirectoryBrowser m_browser;
    DirectoryTreeModel* m_model;
    TPreviewPodcastFrame* m_preview = nullptr;
    QMenu* m_popup;
    QAction* m_subscribe1;
    QTimer m_checkDownloadsTimer;
    QtFormTranslator m_babel;
    bool m_initialized = false;
    bool m_shutDown = false;
    bool m_shutDownResult = true;
};

} // namespace lumen
