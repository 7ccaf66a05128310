/*
 * Shows an outside page in a pane, using the browser module when it can be loaded and a text
 * browser otherwise. ShowHtml, ShowAddress and Clear only record the content in m_content, m_html
 * and m_address. Show passes the content on to whichever view exists. When neither view exists,
 * Realize makes one, but only once the pane is visible or Prepare is called. Realize asks
 * CreateFunction, which loads the module once per process, and falls back to OfflineTextBrowser
 * when that gives nullptr. ShowInBrowser and ShowInFallback both read the same stored content.
 */
#include "controls/web_page_view.h"

#include <QLabel>
#include <QLibrary>
#include <QVBoxLayout>

#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "controls/offline_text_browser.h"
#include "controls/web_browser.h"
#include "core/log_sink.h"
#include "core/nw_utils.h"
#include "core/web_link.h"

namespace lumen {

namespace {

const char* const kModuleName = "lumenvale-webview.so";

std::string& ModuleFileOverride() {
    static std::string file;
    return file;
}

std::optional<bool>& CanRunOverride() {
    static std::optional<bool> canRun;
    return canRun;
}

// The module's create function, loaded once; nullptr when it cannot be (the
// reason logged once). The module stays loaded to the end of the process.
CreateWebBrowserFn CreateFunction() {
    if (!WebPageView::BrowserEngineCanRun()) {
        // The check runs on every call, but the lambda runs only once, so the message is logged a
        // single time.
        static const bool logged = [] {
            LogValues({"Web pages show as text; the browser does not run as root with its sandbox on"});
            return true;
        }();
        (void)logged;
        return nullptr;
    }
    static const CreateWebBrowserFn create = []() -> CreateWebBrowserFn {
        const std::string file = WebPageView::ModuleFile();
        // The library is static, so the module and the returned function stay valid after this
        // lambda returns.
        static QLibrary library;
        library.setFileName(QString::fromStdString(file));
        if (!library.load()) {
            LogValues({"Web pages show as text; the browser module cannot be loaded", file,
                       library.errorString().toStdString()});
            return nullptr;
        }
        const auto version =
            reinterpret_cast<WebBrowserModuleVersionFn>(library.resolve(kWebBrowserModuleVersionName));
        const auto fn = reinterpret_cast<CreateWebBrowserFn>(library.resolve(kCreateWebBrowserName));
        // A missing entry point or a different version gives nullptr. That result is kept in
        // create, so loading is never tried again in this process.
        if (!version || !fn || version() != kWebBrowserModuleVersion) {
            LogValues({"Web pages show as text; the browser module does not fit this program", file});
            return nullptr;
        }
        return fn;
    }();
    return create;
}

} // namespace

WebPageView::WebPageView(QWidget* parent) : QWidget(parent) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // Made with the pane, so that its window's translator finds it.
    m_notice = new QLabel(
        QStringLiteral(
            "Pages show as text because the web browser does not run as root with its sandbox on."),
        this);
    m_notice->setObjectName(QStringLiteral("BrowserNoticeLabel"));
    m_notice->setWordWrap(true);
    m_notice->setMargin(4);
    m_notice->setTextFormat(Qt::PlainText);
    m_notice->hide();
    layout->addWidget(m_notice);
    // The page takes the room its window has, as a text view would.
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    // A blank page's colour until the browser is made.
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::Base);
}

WebPageView::~WebPageView() = default;

void WebPageView::SetModuleFile(const std::string& file) {
    ModuleFileOverride() = file;
}

// The browser engine ends the whole process when it is started as root with
// its sandbox on; as root it runs only when its sandbox was turned off on
// purpose.
bool WebPageView::BrowserEngineCanRun() {
    if (CanRunOverride())
        return *CanRunOverride();
    // Only root is checked further. Any other user can run the engine.
    if (::geteuid() != 0)
        return true;
    const char* disabled = std::getenv("QTWEBENGINE_DISABLE_SANDBOX");
    const char* flags = std::getenv("QTWEBENGINE_CHROMIUM_FLAGS");
    // A value of "1" counts as turned off, while "0" or an empty value does not. A "--no-sandbox"
    // found anywhere in the Chromium flags also counts.
    return (disabled && *disabled && std::strcmp(disabled, "0") != 0) ||
           (flags && std::strstr(flags, "--no-sandbox"));
}

void WebPageView::SetBrowserEngineCanRunForTests(std::optional<bool> canRun) {
    CanRunOverride() = canRun;
}

std::string WebPageView::ModuleFile() {
    if (!ModuleFileOverride().empty())
        return ModuleFileOverride();
    const std::string folder = ExtractFilePath(GetProgramFileName());
    const std::string beside = folder + kModuleName;
    // The module next to the program comes first. Otherwise the lib folder beside the program's
    // folder is used, whether or not a file is there.
    return FileExists(beside) ? beside : folder + "../lib/lumenvale/" + kModuleName;
}

void WebPageView::ShowHtml(const QString& html) {
    m_html = html;
    m_address.clear();
    Show(Content::Html);
}

void WebPageView::ShowAddress(const QUrl& address) {
    m_html.clear();
    m_address = address;
    Show(Content::Address);
}

void WebPageView::Clear() {
    m_html.clear();
    m_address.clear();
    // A pane never made stays so: an empty page needs no browser.
    Show(m_browser || m_fallback ? Content::Blank : Content::None);
}

void WebPageView::OpenLink(const QUrl& url) {
    // The link is passed on fully encoded, as the browser module and the text fallback hand it
    // over.
    OpenWebAddress(url.toString(QUrl::FullyEncoded).toStdString());
}

void WebPageView::Prepare() {
    Realize();
}

void WebPageView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    Realize();
}

void WebPageView::Show(Content content) {
    m_content = content;
    // A browser or fallback that already exists shows the change at once. Otherwise a hidden pane
    // waits for showEvent or Prepare.
    if (m_browser)
        ShowInBrowser();
    else if (m_fallback)
        ShowInFallback();
    else if (isVisible())
        Realize();
}

void WebPageView::Realize() {
    // A view is made only once, and only for content that needs one.
    if (m_browser || m_fallback || m_content == Content::None)
        return;
    if (const CreateWebBrowserFn create = CreateFunction()) {
        // The browser's widget is added to the layout after the notice label, so it sits below it.
        m_browser = create(this, [this](const QUrl& url) { OpenLink(url); });
        layout()->addWidget(m_browser->Widget());
        ShowInBrowser();
        return;
    }
    // The notice appears only when the engine cannot run as root. A module that fails to load
    // shows the text view with no notice.
    m_notice->setVisible(!BrowserEngineCanRun());
    m_fallback = new OfflineTextBrowser(this);
    m_fallback->setObjectName(QStringLiteral("FallbackBrowser"));
    // Links clicked in the text view go to OpenLink, as the browser's clicks do.
    connect(m_fallback, &QTextBrowser::anchorClicked, this, &WebPageView::OpenLink);
    layout()->addWidget(m_fallback);
    ShowInFallback();
}

void WebPageView::ShowInBrowser() {
    switch (m_content) {
    case Content::Html:
        m_browser->ShowHtml(m_html);
        break;
    case Content::Address:
        m_browser->ShowAddress(m_address);
        break;
    case Content::None:
    case Content::Blank:
        m_browser->ShowBlank();
        break;
    }
}

void WebPageView::ShowInFallback() {
    switch (m_content) {
    case Content::Html:
        m_fallback->setHtml(m_html);
        break;
    case Content::Address: {
        const std::string address = m_address.toString(QUrl::FullyEncoded).toStdString();
        // An address that is not a web address shows nothing rather than a link.
        if (!IsWebAddress(address)) {
            m_fallback->clear();
            break;
        }
        // The escaped address serves as both the link target and its visible text, so quotes or
        // angle brackets in it cannot break the markup.
        const std::string escaped = XMLEscape(address);
        m_fallback->setHtml(QString::fromStdString("<a href=\"" + escaped + "\">" + escaped + "</a>"));
        break;
    }
    case Content::None:
    case Content::Blank:
        m_fallback->clear();
        break;
    }
}

} // namespace lumen
