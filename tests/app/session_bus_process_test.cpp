// The program in a plain X session (Xvfb): a D-Bus session bus is used only
// when the session names one. Without one, a first connection (the program's
// own or one of a library inside it: Qt's tray, menus and accessibility, the
// media back-ends) would have libdbus start dbus-launch and a dbus-daemon
// under X, which outlive the program and serve no one.
#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QDBusMessage>
#include <QStringList>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sys/types.h>

#include "tests/core/gui/qt_app.h"
#include "tests/support/bus_daemon.h"
#include "tests/support/process.h"
#include "tests/support/temp_dir.h"

using namespace lumen;
using namespace std::chrono_literals;

namespace {

const char* const kMarker = "LUMENVALE_TEST_RUN";

class SessionBusProcessTest : public test::TempDirTest {
protected:
    void SetUp() override {
        IsolateEnvironment();
        const std::string xvfb = test::FindInPath("Xvfb");
        if (xvfb.empty())
            GTEST_SKIP() << "Xvfb (package xvfb) is not installed";
        x.Start({xvfb, "-displayfd", "1", "-nolisten", "tcp", "-screen", "0", "1024x768x24"});
        ASSERT_TRUE(
            test::WaitUntil([&] { return x.Output().find('\n') != std::string::npos || !x.Running(); }, 30s));
        ASSERT_TRUE(x.Running()) << x.ErrorOutput();
        display = ":" + x.Output().substr(0, x.Output().find('\n'));
        marker = tmp.Path();
    }
    void TearDown() override {
        // Whatever the program left is ended here, by its process id.
        for (const pid_t pid : Marked())
            ::kill(pid, SIGKILL);
    }

    // The program, as a new user of a plain X session starts it, without a
    // bus named by a variable.
    void StartProgram(test::BackgroundProcess& program) {
        test::EnvChanges all = {{"DISPLAY", display},
                                {"QT_QPA_PLATFORM", std::nullopt},
                                {"WAYLAND_DISPLAY", std::nullopt},
                                {"XDG_CURRENT_DESKTOP", std::nullopt},
                                {"DBUS_SESSION_BUS_ADDRESS", std::nullopt},
                                {"DBUS_STARTER_ADDRESS", std::nullopt},
                                {"DBUS_STARTER_BUS_TYPE", std::nullopt},
                                {kMarker, marker}};
        // libxkbcommon-x11 hands strndup a name that ends at its length, not
        // at a zero byte; the sanitizer's strict string checks (test.sh) take
        // that for a fault of the X connection.
        const char* asan = std::getenv("ASAN_OPTIONS");
        all["ASAN_OPTIONS"] = std::string(asan ? asan : "") + ":strict_string_checks=0";
        program.Start({LUMENVALE_EXE, "/mini"}, all, tmp.Path());
        ASSERT_TRUE(test::WaitUntil(
            [&] { return tmp.Exists("run/LumenvaleMutex.socket") || !program.Running(); }, 60s));
        ASSERT_TRUE(program.Running()) << program.ErrorOutput();
    }

    // The processes that carry the mark of this test's program: it and every
    // process started from it, however far away.
    std::vector<pid_t> Marked() const {
        std::vector<pid_t> pids;
        const std::string entry = std::string(kMarker) + "=" + marker;
        std::error_code ec;
        for (const auto& e : std::filesystem::directory_iterator("/proc", ec)) {
            const std::string name = e.path().filename().string();
            if (name.find_first_not_of("0123456789") != std::string::npos)
                continue;
            std::ifstream in(e.path() / "environ", std::ios::binary);
            std::string variable;
            while (std::getline(in, variable, '\0'))
                if (variable == entry) {
                    pids.push_back(static_cast<pid_t>(std::stol(name)));
                    break;
                }
        }
        return pids;
    }
    std::string Names(const std::vector<pid_t>& pids) const {
        std::string names;
        for (const pid_t pid : pids) {
            std::ifstream in("/proc/" + std::to_string(pid) + "/comm");
            std::string name;
            std::getline(in, name);
            names += name + " (" + std::to_string(pid) + ") ";
        }
        return names;
    }
    void ExpectNothingLeftBehind() {
        std::vector<pid_t> left;
        // A process that is ending by itself is not left behind.
        EXPECT_TRUE(test::WaitUntil([&] { return (left = Marked()).empty(); }, 5s))
            << "left behind: " << Names(left);
    }

    test::BackgroundProcess x;
    std::string display, marker;
};

} // namespace

TEST_F(SessionBusProcessTest, WithoutABusOfTheSessionNoneIsStartedOrLeftBehind) {
    test::BackgroundProcess program;
    StartProgram(program);
    const auto end = program.Stop(30s);
    EXPECT_FALSE(end.timedOut);
    EXPECT_EQ(end.exitCode, 0) << end.err;
    ExpectNothingLeftBehind();
}

TEST_F(SessionBusProcessTest, TheUserBusOfTheRuntimeFolderIsTheSessionsAndIsUsed) {
    test::TestApp();
    test::BusDaemon userBus("unix:path=" + tmp / "run/bus");
    ASSERT_FALSE(userBus.Address().empty()) << userBus.ErrorOutput();
    QDBusConnection bus = QDBusConnection::connectToBus(QString::fromStdString(userBus.Address()),
                                                        QStringLiteral("session-bus-process-test"));
    ASSERT_TRUE(bus.isConnected());
    const auto busCall = [&](const QString& method, const QList<QVariant>& arguments) {
        QDBusMessage message = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"),
                                                              QStringLiteral("/org/freedesktop/DBus"),
                                                              QStringLiteral("org.freedesktop.DBus"), method);
        message.setArguments(arguments);
        return bus.call(message, QDBus::Block, 5000).arguments().value(0);
    };
    const auto connectedFrom = [&](pid_t pid) {
        for (const QString& name : busCall(QStringLiteral("ListNames"), {}).toStringList())
            if (name.startsWith(QLatin1Char(':')) &&
                busCall(QStringLiteral("GetConnectionUnixProcessID"), {name}).toUInt() ==
                    static_cast<uint>(pid))
                return true;
        return false;
    };

    test::BackgroundProcess program;
    StartProgram(program);
    EXPECT_TRUE(test::WaitUntil([&] { return connectedFrom(program.Pid()); }, 30s));
    const auto end = program.Stop(30s);
    EXPECT_EQ(end.exitCode, 0) << end.err;
    QDBusConnection::disconnectFromBus(QStringLiteral("session-bus-process-test"));
    ExpectNothingLeftBehind();
}
