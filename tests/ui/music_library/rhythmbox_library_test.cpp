// The music-library bridge against a stand-in for Rhythmbox on a private
// session bus that each test starts (dbus-daemon), never the desktop's.
#include "ui/music_library/rhythmbox_library.h"

#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QDBusMessage>
#include <QStringList>
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <unistd.h>

#include "engine/itunes.h"
#include "engine/settings_dm.h"
#include "tests/core/gui/qt_app.h"
#include "tests/support/bus_daemon.h"
#include "tests/support/captured_log.h"
#include "tests/support/process.h"
#include "tests/support/temp_dir.h"

namespace lumen {
namespace {

using namespace std::chrono_literals;

const QString kService = QStringLiteral("org.gnome.Rhythmbox3");
// Bounds for what should take milliseconds; only a broken bridge meets them.
constexpr auto kBound = 20s;

// A dbus-daemon of the test's own, with a folder of services it can start.
class PrivateBus {
public:
    // listen: where the bus listens ("": a folder of its own).
    explicit PrivateBus(const std::string& listen = {})
        : m_daemon(listen.empty() ? "unix:dir=" + m_tmp.Path() : listen) {
        // The counter gives each PrivateBus a distinct connection name, so that connectToBus
        // doesn't hand back an earlier test's connection under the same name.
        m_name = QStringLiteral("lumenvale-test-bus-%1").arg(++s_number);
        m_connection = QDBusConnection::connectToBus(QString::fromStdString(Address()), m_name);
    }
    ~PrivateBus() {
        m_library.Stop(1000ms);
        QDBusConnection::disconnectFromBus(m_name);
    }

    bool IsRunning() const { return m_connection.isConnected(); }
    const std::string& Address() const { return m_daemon.Address(); }

    // The stand-in becomes startable through the bus.
    void InstallLibrary(const std::string& arguments = {}) {
        m_daemon.WriteService("org.gnome.Rhythmbox3.service",
                              "[D-BUS Service]\nName=org.gnome.Rhythmbox3\nExec=" FAKE_MUSIC_LIBRARY_EXE " " +
                                  arguments + "\n");
        // The bus reads its service folder again.
        Call(QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
             QStringLiteral("org.freedesktop.DBus"), QStringLiteral("ReloadConfig"));
    }
    // The stand-in started by the user, before the program.
    void StartLibrary(const std::vector<std::string>& arguments = {}) {
        std::vector<std::string> argv = {FAKE_MUSIC_LIBRARY_EXE};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        // The child gets this bus as its session bus and has DBUS_STARTER_ADDRESS given no value,
        // so it appears as a user-started program.
        m_library.Start(argv,
                        {{"DBUS_SESSION_BUS_ADDRESS", Address()}, {"DBUS_STARTER_ADDRESS", std::nullopt}});
        ASSERT_TRUE(test::WaitUntil([this] { return LibraryRuns(); }, kBound)) << m_library.ErrorOutput();
    }

    bool LibraryRuns() {
        return Call(QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
                    QStringLiteral("org.freedesktop.DBus"), QStringLiteral("NameHasOwner"), {kService})
            .arguments()
            .value(0)
            .toBool();
    }
    // What the running stand-in was asked.
    QStringList Calls() { return Control(QStringLiteral("Calls")).arguments().value(0).toStringList(); }
    int HeldCalls() { return Control(QStringLiteral("HeldCalls")).arguments().value(0).toInt(); }
    void Proceed() { Control(QStringLiteral("Proceed")); }

private:
    QDBusMessage Control(const QString& method) {
        return Call(kService, QStringLiteral("/org/lumenvale/FakeMusicLibrary"),
                    QStringLiteral("org.lumenvale.FakeMusicLibrary"), method);
    }
    QDBusMessage Call(const QString& service, const QString& path, const QString& interface,
                      const QString& method, const QList<QVariant>& arguments = {}) {
        QDBusMessage message = QDBusMessage::createMethodCall(service, path, interface, method);
        message.setArguments(arguments);
        message.setAutoStartService(false);
        // Blocking call with a 10 s limit. A failed call returns an error message with no
        // arguments, so value(0) gives an empty variant that reads as false, 0 or an empty list.
        return m_connection.call(message, QDBus::Block, 10000);
    }

    static inline int s_number = 0;
    // Declared before m_daemon so the folder exists when the daemon is built to listen in it, and
    // is removed only after the daemon is gone.
    test::TempDir m_tmp;
    test::BusDaemon m_daemon;
    test::BackgroundProcess m_library;
    QString m_name;
    // A default connection until the constructor replaces it with one to the private bus.
    QDBusConnection m_connection{QString()};
};

class RhythmboxLibraryTest : public test::TempDirTest {
protected:
    void SetUp() override {
        test::TestApp();
        // Fails early, naming the package to install, instead of letting every call time out.
        if (!bus.IsRunning())
            GTEST_FAIL() << "dbus-daemon (package dbus) did not start a private bus";
    }
    // Points the bridge at the private bus rather than the desktop session's.
    RhythmboxLibraryOptions Options() const {
        RhythmboxLibraryOptions options;
        options.busAddress = bus.Address();
        return options;
    }
    // Both helpers match part anywhere in each joined log line. CountLogged is used where a
    // message must appear an exact number of times.
    static bool Logged(const test::CapturedLog& log, const std::string& part) {
        const auto lines = log.JoinedLines();
        return std::any_of(lines.begin(), lines.end(),
                           [&](const std::string& line) { return line.find(part) != std::string::npos; });
    }
    static std::size_t CountLogged(const test::CapturedLog& log, const std::string& part) {
        const auto lines = log.JoinedLines();
        return std::count_if(lines.begin(), lines.end(),
                             [&](const std::string& line) { return line.find(part) != std::string::npos; });
    }

    // Each test gets its own bus, started when the fixture is built (before SetUp) and stopped
    // when it is destroyed.
    PrivateBus bus;
};

TEST_F(RhythmboxLibraryTest, FilesGoToTheirPlaylistsInTheRunningLibraryWhichStaysOpen) {
    bus.StartLibrary();
    TSettingsDM settings(tmp.Path());
    RhythmboxLibrary library(Options());
    // AddToITunes goes through whichever bridge is set here. It is reset to null before the
    // library is destroyed.
    SetMediaLibraryBridge(&library);

    // With the single-playlist setting on, both files go to "My casts" whatever their feed. Once
    // it is off, each feed's name is its playlist.
    settings.iTunesSinglePlaylistSetting.SetAsBoolean(true);
    settings.iTunesPlayListNameSetting.SetAsString("My casts");
    AddToITunes("Tech Talk", "/music/Tech Talk/a b.mp3");
    AddToITunes("Other", "/music/Other/\xC3\xA9t\xC3\xA9.mp3");
    settings.iTunesSinglePlaylistSetting.SetAsBoolean(false);
    AddToITunes("Tech Talk: Daily", "/music/3.mp3");
    AddToITunes("Tech Talk! Daily", "/music/4.mp3"); // only the punctuation differs: the same playlist
    ReleaseITunes();
    ASSERT_TRUE(library.WaitUntilIdle(kBound));
    SetMediaLibraryBridge(nullptr);

    // Spaces and punctuation become underscores: "My casts" gives My_casts, and "Tech Talk: Daily"
    // gives Tech_Talk__Daily, one underscore each for the colon and the space. Paths become file
    // URIs, with spaces and non-ASCII bytes percent-encoded. Every file starts with GetPlaylists,
    // and CreatePlaylist appears only for a name not yet listed.
    const QStringList expected = {
        "GetPlaylists",
        "CreatePlaylist My_casts",
        "Activate load-uri file:///music/Tech%20Talk/a%20b.mp3",
        "AddToPlaylist My_casts file:///music/Tech%20Talk/a%20b.mp3",
        "GetPlaylists",
        "Activate load-uri file:///music/Other/%C3%A9t%C3%A9.mp3",
        "AddToPlaylist My_casts file:///music/Other/%C3%A9t%C3%A9.mp3",
        "GetPlaylists",
        "CreatePlaylist Tech_Talk__Daily",
        "Activate load-uri file:///music/3.mp3",
        "AddToPlaylist Tech_Talk__Daily file:///music/3.mp3",
        "GetPlaylists",
        "Activate load-uri file:///music/4.mp3",
        "AddToPlaylist Tech_Talk__Daily file:///music/4.mp3",
    };
    EXPECT_EQ(bus.Calls(), expected);
    // The user started it: the release leaves it running, also at shutdown.
    library.ShutDown(kBound);
    EXPECT_TRUE(bus.LibraryRuns());
    EXPECT_FALSE(bus.Calls().contains("Activate quit"));
    EXPECT_TRUE(library.IsAvailable());
}

TEST_F(RhythmboxLibraryTest, AnInstalledLibraryIsStartedAndQuitOnlyWhenItWasStartedForTheFiles) {
    test::CapturedLog log;
    bus.InstallLibrary();
    ASSERT_FALSE(bus.LibraryRuns());
    RhythmboxLibrary library(Options());
    // Installed but not running counts as available, since the bus can start it on demand.
    EXPECT_TRUE(library.IsAvailable()); // startable

    library.AddFile("Casts", "/music/1.mp3");
    ASSERT_TRUE(library.WaitUntilIdle(kBound));
    ASSERT_TRUE(bus.LibraryRuns());
    EXPECT_EQ(bus.Calls(),
              QStringList({"GetPlaylists", "CreatePlaylist Casts", "Activate load-uri file:///music/1.mp3",
                           "AddToPlaylist Casts file:///music/1.mp3"}));

    // Release quits the library the bridge started itself, which gives one "quit" log line.
    library.Release();
    ASSERT_TRUE(library.WaitUntilIdle(kBound));
    EXPECT_TRUE(test::WaitUntil([&] { return !bus.LibraryRuns(); }, kBound));
    EXPECT_EQ(CountLogged(log, "Rhythmbox quit"), 1u);

    // The next file starts it again (a library quit meanwhile counts the same);
    // the end of the run quits it.
    library.AddFile("Casts", "/music/2.mp3");
    ASSERT_TRUE(library.WaitUntilIdle(kBound));
    ASSERT_TRUE(bus.LibraryRuns());
    EXPECT_TRUE(bus.Calls().contains("AddToPlaylist Casts file:///music/2.mp3"));
    // The bridge started the library again for file 2, so ShutDown quits it as well, which gives
    // the second quit line.
    library.ShutDown(kBound);
    EXPECT_TRUE(test::WaitUntil([&] { return !bus.LibraryRuns(); }, kBound));
    EXPECT_EQ(CountLogged(log, "Rhythmbox quit"), 2u);
    // Nothing is taken after the end.
    library.AddFile("Casts", "/music/3.mp3");
    EXPECT_TRUE(library.WaitUntilIdle(kBound));
    EXPECT_FALSE(bus.LibraryRuns());
}

TEST_F(RhythmboxLibraryTest, ALibraryJustStartedIsGivenTimeToReadItsPlaylists) {
    bus.InstallLibrary("--reads-playlists-late");
    RhythmboxLibrary library(Options());
    library.AddFile("Casts", "/music/1.mp3");
    ASSERT_TRUE(library.WaitUntilIdle(kBound));
    const QStringList calls = bus.Calls();
    EXPECT_FALSE(calls.contains("CreatePlaylist Casts")) << calls.join('\n').toStdString();
    EXPECT_TRUE(calls.contains("AddToPlaylist Casts file:///music/1.mp3"));
}

TEST_F(RhythmboxLibraryTest, TheCallerGoesOnWhileTheLibraryHoldsItsAnswer) {
    bus.StartLibrary({"--hold"});
    RhythmboxLibrary library(Options());
    library.AddFile("Casts", "/music/1.mp3"); // returns although no answer can come yet
    ASSERT_TRUE(test::WaitUntil([&] { return bus.HeldCalls() == 1; }, kBound));
    EXPECT_FALSE(library.WaitUntilIdle(0ms));
    bus.Proceed();
    ASSERT_TRUE(library.WaitUntilIdle(kBound));
    EXPECT_TRUE(bus.Calls().contains("AddToPlaylist Casts file:///music/1.mp3"));
}

TEST_F(RhythmboxLibraryTest, ALibraryThatNeverAnswersIsGivenUpAfterTheTimeoutAndLoggedOnce) {
    test::CapturedLog log;
    bus.StartLibrary({"--hold"});
    RhythmboxLibraryOptions options = Options();
    // 200 ms limits make the held calls time out quickly. Both files hit the timeout, yet the log
    // must carry one line.
    options.callTimeout = 200ms;
    options.startTimeout = 200ms;
    RhythmboxLibrary library(options);
    library.AddFile("Casts", "/music/1.mp3");
    library.AddFile("Casts", "/music/2.mp3");
    ASSERT_TRUE(library.WaitUntilIdle(kBound));
    EXPECT_EQ(CountLogged(log, "Rhythmbox did not answer"), 1u);
    EXPECT_EQ(bus.HeldCalls(), 2);
}

TEST_F(RhythmboxLibraryTest, AMissingLibraryIsLoggedOnceAndShownUnavailableUntilInstalled) {
    test::CapturedLog log;
    RhythmboxLibrary library(Options());
    // Neither a running owner nor a service file for the name: NotInstalled.
    EXPECT_EQ(library.Availability(), MediaLibraryState::NotInstalled);
    library.AddFile("Casts", "/music/1.mp3");
    library.AddFile("Casts", "/music/2.mp3");
    library.Release();
    ASSERT_TRUE(library.WaitUntilIdle(kBound));
    // Once, with where the files go instead.
    EXPECT_EQ(CountLogged(log, std::string("Rhythmbox is not installed; ") + kFilesStayInPlayerList), 1u);
    // One log line in all, for two files and a Release.
    EXPECT_EQ(log.Lines().size(), 1u);

    // Installing the service later makes the same bridge available without rebuilding it. The wait
    // allows time for it to notice.
    bus.InstallLibrary();
    EXPECT_TRUE(test::WaitUntil([&] { return library.IsAvailable(); }, kBound));
    library.AddFile("Casts", "/music/3.mp3");
    ASSERT_TRUE(library.WaitUntilIdle(kBound));
    EXPECT_TRUE(bus.Calls().contains("AddToPlaylist Casts file:///music/3.mp3"));
}

TEST_F(RhythmboxLibraryTest, AMissingBusIsLoggedOnce) {
    test::CapturedLog log;
    RhythmboxLibraryOptions options;
    // A socket path inside the test folder where nothing listens.
    options.busAddress = "unix:path=" + tmp.Path() + "/no-bus";
    RhythmboxLibrary library(options);
    EXPECT_EQ(library.Availability(), MediaLibraryState::NoSessionBus);
    library.AddFile("Casts", "/music/1.mp3");
    library.AddFile("Casts", "/music/2.mp3");
    library.Release();
    ASSERT_TRUE(library.WaitUntilIdle(kBound));
    // The bus error and where the files stay form one line, matched once by each part.
    EXPECT_EQ(CountLogged(log, "No session bus"), 1u);
    EXPECT_EQ(CountLogged(log, kFilesStayInPlayerList), 1u);
    EXPECT_EQ(log.Lines().size(), 1u);
}

TEST_F(RhythmboxLibraryTest, OnlyTheBusTheSessionNamesIsUsed) {
    // With both bus variables unset, the bridge can find a bus only in the runtime folder.
    IsolateEnvironment();
    env.Unset("DBUS_SESSION_BUS_ADDRESS");
    env.Unset("DBUS_STARTER_ADDRESS");
    {
        // No address and no user bus in the runtime folder: no bus at all.
        test::CapturedLog log;
        // Default options, so the bridge looks for the session bus on its own.
        RhythmboxLibrary library;
        EXPECT_EQ(library.Availability(), MediaLibraryState::NoSessionBus);
        library.AddFile("Casts", "/music/1.mp3");
        ASSERT_TRUE(library.WaitUntilIdle(kBound));
        EXPECT_EQ(CountLogged(log, std::string("No session bus; ") + kFilesStayInPlayerList), 1u);
    }
    // The user bus in the runtime folder, named by no variable, is the session's.
    PrivateBus userBus("unix:path=" + tmp / "run/bus");
    ASSERT_TRUE(userBus.IsRunning());
    userBus.StartLibrary();
    // Default options again: the bridge must find the run/bus socket by itself.
    RhythmboxLibrary library;
    EXPECT_EQ(library.Availability(), MediaLibraryState::Available);
    library.AddFile("Casts", "/music/2.mp3");
    ASSERT_TRUE(library.WaitUntilIdle(kBound));
    EXPECT_TRUE(userBus.Calls().contains("AddToPlaylist Casts file:///music/2.mp3"));
}

} // namespace
} // namespace lumen
