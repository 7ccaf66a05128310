/*
 * Checks the name table of the settings module. NamedSettings pairs each setting with a name, in
 * the store's own order. FindSetting looks a setting up by that exact name. The test builds a
 * module on a fresh temporary folder and compares the pairs with Settings.Settings() index by
 * index.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "engine/settings_dm.h"
#include "tests/support/temp_dir.h"

namespace lumen {
namespace {

class SettingsNameTableTest : public test::TempDirTest {
protected:
    void SetUp() override { IsolateEnvironment(); }
};

TEST_F(SettingsNameTableTest, EverySettingHasItsComponentNameOnce) {
    TSettingsDM dm(tmp / "data");
    const auto named = dm.NamedSettings();
    // The same settings, in the same order, as the store holds them.
    ASSERT_EQ(named.size(), dm.Settings.Settings().size());
    std::set<std::string_view> names;
    for (std::size_t i = 0; i < named.size(); ++i) {
        EXPECT_EQ(named[i].second, dm.Settings.Settings()[i]) << named[i].first;
        // insert's second member is false when the name is already in the set, so a duplicate name
        // fails here.
        EXPECT_TRUE(names.insert(named[i].first).second) << named[i].first;
        EXPECT_TRUE(named[i].first.ends_with("Setting")) << named[i].first;
    }
    EXPECT_EQ(dm.FindSetting("DLPathSetting"), &dm.DLPathSetting);
    EXPECT_EQ(dm.FindSetting("MP3PlayerSetting"), &dm.MP3PlayerSetting);
    EXPECT_EQ(dm.FindSetting("EpisodesSplitterSetting"), &dm.EpisodesSplitterSetting);
    // Lookup is case-sensitive and goes by member name, not by the element name written to the
    // file, such as DownloadPath.
    EXPECT_EQ(dm.FindSetting("dlpathsetting"), nullptr);
    EXPECT_EQ(dm.FindSetting("DownloadPath"), nullptr);
    EXPECT_EQ(dm.FindSetting(""), nullptr);
}

} // namespace
} // namespace lumen
