#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "core/int_list.h"
#include "core/text_container.h"
#include "core/user_prompt.h"
#include "tests/support/scripted_prompt.h"

using namespace lumen;

TEST(TextContainer, GivesTheLineAtAnIndex) {
    TNWTextContainer texts("Texts", {"Uninstall", "Confirm"});
    EXPECT_EQ(texts.Name(), "Texts");
    EXPECT_EQ(texts.Count(), 2);
    EXPECT_EQ(texts.GetText(0), "Uninstall");
    EXPECT_EQ(texts.GetText(1), "Confirm");
}

TEST(TextContainer, ABadIndexRaisesTheListIndexError) {
    TNWTextContainer texts("Texts", {"a", "b"});
    for (int index : {2, -1, 1000}) {
        try {
            texts.GetText(index);
            ADD_FAILURE() << index;
        } catch (const EListError& e) {
            EXPECT_EQ(std::string(e.what()), "List index out of bounds (" + std::to_string(index) + ")");
        }
    }
}

TEST(TextContainer, SetTextsReplacesOrEmptiesTheLines) {
    TNWTextContainer texts("Texts", {"a", "b"});
    const TCustomNWTextContainer::Lines fresh{"x"};
    texts.SetTexts(fresh);
    EXPECT_EQ(texts.Count(), 1);
    EXPECT_EQ(texts.GetText(0), "x");
    texts.SetTexts(nullptr);
    EXPECT_EQ(texts.Count(), 0);
    EXPECT_THROW(texts.GetText(0), EListError);
}

TEST(TextContainer, ASnapshotStaysWholeWhileTheLinesAreReplaced) {
    TNWTextContainer texts("Texts", {"one", "one"});
    const auto before = texts.Texts();
    texts.SetTexts(TCustomNWTextContainer::Lines{"two", "two"});
    EXPECT_EQ(*before, (TCustomNWTextContainer::Lines{"one", "one"}));
    EXPECT_EQ(texts.GetText(0), "two");
}

TEST(TextContainer, WorkersReadWhileTheMainThreadSwitchesLanguage) {
    TNWTextContainer texts("Texts", {"en0", "en1"});
    std::atomic<bool> stop{false};
    std::atomic<int> mixed{0};
    std::vector<std::thread> readers;
    for (int i = 0; i < 3; ++i)
        readers.emplace_back([&] {
            while (!stop) {
                const auto lines = texts.Texts();
                if ((*lines)[0].substr(0, 2) != (*lines)[1].substr(0, 2))
                    ++mixed;
                (void)texts.GetText(1);
            }
        });
    for (int round = 0; round < 2000; ++round)
        texts.SetTexts(round % 2 ? TCustomNWTextContainer::Lines{"en0", "en1"}
                                 : TCustomNWTextContainer::Lines{"de0", "de1"});
    stop = true;
    for (auto& t : readers)
        t.join();
    EXPECT_EQ(mixed, 0);
}

TEST(TextContainer, MessageBoxByIndexTakesTextAndCaptionFromTheLines) {
    test::ScriptedPrompt prompt;
    prompt.Answer(IDYES);
    TNWTextContainer texts("Texts", {"Confirm", "Really?\\nSure?"});
    EXPECT_EQ(texts.MessageBoxByIndex(1, 0, 36), IDYES);
    EXPECT_EQ(texts.MessageBoxByIndex(0, 0, 64), IDOK);
    const auto asked = prompt.AskedSoFar();
    ASSERT_EQ(asked.size(), 2u);
    EXPECT_EQ(asked[0].text, "Really?\\nSure?");
    EXPECT_EQ(asked[0].caption, "Confirm");
    EXPECT_EQ(asked[0].flags, 36);
    EXPECT_EQ(asked[1].text, "Confirm");
    EXPECT_EQ(asked[1].caption, "Confirm");
}

TEST(TextContainer, ABadIndexShowsNothing) {
    test::ScriptedPrompt prompt;
    TNWTextContainer texts("Texts", {"a"});
    EXPECT_THROW(texts.MessageBoxByIndex(0, 1, 64), EListError);
    EXPECT_THROW(texts.MessageBoxByIndex(3, 0, 64), EListError);
    EXPECT_TRUE(prompt.AskedSoFar().empty());
}

TEST(ExpandLineBreaks, TurnsEveryBackslashNIntoALineBreak) {
    struct Case {
        std::string text, shown;
    };
    const Case cases[] = {
        {"one\\ntwo\\nthree", "one\ntwo\nthree"},
        {"already\nbroken", "already\nbroken"},
        {"plain", "plain"},
        {"capital\\N stays", "capital\\N stays"},
        {"\\n", "\n"},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ExpandLineBreaks(c.text), c.shown) << c.text;
}
