// The podcast preview: the channel or information page in the embedded browser
// and the feed copy's episodes.
#include "ui/directory/preview_podcast_frame.h"

#include "controls/web_page_view.h"
#include "core/gui/shown_text.h"
#include "core/log_sink.h"
#include "core/nw_utils.h"
#include "core/web_link.h"
#include "engine/directory/directory_preview.h"
#include "engine/lang.h"
#include "engine/settings_dm.h"
#include "ui/form_settings.h"
#include "ui/trees/episodes_model.h"
#include "ui/trees/tree_sort_proxy.h"
#include "ui/trees/tree_view.h"
#include "ui_preview_podcast_frame.h"

namespace lumen {

namespace {
// The list's design height; the page takes what the frame gains.
constexpr int kEpisodesHeight = 168;
} // namespace

TPreviewPodcastFrame::TPreviewPodcastFrame(QWidget* parent)
    : TPreviewPodcastFrame(HasLang() ? &Lang().BabelSrv : nullptr, parent) {}

TPreviewPodcastFrame::TPreviewPodcastFrame(TNWBabelServer* server, QWidget* parent)
    : QFrame(parent), m_ui(std::make_unique<Ui::TPreviewPodcastFrame>()), m_episodes(new EpisodesModel(this)),
      m_proxy(new TreeSortProxy(this)), m_babel(this, "TPreviewPodcastFrame", server) {
    m_ui->setupUi(this);
    m_proxy->setSourceModel(m_episodes);
    TreeView* list = m_ui->EpisodesVT;
    list->setModel(m_proxy); // before the translation: its captions are the model's
    m_babel.Loaded();

    // Widths and sort come after the translation, so the header captions are already final.
    list->SetColumnWidths(EpisodesModel::DefaultWidths());
    list->SortBy(EpisodesModel::ColumnPublished, Qt::DescendingOrder);
    // The page stretches and the list keeps its size. For example, a frame 600 high splits into
    // 432 and 168.
    m_ui->SubscriptionsSplitter->setStretchFactor(0, 1);
    m_ui->SubscriptionsSplitter->setStretchFactor(1, 0);
    m_ui->SubscriptionsSplitter->setSizes({height() - kEpisodesHeight, kEpisodesHeight});
    // Bound last, after setupUi has made every control that carries a setting.
    BindSettings(this);
}

TPreviewPodcastFrame::~TPreviewPodcastFrame() = default;

WebPageView* TPreviewPodcastFrame::WB() const {
    return m_ui->WB;
}

TreeView* TPreviewPodcastFrame::EpisodesVT() const {
    return m_ui->EpisodesVT;
}

void TPreviewPodcastFrame::Init() {
    // The stored header state replaces the widths and sort order set in the constructor.
    EpisodesVT()->LoadTreeState(SettingsDM().DirectoryEpisodesVTStateSetting);
    SettingsDM().DirectoryEpisodesSplitterSetting.LoadConnectors();
}

void TPreviewPodcastFrame::SaveTreeState() {
    EpisodesVT()->SaveTreeState(SettingsDM().DirectoryEpisodesVTStateSetting);
}

void TPreviewPodcastFrame::ClearPreview() {
    WB()->Clear(); // "about:blank"
    m_episodes->Clear();
}

void TPreviewPodcastFrame::ShowInfo(const std::string& infoURL) {
    // Surrounding spaces are dropped before the web-address test.
    const QString address = QString::fromStdString(infoURL).trimmed();
    if (IsWebAddress(address.toStdString()))
        WB()->ShowAddress(QUrl(address));
    else
        WB()->ShowHtml(QString::fromStdString(BuildInfoPageText(infoURL)));
    m_episodes->Clear();
}

void TPreviewPodcastFrame::ShowFeed(const PreviewFeed& feed) {
    setWindowTitle(ShownText(feed.Title));
    // The episodes are set before the page is read, so they still show when the read fails.
    m_episodes->SetRows(feed.Episodes);
    try {
        WB()->ShowHtml(QString::fromStdString(ReadFileToString(feed.PageFile)));
    } catch (const std::exception& e) {
        WB()->Clear();
        LogValues({"Podcast preview", feed.PageFile, e.what()});
    }
}

void TPreviewPodcastFrame::Show(const PreviewView& view) {
    switch (view.kind) {
    // Keep leaves the page and episodes as they are.
    case PreviewView::Kind::Keep:
        break;
    case PreviewView::Kind::Clear:
        ClearPreview();
        break;
    case PreviewView::Kind::Info:
        ShowInfo(view.InfoURL);
        break;
    case PreviewView::Kind::Feed:
        ShowFeed(view.Feed);
        break;
    }
}

} // namespace lumen
