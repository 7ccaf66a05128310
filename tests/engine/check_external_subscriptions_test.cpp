/*
 * Tests the folder through which a later start hands feed addresses to the running instance.
 * WriteHandOffFile puts each address in a numbered ".sub" file and returns its number.
 * NextExternalSubscription scans the folder and returns the first pending entry, with its trimmed
 * address and its file, without deleting anything. RemoveExternalSubscription deletes that file
 * afterwards. The tests fix the scan order, which entries are skipped or dropped, and that a file
 * lasts until its address has been offered.
 */
#include "engine/check_external_subscriptions.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <sys/time.h>
#include <vector>

#include "tests/support/temp_dir.h"

namespace lumen {
namespace {

namespace fs = std::filesystem;

// Every waiting address, each offered and its file then removed.
std::vector<std::string> TakeExternalSubscriptions(const std::string& folder) {
    std::vector<std::string> addresses;
    // NextExternalSubscription rescans on every call and does not delete, so removing each file
    // before the next call is what moves this loop on. A missing or empty folder ends it at once.
    while (const auto next = NextExternalSubscription(folder)) {
        addresses.push_back(next->address);
        EXPECT_TRUE(RemoveExternalSubscription(*next));
    }
    return addresses;
}

class ExternalSubscriptionsTest : public test::TempDirTest {
protected:
    bool Exists(const std::string& name) {
        std::error_code ec;
        // symlink_status counts a link as present whatever its target is, and the error_code
        // overload turns a missing path into false instead of an exception.
        return fs::symlink_status(tmp / name, ec).type() != fs::file_type::not_found;
    }
    // Dates a file's change back, as if it had been written long ago.
    void MakeOld(const std::string& name) {
        // Sets access and modification time to the same fixed seconds value. An empty file with so
        // old a change is dropped as abandoned instead of being waited for.
        struct timeval times[2] = {{1000000000, 0}, {1000000000, 0}};
        ASSERT_EQ(::utimes((tmp / name).c_str(), times), 0);
    }
};

// Numbered names are ordered by value, so 10.sub comes after 2.sub. Blanks, tabs, CR LF and blank
// lines around an address are trimmed. A folder, a dot-name, a fresh empty file and a name without
// ".sub" are neither offered nor removed.
TEST_F(ExternalSubscriptionsTest, TakesNumberedFilesInOrderAndLeavesTheRest) {
    tmp.WriteFile("2.sub", "  http://feeds.example/b\r\n");
    tmp.WriteFile("10.sub", "\thttp://feeds.example/c \r\n");
    tmp.WriteFile("1.sub", "\r\n http://feeds.example/a\r\n\r\n");
    fs::create_directories(tmp / "x.sub");
    tmp.WriteFile(".3.sub", "http://feeds.example/hidden\r\n");
    tmp.WriteFile("4.sub", ""); // its second start has not written it yet
    tmp.WriteFile("notes.txt", "http://feeds.example/other\r\n");

    EXPECT_EQ(TakeExternalSubscriptions(tmp.Path()),
              (std::vector<std::string>{"http://feeds.example/a", "http://feeds.example/b",
                                        "http://feeds.example/c"}));
    for (const char* gone : {"1.sub", "2.sub", "10.sub"})
        EXPECT_FALSE(Exists(gone)) << gone;
    for (const char* stays : {"x.sub", ".3.sub", "4.sub", "notes.txt"})
        EXPECT_TRUE(Exists(stays)) << stays;
    EXPECT_TRUE(TakeExternalSubscriptions(tmp.Path()).empty());
}

// A name that is not all digits, such as 12x.sub, falls among the other names, which follow the
// numbered ones in text order.
TEST_F(ExternalSubscriptionsTest, OtherNamesComeAfterTheNumberedOnes) {
    tmp.WriteFile("b.sub", "http://b\r\n");
    tmp.WriteFile("7.sub", "http://7\r\n");
    tmp.WriteFile("a.sub", "http://a\r\n");
    tmp.WriteFile("12x.sub", "http://12x\r\n");
    EXPECT_EQ(TakeExternalSubscriptions(tmp.Path()),
              (std::vector<std::string>{"http://7", "http://12x", "http://a", "http://b"}));
}

// Both files are gone although nothing was offered, so the scan deletes them itself: an old empty
// file, and a file holding only blanks even when it is recent.
TEST_F(ExternalSubscriptionsTest, AnOldEmptyFileGoesWithoutAnAddress) {
    tmp.WriteFile("1.sub", "");
    MakeOld("1.sub");
    tmp.WriteFile("2.sub", " \r\n");
    EXPECT_TRUE(TakeExternalSubscriptions(tmp.Path()).empty());
    EXPECT_FALSE(Exists("1.sub"));
    EXPECT_FALSE(Exists("2.sub"));
}

// The link is not read, the address in its target never appears, and neither the link nor its
// target is deleted.
TEST_F(ExternalSubscriptionsTest, ALinkIsNoHandOffFile) {
    const std::string outside = tmp.WriteFile("outside/secret.txt", "http://not-for-us\r\n");
    fs::create_symlink(outside, tmp / "1.sub");
    EXPECT_TRUE(TakeExternalSubscriptions(tmp.Path()).empty());
    EXPECT_TRUE(Exists("1.sub"));
    EXPECT_TRUE(Exists("outside/secret.txt"));
}

// Both writes pass 1, and the second gets 2 because 1.sub is taken. The pcast scheme passes
// through unchanged.
TEST_F(ExternalSubscriptionsTest, WhatTheSecondStartWritesTheFirstInstanceReads) {
    EXPECT_EQ(WriteHandOffFile(tmp.Path(), 1, "http://feeds.example/one"), 1);
    EXPECT_EQ(WriteHandOffFile(tmp.Path(), 1, "pcast://feeds.example/two"), 2);
    EXPECT_EQ(TakeExternalSubscriptions(tmp.Path()),
              (std::vector<std::string>{"http://feeds.example/one", "pcast://feeds.example/two"}));
    EXPECT_EQ(WriteHandOffFile(tmp.Path(), 1, "http://feeds.example/three"), 1) << "its number is free again";
}

// A file stays until its address was offered: a shutdown during the first
// dialog leaves the second address for the next start.
TEST_F(ExternalSubscriptionsTest, AFileStaysUntilItsAddressWasOffered) {
    WriteHandOffFile(tmp.Path(), 1, "http://feeds.example/one");
    WriteHandOffFile(tmp.Path(), 1, "http://feeds.example/two");
    const auto first = NextExternalSubscription(tmp.Path());
    ASSERT_TRUE(first);
    EXPECT_EQ(first->address, "http://feeds.example/one");
    EXPECT_EQ(first->file, tmp / "1.sub");
    EXPECT_TRUE(Exists("1.sub"));
    EXPECT_TRUE(Exists("2.sub"));
    EXPECT_EQ(NextExternalSubscription(tmp.Path())->address, "http://feeds.example/one") << "not offered yet";
    // The second argument lists files to pass over, which lets a caller reach the next address
    // while the first still awaits removal.
    EXPECT_EQ(NextExternalSubscription(tmp.Path(), {first->file})->address, "http://feeds.example/two");

    EXPECT_TRUE(RemoveExternalSubscription(*first));
    EXPECT_FALSE(Exists("1.sub"));
    EXPECT_TRUE(Exists("2.sub"));
    EXPECT_TRUE(RemoveExternalSubscription(*first)) << "already gone";
    EXPECT_EQ(TakeExternalSubscriptions(tmp.Path()), std::vector<std::string>{"http://feeds.example/two"});
}

TEST_F(ExternalSubscriptionsTest, AMissingFolderGivesNothing) {
    EXPECT_TRUE(TakeExternalSubscriptions(tmp / "missing").empty());
}

} // namespace
} // namespace lumen
