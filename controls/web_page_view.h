#pragma once
// A pane that shows an outside page (show notes, a podcast's channel page or
// information address) in the embedded browser (controls/web_browser.h).
//
// The browser is made only when the pane is shown with something to show:
// the first page loads the browser module and starts the browser engine, so a
// program that never opens such a pane pays nothing for it. Until then the
// pane keeps what it was asked to show. Links the user follows open in the
// desktop's browser through OpenWebAddress (http and https only).
//
// Without the module (a broken installation) the pane shows the page as text
// in an OfflineTextBrowser, which loads nothing; the log says so once. As
// root with the browser engine's sandbox on (where the engine refuses to run)
// the pane does the same and says why in a line above the text
// (BrowserNoticeLabel, translated with the window that holds the pane).
#include <QUrl>
#include <QWidget>
#include <optional>
#include <string>

class QLabel;

namespace lumen {

class OfflineTextBrowser;
class WebBrowser;

class WebPageView : public QWidget {
    Q_OBJECT

public:
    explicit WebPageView(QWidget* parent = nullptr);
    ~WebPageView() override;

    // A page from memory (its scripts never run).
    void ShowHtml(const QString& html);
    // The page at an http or https address; any other shows an empty page.
    void ShowAddress(const QUrl& address);
    // An empty page.
    void Clear();

    // What the pane shows or will show once it is made.
    const QString& Html() const { return m_html; }
    const QUrl& Address() const { return m_address; }
    // The browser, once made; nullptr before (or without the module).
    WebBrowser* Browser() const { return m_browser; }
    // The text view that stands in without the module; nullptr otherwise.
    OfflineTextBrowser* Fallback() const { return m_fallback; }

    // Makes the browser now when there is a page to show, before the pane
    // shows. A window that holds the browser is best made with it: Qt makes
    // a shown window again when the browser joins it, and the window made
    // again is no longer modal.
    void Prepare();

    // Where a link the user followed goes: OpenWebAddress.
    void OpenLink(const QUrl& url);

    // The browser module: "lumenvale-webview.so" beside the executable, else
    // in "../lib/lumenvale/" beside it. Tests name their build's module (an
    // empty text restores the rule). Before the first pane is made.
    static void SetModuleFile(const std::string& file);
    static std::string ModuleFile();
    // Whether the browser engine may start in this process: not as root with
    // its sandbox on. Tests give the answer (nullopt: the process's own).
    static bool BrowserEngineCanRun();
    static void SetBrowserEngineCanRunForTests(std::optional<bool> canRun);

protected:
    void showEvent(QShowEvent* event) override;

private:
    enum class Content { None, Html, Address, Blank };

    void Show(Content content);
    // Makes the browser (or the stand-in) when the pane shows and has a page.
    void Realize();
    void ShowInBrowser();
    void ShowInFallback();

    Content m_content = Content::None;
    QString m_html;
    QUrl m_address;
    WebBrowser* m_browser = nullptr;
    OfflineTextBrowser* m_fallback = nullptr;
    QLabel* m_notice = nullptr;
};

} // namespace lumen
