// The "Podcast directories" sheet: the directory tree, the preview of the
// focused podcast, and the timer that polls the engine's transfers.
#include "ui/directory/directory_frame.h"

#include <QAction>
#include <QMenu>

#include "core/log_sink.h"
#include "engine/common_helpers.h"
#include "engine/lang.h"
#include "engine/settings_dm.h"
#include "ui/directory/directory_tree_model.h"
#include "ui/directory/preview_podcast_frame.h"
#include "ui/form_settings.h"
#include "ui/trees/tree_view.h"
#include "ui_directory_frame.h"

namespace lumen {

namespace {
// The tree's design width; the preview takes what the frame gains.
constexpr int kTreeWidth = 193;
} // namespace

// Uses the language module's babel server when one is loaded, else nullptr for English.
TDirectoryFrame::TDirectoryFrame(QWidget* parent)
    : TDirectoryFrame(HasLang() ? &Lang().BabelSrv : nullptr, parent) {}

TDirectoryFrame::TDirectoryFrame(TNWBabelServer* server, QWidget* parent)
    : QFrame(parent), m_ui(std::make_unique<Ui::TDirectoryFrame>()),
      m_babel(this, "TDirectoryFrame", server) {
    m_ui->setupUi(this);
    // The popup, its action and the timer are named before m_babel.Loaded and BindSettings run.
    m_popup = new QMenu(this);
    m_popup->setObjectName("PopupMenu1");
    m_subscribe1 = m_popup->addAction("&Subscribe");
    m_subscribe1->setObjectName("Subscribe1");
    m_checkDownloadsTimer.setObjectName("CheckDownloadsTimer");
    m_babel.Loaded();
    BindSettings(this);

    // The model is a child of the frame and reads the browser's tree directly.
    m_model = new DirectoryTreeModel(m_browser.Tree(), this);
    TreeView* tv = m_ui->TV;
    tv->setModel(m_model);
    connect(tv->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this](const QModelIndex& current) { TVFocusChanged(current); });
    // Double-click, Enter and the popup's Subscribe all go through TVDblClick.
    connect(tv, &QAbstractItemView::doubleClicked, this, [this] { TVDblClick(); });
    connect(tv, &TreeView::enterPressed, this, [this] { TVDblClick(); });
    connect(tv, &QWidget::customContextMenuRequested, this,
            [this, tv](const QPoint& pos) { m_popup->popup(tv->viewport()->mapToGlobal(pos)); });
    connect(m_subscribe1, &QAction::triggered, this, [this] { TVDblClick(); });
    // A fetch the model starts shows the busy cursor at once, not at the next timer tick.
    connect(m_model, &DirectoryTreeModel::fetchStarted, this, [this] { UpdateBusyCursor(); });

    // The preview is a frame of its own: its translation entries are its own.
    m_preview = new TPreviewPodcastFrame(server, this);
    m_preview->setObjectName("Preview");
    MarkTranslationFrame(m_preview);
    m_ui->DirVSplit->addWidget(m_preview);
    // Stretch factors 0 and 1 give all later growth to the preview; with an 800-pixel frame the
    // panes start at 193 and 607.
    m_ui->DirVSplit->setStretchFactor(0, 0);
    m_ui->DirVSplit->setStretchFactor(1, 1);
    m_ui->DirVSplit->setSizes({kTreeWidth, width() - kTreeWidth});

    // The timer ticks every 500 ms but is started only at the end of Init.
    m_checkDownloadsTimer.setInterval(500);
    connect(&m_checkDownloadsTimer, &QTimer::timeout, this, [this] { CheckDownloadsTimerTimer(); });
}

TDirectoryFrame::~TDirectoryFrame() {
    m_checkDownloadsTimer.stop();
    // The model reads the engine's tree, which goes before the child widgets do.
    m_ui->TV->setModel(nullptr);
}

TreeView* TDirectoryFrame::TV() const {
    return m_ui->TV;
}

void TDirectoryFrame::Init() {
    Init(GetDataFolder());
}

void TDirectoryFrame::Init(const std::string& dataFolder) {
    // The browser loads before the model reloads from it, Init is marked done before the preview
    // starts, and the timer starts last, so the first tick finds everything set up.
    m_browser.Init(dataFolder);
    m_model->Reload();
    m_initialized = true;
    m_preview->Init();
    SettingsDM().DirectoryVSplitterSetting.LoadConnectors();
    m_checkDownloadsTimer.start();
}

bool TDirectoryFrame::ShutDown() {
    // A repeated call returns the first result without shutting the browser down again.
    if (m_shutDown)
        return m_shutDownResult;
    m_shutDown = true;
    // The timer stops before the browser is shut down within kShutDownBound, so no tick reaches it
    // meanwhile; the busy cursor is then cleared because m_shutDown is set.
    m_checkDownloadsTimer.stop();
    m_shutDownResult = m_browser.ShutDown(kShutDownBound);
    UpdateBusyCursor();
    // The preview saves its tree state only if Init ran.
    if (m_initialized)
        m_preview->SaveTreeState();
    return m_shutDownResult;
}

bool TDirectoryFrame::CanSubscribe() const {
    return m_initialized && m_browser.Preview().CanSubscribe();
}

void TDirectoryFrame::UpdateActions(QAction* action, bool sheetVisible) {
    // Subscribe is enabled only while the sheet is visible and the focused podcast can be
    // subscribed; action may be null, and the popup's item follows either way.
    const bool enabled = sheetVisible && CanSubscribe();
    if (action)
        action->setEnabled(enabled);
    m_subscribe1->setEnabled(enabled);
}

void TDirectoryFrame::TVDblClick() {
    const QModelIndexList selected = TV()->selectionModel()->selectedRows();
    // No selected row or several selected rows do nothing; an empty address emits nothing either.
    if (selected.size() != 1)
        return;
    const std::string url = DirectorySubscribeURL(m_model->Node(selected.first()), true);
    if (!url.empty())
        emit SubscribeRequested(QString::fromStdString(url));
}

void TDirectoryFrame::TVFocusChanged(const QModelIndex& current) {
    if (!m_initialized || m_shutDown)
        return;
    // The view moves the focus before it selects the clicked row; a single
    // selection tree always selects the focused node.
    const bool single = TV()->selectionMode() == QAbstractItemView::SingleSelection
                            ? current.isValid()
                            : TV()->selectionModel()->selectedRows().size() == 1;
    ShowPreview(m_browser.Preview().FocusChanged(m_model->Node(current), single));
    // The popup's Subscribe follows the newly focused podcast.
    m_subscribe1->setEnabled(CanSubscribe());
}

void TDirectoryFrame::CheckDownloadsTimerTimer() {
    if (!m_initialized || m_shutDown)
        return;
    // Each tick lets the browser advance its transfers; every root it finished loading is
    // refreshed in the model before the preview and cursor are updated.
    DirectoryBrowser::TickResult result = m_browser.Tick();
    for (std::size_t root : result.loadedRoots)
        m_model->RootLoaded(root);
    ShowPreview(result.preview);
    UpdateBusyCursor();
}

void TDirectoryFrame::ShowPreview(const PreviewView& view) {
    // A preview error is logged, so the tick or focus handler that called this carries on.
    try {
        m_preview->Show(view);
    } catch (const std::exception& e) {
        LogValues({"Podcast preview", e.what()});
    }
}

void TDirectoryFrame::UpdateBusyCursor() {
    QWidget* viewport = TV()->viewport();
    // The busy cursor shows on the viewport while the tree is busy, and never after ShutDown.
    if (!m_shutDown && m_browser.Tree().Busy())
        viewport->setCursor(Qt::BusyCursor);
    else
        viewport->unsetCursor();
}

} // namespace lumen
