#include "core/tip_engine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "core/nw_setting.h"
#include "core/nw_utils.h"

namespace lumen {
namespace {

const std::vector<std::string> kSixTips = {"t0", "t1", "t2", "t3", "t4", "t5"};

std::string State(std::initializer_list<std::string> fields) {
    std::string text;
    bool first = true;
    for (const auto& f : fields) {
        if (!first)
            text += '\x01';
        text += f;
        first = false;
    }
    return text;
}

class TipEngine : public ::testing::Test {
protected:
    TipEngine() {
        engine.SetRandomEngine(&random);
        engine.SetTips(kSixTips);
        engine.SetSetting(&setting);
    }
    void Reload(const std::string& state) {
        setting.SetAsString(state);
        engine.LoadState();
    }
    std::mt19937 random{12345};
    TNWSettingString setting{"State", "TipsChain", {}};
    TNWFormTipEngine engine;
};

TEST_F(TipEngine, FirstCallStartsACycleAndStoresIt) {
    const std::string tip = engine.NextTip();
    ASSERT_EQ(engine.Order.Count(), 6);
    EXPECT_EQ(engine.Position, 0);
    EXPECT_EQ(tip, kSixTips[static_cast<std::size_t>(engine.Order.GetItem(0))]);
    EXPECT_EQ(setting.AsString(), TipStateText(engine.Order, 0));
    const std::string stored = setting.AsString();
    EXPECT_EQ(std::count(stored.begin(), stored.end(), '\x01'), 6);
}

TEST_F(TipEngine, EachCycleIsAPermutationWithANewFirstTip) {
    for (std::uint32_t seed : {1u, 2u, 3u, 99u, 4242u}) {
        random.seed(seed);
        engine.SetTips(kSixTips);
        for (int i = 0; i < 60; ++i)
            engine.NextTip();
        const auto& order = engine.Order.Items();
        ASSERT_EQ(order.size(), 60u);
        for (std::size_t cycle = 0; cycle < 10; ++cycle) {
            const std::set<int> tips(order.begin() + 6 * cycle, order.begin() + 6 * cycle + 6);
            EXPECT_EQ(tips.size(), 6u) << seed;
            if (cycle > 0) {
                EXPECT_NE(order[6 * cycle], order[6 * cycle - 1]) << seed;
            }
        }
    }
}

TEST_F(TipEngine, TheSameSeedGivesTheSameOrder) {
    random.seed(7);
    engine.SetTips(kSixTips);
    engine.NextTip();
    const auto first = engine.Order.Items();
    random.seed(7);
    engine.SetTips(kSixTips);
    engine.NextTip();
    EXPECT_EQ(engine.Order.Items(), first);
}

TEST_F(TipEngine, TheOrderIsTrimmedFrom126To120) {
    for (int i = 0; i < 120; ++i)
        engine.NextTip();
    EXPECT_EQ(engine.Order.Count(), 120);
    EXPECT_EQ(engine.Position, 119);
    const auto before = engine.Order.Items();
    engine.NextTip(); // appends a 21st cycle, then drops the first
    EXPECT_EQ(engine.Order.Count(), 120);
    EXPECT_EQ(engine.Position, 114);
    EXPECT_TRUE(std::equal(before.begin() + 6, before.end(), engine.Order.Items().begin()));
}

TEST_F(TipEngine, SingleTipFollowsItself) {
    engine.SetTips({"only"});
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(engine.NextTip(), "only");
}

TEST_F(TipEngine, NoTipsRaiseTheIndexError) {
    engine.SetTips({});
    EXPECT_THROW(engine.NextTip(), EListError);
}

TEST_F(TipEngine, PreviousStepsBackAndStopsAtTheFirst) {
    const std::string a = engine.NextTip();
    EXPECT_TRUE(engine.AtFirstTip());
    try {
        engine.PreviousTip();
        FAIL();
    } catch (const TNWException& e) {
        EXPECT_STREQ(e.what(), "No previous tip to show!");
    }
    EXPECT_EQ(engine.Position, 0);
    const std::string b = engine.NextTip();
    EXPECT_EQ(engine.PreviousTip(), a);
    EXPECT_EQ(engine.Position, 0);
    EXPECT_EQ(setting.AsString(), TipStateText(engine.Order, 0));
    EXPECT_EQ(engine.NextTip(), b);
}

TEST_F(TipEngine, ParseCases) {
    struct Case {
        std::string text;
        int position;
        std::vector<std::int32_t> order;
    };
    const Case cases[] = {
        {"NO", -1, {}},
        {"", -1, {}},
        {State({"2", "3", "0", "1"}), 2, {3, 0, 1}},
        {State({"1", "", "4", "", "5"}), 1, {4, 5}}, // empty fields skipped
        {State({"1", "4", "x", "5"}), -1, {4}},      // a bad field stops, entries before stay
        {State({"zz", "4", "5"}), -1, {4, 5}},       // a bad position
        {"-1", -1, {}},
        {"3", -1, {}},                    // the Part's "3": no order to point into
        {State({"3", "0", "1"}), -1, {}}, // position past the order
        {State({"0", "0", "6"}), -1, {}}, // an index that is no tip
        {State({"0", "-2"}), -1, {}},
        {State({"-2", "1"}), -1, {}},
    };
    for (const Case& c : cases) {
        Reload(c.text);
        EXPECT_EQ(engine.Position, c.position) << c.text;
        EXPECT_EQ(engine.Order.Items(), c.order) << c.text;
    }
}

TEST_F(TipEngine, DamagedStatesStartAFreshCycle) {
    for (const std::string& text : {std::string("3"), State({"0", "0", "17"}), std::string("NO")}) {
        Reload(text);
        const std::string tip = engine.NextTip();
        EXPECT_EQ(engine.Position, 0) << text;
        EXPECT_EQ(engine.Order.Count(), 6);
        EXPECT_EQ(tip, kSixTips[static_cast<std::size_t>(engine.Order.GetItem(0))]);
    }
}

TEST_F(TipEngine, APartlyShownOrderGoesOn) {
    Reload(State({"1", "3", "0", "1"}));
    EXPECT_EQ(engine.NextTip(), "t1");
    EXPECT_EQ(engine.Order.Count(), 3);
    const std::string next = engine.NextTip(); // used up: a new cycle, not starting with 1
    EXPECT_EQ(engine.Order.Count(), 9);
    EXPECT_NE(engine.Order.GetItem(3), 1);
    EXPECT_EQ(next, kSixTips[static_cast<std::size_t>(engine.Order.GetItem(3))]);
}

TEST_F(TipEngine, WithoutASettingNothingIsStored) {
    engine.SetSetting(nullptr);
    EXPECT_EQ(engine.Position, -1);
    engine.NextTip();
    EXPECT_EQ(setting.AsString(), "");
}

} // namespace
} // namespace lumen
