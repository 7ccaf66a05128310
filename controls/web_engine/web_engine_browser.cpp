// The browser module: WebBrowser over Qt WebEngine. The program loads it the
// first time it shows an outside page (controls/web_page_view.h), so Qt
// WebEngine and its helper processes start only then.
//
// Outside pages are shown read-only: no script, plugin or local file, only
// pictures and pages from http and https addresses, and no link is followed in
// the view (the user's clicks go to WebLinkHandler). The view shows what the
// program asks for and nothing else: a page from memory, or an address with
// its server's redirects; a refresh or form of the page moves nothing. Every
// view shares one profile that stays off the record: cookies and cache live in
// memory only.
#include <QBuffer>
#include <QCoreApplication>
#include <QHash>
#include <QPointer>
#include <QWebEngineCookieStore>
#include <QWebEngineNewWindowRequest>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineSettings>
#include <QWebEngineUrlRequestInfo>
#include <QWebEngineUrlRequestInterceptor>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlScheme>
#include <QWebEngineUrlSchemeHandler>
#include <QWebEngineView>

#include "controls/web_browser.h"

namespace lumen {

namespace {

// Pages from memory come through a scheme of our own rather than setHtml,
// whose data: addresses end at 2 MB. The scheme is neither local nor secure:
// such a page reaches no file and may show http pictures.
const QByteArray kPageScheme = QByteArrayLiteral("lumenvale-page");

bool IsWebUrl(const QUrl& url) {
    const QString scheme = url.scheme();
    return scheme == QLatin1String("http") || scheme == QLatin1String("https");
}

// The pages shown from memory, by address, while a browser shows them.
class PageStore : public QWebEngineUrlSchemeHandler {
public:
    using QWebEngineUrlSchemeHandler::QWebEngineUrlSchemeHandler;

    QUrl Add(const QByteArray& html) {
        const QUrl url(QString::fromLatin1(kPageScheme) + QLatin1Char(':') + QString::number(++m_serial));
        m_pages.insert(url.toString(), html);
        return url;
    }
    void Remove(const QUrl& url) { m_pages.remove(url.toString()); }

    void requestStarted(QWebEngineUrlRequestJob* job) override {
        const auto page = m_pages.constFind(job->requestUrl().toString());
        if (page == m_pages.constEnd()) {
            job->fail(QWebEngineUrlRequestJob::UrlNotFound);
            return;
        }
        auto* body = new QBuffer(job);
        body->setData(*page);
        body->open(QIODevice::ReadOnly);
        job->reply(QByteArrayLiteral("text/html;charset=utf-8"), body);
    }

private:
    QHash<QString, QByteArray> m_pages;
    quint64 m_serial = 0;
};

// Every request of every page: http, https and data: only, and our own page
// scheme for a whole page. A "file:" picture, a "ftp:" frame or anything else
// is dropped before it is made.
class SchemeFilter : public QWebEngineUrlRequestInterceptor {
public:
    using QWebEngineUrlRequestInterceptor::QWebEngineUrlRequestInterceptor;

    void interceptRequest(QWebEngineUrlRequestInfo& info) override {
        const QUrl url = info.requestUrl();
        const bool allowed = IsWebUrl(url) || url.scheme() == QLatin1String("data") ||
                             (url.scheme() == QLatin1String(kPageScheme) &&
                              info.resourceType() == QWebEngineUrlRequestInfo::ResourceTypeMainFrame);
        info.block(!allowed);
    }
};

struct SharedProfile {
    QWebEngineProfile* profile;
    // Goes with the profile, at the end of the application object.
    QPointer<PageStore> pages;
};

void ApplyReadOnlySettings(QWebEngineSettings* s) {
    using S = QWebEngineSettings;
    for (const S::WebAttribute off : {S::JavascriptEnabled,
                                      S::JavascriptCanOpenWindows,
                                      S::JavascriptCanAccessClipboard,
                                      S::JavascriptCanPaste,
                                      S::PluginsEnabled,
                                      S::PdfViewerEnabled,
                                      S::LocalContentCanAccessFileUrls,
                                      S::LocalContentCanAccessRemoteUrls,
                                      S::LocalStorageEnabled,
                                      S::HyperlinkAuditingEnabled,
                                      S::DnsPrefetchEnabled,
                                      S::WebGLEnabled,
                                      S::Accelerated2dCanvasEnabled,
                                      S::FullScreenSupportEnabled,
                                      S::ScreenCaptureEnabled,
                                      S::AllowRunningInsecureContent,
                                      S::AllowGeolocationOnInsecureOrigins,
                                      S::AllowWindowActivationFromJavaScript,
                                      S::AutoLoadIconsForPage,
                                      S::TouchIconsEnabled,
                                      S::NavigateOnDropEnabled,
                                      S::FocusOnNavigationEnabled})
        s->setAttribute(off, false);
    s->setAttribute(S::AutoLoadImages, true);
    s->setAttribute(S::PlaybackRequiresUserGesture, true);
    s->setAttribute(S::WebRTCPublicInterfacesOnly, true);
    s->setAttribute(S::ErrorPageEnabled, true);
    // mailto: and the like are never handed to the desktop from a page.
    s->setUnknownUrlSchemePolicy(S::DisallowUnknownUrlSchemes);
}

// One profile for every view, made with the first one and kept until the
// application object goes. A profile without a storage name is off the record.
SharedProfile& Profile() {
    static SharedProfile shared = [] {
        // Schemes must be known before the first profile exists.
        QWebEngineUrlScheme scheme(kPageScheme);
        scheme.setSyntax(QWebEngineUrlScheme::Syntax::Path);
        QWebEngineUrlScheme::registerScheme(scheme);

        auto* profile = new QWebEngineProfile(QCoreApplication::instance());
        profile->setHttpCacheType(QWebEngineProfile::MemoryHttpCache);
        profile->setPersistentCookiesPolicy(QWebEngineProfile::NoPersistentCookies);
        profile->setSpellCheckEnabled(false);
        profile->setUrlRequestInterceptor(new SchemeFilter(profile));
        // Pictures in notes are another site's: they get no cookie.
        profile->cookieStore()->setCookieFilter(
            [](const QWebEngineCookieStore::FilterRequest& request) { return !request.thirdParty; });
        auto* pages = new PageStore(profile);
        profile->installUrlSchemeHandler(kPageScheme, pages);
        ApplyReadOnlySettings(profile->settings());
        // A download is never accepted (an unanswered request is cancelled).
        return SharedProfile{profile, pages};
    }();
    return shared;
}

class ReadOnlyPage : public QWebEnginePage {
public:
    ReadOnlyPage(QWebEngineProfile* profile, WebLinkHandler openLink, QObject* parent)
        : QWebEnginePage(profile, parent), m_openLink(std::move(openLink)) {
        // A link meant for a new window (target="_blank") goes the same way as
        // any other, when the user followed it.
        connect(this, &QWebEnginePage::newWindowRequested, this, [this](QWebEngineNewWindowRequest& request) {
            if (request.isUserInitiated())
                m_openLink(request.requestedUrl());
        });
        connect(this, &QWebEnginePage::featurePermissionRequested, this,
                [this](const QUrl& origin, Feature feature) {
                    setFeaturePermission(origin, feature, PermissionDeniedByUser);
                });
        for (const WebAction hidden : {SavePage, ViewSource, InspectElement, DownloadLinkToDisk,
                                       DownloadImageToDisk, DownloadMediaToDisk, OpenLinkInThisWindow,
                                       OpenLinkInNewWindow, OpenLinkInNewTab, OpenLinkInNewBackgroundTab})
            action(hidden)->setVisible(false);
        // A server's redirects come before its page has loaded; the page's
        // own (a refresh) only after.
        connect(this, &QWebEnginePage::loadFinished, this, [this] { OnLoadFinished(); });
    }

    // The page the program shows next: the main frame goes there and
    // nowhere else. A web address may be redirected by its server until its
    // load ends; a page from memory is never redirected.
    void Expect(const QUrl& url) {
        m_expected = url;
        m_redirectsAllowed = IsWebUrl(url);
    }

protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) override {
        if (type == NavigationTypeLinkClicked) {
            m_openLink(url);
            return false;
        }
        if (type == NavigationTypeFormSubmitted)
            return false;
        if (!isMainFrame)
            return IsWebUrl(url);
        // A page never moves the window on its own: a refresh or any other
        // redirect it asks for, a drop, going back or forward.
        if (type == NavigationTypeRedirect) {
            if (!m_redirectsAllowed || !IsWebUrl(url))
                return false;
            m_expected = url;
            return true;
        }
        return url == m_expected && (type == NavigationTypeTyped || type == NavigationTypeReload);
    }

private:
    void OnLoadFinished() { m_redirectsAllowed = false; }

    WebLinkHandler m_openLink;
    QUrl m_expected;
    bool m_redirectsAllowed = false;
};

class WebEngineBrowser : public QWebEngineView, public WebBrowser {
public:
    WebEngineBrowser(QWidget* parent, WebLinkHandler openLink) : QWebEngineView(parent) {
        m_readOnlyPage = new ReadOnlyPage(Profile().profile, std::move(openLink), this);
        setPage(m_readOnlyPage);
    }
    ~WebEngineBrowser() override { ForgetPage(); }

    QWidget* Widget() override { return this; }

    void ShowHtml(const QString& html) override {
        ForgetPage();
        if (!Profile().pages)
            return;
        m_page = Profile().pages->Add(html.toUtf8());
        Load(m_page);
    }
    void ShowAddress(const QUrl& address) override {
        ForgetPage();
        Load(IsWebUrl(address) ? address : QUrl(QStringLiteral("about:blank")));
    }
    void ShowBlank() override {
        ForgetPage();
        Load(QUrl(QStringLiteral("about:blank")));
    }

private:
    void Load(const QUrl& url) {
        m_readOnlyPage->Expect(url);
        setUrl(url);
    }
    void ForgetPage() {
        if (!m_page.isEmpty() && Profile().pages)
            Profile().pages->Remove(m_page);
        m_page.clear();
    }

    ReadOnlyPage* m_readOnlyPage;
    QUrl m_page;
};

} // namespace

} // namespace lumen

extern "C" Q_DECL_EXPORT int LumenWebBrowserModuleVersion() {
    return lumen::kWebBrowserModuleVersion;
}

extern "C" Q_DECL_EXPORT lumen::WebBrowser* LumenCreateWebBrowser(QWidget* parent,
                                                                  const lumen::WebLinkHandler& openLink) {
    return new lumen::WebEngineBrowser(parent, openLink);
}
