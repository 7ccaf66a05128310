// The Player and Podcast directories sheets made on the main window, wired to
// its actions, and the player as the place finished files are handed to.
#include "ui/main/main_pages.h"

#include <QVBoxLayout>
#include <QWidget>

#include "engine/engine.h"
#include "engine/itunes.h"
#include "ui/directory/directory_frame.h"
#include "ui/main/main_actions.h"
#include "ui/main/main_form.h"
#include "ui/main/main_form_actions_host.h"
#include "ui/player/player_frame.h"

namespace lumen {

// Where the status pump hands finished files on: the player page's media list
// and media-player playlists, and the music library. The pump drains its
// queues even while no page exists.
class MainPages::Sinks final : public MediaSinks {
public:
    // Sinks keeps a reference to its MainPages and reads m_player at each call, so playlist,
    // media-list and removal calls made while no player page exists are dropped.
    explicit Sinks(MainPages& pages) : m_pages(pages) {}
    void AddToWMPPlaylist(const std::string& podcastName, const std::string& path) override {
        if (m_pages.m_player)
            m_pages.m_player->AddToWMPPlaylist(podcastName, path);
    }
    // The iTunes calls go straight to the free functions and work whether or not the player page
    // exists.
    void AddToITunes(const std::string& podcastName, const std::string& path) override {
        lumen::AddToITunes(podcastName, path);
    }
    void ReleaseITunes() override { lumen::ReleaseITunes(); }
    void AddMediaFile(const std::string& podcastName, const std::string& path) override {
        if (m_pages.m_player)
            m_pages.m_player->AddMediaFile(podcastName, path);
    }
    void RemoveMediaFile(const std::string& path) override {
        if (m_pages.m_player)
            m_pages.m_player->RemoveMediaFile(path);
    }

private:
    MainPages& m_pages;
};

namespace {
// The frame fills its sheet.
void PlaceOnSheet(QWidget* sheet, QWidget* frame) {
    // Only the first frame on a sheet creates a layout with zero margins; a sheet that already has
    // one keeps it, and the frame is appended to it.
    if (!sheet->layout()) {
        auto* layout = new QVBoxLayout(sheet);
        layout->setContentsMargins(0, 0, 0, 0);
    }
    sheet->layout()->addWidget(frame);
}
} // namespace

// The sinks capture *this by reference, so the pump must not reach them once this object is gone;
// the destructor sees to that.
MainPages::MainPages() : m_sinks(std::make_shared<Sinks>(*this)) {}

// Detaches the sinks while an engine still runs, since the pump's shared pointer could keep Sinks
// alive past its m_pages reference; with no running engine nothing is detached.
MainPages::~MainPages() {
    if (Engine* engine = RunningEngineIfAny())
        engine->Pump().SetMediaSinks(nullptr);
}

void MainPages::Attach(TMainForm& form) {
    m_form = &form;
}

// A null sheet or an existing player returns at once, so a second call neither makes a second
// frame nor rewires the actions; without Attach only the frame and the sinks are set up.
void MainPages::CreatePlayerPage(QWidget* sheet) {
    if (!sheet || m_player)
        return;
    m_player = new TPlayerFrame(sheet);
    m_player->setObjectName(QStringLiteral("PlayerFrame"));
    PlaceOnSheet(sheet, m_player);
    m_player->Init();
    if (Engine* engine = RunningEngineIfAny())
        engine->Pump().SetMediaSinks(m_sinks);
    if (!m_form)
        return;
    if (TMainActions* a = m_form->Actions())
        m_player->FillMediaPopup(a->PlayAction, a->PlayerMoveToPortableAction, a->PlayerMoveToLibraryAction,
                                 a->PlayerDeleteAction);
    // The lambdas capture the frame pointer rather than MainPages, so they stay usable only while
    // that frame lives.
    TPlayerFrame* player = m_player;
    m_form->PlayerAnswer = [player](bool sheetShows) { return player->UpdateActions(sheetShows); };
    m_form->ActionsHost().rebuildMediaList = [player] { player->RebuildMediaList(); };
    // Play acts as a double click on the media list; MoveMediaFiles(true) is the portable move and
    // false the library move; any other value does nothing.
    m_form->ActionsHost().playerCommand = [player](PlayerCommand command) {
        switch (command) {
        case PlayerCommand::Play:
            player->MediaLVDblClick();
            break;
        case PlayerCommand::MoveToLibrary:
            player->MoveMediaFiles(false);
            break;
        case PlayerCommand::MoveToPortable:
            player->MoveMediaFiles(true);
            break;
        case PlayerCommand::Delete:
            player->DeleteMediaFiles();
            break;
        }
    };
}

// Same guards as the player page: a null sheet or an existing directory returns, and without an
// attached form only the frame is made.
void MainPages::CreateDirectoryPage(QWidget* sheet) {
    if (!sheet || m_directory)
        return;
    m_directory = new TDirectoryFrame(sheet);
    m_directory->setObjectName(QStringLiteral("DirectoryFrame"));
    PlaceOnSheet(sheet, m_directory);
    m_directory->Init();
    if (!m_form)
        return;
    TMainForm* form = m_form;
    TDirectoryFrame* directory = m_directory;
    // The form is the connection's context object, so the slot goes when the form does; Actions()
    // is read again at each signal and a null result drops the URL.
    QObject::connect(directory, &TDirectoryFrame::SubscribeRequested, form, [form](const QString& url) {
        if (TMainActions* a = form->Actions())
            a->AddFeedWithURL(url.toStdString());
    });
    form->DirectoryAnswer = [directory] { return directory->CanSubscribe(); };
    form->ActionsHost().directorySubscribe = [directory] { directory->AddFeedFromDirectory(); };
}

void MainPages::StopPlayer() {
    if (m_player)
        m_player->StopPlayback();
}

void MainPages::ShutDownDirectory() {
    if (m_directory)
        m_directory->ShutDown();
}

// Empty while no player page exists; otherwise one item per media row, in the rows' order.
std::vector<WebMediaItem> MainPages::MediaItems() const {
    std::vector<WebMediaItem> items;
    if (!m_player)
        return items;
    for (const MediaRow& row : m_player->MediaRows())
        items.push_back({row.podcast, row.path, row.location});
    return items;
}

} // namespace lumen
