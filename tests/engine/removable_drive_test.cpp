/*
 * Tests RemovableDriveMode. When the program and its data folder sit on a removable mount and the
 * user asked for it, the mode sends downloads to a private folder in the user's cache directory.
 * It records the settings it switches off in the USBSaved settings and saves them. At the end it
 * moves the downloads onto the stick and restores the settings. FakeProbe supplies the mount
 * table, RemovableDriveTest lays out a stick, a root mount and a second fixed disk under a
 * temporary directory, and Env builds what each mode is given. SavedSettings reads the settings
 * file anew to show what the next start would see.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <set>

#include "core/file_move.h"
#include "core/nw_utils.h"
#include "core/user_prompt.h"
#include "engine/data_texts.h"
#include "engine/removable_drive.h"
#include "engine/settings_dm.h"
#include "tests/support/captured_log.h"
#include "tests/support/immutable_file.h"
#include "tests/support/scripted_prompt.h"
#include "tests/support/temp_dir.h"

using namespace lumen;
namespace fs = std::filesystem;

namespace {

// Mounts as the test lays them out; no link is resolved.
class FakeProbe : public IStorageProbe {
public:
    // The trailing separator is removed so that the stored mount point, the removable set and
    // MountPointOf all use one spelling.
    void Mount(const std::string& mountPoint, bool removable) {
        MountEntry m;
        m.mountPoint = ExcludeTrailingBackslash(mountPoint);
        m_mounts.push_back(m);
        if (removable)
            m_removable.insert(m.mountPoint);
    }
    // Gives an empty string when FindMountFor finds no mount for the path.
    std::string MountPointOf(const std::string& path) const override {
        const auto m = FindMountFor(m_mounts, path);
        return m ? m->mountPoint : std::string();
    }
    // Removable only if the mount found for the path was registered as removable.
    bool IsOnRemovableDevice(const std::string& path) const override {
        return m_removable.count(MountPointOf(path)) > 0;
    }

private:
    std::vector<MountEntry> m_mounts;
    std::set<std::string> m_removable;
};

// lstat reads a link's own mode rather than its target's. The mask keeps the permission bits and
// the setuid, setgid and sticky bits and drops the type bits. A failed lstat gives 0, which no
// test accepts as a mode.
unsigned ModeOf(const std::string& path) {
    struct stat st {};
    return ::lstat(ExcludeTrailingBackslash(path).c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

// A stick mounted at <tmp>/stick holding the program and its data folder, a
// fixed disk at "/" and a second fixed disk at <tmp>/disk.
class RemovableDriveTest : public test::TempDirTest {
protected:
    // The settings object is built last, on the data folder made above. No settings file exists
    // until something saves one.
    void SetUp() override {
        IsolateEnvironment();
        stick = tmp / "stick";
        fs::create_directories(stick + "/Lumenvale/data");
        // The root mount makes every path outside the stick and the disk resolve to a fixed mount.
        probe->Mount("/", false);
        probe->Mount(stick, true);
        probe->Mount(tmp / "disk", false);
        settings = std::make_unique<TSettingsDM>(DataFolder());
    }
    std::string DataFolder() const { return stick + "/Lumenvale/data/"; }
    // tempDownloadFolder and moveFile are left at their defaults, so the cache-folder location and
    // the real mover are used unless a test replaces them.
    RemovableDriveEnvironment Env() const {
        RemovableDriveEnvironment env;
        env.probe = probe;
        env.programFile = stick + "/Lumenvale/lumenvale";
        env.dataFolder = DataFolder();
        return env;
    }
    // The settings as the next start reads them from the file.
    std::unique_ptr<TSettingsDM> SavedSettings() const { return std::make_unique<TSettingsDM>(DataFolder()); }
    std::string Temp() const { return DefaultTempDownloadFolder(); }

    std::string stick;
    // Shared, so each copy of the environment sees the same mounts.
    std::shared_ptr<FakeProbe> probe = std::make_shared<FakeProbe>();
    std::unique_ptr<TSettingsDM> settings;
};

} // namespace

// The cache base is XDG_CACHE_HOME only when it is an absolute path. When it is unset or relative,
// the home directory's .cache is used.
TEST_F(RemovableDriveTest, TheTemporaryFolderIsInThePrivateCacheFolder) {
    EXPECT_EQ(Temp(), tmp / "home/.cache/Nordwick Software/Lumenvale 2.0/__Lumenvale__/");
    env.Unset("XDG_CACHE_HOME");
    EXPECT_EQ(Temp(), tmp / "home/.cache/Nordwick Software/Lumenvale 2.0/__Lumenvale__/");
    env.Set("XDG_CACHE_HOME", "relative/cache"); // ignored, as the XDG rules say
    EXPECT_EQ(Temp(), tmp / "home/.cache/Nordwick Software/Lumenvale 2.0/__Lumenvale__/");
    env.Set("XDG_CACHE_HOME", tmp / "cache");
    EXPECT_EQ(Temp(), tmp / "cache/Nordwick Software/Lumenvale 2.0/__Lumenvale__/");
}

// Only the first case enters. It needs the program and the data folder on the removable mount, the
// temporary-folder setting on, and a temporary folder that can be created and is not a link.
TEST_F(RemovableDriveTest, DecidesWhetherToEnterTheMode) {
    enum class TempState { Usable, SymbolicLink, NotCreatable };
    struct Case {
        const char* name;
        std::string program, data;
        bool useTempFolder;
        TempState temp;
        bool entered;
    };
    const std::string fixed = tmp / "disk/Lumenvale";
    const Case cases[] = {
        {"program and data on the stick", stick + "/Lumenvale/lumenvale", DataFolder(), true,
         TempState::Usable, true},
        {"data folder elsewhere", stick + "/Lumenvale/lumenvale", fixed + "/data/", true, TempState::Usable,
         false},
        {"fixed disk", fixed + "/lumenvale", fixed + "/data/", true, TempState::Usable, false},
        {"program on the fixed disk, data on the stick", fixed + "/lumenvale", DataFolder(), true,
         TempState::Usable, false},
        {"UseTempFolder off", stick + "/Lumenvale/lumenvale", DataFolder(), false, TempState::Usable, false},
        {"temporary folder a link", stick + "/Lumenvale/lumenvale", DataFolder(), true,
         TempState::SymbolicLink, false},
        {"temporary folder not creatable", stick + "/Lumenvale/lumenvale", DataFolder(), true,
         TempState::NotCreatable, false},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string folder = tmp / ("case" + std::to_string(++n));
        fs::create_directories(folder + "/data");
        fs::create_directories(folder + "/elsewhere");
        RemovableDriveEnvironment e = Env();
        e.programFile = c.program;
        e.dataFolder = c.data;
        e.tempDownloadFolder = folder + "/cache/__Lumenvale__/";
        // The temporary folder already exists as a link to elsewhere. The mode must refuse it, and
        // elsewhere staying empty shows nothing was written through the link.
        if (c.temp == TempState::SymbolicLink) {
            fs::create_directories(folder + "/cache");
            fs::create_directory_symlink(folder + "/elsewhere", folder + "/cache/__Lumenvale__");
        } else if (c.temp == TempState::NotCreatable) {
            // A regular file where the cache folder would go makes the temporary folder impossible
            // to create.
            tmp.WriteFile("case" + std::to_string(n) + "/cache", "a file where the folder would go");
        }
        // The settings live in the case's own data folder, so whether settings.xml appears there
        // tells entering apart from refusing.
        TSettingsDM s(folder + "/data");
        s.DLPathSetting.SetAsString("/home/u/Podcasts/");
        s.USBUseTempFolderSetting.SetAsBoolean(c.useTempFolder);
        RemovableDriveMode mode(&s, e);

        EXPECT_EQ(mode.EnterIfAsked(), c.entered);
        EXPECT_EQ(mode.RemovableDriveModeActive(), c.entered);
        // Entering saves the settings at once, with the download path switched to the temporary
        // folder.
        if (c.entered) {
            EXPECT_EQ(s.DLPathSetting.AsString(), folder + "/cache/__Lumenvale__/");
            EXPECT_TRUE(FileExists(folder + "/data/settings.xml"));
        } else {
            // Untouched and not saved.
            EXPECT_EQ(s.DLPathSetting.AsString(), "/home/u/Podcasts/");
            // A refused entry also leaves the mover setting on and the saved-path record empty.
            EXPECT_TRUE(s.MoverDoMoveSetting.AsBoolean());
            EXPECT_EQ(s.USBSavedDownloadPathSetting.AsString(), "");
            EXPECT_FALSE(FileExists(folder + "/data/settings.xml"));
            EXPECT_TRUE(fs::is_empty(folder + "/elsewhere"));
        }
    }
}

TEST_F(RemovableDriveTest, StartRecordsTheRunAndSendsDownloadsToThePrivateFolder) {
    // The relative path is resolved against the stick's mount point, so the saved path becomes
    // stick/Podcasts/.
    settings->DLPathSetting.SetAsString("Podcasts"); // relative: on the stick, wherever it is mounted
    settings->WMPAddToWindowsMediaPlayerSetting.SetAsBoolean(true);
    RemovableDriveMode mode(settings.get(), Env());
    ASSERT_TRUE(mode.EnterIfAsked());

    EXPECT_EQ(mode.SavedDownloadPath(), stick + "/Podcasts/");
    EXPECT_EQ(mode.TempDownloadFolder(), Temp());
    const auto saved = SavedSettings();
    // The saved file already holds the switched values: the temporary folder, the mover off and
    // both add-to-player settings off. The USBSaved settings keep what was in place before.
    EXPECT_EQ(saved->DLPathSetting.AsString(), Temp());
    EXPECT_FALSE(saved->MoverDoMoveSetting.AsBoolean());
    EXPECT_FALSE(saved->WMPAddToWindowsMediaPlayerSetting.AsBoolean());
    EXPECT_FALSE(saved->iTunesAddToiTunesSetting.AsBoolean());
    EXPECT_EQ(saved->USBSavedDownloadPathSetting.AsString(), stick + "/Podcasts/");
    EXPECT_TRUE(saved->USBSavedDoMoveSetting.AsBoolean());
    EXPECT_TRUE(saved->USBSavedAddToWindowsMediaPlayerSetting.AsBoolean());
    EXPECT_FALSE(saved->USBSavedAddToiTunesSetting.AsBoolean());
    // Private, parents included.
    EXPECT_EQ(ModeOf(Temp()), 0700u);
    // Parents made for the temporary folder are private too, not only the folder itself.
    EXPECT_EQ(ModeOf(tmp / "home/.cache/Nordwick Software"), 0700u);
}

TEST_F(RemovableDriveTest, AnExistingTemporaryFolderOpenToOthersIsMadePrivate) {
    // The folder exists before the start and is opened to everyone. The start must tighten an
    // existing folder as well, not only one it creates.
    ASSERT_TRUE(ForceFolders(Temp(), 0755));
    ASSERT_EQ(::chmod(ExcludeTrailingBackslash(Temp()).c_str(), 0777), 0);
    RemovableDriveMode mode(settings.get(), Env());
    ASSERT_TRUE(mode.StartRemovableDriveMode());
    EXPECT_EQ(ModeOf(Temp()), 0700u);
}

TEST_F(RemovableDriveTest, EndMovesEverythingOntoTheStickWithoutReplacingAFile) {
    settings->DLPathSetting.SetAsString(stick + "/Podcasts/");
    RemovableDriveMode mode(settings.get(), Env());
    ASSERT_TRUE(mode.StartRemovableDriveMode());
    tmp.WriteFile("stick/Podcasts/Show A/old.mp3", "kept from an earlier run");
    tmp.WriteFile("stick/Podcasts/Show A/ep.mp3", "another episode of that name");
    const std::string temp = Temp();
    // WriteFile takes paths relative to tmp, so the temporary folder's absolute path is cut after
    // tmp's path and its separator. For example, "/t/x/home/.cache/…/" under tmp "/t/x" gives
    // "home/.cache/…/".
    tmp.WriteFile(temp.substr(tmp.Path().size() + 1) + "Show A/ep.mp3", "new episode");
    tmp.WriteFile(temp.substr(tmp.Path().size() + 1) + "Show A/ep2.mp3", "second");
    tmp.WriteFile(temp.substr(tmp.Path().size() + 1) + "Show B/Season 1/x.mp3", "nested");
    tmp.WriteFile(temp.substr(tmp.Path().size() + 1) + "single.mp3", "one folder");
    // Turned on by the user during the run: stays on.
    settings->iTunesAddToiTunesSetting.SetAsBoolean(true);
    // Created before the end so that any message the end shows is recorded.
    test::ScriptedPrompt prompt;
    mode.EndRemovableDriveMode();

    // A name already taken on the stick is never replaced. The moved file gets ep(1).mp3, and
    // files from earlier runs stay.
    EXPECT_EQ(tmp.ReadFile("stick/Podcasts/Show A/ep.mp3"), "another episode of that name");
    EXPECT_EQ(tmp.ReadFile("stick/Podcasts/Show A/ep(1).mp3"), "new episode");
    EXPECT_EQ(tmp.ReadFile("stick/Podcasts/Show A/ep2.mp3"), "second");
    EXPECT_EQ(tmp.ReadFile("stick/Podcasts/Show A/old.mp3"), "kept from an earlier run");
    EXPECT_EQ(tmp.ReadFile("stick/Podcasts/Show B/Season 1/x.mp3"), "nested");
    EXPECT_EQ(tmp.ReadFile("stick/Podcasts/single.mp3"), "one folder");
    EXPECT_FALSE(fs::exists(temp));
    EXPECT_TRUE(prompt.AskedSoFar().empty());
    EXPECT_FALSE(mode.RemovableDriveModeActive());

    const auto saved = SavedSettings();
    EXPECT_EQ(saved->DLPathSetting.AsString(), stick + "/Podcasts/");
    EXPECT_TRUE(saved->MoverDoMoveSetting.AsBoolean());
    EXPECT_FALSE(saved->WMPAddToWindowsMediaPlayerSetting.AsBoolean());
    // The add-to-player setting the user turned on during the run stays on after the settings are
    // restored.
    EXPECT_TRUE(saved->iTunesAddToiTunesSetting.AsBoolean());
    EXPECT_EQ(saved->USBSavedDownloadPathSetting.AsString(), "");
    EXPECT_FALSE(saved->USBSavedDoMoveSetting.AsBoolean());
}

// What a progress display is told.
class RecordedMoveProgress : public RemovableDriveMoveProgress {
public:
    // One progress call: the file's path relative to the temporary folder, its number counted from
    // 1, and the bytes done so far over all files.
    struct Step {
        std::string file;
        int number;
        std::int64_t bytesDone;
    };
    void MoveStarted(int files, std::int64_t bytes) override { started.push_back({files, bytes}); }
    void MoveProgress(const std::string& file, int number, std::int64_t bytesDone) override {
        steps.push_back({file, number, bytesDone});
    }
    void MoveEnded() override { ++ended; }

    std::vector<std::pair<int, std::int64_t>> started;
    std::vector<Step> steps;
    int ended = 0;
};

TEST_F(RemovableDriveTest, TheMoveOntoTheStickReportsItsProgress) {
    settings->DLPathSetting.SetAsString(stick + "/Podcasts/");
    RemovableDriveEnvironment e = Env();
    // As onto a real stick: another file system, so every file is copied.
    e.moveFile = [](const std::string& from, const std::string& wanted, const FileMoveOptions& options,
                    int& error) {
        FileMoveOptions copy = options;
        copy.allowRename = false;
        return MoveFileToUniqueName(from, wanted, copy, error);
    };
    RemovableDriveMode mode(settings.get(), e);
    ASSERT_TRUE(mode.StartRemovableDriveMode());
    const std::string rel = Temp().substr(tmp.Path().size() + 1);
    // Two full chunks plus 100 bytes need at least three copy steps, hence at least three distinct
    // bytesDone values for long.mp3.
    const std::int64_t big = 2 * static_cast<std::int64_t>(kFileMoveChunk) + 100;
    tmp.WriteFile(rel + "Show A/long.mp3", std::string(static_cast<std::size_t>(big), 'x'));
    tmp.WriteFile(rel + "Show A/short.mp3", "short");
    tmp.WriteFile(rel + "Show B/Season 1/x.mp3", "nested");
    test::ScriptedPrompt prompt;
    RecordedMoveProgress progress;
    mode.EndRemovableDriveMode(&progress);

    // "short" is 5 bytes and "nested" is 6.
    const std::int64_t total = big + 5 + 6;
    ASSERT_EQ(progress.started.size(), 1u);
    EXPECT_EQ(progress.started[0], std::make_pair(3, total));
    EXPECT_EQ(progress.ended, 1);
    ASSERT_FALSE(progress.steps.empty());
    std::set<std::string> files;
    // Across all steps, neither the byte count nor the file number ever goes down.
    for (std::size_t i = 0; i < progress.steps.size(); ++i) {
        files.insert(progress.steps[i].file);
        if (i > 0) {
            EXPECT_GE(progress.steps[i].bytesDone, progress.steps[i - 1].bytesDone);
            EXPECT_GE(progress.steps[i].number, progress.steps[i - 1].number);
        }
    }
    EXPECT_EQ(files, (std::set<std::string>{"Show A/long.mp3", "Show A/short.mp3", "Show B/Season 1/x.mp3"}));
    EXPECT_EQ(progress.steps.back().number, 3);
    EXPECT_EQ(progress.steps.back().bytesDone, total);
    // The long file was followed while it was copied, piece by piece.
    std::set<std::int64_t> during;
    for (const auto& step : progress.steps)
        if (step.file == "Show A/long.mp3")
            during.insert(step.bytesDone);
    EXPECT_GE(during.size(), 3u);
    EXPECT_EQ(tmp.ReadFile("stick/Podcasts/Show B/Season 1/x.mp3"), "nested");
    EXPECT_FALSE(fs::exists(Temp()));

    // Nothing to move: nothing to show.
    RemovableDriveMode again(settings.get(), e);
    ASSERT_TRUE(again.StartRemovableDriveMode());
    RecordedMoveProgress idle;
    again.EndRemovableDriveMode(&idle);
    EXPECT_TRUE(idle.started.empty());
    EXPECT_TRUE(idle.steps.empty());
    EXPECT_EQ(idle.ended, 0);
}

TEST_F(RemovableDriveTest, AFailedMoveLeavesTheFileAndTellsTheUserButRestoresTheSettings) {
    settings->DLPathSetting.SetAsString(stick + "/Podcasts/");
    RemovableDriveEnvironment e = Env();
    e.moveFile = [](const std::string& from, const std::string& wanted, const FileMoveOptions& options,
                    int& error) -> std::string {
        // A failure is reported as an empty result plus an error code. Here only big.mp3 fails,
        // with a full device.
        if (ExtractFileName(from) == "big.mp3") {
            error = ENOSPC;
            return {};
        }
        return MoveFileToUniqueName(from, wanted, options, error);
    };
    RemovableDriveMode mode(settings.get(), e);
    ASSERT_TRUE(mode.StartRemovableDriveMode());
    const std::string rel = Temp().substr(tmp.Path().size() + 1);
    tmp.WriteFile(rel + "Show/big.mp3", "too big");
    tmp.WriteFile(rel + "Show/small.mp3", "fits");
    test::ScriptedPrompt prompt;
    test::CapturedLog log;
    mode.EndRemovableDriveMode();

    const auto asked = prompt.AskedSoFar();
    ASSERT_EQ(asked.size(), 1u);
    // One informational message with default text 29, whatever number of files failed. The failed
    // file stays in the temporary folder, and the log names it.
    EXPECT_EQ(asked[0].text, DataTexts::Defaults()[29]);
    EXPECT_EQ(asked[0].caption, "Information");
    EXPECT_EQ(asked[0].flags, 64);
    EXPECT_EQ(tmp.ReadFile(rel + "Show/big.mp3"), "too big");
    EXPECT_EQ(tmp.ReadFile("stick/Podcasts/Show/small.mp3"), "fits");
    EXPECT_FALSE(tmp.Exists(rel + "Show/small.mp3"));
    bool logged = false;
    for (const auto& line : log.JoinedLines())
        logged = logged || line.find("big.mp3") != std::string::npos;
    EXPECT_TRUE(logged);

    const auto saved = SavedSettings();
    // The settings are restored even though a file could not be moved.
    EXPECT_EQ(saved->DLPathSetting.AsString(), stick + "/Podcasts/");
    EXPECT_TRUE(saved->MoverDoMoveSetting.AsBoolean());
    EXPECT_EQ(saved->USBSavedDownloadPathSetting.AsString(), "");
}

TEST_F(RemovableDriveTest, LinksInTheTemporaryFolderAreNeverFollowed) {
    settings->DLPathSetting.SetAsString(stick + "/Podcasts/");
    RemovableDriveMode mode(settings.get(), Env());
    ASSERT_TRUE(mode.StartRemovableDriveMode());
    tmp.WriteFile("private/secret.txt", "not for the stick");
    fs::create_directory_symlink(tmp / "private", Temp() + "folder-link");
    fs::create_symlink(tmp / "private/secret.txt", Temp() + "file-link.mp3");
    test::ScriptedPrompt prompt;
    mode.EndRemovableDriveMode();

    // Neither link is followed. The target file is untouched, nothing appears on the stick, the
    // folder link stays in the temporary folder, and the user is told once.
    EXPECT_EQ(tmp.ReadFile("private/secret.txt"), "not for the stick");
    EXPECT_FALSE(fs::exists(stick + "/Podcasts/folder-link"));
    EXPECT_FALSE(fs::exists(stick + "/Podcasts/file-link.mp3"));
    EXPECT_TRUE(fs::is_symlink(Temp() + "folder-link"));
    EXPECT_EQ(prompt.AskedSoFar().size(), 1u);
}

TEST_F(RemovableDriveTest, TheProgramsTemporaryFilesNeverReachTheStick) {
    settings->DLPathSetting.SetAsString(stick + "/Podcasts/");
    RemovableDriveMode mode(settings.get(), Env());
    ASSERT_TRUE(mode.StartRemovableDriveMode());
    const std::string rel = Temp().substr(tmp.Path().size() + 1);
    tmp.WriteFile(rel + "Show/ep.mp3", "episode");
    // A file with the program's temporary-file prefix is not moved. The temporary folder is still
    // removed, and no message is shown.
    tmp.WriteFile(rel + "Show/.lumenvale-tmp-Ab12Cd", "a tag repair cut off");
    test::ScriptedPrompt prompt;
    mode.EndRemovableDriveMode();

    EXPECT_EQ(tmp.List("stick/Podcasts/Show"), std::vector<std::string>{"ep.mp3"});
    EXPECT_FALSE(fs::exists(Temp()));
    EXPECT_TRUE(prompt.AskedSoFar().empty());
}

TEST_F(RemovableDriveTest, AKilledRunIsUndoneAtTheNextStart) {
    settings->DLPathSetting.SetAsString(stick + "/Podcasts/");
    {
        // Leaving this scope without calling End stands for a killed run.
        RemovableDriveMode run(settings.get(), Env());
        ASSERT_TRUE(run.StartRemovableDriveMode());
        tmp.WriteFile(Temp().substr(tmp.Path().size() + 1) + "Show/ep.mp3", "downloaded, then killed");
        // Killed: no end; the file names the temporary folder.
    }
    // Releasing the settings object means every later read comes from the saved file.
    settings.reset();
    ASSERT_EQ(SavedSettings()->DLPathSetting.AsString(), Temp());

    // The next start runs from a fixed disk: the user's folder comes back at
    // once, and the downloads wait.
    {
        // Started from the fixed disk, the mode is not entered, yet it restores the user's folder
        // and the mover from the record at once. It logs where the waiting downloads are, once,
        // and leaves them in place.
        auto next = SavedSettings();
        RemovableDriveEnvironment e = Env();
        e.programFile = tmp / "disk/lumenvale";
        RemovableDriveMode mode(next.get(), e);
        test::CapturedLog log;
        EXPECT_FALSE(mode.EnterIfAsked());
        const auto saved = SavedSettings();
        EXPECT_EQ(saved->DLPathSetting.AsString(), stick + "/Podcasts/");
        EXPECT_TRUE(saved->MoverDoMoveSetting.AsBoolean());
        EXPECT_EQ(saved->USBSavedDownloadPathSetting.AsString(), "");
        int waiting = 0;
        // Each captured line is a list of values. A match needs exactly three, with the message
        // and the temporary path as the second and third.
        for (const auto& values : log.Lines())
            waiting += values.size() == 3 && values[1] == "downloads of an earlier run wait in" &&
                       values[2] == Temp();
        EXPECT_EQ(waiting, 1);
        EXPECT_TRUE(FileExists(Temp() + "Show/ep.mp3"));
    }

    // Killed again, then a start from the stick: the record names the user's
    // folder, not the temporary one, and the old download reaches the stick.
    {
        // A second killed run, which saves the temporary folder as the download path again.
        auto run = SavedSettings();
        RemovableDriveMode killed(run.get(), Env());
        ASSERT_TRUE(killed.StartRemovableDriveMode());
    }
    auto next = SavedSettings();
    RemovableDriveMode mode(next.get(), Env());
    ASSERT_TRUE(mode.EnterIfAsked());
    // The start undoes the earlier run before recording, so the record holds the user's folder and
    // not the temporary one.
    EXPECT_EQ(SavedSettings()->USBSavedDownloadPathSetting.AsString(), stick + "/Podcasts/");
    EXPECT_EQ(mode.SavedDownloadPath(), stick + "/Podcasts/");
    mode.EndRemovableDriveMode();
    EXPECT_EQ(tmp.ReadFile("stick/Podcasts/Show/ep.mp3"), "downloaded, then killed");
    EXPECT_FALSE(fs::exists(Temp()));
    EXPECT_EQ(SavedSettings()->DLPathSetting.AsString(), stick + "/Podcasts/");
}

TEST_F(RemovableDriveTest, AnEmptiedFolderThatCannotBeRemovedIsOnlyLogged) {
    settings->DLPathSetting.SetAsString(stick + "/Podcasts/");
    RemovableDriveMode mode(settings.get(), Env());
    ASSERT_TRUE(mode.StartRemovableDriveMode());
    tmp.WriteFile(Temp().substr(tmp.Path().size() + 1) + "ep.mp3", "episode");
    test::ScriptedPrompt prompt;
    test::CapturedLog log;
    {
        // Its parent refuses changes: the folder empties but stays.
        test::ScopedImmutable parent(ExtractFilePath(ExcludeTrailingBackslash(Temp())));
        if (!parent.Set())
            GTEST_SKIP() << "this file system or user cannot make a folder immutable";
        mode.EndRemovableDriveMode();
    }
    EXPECT_EQ(tmp.ReadFile("stick/Podcasts/ep.mp3"), "episode");
    // The file was moved and the settings restored, and the failed removal only adds one log line.
    // No message is shown.
    EXPECT_TRUE(fs::is_empty(Temp()));
    EXPECT_TRUE(prompt.AskedSoFar().empty());
    int logged = 0;
    for (const auto& values : log.Lines())
        logged += values.size() == 3 && values[1] == "cannot remove the empty folder" && values[2] == Temp();
    EXPECT_EQ(logged, 1);
    EXPECT_EQ(SavedSettings()->DLPathSetting.AsString(), stick + "/Podcasts/");
    // A later run reuses it.
    RemovableDriveMode next(settings.get(), Env());
    // The empty folder left behind is accepted by the next start.
    EXPECT_TRUE(next.StartRemovableDriveMode());
}

// Both end calls do nothing without a start: no message and no settings file.
TEST_F(RemovableDriveTest, EndWithoutAStartDoesNothing) {
    RemovableDriveMode mode(settings.get(), Env());
    test::ScriptedPrompt prompt;
    mode.EndIfActive();
    mode.EndRemovableDriveMode();
    EXPECT_TRUE(prompt.AskedSoFar().empty());
    EXPECT_FALSE(FileExists(DataFolder() + "settings.xml"));
}
