// The tip engine's state in the real settings file.
#include <gtest/gtest.h>

#include "core/nw_utils.h"
#include "core/tip_engine.h"
#include "engine/settings_dm.h"
#include "tests/support/temp_dir.h"

namespace lumen {
namespace {

// Points the environment and the data folder into the test's temporary directory, so each test
// reads and writes its own settings file.
class TipStateFile : public test::TempDirTest {
protected:
    void SetUp() override {
        IsolateEnvironment();
        ForceFolders(tmp / "data");
    }
};

TEST_F(TipStateFile, TheStateSurvivesTheSettingsFile) {
    std::mt19937 random(5);
    std::string state;
    {
        TSettingsDM settings(tmp / "data");
        TNWFormTipEngine engine;
        engine.SetRandomEngine(&random);
        engine.SetTips({"a", "b", "c", "d"});
        engine.SetSetting(&settings.TipsChainSetting);
        for (int i = 0; i < 6; ++i)
            engine.NextTip();
        engine.PreviousTip();
        state = settings.TipsChainSetting.AsString();
        // The state text is captured before the save; the settings object then goes out of scope,
        // and the block below reads the file from scratch.
        settings.Settings.Save();
    }
    TSettingsDM settings(tmp / "data");
    EXPECT_EQ(settings.TipsChainSetting.AsString(), state);
    TNWFormTipEngine engine;
    engine.SetTips({"a", "b", "c", "d"});
    // This second engine has no random engine set, so its position of 4 and order of 8 entries can
    // only come from the stored setting.
    engine.SetSetting(&settings.TipsChainSetting);
    EXPECT_EQ(engine.Position, 4);
    EXPECT_EQ(engine.Order.Count(), 8);
    EXPECT_EQ(TipStateText(engine.Order, engine.Position), state);
}

} // namespace
} // namespace lumen
