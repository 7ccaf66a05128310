// The desktop's music library: Rhythmbox's playlist manager on the session bus,
// and the files it takes.
#include "ui/music_library/rhythmbox_library.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusError>
#include <QDBusMessage>
#include <QStringList>
#include <QUrl>
#include <QVariant>
#include <QVariantMap>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <set>
#include <thread>

#include "core/log_sink.h"
#include "platform/session_bus.h"

namespace lumen {

namespace {

const QString kService = QStringLiteral("org.gnome.Rhythmbox3");
const QString kManagerPath = QStringLiteral("/org/gnome/Rhythmbox3/PlaylistManager");
const QString kManagerInterface = QStringLiteral("org.gnome.Rhythmbox3.PlaylistManager");
// Rhythmbox is a GApplication: its actions, "quit" among them.
const QString kApplicationPath = QStringLiteral("/org/gnome/Rhythmbox3");
const QString kActionsInterface = QStringLiteral("org.gtk.Actions");
const QString kMprisPath = QStringLiteral("/org/mpris/MediaPlayer2");
const QString kMprisInterface = QStringLiteral("org.mpris.MediaPlayer2");

const QString kBusService = QStringLiteral("org.freedesktop.DBus");
const QString kBusPath = QStringLiteral("/org/freedesktop/DBus");
const QString kBusInterface = QStringLiteral("org.freedesktop.DBus");
const QString kNoOwner = QStringLiteral("org.freedesktop.DBus.Error.NameHasNoOwner");
const QString kServiceUnknown = QStringLiteral("org.freedesktop.DBus.Error.ServiceUnknown");

// Errors of a Rhythmbox that owns its name but has not set its playlist
// manager up yet.
bool IsNotReadyYet(const QDBusMessage& reply) {
    const QString name = reply.errorName();
    return name == QLatin1String("org.freedesktop.DBus.Error.UnknownObject") ||
           name == QLatin1String("org.freedesktop.DBus.Error.UnknownMethod") ||
           name == QLatin1String("org.freedesktop.DBus.Error.UnknownInterface");
}

std::string ErrorText(const QDBusMessage& reply) {
    QString text = reply.errorMessage();
    if (text.isEmpty())
        text = reply.errorName();
    return text.toStdString();
}

int TimeoutMs(std::chrono::milliseconds timeout) {
    return static_cast<int>(std::max<std::chrono::milliseconds::rep>(1, timeout.count()));
}

std::atomic<int> g_connectionNumber{0};

// A connection of its own to the given address, or to the bus the session
// names; closed with the object. Never the bus that libdbus would autolaunch
// when the session names none: that one would outlive the program and serve
// a Rhythmbox the user never sees.
class BusConnection {
public:
    explicit BusConnection(const std::string& address)
        : m_name(QStringLiteral("lumenvale-music-library-%1").arg(++g_connectionNumber)),
          m_address(address.empty() ? NamedSessionBusAddress() : address),
          m_connection(m_address.empty()
                           ? QDBusConnection(QString())
                           : QDBusConnection::connectToBus(QString::fromStdString(m_address), m_name)) {}
    ~BusConnection() {
        if (!m_address.empty())
            QDBusConnection::disconnectFromBus(m_name);
    }
    BusConnection(const BusConnection&) = delete;
    BusConnection& operator=(const BusConnection&) = delete;

    // The session names a bus (or the caller gave one).
    bool HasAddress() const { return !m_address.empty(); }
    bool IsConnected() const { return m_connection.isConnected(); }
    std::string LastError() const { return m_connection.lastError().message().toStdString(); }

    QDBusMessage Call(const QString& service, const QString& path, const QString& interface,
                      const QString& method, const QList<QVariant>& arguments,
                      std::chrono::milliseconds timeout) {
        QDBusMessage message = QDBusMessage::createMethodCall(service, path, interface, method);
        message.setArguments(arguments);
        // Rhythmbox is started on purpose only, through StartServiceByName.
        message.setAutoStartService(false);
        return m_connection.call(message, QDBus::Block, TimeoutMs(timeout));
    }
    QDBusMessage CallBus(const QString& method, const QList<QVariant>& arguments,
                         std::chrono::milliseconds timeout) {
        return Call(kBusService, kBusPath, kBusInterface, method, arguments, timeout);
    }

private:
    QString m_name;
    std::string m_address;
    QDBusConnection m_connection;
};

bool IsReply(const QDBusMessage& message) {
    return message.type() == QDBusMessage::ReplyMessage;
}

} // namespace

// The bridge's thread and everything it touches. Shared with the thread, so a
// thread given up at shutdown never outlives what it uses.
class RhythmboxLibrary::Worker {
public:
    explicit Worker(RhythmboxLibraryOptions options) : m_options(std::move(options)) {}

    struct Request {
        bool release = false;
        std::string playlist, file;
    };

    static void Start(const std::shared_ptr<Worker>& self) {
        self->m_thread = std::thread([self] { self->Run(); });
    }

    void Post(Request request) {
        std::lock_guard lock(m_mutex);
        if (m_stopping)
            return;
        m_queue.push_back(std::move(request));
        m_changed.notify_all();
    }

    bool WaitUntilIdle(std::chrono::milliseconds bound) {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, bound, [this] { return m_queue.empty() && !m_busy; });
    }

    void ShutDown(std::chrono::milliseconds bound) {
        {
            std::lock_guard lock(m_mutex);
            if (m_stopping)
                return;
            m_queue.push_back(Request{true, {}, {}});
            m_stopping = true;
            m_changed.notify_all();
        }
        bool ended = false;
        {
            std::unique_lock lock(m_mutex);
            ended = m_changed.wait_for(lock, bound, [this] { return m_ended; });
            if (!ended)
                m_abandoned = true;
        }
        if (ended) {
            m_thread.join();
        } else {
            LogValues({"Music library", "Rhythmbox did not finish in time; the rest is given up"});
            m_thread.detach();
        }
    }

    const RhythmboxLibraryOptions& Options() const { return m_options; }

private:
    void Run() {
        for (;;) {
            Request request;
            {
                std::unique_lock lock(m_mutex);
                m_changed.wait(lock, [this] { return !m_queue.empty() || m_stopping; });
                if (m_queue.empty() || m_abandoned)
                    break;
                request = std::move(m_queue.front());
                m_queue.pop_front();
                m_busy = true;
            }
            try {
                if (request.release)
                    Quit();
                else
                    Add(request.playlist, request.file);
            } catch (const std::exception& e) {
                LogValues({"Music library", e.what()});
            }
            std::lock_guard lock(m_mutex);
            m_busy = false;
            m_changed.notify_all();
        }
        m_bus.reset();
        std::lock_guard lock(m_mutex);
        m_ended = true;
        m_changed.notify_all();
    }

    bool Abandoned() {
        std::lock_guard lock(m_mutex);
        return m_abandoned;
    }

    // One line per kind of trouble until the library answers again.
    void Report(const std::string& kind, const std::string& text) {
        if (m_reported.insert(kind).second)
            LogValues({"Music library", text});
    }

    BusConnection* Bus() {
        if (m_bus && m_bus->IsConnected())
            return m_bus.get();
        m_bus = std::make_unique<BusConnection>(m_options.busAddress);
        if (m_bus->IsConnected())
            return m_bus.get();
        Report("bus", m_bus->HasAddress()
                          ? "No session bus (" + m_bus->LastError() + "); " + kFilesStayInPlayerList
                          : std::string("No session bus; ") + kFilesStayInPlayerList);
        m_bus.reset();
        return nullptr;
    }

    // The unique bus name of the running Rhythmbox, started through the bus
    // when it is installed but not running; nothing when there is none.
    std::optional<QString> FindLibrary(BusConnection& bus) {
        QDBusMessage owner = bus.CallBus(QStringLiteral("GetNameOwner"), {kService}, m_options.callTimeout);
        if (IsReply(owner))
            return owner.arguments().value(0).toString();
        if (owner.errorName() != kNoOwner) {
            Report("bus",
                   "The session bus did not answer (" + ErrorText(owner) + "); " + kFilesStayInPlayerList);
            return std::nullopt;
        }
        const QDBusMessage started = bus.CallBus(QStringLiteral("StartServiceByName"),
                                                 {kService, QVariant::fromValue(0u)}, m_options.startTimeout);
        if (!IsReply(started)) {
            if (started.errorName() == kServiceUnknown)
                Report("missing", std::string("Rhythmbox is not installed; ") + kFilesStayInPlayerList);
            else
                Report("start", "Rhythmbox could not be started: " + ErrorText(started));
            return std::nullopt;
        }
        owner = bus.CallBus(QStringLiteral("GetNameOwner"), {kService}, m_options.callTimeout);
        if (!IsReply(owner)) {
            Report("start", "Rhythmbox ended right after its start: " + ErrorText(owner));
            return std::nullopt;
        }
        const QString unique = owner.arguments().value(0).toString();
        // 1: the bus started it; 2: it came up meanwhile by other hands.
        if (started.arguments().value(0).toUInt() == 1) {
            m_startedOwner = unique;
            m_justStarted = true;
            LogValues({"Music library", "Rhythmbox started"});
        }
        return unique;
    }

    // The playlists, once the playlist manager answers (a Rhythmbox just
    // started sets it up after taking its name).
    std::optional<QStringList> Playlists(BusConnection& bus, const QString& owner) {
        const auto deadline = std::chrono::steady_clock::now() + m_options.startTimeout;
        for (;;) {
            const QDBusMessage reply = bus.Call(owner, kManagerPath, kManagerInterface,
                                                QStringLiteral("GetPlaylists"), {}, m_options.callTimeout);
            if (IsReply(reply))
                return reply.arguments().value(0).toStringList();
            if (!IsNotReadyYet(reply) || std::chrono::steady_clock::now() >= deadline || Abandoned()) {
                Report("answer", "Rhythmbox did not answer: " + ErrorText(reply));
                return std::nullopt;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    }

    void Add(const std::string& playlist, const std::string& file) {
        BusConnection* bus = Bus();
        if (!bus)
            return;
        const std::optional<QString> owner = FindLibrary(*bus);
        if (!owner)
            return;
        std::optional<QStringList> playlists = Playlists(*bus, *owner);
        // Rhythmbox answers before it has read its playlists: an empty list,
        // where it always has playlists of its own. A playlist made then would
        // be a second one of its name.
        const auto deadline = std::chrono::steady_clock::now() + m_options.startTimeout;
        while (m_justStarted && playlists && playlists->isEmpty() &&
               std::chrono::steady_clock::now() < deadline && !Abandoned()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            playlists = Playlists(*bus, *owner);
        }
        m_justStarted = false;
        if (!playlists)
            return;
        m_reported.clear();
        const QString name = QString::fromStdString(playlist);
        if (!playlists->contains(name)) {
            const QDBusMessage created =
                bus->Call(*owner, kManagerPath, kManagerInterface, QStringLiteral("CreatePlaylist"), {name},
                          m_options.callTimeout);
            if (!IsReply(created)) {
                LogValues(
                    {"Music library", "Rhythmbox cannot create the playlist", playlist, ErrorText(created)});
                return;
            }
        }
        const QString uri = QUrl::fromLocalFile(QString::fromStdString(file)).toString(QUrl::FullyEncoded);
        // A playlist shows only files of the library: the file joins it first
        // (action "load-uri" with the address and "do not play").
        QDBusArgument load;
        load.beginStructure();
        load << uri << false;
        load.endStructure();
        const QDBusMessage loaded = bus->Call(
            *owner, kApplicationPath, kActionsInterface, QStringLiteral("Activate"),
            {QStringLiteral("load-uri"), QVariant::fromValue(QVariantList{QVariant::fromValue(load)}),
             QVariant::fromValue(QVariantMap())},
            m_options.callTimeout);
        if (!IsReply(loaded))
            LogValues({"Music library", "Rhythmbox did not take the file into its library", file,
                       ErrorText(loaded)});
        const QDBusMessage added =
            bus->Call(*owner, kManagerPath, kManagerInterface, QStringLiteral("AddToPlaylist"), {name, uri},
                      m_options.callTimeout);
        if (!IsReply(added))
            LogValues({"Music library", "Rhythmbox did not take the file", file, ErrorText(added)});
    }

    // Quits Rhythmbox when this bridge started it and it is still that process.
    void Quit() {
        if (m_startedOwner.isEmpty())
            return;
        const QString started = m_startedOwner;
        m_startedOwner.clear();
        BusConnection* bus = Bus();
        if (!bus)
            return;
        const QDBusMessage owner =
            bus->CallBus(QStringLiteral("GetNameOwner"), {kService}, m_options.callTimeout);
        if (!IsReply(owner) || owner.arguments().value(0).toString() != started)
            return; // ended meanwhile, or another one runs now: not ours
        QDBusMessage quit = bus->Call(
            started, kApplicationPath, kActionsInterface, QStringLiteral("Activate"),
            {QStringLiteral("quit"), QVariant::fromValue(QVariantList()), QVariant::fromValue(QVariantMap())},
            m_options.callTimeout);
        if (!IsReply(quit))
            quit = bus->Call(started, kMprisPath, kMprisInterface, QStringLiteral("Quit"), {},
                             m_options.callTimeout);
        if (IsReply(quit))
            LogValues({"Music library", "Rhythmbox quit"});
        else
            LogValues({"Music library", "Rhythmbox did not quit", ErrorText(quit)});
    }

    const RhythmboxLibraryOptions m_options;
    std::thread m_thread;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<Request> m_queue;
    bool m_busy = false;
    bool m_stopping = false;
    bool m_ended = false;
    bool m_abandoned = false;

    // The worker thread's own.
    std::unique_ptr<BusConnection> m_bus;
    QString m_startedOwner;
    // Started for the file being added: its playlists may not be read yet.
    bool m_justStarted = false;
    std::set<std::string> m_reported;
};

RhythmboxLibrary::RhythmboxLibrary(RhythmboxLibraryOptions options)
    : m_worker(std::make_shared<Worker>(std::move(options))) {
    Worker::Start(m_worker);
}

RhythmboxLibrary::~RhythmboxLibrary() {
    ShutDown(std::chrono::seconds(2));
}

void RhythmboxLibrary::AddFile(const std::string& playlistName, const std::string& fileName) {
    m_worker->Post({false, playlistName, fileName});
}

void RhythmboxLibrary::Release() {
    m_worker->Post({true, {}, {}});
}

MediaLibraryState RhythmboxLibrary::Availability() {
    const RhythmboxLibraryOptions& options = m_worker->Options();
    // The settings dialog waits for this: the bus answers at once or not at all.
    const auto timeout = std::min<std::chrono::milliseconds>(options.callTimeout, std::chrono::seconds(1));
    BusConnection bus(options.busAddress);
    if (!bus.IsConnected())
        return MediaLibraryState::NoSessionBus;
    if (IsReply(bus.CallBus(QStringLiteral("GetNameOwner"), {kService}, timeout)))
        return MediaLibraryState::Available;
    const QDBusMessage names = bus.CallBus(QStringLiteral("ListActivatableNames"), {}, timeout);
    if (!IsReply(names))
        return MediaLibraryState::NoSessionBus;
    return names.arguments().value(0).toStringList().contains(kService) ? MediaLibraryState::Available
                                                                        : MediaLibraryState::NotInstalled;
}

void RhythmboxLibrary::ShutDown(std::chrono::milliseconds bound) {
    m_worker->ShutDown(bound);
}

bool RhythmboxLibrary::WaitUntilIdle(std::chrono::milliseconds bound) {
    return m_worker->WaitUntilIdle(bound);
}

} // namespace lumen
