#pragma once
// A fixture for tests that run the engine: a data folder, download folder and
// settings module of the test's own. Each test builds its own Engine; nothing
// global needs resetting afterwards.
#include <filesystem>
#include <memory>
#include <string>

#include "engine/data.h"
#include "engine/engine.h"
#include "engine/settings_dm.h"
#include "tests/support/temp_dir.h"

namespace lumen::test {

class EngineTestBase : public TempDirTest {
protected:
    void SetUp() override {
        IsolateEnvironment();
        std::filesystem::create_directories(tmp / "data");
        settings = std::make_unique<TSettingsDM>(tmp / "data");
        settings->DLPathSetting.SetAsString(tmp / "dl");
        settings->MoverDoMoveSetting.SetAsBoolean(false);
    }

    EngineOptions Options() {
        EngineOptions o;
        o.data.dataFolder = tmp / "data/";
        o.data.checkers = 2;
        o.data.downloaders = 2;
        return o;
    }

    // Makes url the only subscription of the engine's database; returns its FeedID.
    static int SubscribeOnly(Engine& engine, const std::string& url) {
        {
            DataLock lock(engine.Data());
            engine.Data().DB().ExecSQL("DELETE FROM Feeds");
        }
        return static_cast<int>(engine.Data().AddFeed(url, "Stored title"));
    }

    std::unique_ptr<TSettingsDM> settings;
};

} // namespace lumen::test
