// A stand-in for Rhythmbox on a test's private session bus: its playlist
// manager ("org.gnome.Rhythmbox3.PlaylistManager"), its "quit" action
// ("org.gtk.Actions") and, for the test, a control object that tells what was
// called and releases held answers.
//
//   fake_music_library [--hold] [--reads-playlists-late]
// --hold: GetPlaylists is answered only after the control's Proceed().
// --reads-playlists-late: the first answers are empty, as Rhythmbox's are
// before it has read its playlists; it has one named "Casts".
// Connects to DBUS_STARTER_ADDRESS when the bus started it, else to
// DBUS_SESSION_BUS_ADDRESS; ends after "quit" or on SIGTERM.
#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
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
    // Rhythmbox's own playlists, there once it has read them.
    QStringList playlists = {QStringLiteral("My Top Rated"), QStringLiteral("Recently Added"),
                             QStringLiteral("Recently Played")};
    // GetPlaylists answers this many times with an empty list first.
    int emptyAnswers = 0;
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
        if (g_state.emptyAnswers > 0) {
            --g_state.emptyAnswers;
            return {};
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
    void Activate(const QString& action, const QVariantList& parameter, const QVariantMap&) {
        QString call = QStringLiteral("Activate ") + action;
        if (action == QLatin1String("load-uri") && parameter.size() == 1) {
            // (sb): the address and whether to play it.
            QVariant item = parameter[0];
            if (item.userType() == qMetaTypeId<QDBusVariant>())
                item = qvariant_cast<QDBusVariant>(item).variant();
            const QDBusArgument argument = item.value<QDBusArgument>();
            QString uri;
            bool play = true;
            argument.beginStructure();
            argument >> uri >> play;
            argument.endStructure();
            call += QLatin1Char(' ') + uri + (play ? QStringLiteral(" play") : QString());
        }
        g_state.calls << call;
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
    if (app.arguments().contains(QStringLiteral("--reads-playlists-late"))) {
        g_state.emptyAnswers = 3;
        g_state.playlists << QStringLiteral("Casts");
    }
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
