#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "core/main_thread.h"
#include "core/user_prompt.h"
#include "tests/support/process.h"

using namespace lumen;
using namespace std::chrono_literals;

TEST(QueuedMainThread, PostRunsOnPump) {
    QueuedMainThread mt;
    int ran = 0;
    mt.Post([&] { ++ran; });
    mt.Post([&] { ++ran; });
    EXPECT_EQ(ran, 0);
    EXPECT_EQ(mt.Pending(), 2u);
    EXPECT_EQ(mt.Pump(), 2u);
    EXPECT_EQ(ran, 2);
}

TEST(QueuedMainThread, InvokeAndWaitRunsInlineOnTheMainThread) {
    QueuedMainThread mt;
    bool ran = false;
    EXPECT_TRUE(mt.InvokeAndWait([&] { ran = true; }, 10ms));
    EXPECT_TRUE(ran);
}

TEST(QueuedMainThread, InvokeAndWaitFromAWorkerRunsOnTheMainThread) {
    QueuedMainThread mt;
    std::thread::id ranOn;
    std::atomic<bool> result {false};
    std::thread worker([&] { result = mt.InvokeAndWait([&] { ranOn = std::this_thread::get_id(); }, 10s); });
    while (mt.WaitAndPump(10ms) == 0) {
    }
    worker.join();
    EXPECT_TRUE(result);
    EXPECT_EQ(ranOn, std::this_thread::get_id());
}

TEST(QueuedMainThread, TimedOutWorkNeverRuns) {
    QueuedMainThread mt;
    std::atomic<bool> ran {false};
    std::thread worker([&] { EXPECT_FALSE(mt.InvokeAndWait([&] { ran = true; }, 20ms)); });
    worker.join();
    mt.Pump();
    EXPECT_FALSE(ran);
}

TEST(QueuedMainThread, ShutdownReleasesWaitersAndRefusesWork) {
    QueuedMainThread mt;
    std::atomic<bool> returned {false};
    std::thread worker([&] {
        EXPECT_FALSE(mt.InvokeAndWait([] {}, 60s));
        returned = true;
    });
    EXPECT_TRUE(test::WaitUntil([&] { return mt.Pending() > 0; }, 10s)) << "the work never arrived";
    mt.Shutdown();
    worker.join();
    EXPECT_TRUE(returned);
    int ran = 0;
    mt.Post([&] { ++ran; });
    mt.Pump();
    EXPECT_EQ(ran, 0);
}

TEST(QueuedMainThread, AThrowingTaskDoesNotStopThePump) {
    QueuedMainThread mt;
    int ran = 0;
    mt.Post([] { throw std::runtime_error("x"); });
    mt.Post([&] { ++ran; });
    EXPECT_EQ(mt.Pump(), 2u);
    EXPECT_EQ(ran, 1);
}

TEST(UserPromptDefaults, WithoutAPromptYesNoAnswersNo) {
    EXPECT_EQ(GetUserPrompt().MessageBox("Delete?", "x", 68), IDNO);
    EXPECT_EQ(GetUserPrompt().MessageBox("Note", "x", 64), IDOK);
    EXPECT_EQ(DefaultAnswer(36), IDYES);
    EXPECT_EQ(DefaultAnswer(292), IDNO);
    EXPECT_EQ(DefaultAnswer(48), IDOK);
}
