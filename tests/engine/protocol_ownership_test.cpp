/*
 * Tests CheckProtocolOwnership with a fake registry and a scripted prompt. The fake treats a
 * scheme as owned once Register succeeds, records every registration attempt, and checks the
 * command and description it is given. The table cases check that the user is asked at most once
 * and that a yes registers each unowned scheme, pcast before podcast. They also check that silent
 * mode registers without asking. A last test checks that failed registrations are logged.
 */
#include "engine/protocol_ownership.h"

#include <gtest/gtest.h>

#include <set>

#include "tests/support/captured_log.h"
#include "tests/support/scripted_prompt.h"

namespace lumen {
namespace {

class FakeRegistry : public ProtocolRegistry {
public:
    std::set<std::string> owned;
    std::vector<std::string> registered;
    bool failWrites = false;
    // Fails the test if the command differs. A scheme counts as owned while it is in the set.
    bool IsOwner(const std::string& scheme, const std::string& command) override {
        EXPECT_EQ(command, "\"/opt/lumenvale\" %1");
        return owned.count(scheme) > 0;
    }
    // Each attempt is recorded before failWrites is checked, so failed attempts still appear in
    // registered.
    bool Register(const std::string& scheme, const std::string&, const std::string& description) override {
        EXPECT_EQ(description, "podcast feeds");
        registered.push_back(scheme);
        if (failWrites)
            return false;
        owned.insert(scheme);
        return true;
    }
};

struct OwnershipCase {
    const char* name;
    std::set<std::string> owned;
    bool silent;
    std::vector<int> answers;
    // The number of questions the prompt must have been asked.
    std::size_t questions;
    std::vector<std::string> registered;
};

class ProtocolOwnershipTable : public ::testing::TestWithParam<OwnershipCase> {};

TEST_P(ProtocolOwnershipTable, AsksAtMostOnceAndAYesTakesBoth) {
    const OwnershipCase& c = GetParam();
    FakeRegistry registry;
    registry.owned = c.owned;
    test::ScriptedPrompt prompt;
    for (int a : c.answers)
        prompt.Answer(a);
    // The options are the command, the silent flag, the question text and the caption.
    CheckProtocolOwnership(registry, prompt, {"\"/opt/lumenvale\" %1", c.silent, "Default?", "Confirm"});
    EXPECT_EQ(prompt.AskedSoFar().size(), c.questions);
    for (const auto& asked : prompt.AskedSoFar()) {
        EXPECT_EQ(asked.text, "Default?");
        EXPECT_EQ(asked.caption, "Confirm");
        // Every question uses the text and caption passed in, and the same flag value.
        EXPECT_EQ(asked.flags, 36);
    }
    EXPECT_EQ(registry.registered, c.registered);
}

// Each instance is named after its name field. A yes registers only the unowned schemes, silent
// mode registers both without a question, and with both owned nothing is asked.
INSTANTIATE_TEST_SUITE_P(
    Cases, ProtocolOwnershipTable,
    ::testing::Values(OwnershipCase{"NoneOwnedYes", {}, false, {IDYES}, 1, {"pcast", "podcast"}},
                      OwnershipCase{"NoneOwnedNo", {}, false, {IDNO}, 1, {}},
                      OwnershipCase{"PcastOwnedYes", {"pcast"}, false, {IDYES}, 1, {"podcast"}},
                      OwnershipCase{"PcastOwnedNo", {"pcast"}, false, {IDNO}, 1, {}},
                      OwnershipCase{"PodcastOwnedYes", {"podcast"}, false, {IDYES}, 1, {"pcast"}},
                      OwnershipCase{"SilentNoneOwned", {}, true, {}, 0, {"pcast", "podcast"}},
                      OwnershipCase{"BothOwned", {"pcast", "podcast"}, false, {}, 0, {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ProtocolOwnership, AFailedRegistrationIsLogged) {
    FakeRegistry registry;
    registry.failWrites = true;
    test::ScriptedPrompt prompt;
    test::CapturedLog log;
    // Silent mode needs no scripted answers. Both schemes are still tried after the first fails,
    // and each failure is logged as the message with the scheme appended and no separator.
    CheckProtocolOwnership(registry, prompt, {"\"/opt/lumenvale\" %1", true, "q", "c"});
    EXPECT_EQ(registry.registered, (std::vector<std::string>{"pcast", "podcast"}));
    EXPECT_EQ(log.JoinedLines(), (std::vector<std::string>{"Protocol registration failedpcast",
                                                           "Protocol registration failedpodcast"}));
}

} // namespace
} // namespace lumen
