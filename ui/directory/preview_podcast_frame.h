#pragma once
// The podcast preview in the directory sheet: the channel page of the focused
// podcast (built by the engine from its cached feed copy) or its information
// page in WB, the embedded browser (WebPageView: pictures load, scripts never
// run, clicked links go to OpenWebAddress, made when the first page shows),
// and the copy's episodes in EpisodesVT, sorted by Published, newest first. The directory frame creates
// it, calls Init at its own Init and SaveTreeState at its ShutDown, and shows
// what the engine's DirectoryPreview returns through Show.
#include <QFrame>
#include <memory>
#include <string>

#include "core/gui/qt_babel.h"

namespace Ui {
class TPreviewPodcastFrame;
}

namespace lumen {

class EpisodesModel;
class TreeSortProxy;
class TreeView;
class WebPageView;
struct PreviewFeed;
struct PreviewView;

class TPreviewPodcastFrame : public QFrame {
    Q_OBJECT

public:
    // Binds the splitter to its setting; SettingsDM() must exist. Translated
    // through the language module's server, or the one given (nullptr: none).
    explicit TPreviewPodcastFrame(QWidget* parent = nullptr);
    TPreviewPodcastFrame(TNWBabelServer* server, QWidget* parent);
    ~TPreviewPodcastFrame() override;

    // Applies the list's stored header state and the splitter's size.
    void Init();
    // Stores the list's header state in DirectoryEpisodesVTStateSetting.
    void SaveTreeState();

    // An empty page and no episodes.
    void ClearPreview();
    // The podcast's information page when its address is an http or https
    // one, else a short page that names it; no episodes.
    void ShowInfo(const std::string& infoURL);
    // The channel page file and the episodes of a cached copy. A page that
    // cannot be read is logged in one line and leaves the pane empty.
    void ShowFeed(const PreviewFeed& feed);
    // Keep, Clear, Info or Feed.
    void Show(const PreviewView& view);

    WebPageView* WB() const;
    TreeView* EpisodesVT() const;
    EpisodesModel* Episodes() const { return m_episodes; }

private:
    std::unique_ptr<Ui::TPreviewPodcastFrame> m_ui;
    EpisodesModel* m_episodes;
    TreeSortProxy* m_proxy;
    QtFormTranslator m_babel;
};

} // namespace lumen
