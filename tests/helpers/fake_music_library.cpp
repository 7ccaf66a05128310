// A stand-in for Rhythmbox on a test's private session bus: its playlist
// manager ("org.gnome.Rhythmbox3.PlaylistManager"), its "quit" action
// ("org.gtk.Actions") and, for the test, a control object that tells what was
// called and releases held answers.
//
//   fake_music_library [--hold]
// --hold: GetPlaylists is answered only after the control's Proceed().
// Connects to DBUS_STARTER_ADDRESS when the bus started it, else to
// DBUS_SESSION_BUS_ADDRESS; ends after "quit" or on SIGTERM.
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QList>
#include <QObject>
#include <QStringList>
#include <QTimer>
#include <QVariant>
#include <QVariantMap>
#include <cstdio>

namespace {

struct State {
    QStringList calls;
    QStringList playlists;
    bool hold = false;
    QList<QDBusMessage> held;
};

State g_state;
QDBusConnection* g_bus = nullptr;

class PlaylistManager : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.gnome.Rhythmbox3.PlaylistManager")

public Q_SLOTS:
    QStringList GetPlaylists(const QDBusMessage& message) {
        g_state.calls << QStringLiteral("GetPlaylists");
        if (g_state.hold) {
            message.setDelayedReply(true);
            g_state.held << message;
        }
        return g_state.playlists;
    }
    void CreatePlaylist(const QString& name) {
        g_state.calls << QStringLiteral("CreatePlaylist ") + name;
        g_state.playlists << name;
    }
    void AddToPlaylist(const QString& playlist, const QString& uri, const QDBusMessage& message) {
        if (!g_state.playlists.contains(playlist)) {
            message.setDelayedReply(true);
            g_bus->send(message.createErrorReply(QStringLiteral("org.gnome.Rhythmbox3.PlaylistManager.Error"),
                                                 QStringLiteral("Unknown playlist")));
            return;
        }
        g_state.calls << QStringLiteral("AddToPlaylist ") + playlist + QLatin1Char(' ') + uri;
    }
};

class Actions : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.gtk.Actions")

public Q_SLOTS:
    void Activate(const QString& action, const QVariantList&, const QVariantMap&) {
        g_state.calls << QStringLiteral("Activate ") + action;
        if (action == QLatin1String("quit"))
            QTimer::singleShot(0, qApp, &QCoreApplication::quit);
    }
};

class Control : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.lumenvale.FakeMusicLibrary")

public Q_SLOTS:
    QStringList Calls() { return g_state.calls; }
    int HeldCalls() { return static_cast<int>(g_state.held.size()); }
    void Proceed() {
        g_state.hold = false;
        for (const QDBusMessage& message : g_state.held)
            g_bus->send(message.createReply(QVariant(g_state.playlists)));
        g_state.held.clear();
    }
};

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    g_state.hold = app.arguments().contains(QStringLiteral("--hold"));
    // Started by the bus: its address comes as the starter's.
    const QString starter = qEnvironmentVariable("DBUS_STARTER_ADDRESS");
    QDBusConnection bus = starter.isEmpty()
                              ? QDBusConnection::sessionBus()
                              : QDBusConnection::connectToBus(starter, QStringLiteral("starter"));
    g_bus = &bus;
    PlaylistManager manager;
    Actions actions;
    Control control;
    const auto all = QDBusConnection::ExportAllSlots;
    if (!bus.isConnected() ||
        !bus.registerObject(QStringLiteral("/org/gnome/Rhythmbox3/PlaylistManager"), &manager, all) ||
        !bus.registerObject(QStringLiteral("/org/gnome/Rhythmbox3"), &actions, all) ||
        !bus.registerObject(QStringLiteral("/org/lumenvale/FakeMusicLibrary"), &control, all) ||
        !bus.registerService(QStringLiteral("org.gnome.Rhythmbox3"))) {
        std::fprintf(stderr, "fake_music_library: %s\n", qPrintable(bus.lastError().message()));
        return 2;
    }
    return app.exec();
}

#include "fake_music_library.moc"
