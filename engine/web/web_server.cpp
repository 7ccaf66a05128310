// The local web server: its start and stop, and each request routed to its page
// or file with the work the main thread does for it.
#include "engine/web/web_server.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <system_error>
#include <type_traits>

#include "core/http_transfer.h"
#include "core/log_sink.h"
#include "core/main_thread.h"
#include "engine/lang.h"
#include "engine/settings_dm.h"
#include "engine/web/web_connections.h"
#include "engine/web/web_files.h"
#include "engine/web/web_guard.h"
#include "engine/web/web_page_build.h"
#include "engine/web/web_pages.h"

namespace lumen {

namespace {

// How long a page request waits for the main thread.
constexpr auto kMainThreadWait = std::chrono::seconds(120);

const char* const kHtml = "text/html; charset=utf-8";

// Released when the server stops: every request still waiting for the main
// thread then answers 503.
struct Gate {
    std::mutex mutex;
    std::condition_variable cv;
    bool released = false; // under the mutex
};

// One piece of work carried into the main thread; guarded by its gate's mutex.
template <class R> struct MainThreadCall {
    bool started = false;
    bool done = false;
    bool abandoned = false;
    // The work is storing its result: the request waits for it to end.
    bool claimed = false;
    // The request stopped waiting; read by the work without the mutex.
    std::atomic<bool> givenUp{false};
    std::optional<R> result;
};

// What work carried into the main thread learns of its request.
struct CallControl {
    const std::atomic<bool>* givenUp = nullptr;
    std::function<bool()> claim;
};

void Answer(WebAnswer& res, int status, const char* text) {
    res.status = status;
    res.SetContent(text, "text/plain; charset=utf-8");
}

bool IsPortNumber(int port) {
    return port >= 1 && port <= 65535;
}

} // namespace

class TWebServer::Impl {
public:
    Impl(TWebServer& owner, TSettingsDM& settings) : m_owner(owner), m_settings(settings) {}
    ~Impl() { Stop(); }

    bool Start(int port, const WebServerLimits& limits);
    void Stop();
    bool Running() const { return m_connections != nullptr; }

    void SetHost(WebHost* host) {
        std::lock_guard lock(m_configMutex);
        m_host = host;
    }
    void SetSubscriber(WebSubscriber subscriber) {
        std::lock_guard lock(m_configMutex);
        m_subscriber = std::make_shared<WebSubscriber>(std::move(subscriber));
    }
    std::size_t WaitingForMainThread() const {
        std::lock_guard lock(m_configMutex);
        std::size_t waiting = m_waitingCalls;
        for (const auto& page : {m_downloadsPage, m_mediaPage})
            waiting += page ? page->Waiting() : 0;
        return waiting;
    }

private:
    // The request handler; runs on the server's connection threads.
    void WebSrvCommandGet(const WebRequest& req, WebAnswer& res);
    void AddPodcast(const WebRequest& req, WebAnswer& res);
    void DoAddPodcast(const WebRequest& req, WebAnswer& res);
    void ServeFile(const WebRequest& req, WebAnswer& res);
    // The downloads page or the media page as the answer, shared with every
    // request that waits for the same page.
    void ServeWindowPage(const std::shared_ptr<WebPageBuild>& page, WebAnswer& res);
    WebHost* Host() {
        std::lock_guard lock(m_configMutex);
        return m_host;
    }
    std::shared_ptr<WebPageBuild> NewDownloadsPage();
    std::shared_ptr<WebPageBuild> NewMediaPage();

    // Runs work on the main thread and waits for its result; nothing when no
    // dispatcher is installed, the wait timed out or the server is stopping.
    // Work that takes a CallControl learns when the request stops waiting and
    // claims the request before a lasting change (see WebSubscription).
    template <class R, class Work>
    std::optional<R> OnMainThread(Work work, std::chrono::milliseconds wait = kMainThreadWait);

    TWebServer& m_owner;
    TSettingsDM& m_settings;
    const std::string m_machineName = MachineHostName();

    mutable std::mutex m_configMutex;
    WebHost* m_host = nullptr;
    std::shared_ptr<WebSubscriber> m_subscriber;
    std::size_t m_waitingCalls = 0; // in OnMainThread
    // Made before the listener starts, released when it stops.
    std::shared_ptr<WebPageBuild> m_downloadsPage;
    std::shared_ptr<WebPageBuild> m_mediaPage;

    // Main thread only.
    std::chrono::milliseconds m_subscribeMargin{WebServerLimits().subscribeMargin};
    std::unique_ptr<WebConnections> m_connections;
    std::shared_ptr<Gate> m_gate;
};

template <class R, class Work>
std::optional<R> TWebServer::Impl::OnMainThread(Work work, std::chrono::milliseconds wait) {
    MainThread* mainThread = GetMainThread();
    // Set before the listener starts and cleared after it ended: no lock needed.
    const std::shared_ptr<Gate> gate = m_gate;
    if (!mainThread || !gate)
        return std::nullopt;
    auto call = std::make_shared<MainThreadCall<R>>();
    mainThread->Post([gate, call, work = std::move(work)]() mutable {
        {
            std::lock_guard lock(gate->mutex);
            if (call->abandoned || gate->released)
                return;
            call->started = true;
        }
        std::optional<R> result;
        try {
            if constexpr (std::is_invocable_v<Work&, const CallControl&>) {
                CallControl control;
                control.givenUp = &call->givenUp;
                control.claim = [gate, call] {
                    std::lock_guard lock(gate->mutex);
                    if (call->givenUp || gate->released)
                        return false;
                    call->claimed = true;
                    return true;
                };
                result = work(control);
            } else {
                result = work();
            }
        } catch (const std::exception& e) {
            LogValues({std::string("Web server: ") + e.what()});
        } catch (...) {
            LogValues({"Web server: unknown error"});
        }
        {
            std::lock_guard lock(gate->mutex);
            call->result = std::move(result);
            call->done = true;
        }
        gate->cv.notify_all();
    });
    {
        std::lock_guard count(m_configMutex);
        ++m_waitingCalls;
    }
    std::unique_lock lock(gate->mutex);
    gate->cv.wait_for(lock, wait, [&] { return call->done || gate->released; });
    // Work that claimed the request is storing its result on the main thread
    // (no event runs meanwhile, so no stop either): its answer is the result.
    if (call->claimed)
        gate->cv.wait(lock, [&] { return call->done || gate->released; });
    {
        std::lock_guard count(m_configMutex);
        --m_waitingCalls;
    }
    if (call->done)
        return std::move(call->result);
    // Given up: work still running ends its probe and stores nothing.
    call->givenUp = true;
    if (!call->started)
        call->abandoned = true; // it will not run at all
    return std::nullopt;
}

bool TWebServer::Impl::Start(int port, const WebServerLimits& limits) {
    if (m_connections)
        return true;
    const bool allInterfaces = m_settings.WebServerAllInterfacesSetting.AsBoolean();
    const std::string address = allInterfaces ? "0.0.0.0" : "127.0.0.1";
    if (!IsPortNumber(port)) {
        LogValues(
            {"Web server could not start: the port " + std::to_string(port) + " lies outside 1 to 65535"});
        return false;
    }
    auto connections = std::make_unique<WebConnections>(
        [this](const WebRequest& req, WebAnswer& res) {
            try {
                WebSrvCommandGet(req, res);
            } catch (const std::exception& e) {
                LogValues({std::string("Web server: ") + e.what()});
                res = WebAnswer();
                Answer(res, 500, "Internal server error");
            }
        },
        limits);
    // The gate and the pages are there before the first request can wait at them.
    m_gate = std::make_shared<Gate>();
    m_subscribeMargin = limits.subscribeMargin;
    {
        std::lock_guard lock(m_configMutex);
        m_downloadsPage = NewDownloadsPage();
        m_mediaPage = NewMediaPage();
    }
    // On loopback only, other users of this computer are kept out as well;
    // open to other computers, everyone who reaches the port is served.
    if (!connections->Listen(address, port, !allInterfaces)) {
        const int error = errno;
        m_gate.reset();
        std::lock_guard lock(m_configMutex);
        m_downloadsPage.reset();
        m_mediaPage.reset();
        LogValues({"Web server could not start: cannot listen on " + address + ":" + std::to_string(port) +
                   ": " + std::generic_category().message(error)});
        return false;
    }
    m_connections = std::move(connections);
    return true;
}

void TWebServer::Impl::Stop() {
    if (!m_connections)
        return;
    // Requests waiting for the main thread answer 503 at once, so that their
    // threads can be joined.
    {
        std::lock_guard lock(m_gate->mutex);
        m_gate->released = true;
    }
    m_gate->cv.notify_all();
    m_downloadsPage->Release();
    m_mediaPage->Release();
    m_connections->Stop();
    m_connections.reset();
    m_gate.reset();
    std::lock_guard lock(m_configMutex);
    m_downloadsPage.reset();
    m_mediaPage.reset();
}

std::shared_ptr<WebPageBuild> TWebServer::Impl::NewDownloadsPage() {
    return std::make_shared<WebPageBuild>([this]() -> std::function<std::string()> {
        WebHost* host = Host();
        if (!host)
            return nullptr;
        return [rows = host->downloadRows()] { return BuildDownloadsPage(rows); };
    });
}

std::shared_ptr<WebPageBuild> TWebServer::Impl::NewMediaPage() {
    return std::make_shared<WebPageBuild>([this]() -> std::function<std::string()> {
        WebHost* host = Host();
        if (!host)
            return nullptr;
        return [this, items = host->mediaItems()]() mutable {
            MediaPageInput input;
            input.items = std::move(items);
            input.downloadRoot = m_settings.DLPathSetting.AsString();
            input.playerRoot = m_settings.PlayerRootPathSetting.AsString();
            const auto texts = m_owner.Texts.Texts();
            input.filenameHeading = texts->size() > 0 ? (*texts)[0] : std::string();
            input.podcastHeading = texts->size() > 1 ? (*texts)[1] : std::string();
            input.port = m_settings.WebServerPortSetting.AsInteger();
            return BuildMediaPage(input);
        };
    });
}

void TWebServer::Impl::ServeWindowPage(const std::shared_ptr<WebPageBuild>& page, WebAnswer& res) {
    // Without a host the main thread is not asked at all.
    std::shared_ptr<const std::string> built = page && Host() ? page->Get(kMainThreadWait) : nullptr;
    if (!built)
        return Answer(res, 503, "Service unavailable");
    res.SetSharedContent(std::move(built), kHtml);
}

void TWebServer::Impl::WebSrvCommandGet(const WebRequest& req, WebAnswer& res) {
    const std::string host = req.Host();
    if (HasControlCharacter(host))
        return Answer(res, 400, "Bad request");
    if (!IsAllowedHostHeader(host, m_machineName))
        return Answer(res, 403, "Forbidden");
    const std::string& path = req.path;
    if (path == "/addpodcast") {
        AddPodcast(req, res);
    } else if (path == "/doaddpodcast") {
        DoAddPodcast(req, res);
    } else if (path == "/downloads") {
        std::shared_ptr<WebPageBuild> page;
        {
            std::lock_guard lock(m_configMutex);
            page = m_downloadsPage;
        }
        ServeWindowPage(page, res);
    } else if (path.empty() || path == "/" || path == "\\") {
        std::shared_ptr<WebPageBuild> page;
        {
            std::lock_guard lock(m_configMutex);
            page = m_mediaPage;
        }
        ServeWindowPage(page, res);
    } else {
        ServeFile(req, res);
    }
}

void TWebServer::Impl::AddPodcast(const WebRequest& req, WebAnswer& res) {
    res.SetContent(FillPageTemplate(*m_owner.AddFrmT.Texts(), req.Param("url"), m_owner.Token()), kHtml);
}

void TWebServer::Impl::DoAddPodcast(const WebRequest& req, WebAnswer& res) {
    // Without this run's token the request did not come from our own form:
    // show the form, so the user decides.
    if (!SameWebToken(req.Param("token"), m_owner.Token()))
        return AddPodcast(req, res);
    WebSubscription request;
    request.url = req.Param("url");
    request.downloadChoice = DownloadChoiceFromQuery(req.Param("dlwhat"));
    std::shared_ptr<WebSubscriber> subscriber;
    {
        std::lock_guard lock(m_configMutex);
        subscriber = m_subscriber;
    }
    std::optional<bool> added;
    // The probe ends within its own bound, so its failure is answered as
    // such; the margin is the main thread's way to the request and the store.
    const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(
                          std::chrono::seconds(HttpTimeBoundSeconds(HttpTimeBound::Probe))) +
                      m_subscribeMargin;
    if (subscriber && *subscriber)
        added = OnMainThread<bool>(
            [subscriber, request](const CallControl& control) mutable {
                request.givenUp = control.givenUp;
                request.claim = control.claim;
                try {
                    return (*subscriber)(request);
                } catch (const std::exception& e) {
                    LogValues({"Web server: " + RedactUrl(request.url) + ": " + e.what()});
                    return false;
                }
            },
            wait);
    else
        added = false;
    if (!added)
        return Answer(res, 503, "Service unavailable");
    const auto& page = *added ? m_owner.AddedT : m_owner.AddFailedT;
    res.SetContent(FillPageTemplate(*page.Texts(), request.url), kHtml);
}

void TWebServer::Impl::ServeFile(const WebRequest& req, WebAnswer& res) {
    const auto file = ResolveServedFile(req.path, m_settings.DLPathSetting.AsString(),
                                        m_settings.PlayerRootPathSetting.AsString());
    const int fd = file ? ::open(file->c_str(), O_RDONLY | O_CLOEXEC) : -1;
    struct stat st {};
    if (fd < 0 || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        if (fd >= 0)
            ::close(fd);
        return Answer(res, 404, "Not found");
    }
    // A file from a feed must not run script in this origin, where it could
    // read the form's token: it never goes out with an active type, the
    // browser may not guess another ("nosniff", as on every answer), and all
    // but audio and video are sandboxed as well. Audio and video are not: the
    // browser's player refuses a file whose document has no origin of its own.
    const std::string type = ContentTypeForFile(*file);
    res.SetHeader("Content-Security-Policy",
                  IsPlayableType(type) ? "frame-ancestors 'none'" : "sandbox; frame-ancestors 'none'");
    const auto size = static_cast<std::int64_t>(st.st_size);
    // One range is answered; several get the whole file; byte ranges that
    // cannot be read are refused, a range of another unit is ignored.
    std::int64_t first = 0;
    std::int64_t last = size - 1;
    const std::string* rangeHeader = req.Header("Range");
    const auto ranges = rangeHeader ? ParseByteRanges(*rangeHeader) : std::nullopt;
    if (ranges && ranges->empty()) {
        ::close(fd);
        res.headers.clear();
        res.status = 416;
        return;
    }
    if (ranges && ranges->size() == 1) {
        const auto [from, to] = ranges->front();
        if (from < 0) { // the last "to" bytes
            first = std::max<std::int64_t>(0, size - to);
        } else {
            first = from;
            if (to >= 0)
                last = std::min<std::int64_t>(to, size - 1);
        }
        if (first >= size || (from < 0 && to <= 0)) {
            ::close(fd);
            Answer(res, 416, "Range not satisfiable");
            res.SetHeader("Content-Range", "bytes */" + std::to_string(size));
            return;
        }
        res.status = 206;
        res.SetHeader("Content-Range", "bytes " + std::to_string(first) + "-" + std::to_string(last) + "/" +
                                           std::to_string(size));
    }
    res.SetFileContent(fd, first, last - first + 1, type);
}

TWebServer::TWebServer(TSettingsDM* settings)
    : m_settings(settings ? *settings : SettingsDM()), m_token(NewWebToken()) {
    AddFrmT.SetTexts(DefaultAddFormLines());
    AddedT.SetTexts(DefaultAddedLines());
    AddFailedT.SetTexts(DefaultAddFailedLines());
    Texts.SetTexts(DefaultWebTexts());
    m_impl = std::make_unique<Impl>(*this, m_settings);
    m_owner.Targets.AddTextContainer(AddFrmT);
    m_owner.Targets.AddTextContainer(AddedT);
    m_owner.Targets.AddTextContainer(AddFailedT);
    m_owner.Targets.AddTextContainer(Texts);
    m_babel = std::make_unique<TNWBabel>(m_owner, HasLang() ? &Lang().BabelSrv : nullptr);
    m_babel->Loaded();
}

TWebServer::~TWebServer() {
    Stop();
}

bool TWebServer::GetActive() const {
    return m_impl->Running();
}

bool TWebServer::SetActive(bool value) {
    if (value == GetActive())
        return true;
    if (!value) {
        Stop();
        return true;
    }
    // The first start ever records OpenedFirewall and saves the settings file,
    // once. Nothing needs opening in a firewall: the server listens on the
    // loopback address, which firewalls leave open; whoever opens the server
    // to other computers (AllInterfaces) opens its port in the firewall too.
    if (!m_settings.OpenedFirewallSetting.AsBoolean()) {
        m_settings.OpenedFirewallSetting.SetAsBoolean(true);
        try {
            m_settings.Settings.Save();
        } catch (const std::exception& e) {
            LogValues({std::string("Web server: ") + e.what()});
        }
    }
    return Start();
}

bool TWebServer::SetPort(int port) {
    if (port == m_port)
        return true;
    if (!IsPortNumber(port)) {
        LogValues({"Web server: the port " + std::to_string(port) + " lies outside 1 to 65535"});
        return false;
    }
    const bool wasActive = GetActive();
    if (wasActive)
        Stop();
    m_port = port;
    return !wasActive || Start();
}

std::size_t TWebServer::WaitingForMainThread() const {
    return m_impl->WaitingForMainThread();
}

void TWebServer::SetHost(WebHost* host) {
    m_impl->SetHost(host);
}

void TWebServer::SetSubscriber(WebSubscriber subscriber) {
    m_impl->SetSubscriber(std::move(subscriber));
}

bool TWebServer::Start() {
    return m_impl->Start(m_port, m_limits);
}

void TWebServer::Stop() {
    m_impl->Stop();
}

} // namespace lumen
