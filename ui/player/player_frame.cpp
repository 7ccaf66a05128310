// The Player sheet: the library's and the portable player's media files in one
// list, their commands, and the playback area with the chosen player.
#include "ui/player/player_frame.h"

#include <QAction>
#include <QApplication>
#include <QCollator>
#include <QKeyEvent>
#include <QLabel>
#include <QLayout>
#include <QMenu>
#include <QMetaObject>
#include <QMimeDatabase>
#include <QPointer>
#include <QProgressDialog>
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

#include "controls/nw_sorted_list_view.h"
#include "core/clock.h"
#include "core/datetime.h"
#include "core/dir_walk.h"
#include "core/gui/shown_text.h"
#include "core/log_sink.h"
#include "core/nw_utils.h"
#include "core/user_prompt.h"
#include "engine/common_helpers.h"
#include "engine/lang.h"
#include "engine/media_playlists.h"
#include "engine/settings_dm.h"
#include "platform/process_launcher.h"
#include "ui/form_settings.h"
#include "ui/player/media_move_job.h"
#include "ui/player/playback_frame.h"
#include "ui/player/qt_media_backend.h"
#include "ui/player/vlc_backend.h"
#include "ui/player/vlc_frame.h"
#include "ui_player_frame.h"

namespace lumen {

namespace {

// Column indexes in the order SetColumns lists them. Column 0 is the item's caption, so the
// podcast is read with Caption() and the other columns with Text().
constexpr int kColumnPodcast = 0;
constexpr int kColumnFileName = 1;
constexpr int kColumnSize = 2;
constexpr int kColumnLocation = 3;

// Every root goes through here before it is compared or joined. Callers treat an empty result as
// "no folder": they skip the scan, refuse the move or disable the action.
std::string Root(TNWSettingString& setting) {
    return ExcludeTrailingBackslash(setting.AsString());
}

// Whole path components: "/t/Podcasts2/x" is not below "/t/Podcasts".
bool BelowRoot(const std::string& root, const std::string& path) {
    // An empty root contains nothing, so with no download folder set every file added gets
    // location 1.
    return !root.empty() && IsPathBelow(root, path);
}

// Accepts a type when its own name or any ancestor's name starts with "audio/" or "video/". A type
// that only inherits from a media type still passes.
bool IsAudioOrVideo(const QMimeType& type) {
    const auto media = [](const QString& name) {
        return name.startsWith(QLatin1String("audio/")) || name.startsWith(QLatin1String("video/"));
    };
    if (media(type.name()))
        return true;
    const QStringList ancestors = type.allAncestors();
    return std::any_of(ancestors.begin(), ancestors.end(), media);
}

// The 64-bit size difference is reduced to -1, 0 or 1 instead of being cast to int. For example, 5
// GiB against 1 byte differs by about 5.4e9, which would not fit in an int and could flip the
// sign.
int Sign(std::int64_t v) {
    return (v > 0) - (v < 0);
}

} // namespace

// Neither engine starts here. The lambdas run only when GetWMPFrame or GetVLCFrame first needs a
// frame. VlcBackend::Create may return nullptr, which GetVLCFrame treats as "VLC cannot start".
PlayerEngines PlayerEngines::Default() {
    PlayerEngines engines;
    engines.builtIn = [] { return std::make_unique<QtMediaBackend>(); };
    engines.vlc = []() -> std::unique_ptr<MediaBackend> { return VlcBackend::Create(); };
    return engines;
}

TPlayerFrame::TPlayerFrame(QWidget* parent)
    : QFrame(parent), LocationNames("LocationNames", {"Library", "Portable player"}),
      Texts("Texts",
            {"Are you sure that you want to delete the selected media file(s)?", "Confirm",
             "Moving media files", "Cancel", "%1 is not an audio or video file, so it is not opened.",
             "No program on this computer could open %1."}),
      m_ui(std::make_unique<Ui::TPlayerFrame>()), m_engines(PlayerEngines::Default()),
      m_desktopLauncher(std::make_unique<CommandFileLauncher>()),
      m_babel(this, "TPlayerFrame", HasLang() ? &Lang().BabelSrv : nullptr) {
    m_ui->setupUi(this);
    // Sorting by podcast ignores case: "news" and "News" compare equal, and the file name then
    // decides.
    m_collator.setCaseSensitivity(Qt::CaseInsensitive);

    TNWSortedListView* list = m_ui->MediaLV;
    list->SetColumns({{"Podcast", 170}, {"Filename", 240}, {"Size", 80, Qt::AlignRight}, {"Location", 110}});
    // The list asks this comparer for every sort. The frame reference it passes is not used,
    // because MediaLVCompare reads the list's sort column itself.
    list->OnCompare = [this](TNWSortedListView&, const TNWListItem& a, const TNWListItem& b) {
        return MediaLVCompare(a, b);
    };
    list->SetSortColumn(kColumnPodcast);
    m_babel.Owner().Targets.AddTextContainer(LocationNames);
    m_babel.Owner().Targets.AddTextContainer(Texts);
    m_babel.Loaded();
    // The stored list state is only bound here. It is applied when Init calls LoadConnectors,
    // after the list has been filled.
    list->SetStateSetting(&SettingsDM().MediaListViewStateSetting);
    // Lets eventFilter turn Return and Enter on the list into a play, like a double-click.
    list->installEventFilter(this);
    connect(list, &QAbstractItemView::doubleClicked, this, [this] { MediaLVDblClick(); });

    m_mediaPopup = new QMenu(this);
    m_mediaPopup->setObjectName("MediaPopup");
    // The menu stays empty until FillMediaPopup adds the actions, so a right-click before that
    // shows nothing.
    connect(list, &QWidget::customContextMenuRequested, this, [this, list](const QPoint& pos) {
        if (!m_mediaPopup->isEmpty())
            m_mediaPopup->popup(list->viewport()->mapToGlobal(pos));
    });

    // Until the user moves it, the list gets room for its columns and the
    // player takes what the window gains.
    m_ui->MediaSplitter->setStretchFactor(1, 1);
    m_ui->MediaSplitter->setSizes({620, 400});
    BindSettings(this);

    // The poll runs only while a move job exists. MoveMediaFiles starts it and FinishMoves stops
    // it, so every 100 ms PollMoves updates the progress or ends the job.
    m_movePoll.setInterval(100);
    connect(&m_movePoll, &QTimer::timeout, this, [this] { PollMoves(); });
}

TPlayerFrame::~TPlayerFrame() {
    m_movePoll.stop();
    // The poll timer is stopped above before the job is released here.
    m_moveJob.reset(); // waits for the file being moved
}

TNWSortedListView* TPlayerFrame::MediaLV() const {
    return m_ui->MediaLV;
}

void TPlayerFrame::SetPlayerEngines(PlayerEngines engines) {
    m_engines = std::move(engines);
}

// The launcher is not owned. OpenWithDesktop uses it when it is set and falls back to
// m_desktopLauncher when it is nullptr.
void TPlayerFrame::SetFileLauncher(FileLauncher* launcher) {
    m_launcher = launcher;
}

void TPlayerFrame::Init() {
    RebuildMediaList();
    SettingsDM().MediaListViewStateSetting.LoadConnectors();
    SettingsDM().MediaSplitterSetting.LoadConnectors();
    // Starts with no player chosen. DeleteMediaFiles relies on KindNone to stop the built-in frame
    // directly.
    m_currentPlayer = KindNone;
}

// ---- the list

void TPlayerFrame::RebuildMediaList() {
    TNWSortedListView* list = MediaLV();
    // The try block guarantees that every BeginUpdate gets its EndUpdate. If a scan throws, the
    // list leaves update mode before the exception goes on, and the players' errors are cleared
    // only after a complete rebuild.
    list->BeginUpdate();
    try {
        list->Clear();
        TSettingsDM& settings = SettingsDM();
        // The library is scanned first. The location of each file is still decided by its path in
        // AddMediaFile, not by which scan found it.
        ScanFolder(Root(settings.DLPathSetting));
        if (!settings.PlayerRootPathSetting.AsString().empty())
            ScanFolder(Root(settings.PlayerRootPathSetting));
    } catch (...) {
        list->EndUpdate();
        throw;
    }
    list->EndUpdate();
    MediaListChanged();
}

// An empty root is skipped. Old files are only collected during the walk and unlinked after it
// ends, so the folders do not change while WalkFiles is still reading them.
void TPlayerFrame::ScanFolder(const std::string& root) {
    if (root.empty())
        return;
    TSettingsDM& settings = SettingsDM();
    const bool autoDelete = settings.AutoDeleteActiveSetting.AsBoolean();
    const int days = settings.AutoDeleteDaysSetting.AsInteger();
    // Both sides are in days, and flooring makes "today" midnight. With days = 7, a file modified
    // at noon on day N gives N+7.5, which is below today only once today is N+8 or later.
    const DateTime today = std::floor(AppClock().Now());
    const std::string folder = AddTrailingBackslash(root);

    struct Doomed {
        std::string podcast, path;
    };
    std::vector<Doomed> doomed;
    WalkFiles(root, [&](const std::string& relativeFolder, const std::string& name) {
        // relativeFolder ends with a separator, which the substr drops: "News/Daily/" gives the
        // podcast "News/Daily". Files directly in the root get an empty podcast.
        const std::string path = folder + relativeFolder + name;
        // The podcast is the folder below the root, nested folders joined by '/'.
        const std::string podcast =
            relativeFolder.empty() ? std::string() : relativeFolder.substr(0, relativeFolder.size() - 1);
        // lstat does not follow links, so only regular files are auto-deleted. Links, and files
        // lstat fails on, are listed instead.
        struct stat st {};
        if (autoDelete && ::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
            DateTimeFromTimeT(st.st_mtime) + days < today)
            doomed.push_back({podcast, path});
        else
            AddMediaFile(podcast, path);
    });
    for (const Doomed& d : doomed) {
        // A file that is already gone counts as deleted. A file that cannot be removed stays in
        // the list, and its error is logged.
        if (::unlink(d.path.c_str()) == 0 || errno == ENOENT) {
            LogValues({"Auto-delete", d.path});
        } else {
            LogValues({"Auto-delete failed", d.path, std::strerror(errno)});
            AddMediaFile(d.podcast, d.path);
        }
    }
}

void TPlayerFrame::AddMediaFile(const std::string& podcast, const std::string& path) {
    TFile file;
    file.Path = path;
    // Location 0 (library) when the path lies below the download folder, otherwise 1 (portable
    // player). The Location column shows the matching LocationNames text.
    file.Location = BelowRoot(Root(SettingsDM().DLPathSetting), path) ? 0 : 1;
    file.Size = GetFileSizeOf(path);
    MediaLV()->AddItem({QString::fromStdString(podcast), QString::fromStdString(ExtractFileName(path)),
                        QString::fromStdString(FormatSize(2, file.Size)),
                        QString::fromStdString(LocationNames.GetText(file.Location))},
                       file);
}

void TPlayerFrame::RemoveMediaFile(const std::string& path) {
    // Every item with this path is removed, not just the first. The players' errors are cleared
    // only when something actually went.
    bool removed = false;
    for (TNWListItem* item : MediaLV()->Items())
        if (const TFile* file = FileOf(item); file && file->Path == path) {
            MediaLV()->RemoveItem(item);
            removed = true;
        }
    if (removed)
        MediaListChanged();
}

void TPlayerFrame::AddToWMPPlaylist(const std::string& podcast, const std::string& path) {
    lumen::AddToWMPPlaylist(podcast, path);
}

TFile* TPlayerFrame::FileOf(TNWListItem* item) const {
    // any_cast to a pointer yields nullptr when the item's data is not a TFile. Every caller skips
    // such items.
    return item ? std::any_cast<TFile>(&item->Data) : nullptr;
}

int TPlayerFrame::MediaLVCompare(const TNWListItem& a, const TNWListItem& b) const {
    switch (MediaLV()->SortColumn()) {
    // Podcast order: caption first, then the file name, both through the case-insensitive
    // collator.
    case kColumnPodcast:
        if (const int byPodcast = m_collator.compare(a.Caption(), b.Caption()); byPodcast != 0)
            return byPodcast;
        return m_collator.compare(a.Text(kColumnFileName), b.Text(kColumnFileName));
    // Size order uses the byte counts in TFile, not the formatted text. A missing file's -1
    // therefore sorts before every real size.
    case kColumnSize: {
        const auto* fa = std::any_cast<TFile>(&a.Data);
        const auto* fb = std::any_cast<TFile>(&b.Data);
        if (!fa || !fb)
            return 0;
        return Sign(fa->Size - fb->Size);
    }
    // The Filename and Location columns, and items without a TFile, compare equal here.
    default:
        return 0;
    }
}

// Rows come in Items() order and copy the shown texts next to the raw values. Items without a
// TFile are left out.
std::vector<MediaRow> TPlayerFrame::MediaRows() const {
    std::vector<MediaRow> rows;
    for (TNWListItem* item : MediaLV()->Items()) {
        const TFile* file = FileOf(item);
        if (!file)
            continue;
        MediaRow row;
        row.podcast = item->Caption().toStdString();
        row.fileName = item->Text(kColumnFileName).toStdString();
        row.sizeText = item->Text(kColumnSize).toStdString();
        row.locationName = item->Text(kColumnLocation).toStdString();
        row.path = file->Path;
        row.size = file->Size;
        row.location = file->Location;
        rows.push_back(std::move(row));
    }
    return rows;
}

// ---- playing

PlaybackFrame* TPlayerFrame::GetWMPFrame() {
    // The built-in frame is made on the first call, inside WMPPanel, which becomes its Qt parent.
    // An empty or failing factory returns nullptr, and the next call tries again.
    if (!m_wmpFrame) {
        std::unique_ptr<MediaBackend> backend = m_engines.builtIn ? m_engines.builtIn() : nullptr;
        if (!backend)
            return nullptr;
        m_wmpFrame = new PlaybackFrame(std::move(backend), m_ui->WMPPanel);
        m_wmpFrame->setObjectName("WMP");
        m_ui->WMPPanel->layout()->addWidget(m_wmpFrame);
    }
    return m_wmpFrame;
}

TVLCFrame* TPlayerFrame::GetVLCFrame() {
    // m_vlcTried is set before the factory runs, so a failed start is attempted and logged only
    // once. Later calls just return nullptr.
    if (!m_vlcFrame && !m_vlcTried) {
        m_vlcTried = true;
        std::unique_ptr<MediaBackend> backend = m_engines.vlc ? m_engines.vlc() : nullptr;
        if (!backend) {
            LogValues({"VLC is not available; its files play with the default player"});
            return nullptr;
        }
        m_vlcFrame = new TVLCFrame(std::move(backend), m_ui->VLCPanel);
        m_vlcFrame->setObjectName("VLCFrame");
        m_ui->VLCPanel->layout()->addWidget(m_vlcFrame);
    }
    return m_vlcFrame;
}

void TPlayerFrame::StopCurrentPlayer() {
    switch (m_currentPlayer) {
    case KindVLC:
        if (m_vlcFrame)
            m_vlcFrame->Stop();
        break;
    // The Winamp and browser kinds have no engine to stop here. Only the label naming the file is
    // cleared; a program the desktop opened keeps running.
    case KindWinamp:
    case KindBrowser:
        m_ui->BrowserLbl->clear();
        break;
    case KindNone:
        break;
    // KindBuiltIn and any unknown setting value land here. A throw from the built-in engine's Stop
    // is swallowed, so the next play still goes ahead.
    default:
        if (m_wmpFrame) {
            try {
                m_wmpFrame->Stop();
            } catch (...) {
            }
        }
        break;
    }
}

void TPlayerFrame::MediaListChanged() {
    if (m_wmpFrame)
        m_wmpFrame->ClearError();
    if (m_vlcFrame)
        m_vlcFrame->ClearError();
}

void TPlayerFrame::StopPlayback() {
    // Both frames are stopped whichever kind is current, each only if it was ever created.
    if (m_vlcFrame)
        m_vlcFrame->StopIfPlaying();
    if (m_wmpFrame)
        m_wmpFrame->StopIfPlaying();
}

void TPlayerFrame::ShowPanel(QWidget* panel) {
    m_ui->PlayerPanels->setCurrentWidget(panel);
}

void TPlayerFrame::MediaLVDblClick() {
    // A running move blocks playing, because the items already hold their target paths.
    if (m_moveJob) // the selected paths are where the files are going, not where they are yet
        return;
    const std::vector<TNWListItem*> selected = MediaLV()->SelectedItems();
    const TFile* file = selected.empty() ? nullptr : FileOf(selected.front());
    if (!file)
        return;
    const std::string path = file->Path;
    StopCurrentPlayer();

    TSettingsDM& settings = SettingsDM();
    std::string ext = ExtractFileExt(path);
    // Lowercasing the extension lets ".MP3" also use MP3PlayerSetting.
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
    TNWSettingInteger& choice = ext == ".mp3" ? settings.MP3PlayerSetting : settings.OtherPlayerSetting;
    // m_currentPlayer keeps the chosen kind even when nothing ends up playing, for example when
    // the built-in factory returns nullptr. If the default kind is also VLC, the VLC case finds no
    // frame and nothing plays.
    m_currentPlayer = choice.AsInteger();
    // VLC missing, or the Winamp page (never built): the setting's default plays.
    if ((m_currentPlayer == KindVLC && !GetVLCFrame()) || m_currentPlayer == KindWinamp)
        m_currentPlayer = choice.DefaultValue();

    switch (m_currentPlayer) {
    case KindBuiltIn:
        if (PlaybackFrame* wmp = GetWMPFrame()) {
            ShowPanel(m_ui->WMPPanel);
            wmp->Play(path);
        }
        break;
    case KindVLC:
        if (TVLCFrame* vlc = GetVLCFrame()) {
            ShowPanel(m_ui->VLCPanel);
            vlc->Play(path);
        }
        break;
    case KindBrowser:
        ShowPanel(m_ui->BrowserPanel);
        OpenWithDesktop(path);
        break;
    // A setting value outside the known kinds plays nothing.
    default:
        break;
    }
}

void TPlayerFrame::OpenWithDesktop(const std::string& path) {
    const QString name = ShownText(ExtractFileName(path));
    // The feed chose the file's name and content; the desktop's opener would
    // run anything it knows how to run, so it gets media files only.
    const QMimeType type = QMimeDatabase().mimeTypeForFile(QString::fromStdString(path));
    if (!IsAudioOrVideo(type)) {
        m_ui->BrowserLbl->setText(QString::fromStdString(Texts.GetText(4)).arg(IsolatedText(name)));
        LogValues({"Player: not opened, the file is " + type.name().toStdString(), path});
        return;
    }
    m_ui->BrowserLbl->setText(name);
    // The injected launcher wins over the desktop one.
    FileLauncher& launcher = m_launcher ? *m_launcher : *m_desktopLauncher;
    std::string error;
    // The opener tells only by its end whether some program took the file.
    QPointer<TPlayerFrame> self(this);
    const QString noProgram = QString::fromStdString(Texts.GetText(5)).arg(name);
    // An exit code of 0 is ignored. A failure is queued to qApp, so it is handled later in the
    // application thread's event loop. The QPointer drops the label update if the frame has been
    // deleted by then.
    const auto ended = [self, path, noProgram](int exitCode) {
        if (exitCode == 0)
            return;
        QMetaObject::invokeMethod(
            qApp,
            [self, path, noProgram, exitCode] {
                LogValues({"Player: no program opened", path, "exit status " + std::to_string(exitCode)});
                if (self)
                    self->ShowDesktopFailure(path, noProgram);
            },
            Qt::QueuedConnection);
    };
    // The path is recorded before the hand-off, so that even a failure reported right away is
    // matched against this file in ShowDesktopFailure.
    m_openedWithDesktop = path;
    if (!launcher.OpenFileThen(path, error, ended)) {
        m_ui->BrowserLbl->setText(name + "\n" + QString::fromStdString(error));
        LogValues({"Player: cannot open", path, error});
    }
}

void TPlayerFrame::ShowDesktopFailure(const std::string& path, const QString& text) {
    // A later file handed over meanwhile keeps its own line.
    if (path == m_openedWithDesktop)
        m_ui->BrowserLbl->setText(text);
}

QString TPlayerFrame::BrowserText() const {
    return m_ui->BrowserLbl->text();
}

bool TPlayerFrame::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_ui->MediaLV && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        // Return and Enter are consumed here, so the list does not act on them as well. All other
        // events go on to QFrame.
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            MediaLVDblClick();
            return true;
        }
    }
    return QFrame::eventFilter(watched, event);
}

// ---- moves and deletes

void TPlayerFrame::MoveMediaFiles(bool toPortable) {
    // Only one move runs at a time. The source and target roots swap with the direction.
    if (m_moveJob)
        return;
    TSettingsDM& settings = SettingsDM();
    const std::string library = Root(settings.DLPathSetting);
    const std::string player = Root(settings.PlayerRootPathSetting);
    const std::string sourceRoot = toPortable ? library : player;
    const std::string targetRoot = toPortable ? player : library;
    // An empty root would make targets below "/".
    if (sourceRoot.empty() || targetRoot.empty())
        return;
    const std::uint8_t target = toPortable ? 1 : 0;
    const std::filesystem::path source = std::filesystem::path(sourceRoot).lexically_normal();

    std::vector<MediaMove> moves;
    for (TNWListItem* item : MediaLV()->SelectedItems()) {
        TFile* file = FileOf(item);
        if (!file)
            continue;
        // Files outside the source root are skipped. This also covers files already at the target.
        if (!BelowRoot(sourceRoot, file->Path)) {
            LogValues({"Player: not moved, the file is not below " + sourceRoot, file->Path});
            continue;
        }
        // Both paths are normalised so the relative part is exact. For example, source "/lib" and
        // file "/lib/News/ep1.mp3" give "News/ep1.mp3", which becomes the target root, one
        // separator, then "News/ep1.mp3".
        const std::string relative =
            std::filesystem::path(file->Path).lexically_normal().lexically_relative(source).generic_string();
        const std::string newPath = AddTrailingBackslash(targetRoot) + relative;
        moves.push_back({file->Path, newPath});
        // The item switches to its target path and location before the job copies anything. If the
        // move fails, FinishMoves rebuilds the list from the folders. The item is also deselected.
        file->Path = newPath;
        file->Location = target;
        MediaLV()->SetSelected(item, false);
        MediaLV()->SetItemText(item, kColumnLocation, QString::fromStdString(LocationNames.GetText(target)));
    }
    if (moves.empty())
        return;
    MediaListChanged();

    m_moveJob = std::make_unique<MediaMoveJob>(std::move(moves));
    m_moveProgress = new QProgressDialog(this);
    // The label names files from feeds: plain text only.
    auto* label = new QLabel(m_moveProgress);
    label->setTextFormat(Qt::PlainText);
    m_moveProgress->setLabel(label);
    m_moveProgress->setWindowModality(Qt::WindowModal);
    m_moveProgress->setWindowTitle(QString::fromStdString(Texts.GetText(2)));
    m_moveProgress->setCancelButtonText(QString::fromStdString(Texts.GetText(3)));
    m_moveProgress->setAutoClose(false);
    m_moveProgress->setAutoReset(false);
    m_moveProgress->setMinimumDuration(500);
    // Each file is worth 100 progress steps. The dialog appears only if the move lasts over 500
    // ms. Because it neither closes nor resets at the maximum, only FinishMoves removes it.
    m_moveProgress->setRange(0, static_cast<int>(m_moveJob->Moves().size()) * 100);
    m_moveProgress->setValue(0);
    m_movePoll.start();
}

void TPlayerFrame::PollMoves() {
    if (!m_moveJob)
        return;
    // A press on Cancel is passed to the job before Done is checked, so a cancelled job finishes
    // through FinishMoves on this or a later tick.
    if (m_moveProgress->wasCanceled())
        m_moveJob->Cancel();
    if (m_moveJob->Done()) {
        FinishMoves();
        return;
    }
    const std::size_t current = m_moveJob->Current();
    const std::int64_t total = m_moveJob->Total();
    // For example, with 3 files, the second one at index 1 and 40 of 200 bytes copied, percent is
    // 20 and the bar shows 120 of 300.
    const int percent = total > 0 ? static_cast<int>(m_moveJob->Copied() * 100 / total) : 0;
    m_moveProgress->setLabelText(QString::fromStdString(Texts.GetText(2)) + QLatin1Char('\n') +
                                 ShownText(ExtractFileName(m_moveJob->Moves()[current].from)));
    m_moveProgress->setValue(static_cast<int>(current) * 100 + percent);
}

void TPlayerFrame::FinishMoves() {
    m_movePoll.stop();
    // The job leaves m_moveJob before the signal is emitted, so IsMoving() is already false for
    // its receivers. The job is released when this method returns.
    const std::unique_ptr<MediaMoveJob> job = std::move(m_moveJob);
    delete m_moveProgress;
    m_moveProgress = nullptr;
    const std::vector<MediaMove>& moves = job->Moves();
    for (std::size_t i = 0; i < moves.size(); ++i) {
        const int error = job->Errors()[i];
        // Each move has its own error code, and ECANCELED is logged as "cancelled".
        if (error != 0)
            LogValues({"Player: not moved", moves[i].from, moves[i].to,
                       error == ECANCELED ? std::string("cancelled") : std::string(std::strerror(error))});
    }
    const bool success = job->Succeeded();
    // The list shows what is really in the folders.
    if (!success)
        RebuildMediaList();
    emit MovesFinished(success);
}

void TPlayerFrame::DeleteMediaFiles() {
    if (m_moveJob || MediaLV()->SelectedCount() == 0)
        return;
    // The confirmation defaults to No. Anything but Yes leaves the files alone.
    if (Texts.MessageBoxByIndex(0, 1, MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2) != IDYES)
        return;
    // With no kind chosen yet, the built-in frame (if it exists) is stopped directly, because
    // StopCurrentPlayer does nothing for KindNone.
    if (m_currentPlayer == KindNone && m_wmpFrame)
        m_wmpFrame->Stop();
    else
        StopCurrentPlayer();
    const std::vector<TNWListItem*> selected = MediaLV()->SelectedItems();
    for (auto it = selected.rbegin(); it != selected.rend(); ++it) {
        const TFile* file = FileOf(*it);
        if (!file)
            continue;
        // A file already gone counts as deleted; one that stays keeps its item.
        if (::unlink(file->Path.c_str()) == 0 || errno == ENOENT) {
            MediaLV()->RemoveItem(*it);
        } else {
            LogValues({"Player: cannot delete", file->Path, std::strerror(errno)});
        }
    }
    MediaListChanged();
}

PlayerActionStates TPlayerFrame::UpdateActions(bool active) const {
    PlayerActionStates states;
    // Nothing is enabled while the sheet is hidden, while a move runs, or when nothing is
    // selected.
    if (!active || m_moveJob)
        return states;
    const std::vector<TNWListItem*> selected = MediaLV()->SelectedItems();
    if (selected.empty())
        return states;
    const auto all = [&](std::uint8_t location) {
        return std::all_of(selected.begin(), selected.end(), [&](TNWListItem* item) {
            const TFile* file = FileOf(item);
            return file && file->Location == location;
        });
    };
    TSettingsDM& settings = SettingsDM();
    states.play = selected.size() == 1;
    states.del = true;
    // A move needs every selected file to be on the other side and the target root to be set. An
    // item without a TFile fails both checks.
    states.moveToLibrary = all(1) && !Root(settings.DLPathSetting).empty();
    states.moveToPortable = all(0) && !Root(settings.PlayerRootPathSetting).empty();
    return states;
}

void TPlayerFrame::UpdateActions(QAction* play, QAction* moveToLibrary, QAction* moveToPortable, QAction* del,
                                 bool active) const {
    // The same rules as the state overload, applied to the four actions.
    const PlayerActionStates states = UpdateActions(active);
    play->setEnabled(states.play);
    moveToLibrary->setEnabled(states.moveToLibrary);
    moveToPortable->setEnabled(states.moveToPortable);
    del->setEnabled(states.del);
}

void TPlayerFrame::FillMediaPopup(QAction* play, QAction* moveToPortable, QAction* moveToLibrary,
                                  QAction* del) {
    play->setShortcut(QKeySequence(Qt::Key_Space));
    moveToPortable->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_P));
    moveToLibrary->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_L));
    del->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_D));
    // Clearing first keeps repeated calls from adding the actions twice. Adding the actions to the
    // frame as well is what makes their shortcuts work while it shows.
    m_mediaPopup->clear();
    m_mediaPopup->addAction(play);
    m_mediaPopup->addSeparator();
    m_mediaPopup->addAction(moveToPortable);
    m_mediaPopup->addAction(moveToLibrary);
    m_mediaPopup->addSeparator();
    m_mediaPopup->addAction(del);
    addActions({play, moveToPortable, moveToLibrary, del});
}

} // namespace lumen
