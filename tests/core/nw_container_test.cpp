#include "core/nw_container.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "core/bzip2_stream.h"
#include "core/nw_streams.h"
#include "core/nw_utils.h"
#include "tests/support/temp_dir.h"

namespace lumen {
namespace {

// Compressible but not trivial: a few hundred kilobytes over more than one block.
std::string SampleBytes() {
    std::string bytes;
    for (int i = 0; i < 150000; ++i)
        bytes += static_cast<char>((i * 7 + i / 1000) % 251);
    return bytes;
}

bool StartsWithBZh1(const std::string& stored) {
    return stored.rfind("BZh1", 0) == 0;
}

TEST(NWContainer, CompressedItemSurvivesItsContentsRoundTrip) {
    const std::string file = SampleBytes();
    TNWContainer container;
    container.SetCompressed(true);
    auto* item = container.AddItem(std::make_unique<TNWContainedItem>("Animation"));
    ASSERT_NE(item, nullptr);
    item->SetFileBytes(file);
    EXPECT_TRUE(item->Compressed());
    EXPECT_TRUE(StartsWithBZh1(item->StoredBytes()));
    EXPECT_LT(item->StoredBytes().size(), file.size());

    TMemoryStream resource;
    item->WriteContents(resource);
    EXPECT_EQ(resource.Size(), 4 + static_cast<std::int64_t>(item->StoredBytes().size()));

    TNWContainer loaded;
    loaded.SetCompressed(true);
    auto* copy = loaded.AddItem(std::make_unique<TNWContainedItem>("Animation"));
    resource.SetPosition(0);
    copy->ReadContents(resource);
    EXPECT_EQ(copy->StoredBytes(), item->StoredBytes());
    auto stream = copy->GetStream();
    EXPECT_EQ(stream->Position(), 0);
    EXPECT_EQ(stream->AsString(), file);
}

TEST(NWContainer, FollowingItemsTrackEveryChangeOfTheContainer) {
    const std::string file = SampleBytes();
    TNWContainer container;
    auto* follower = container.AddItem(std::make_unique<TNWContainedItem>("Follower"));
    auto* own = container.AddItem(std::make_unique<TNWContainedItem>("Own"));
    follower->SetFileBytes(file);
    own->SetFileBytes(file);

    own->SetCompressed(false); // unchanged: still follows
    EXPECT_TRUE(own->ParentCompressed());
    own->SetCompressed(true); // its own choice: no longer follows
    EXPECT_FALSE(own->ParentCompressed());
    EXPECT_TRUE(StartsWithBZh1(own->StoredBytes()));

    container.SetCompressed(true);
    EXPECT_TRUE(follower->Compressed());
    EXPECT_TRUE(follower->ParentCompressed());
    EXPECT_TRUE(StartsWithBZh1(follower->StoredBytes()));

    container.SetCompressed(false);
    EXPECT_FALSE(follower->Compressed());
    EXPECT_EQ(follower->StoredBytes(), file);
    EXPECT_TRUE(own->Compressed()); // left alone
    EXPECT_EQ(own->FileBytes(), file);

    // Following again takes the container's present value.
    own->SetParentCompressed(true);
    EXPECT_TRUE(own->ParentCompressed());
    EXPECT_FALSE(own->Compressed());
    EXPECT_EQ(own->StoredBytes(), file);
}

TEST(NWContainer, AnAddedItemTakesTheContainersFormUnlessItChoseItsOwn) {
    TNWContainer container;
    container.SetCompressed(true);
    auto loose = std::make_unique<TNWContainedItem>("Loose");
    loose->SetFileBytes("plain bytes");
    auto* added = container.AddItem(std::move(loose));
    EXPECT_TRUE(added->Compressed());
    EXPECT_TRUE(StartsWithBZh1(added->StoredBytes()));
    EXPECT_EQ(added->FileBytes(), "plain bytes");

    auto chosen = std::make_unique<TNWContainedItem>("Chosen");
    chosen->SetCompressed(false); // unchanged: still following
    chosen->SetCompressed(true);
    chosen->SetCompressed(false);
    chosen->SetFileBytes("kept plain");
    auto* kept = container.AddItem(std::move(chosen));
    EXPECT_FALSE(kept->Compressed());
    EXPECT_EQ(kept->StoredBytes(), "kept plain");
}

TEST(NWContainer, NamesAreFoundInAnyCaseAndHeldOnceInUpperCase) {
    TNWContainer container;
    auto* first = container.AddItem(std::make_unique<TNWContainedItem>("BusyAnim"));
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(container.AddItem(std::make_unique<TNWContainedItem>("BUSYanim")), nullptr);
    EXPECT_EQ(container.AddItem(std::make_unique<TNWContainedItem>("")), nullptr);
    EXPECT_EQ(container.Names(), std::vector<std::string>{"BUSYANIM"});
    EXPECT_EQ(container.FindItem("busyanim"), first);
    EXPECT_EQ(container.FindItem("Other"), nullptr);

    first->SetName("Spinner");
    EXPECT_EQ(container.Names(), std::vector<std::string>{"SPINNER"});
    EXPECT_EQ(container.FindItem("sPiNnEr"), first);
    EXPECT_EQ(container.FindItem("BusyAnim"), nullptr);
    first->SetName("SPINNER"); // its own name in another case
    EXPECT_EQ(container.FindItem("spinner"), first);

    auto* second = container.AddItem(std::make_unique<TNWContainedItem>("Second"));
    EXPECT_THROW(second->SetName("spinner"), TNWException);
    EXPECT_THROW(second->SetName(""), TNWException);
    EXPECT_EQ(second->Name(), "Second");

    auto taken = container.RemoveItem(first);
    ASSERT_EQ(taken.get(), first);
    EXPECT_EQ(taken->Container(), nullptr);
    EXPECT_EQ(container.FindItem("spinner"), nullptr);
    EXPECT_EQ(container.RemoveItem(first), nullptr);
    EXPECT_EQ(container.Count(), 1);
}

class NWContainerFiles : public test::TempDirTest {};

TEST_F(NWContainerFiles, AnEmptyItemGivesAnEmptyStreamAndAnEmptyFile) {
    for (const bool compressed : {false, true}) {
        TNWContainedItem item("Empty");
        item.SetCompressed(compressed);
        EXPECT_TRUE(item.StoredBytes().empty());
        EXPECT_EQ(item.GetStream()->Size(), 0);
        const std::string file = tmp / "empty.bin";
        WriteFileAtomic(file, "old content");
        item.SaveToFile(file);
        EXPECT_EQ(std::filesystem::file_size(file), 0u);
        TMemoryStream block;
        item.WriteContents(block);
        EXPECT_EQ(block.Size(), 4);
    }
}

TEST_F(NWContainerFiles, SaveToFileWritesTheFilesBytes) {
    TNWContainedItem item("Data");
    item.SetCompressed(true);
    const std::string source = tmp / "source.bin";
    WriteFileAtomic(source, SampleBytes());
    item.LoadFromFile(source);
    const std::string target = tmp / "target.bin";
    item.SaveToFile(target);
    EXPECT_EQ(ReadFileToString(target), SampleBytes());
    EXPECT_THROW(item.SaveToFile(tmp / "missing/x.bin"), EFCreateError);
}

TEST(NWContainer, CorruptCompressedDataRaisesAndChangesNothing) {
    TNWContainer container;
    container.SetCompressed(true);
    TNWContainedItem& good = *container.AddItem(std::make_unique<TNWContainedItem>("Good"));
    good.SetFileBytes("good bytes");
    TNWContainedItem& item = *container.AddItem(std::make_unique<TNWContainedItem>("Broken"));
    item.SetFileBytes(SampleBytes());
    std::string stored = item.StoredBytes();
    stored[stored.size() / 2] ^= 0x55;
    TMemoryStream block;
    TMemoryStream source(stored);
    StreamWriteMemoryStream(block, source);
    block.SetPosition(0);
    item.ReadContents(block);

    EXPECT_THROW(item.GetStream(), EBZip2Error);
    EXPECT_THROW(item.SaveToFile("/nonexistent/never-written"), EBZip2Error);
    EXPECT_THROW(item.SetCompressed(false), EBZip2Error);
    EXPECT_THROW(container.SetCompressed(false), EBZip2Error);
    EXPECT_TRUE(container.Compressed());
    EXPECT_TRUE(good.Compressed()); // all or nothing
    EXPECT_TRUE(StartsWithBZh1(good.StoredBytes()));
    EXPECT_TRUE(item.Compressed());
    EXPECT_TRUE(item.ParentCompressed());
    EXPECT_EQ(item.StoredBytes(), stored);

    TNWContainedItem cut("Cut");
    cut.SetCompressed(true);
    cut.SetFileBytes(SampleBytes());
    TMemoryStream shortBlock;
    TMemoryStream half(cut.StoredBytes().substr(0, cut.StoredBytes().size() / 2));
    StreamWriteMemoryStream(shortBlock, half);
    shortBlock.SetPosition(0);
    cut.ReadContents(shortBlock);
    EXPECT_THROW(cut.FileBytes(), EBZip2Error);
}

} // namespace
} // namespace lumen
