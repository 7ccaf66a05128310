/*
 * Tests how programs are started. StartProcess runs an argument list directly and reports a
 * missing program in its error text. StartProcessThen also passes the exit code, or -1 after a
 * signal, to a callback once the child ends. CommandFileLauncher appends a file's path to its
 * command, and xdg-open is its default command.
 */
#include "platform/process_launcher.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

#include "tests/support/process.h"
#include "tests/support/temp_dir.h"

namespace lumen {
namespace {

using namespace std::chrono_literals;

bool Exists(const std::string& path) {
    return std::filesystem::exists(path);
}

TEST(ProcessLauncherTest, ArgumentsReachTheProgramUnchanged) {
    test::TempDir tmp;
    // Characters a shell would act on stay part of the name.
    const std::string name = tmp / "a;b $(x) `y` 'q'.txt";
    std::string error;
    // The name goes to touch as one argument, not through a shell, so the ";", "$(x)" and quotes
    // make no second command.
    ASSERT_TRUE(StartProcess({"touch", name}, error)) << error;
    EXPECT_TRUE(test::WaitUntil([&] { return Exists(name); }, 10s));
    // Only the one file exists, under that exact name.
    EXPECT_EQ(tmp.List(), std::vector<std::string>{"a;b $(x) `y` 'q'.txt"});
}

TEST(ProcessLauncherTest, MissingProgramIsAnError) {
    std::string error;
    EXPECT_FALSE(StartProcess({"lumenvale-no-such-program"}, error));
    EXPECT_NE(error.find("lumenvale-no-such-program"), std::string::npos);
    // An empty argument list also fails.
    EXPECT_FALSE(StartProcess({}, error));
}

// The desktop's opener tells by its exit code that it found no program for a
// file: the caller learns that code once the child has ended (-1 when a
// signal ended it).
TEST(ProcessLauncherTest, AStartLearnsHowTheProgramEnded) {
    // Lies outside every result the cases expect (0, 3 and -1), so it marks that no callback has
    // come yet.
    constexpr int kNotEnded = -2;
    struct Case {
        std::vector<std::string> argv;
        int code;
    } const cases[] = {
        {{"sh", "-c", "exit 0"}, 0},
        {{"sh", "-c", "exit 3"}, 3},
        {{"sh", "-c", "kill -TERM $$"}, -1},
    };
    for (const Case& c : cases) {
        std::atomic<int> code{kNotEnded};
        std::string error;
        ASSERT_TRUE(StartProcessThen(c.argv, error, [&](int exitCode) { code = exitCode; })) << error;
        EXPECT_TRUE(test::WaitUntil([&] { return code.load() != kNotEnded; }, 10s)) << c.argv.back();
        EXPECT_EQ(code.load(), c.code) << c.argv.back();
    }
    bool called = false;
    std::string error;
    // When the start fails, StartProcessThen returns false without calling the callback.
    EXPECT_FALSE(StartProcessThen({"lumenvale-no-such-program"}, error, [&](int) { called = true; }));
    EXPECT_FALSE(called);

    std::atomic<int> code{-1};
    // With sh -c, "opener" becomes $0 and the appended path becomes $1, so the script ignores the
    // path and exits with 4, which reaches the callback.
    CommandFileLauncher launcher({"sh", "-c", "exit 4", "opener"});
    ASSERT_TRUE(launcher.OpenFileThen("/any/page.html", error, [&](int exitCode) { code = exitCode; }))
        << error;
    EXPECT_TRUE(test::WaitUntil([&] { return code.load() == 4; }, 10s));
}

TEST(ProcessLauncherTest, CommandLauncherAppendsTheAbsolutePath) {
    test::TempDir tmp;
    const std::string file = tmp.WriteFile("show.torrent", "d4:infodee");
    const std::string out = tmp / "out";
    std::filesystem::create_directories(out);
    // "cp -t <out> <file>": the copy proves where the file's path went.
    CommandFileLauncher launcher({"cp", "-t", out});
    EXPECT_EQ(launcher.Command().front(), "cp");
    std::string error;
    // cp receives "-t out file": the path lands after the given arguments.
    ASSERT_TRUE(launcher.OpenFile(file, error)) << error;
    ASSERT_TRUE(test::WaitUntil([&] { return Exists(out + "/show.torrent"); }, 10s));
    // Also waits for the full content, since the file can exist before cp has finished writing it.
    EXPECT_TRUE(test::WaitUntil([&] { return tmp.ReadFile("out/show.torrent") == "d4:infodee"; }, 10s));
}

TEST(ProcessLauncherTest, DesktopOpenerIsTheDefault) {
    CommandFileLauncher launcher;
    EXPECT_EQ(launcher.Command(), std::vector<std::string>{"xdg-open"});
    std::string error;
    // An empty path is refused.
    EXPECT_FALSE(launcher.OpenFile("", error));
}

} // namespace
} // namespace lumen
