#pragma once
// The embedded web browser that shows outside pages (show notes, a podcast's
// channel page or information address). It lives in a module of its own,
// loaded the first time such a page is shown (WebPageView), so a program that
// never shows one never loads the browser engine.
//
// Both the program and the module include this header; nothing here needs
// the other side's libraries.
#include <functional>

class QString;
class QUrl;
class QWidget;

namespace lumen {

class WebBrowser {
public:
    virtual ~WebBrowser() = default;

    // The browser's widget (the browser itself); its parent owns it.
    virtual QWidget* Widget() = 0;
    // A page from memory. Its scripts never run; pictures and other
    // resources load from http and https (and data:) addresses only. It stays
    // until the program shows another: a refresh in it goes nowhere.
    virtual void ShowHtml(const QString& html) = 0;
    // An http or https page, where its server redirects it; the page itself
    // moves nowhere. Any other address shows nothing.
    virtual void ShowAddress(const QUrl& address) = 0;
    // An empty page.
    virtual void ShowBlank() = 0;
};

// Every link the user follows in a page is handed here instead of being
// opened in the browser (the program passes it to the desktop's browser).
using WebLinkHandler = std::function<void(const QUrl&)>;

// The module's entry points, looked up by these names.
// Raised whenever WebBrowser or the entry points change.
constexpr int kWebBrowserModuleVersion = 1;
using WebBrowserModuleVersionFn = int (*)();
using CreateWebBrowserFn = WebBrowser* (*)(QWidget* parent, const WebLinkHandler& openLink);
inline constexpr const char* kWebBrowserModuleVersionName = "LumenWebBrowserModuleVersion";
inline constexpr const char* kCreateWebBrowserName = "LumenCreateWebBrowser";

} // namespace lumen
