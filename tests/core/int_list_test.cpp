#include <gtest/gtest.h>

#include "core/int_list.h"

using namespace lumen;

TEST(IntList, AddIndexOfSort) {
    TIntList l;
    EXPECT_EQ(l.Add(5), 0);
    EXPECT_EQ(l.Add(-3), 1);
    EXPECT_EQ(l.Add(5), 2);
    EXPECT_EQ(l.Add(2147483647), 3);
    EXPECT_EQ(l.IndexOf(5), 0);
    EXPECT_EQ(l.IndexOf(42), -1);
    l.Sort();
    EXPECT_EQ(l.Items(), (std::vector<std::int32_t> {-3, 5, 5, 2147483647}));
}

TEST(IntList, IndexCheck) {
    TIntList l;
    l.Add(1);
    EXPECT_EQ(l.GetItem(0), 1);
    try {
        l.GetItem(1);
        FAIL();
    } catch (const EListError& e) {
        EXPECT_STREQ(e.what(), "List index out of bounds (1)");
    }
    EXPECT_THROW(l.GetItem(-1), EListError);
}

TEST(IntList, CompareIsSigned) {
    EXPECT_EQ(IntCompare(-1, 1), -1);
    EXPECT_EQ(IntCompare(1, -1), 1);
    EXPECT_EQ(IntCompare(4, 4), 0);
}
