#pragma once
// The program's engine pieces for tests that run the real road: a settings
// module and the database with thread pools in a data folder of the test's
// own, the download factory installed, the finished-file and failed queues
// empty before and after, and a watcher list of the test's own.
#include <filesystem>
#include <memory>

#include "engine/data.h"
#include "engine/downloader.h"
#include "engine/queues.h"
#include "engine/settings_dm.h"
#include "engine/watcher_list.h"
#include "tests/support/captured_log.h"
#include "tests/support/loopback_http_server.h"
#include "tests/support/temp_dir.h"

namespace lumen::test {

class EngineRoadTest : public TempDirTest {
protected:
    void SetUp() override {
        std::filesystem::create_directories(tmp / "data");
        settings = std::make_unique<TSettingsDM>(tmp / "data");
        settings->DLPathSetting.SetAsString(tmp / "dl");
        settings->MoverDoMoveSetting.SetAsBoolean(false);
        DataOptions o;
        o.dataFolder = tmp / "data/";
        o.checkers = 1;
        o.downloaders = 2;
        SetData(std::make_unique<TData>(o));
        InstallDownloadFactory();
        ClearQueues();
    }
    void TearDown() override {
        watchers.Clear();
        SetData(nullptr); // waits for the pools
        SetNewDownloadFactory({});
        ClearQueues();
    }
    static void ClearQueues() {
        NewFilesQueue().TakeAll();
        WMPQueue().TakeAll();
        ITunesQueue().TakeAll();
        FailedDownloadsQueue().TakeAll();
    }

    LoopbackHttpServer server;
    std::unique_ptr<TSettingsDM> settings;
    CapturedLog log;
    TRSSWatcherList watchers;
};

} // namespace lumen::test
