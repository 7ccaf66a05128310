#pragma once
// Files carried inside the program: a TNWContainer holds named items, each
// the bytes of one file, stored as they are or as a bzip2 stream (block size
// 100,000 bytes, so a stored stream begins "BZh1"), with a few descriptions.
// Code looks an item up by name (any letter case) and gets the file's bytes
// back as a stream or as a file.
//
//   TNWContainer container;
//   auto* item = container.AddItem(std::make_unique<TNWContainedItem>("Busy"));
//   item->SetFileBytes(bytes);                // compressed when the item is
//   container.FindItem("BUSY")->GetStream();  // the file's bytes again
//
// An item follows its container's Compressed while ParentCompressed is on;
// setting the item's own Compressed switches that off. Main thread only.
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/datetime.h"
#include "core/stream.h"

namespace lumen {

class TNWContainer;

// The bzip2 block size of stored items, in units of 100,000 bytes.
inline constexpr int kContainedItemBlockSize100k = 1;

class TNWContainedItem {
public:
    explicit TNWContainedItem(std::string name = {});
    ~TNWContainedItem();
    TNWContainedItem(const TNWContainedItem&) = delete;
    TNWContainedItem& operator=(const TNWContainedItem&) = delete;

    const std::string& Name() const { return m_name; }
    // Renames the item's entry in its container too. In a container, an empty
    // name or one that another item holds (in any letter case) raises TNWException.
    void SetName(const std::string& name);
    TNWContainer* Container() const { return m_container; }

    bool Compressed() const { return m_compressed; }
    // Converts the stored bytes when the value changes and stops following the
    // container. Corrupt stored data raises EBZip2Error and changes nothing.
    void SetCompressed(bool value);
    bool ParentCompressed() const { return m_parentCompressed; }
    // Turned on in a container: takes the container's Compressed (converting
    // the bytes when it differs) and keeps following it.
    void SetParentCompressed(bool value);

    // Free for the user; the item never reads it.
    std::string Data;
    // Descriptions of the embedded file, set by whoever fills the item.
    DateTime TimeStamp = 0;
    std::string FileVersion;
    std::string OriginalFileName;

    // Replaces the file the item holds (compressed when the item is).
    void SetFileBytes(const std::string& bytes);
    void LoadFromFile(const std::string& fileName);
    // A new stream with the file's bytes at position 0; empty when the item
    // holds nothing. Corrupt stored data raises EBZip2Error.
    std::unique_ptr<TMemoryStream> GetStream() const;
    std::string FileBytes() const;
    // Creates or overwrites the file with the GetStream bytes.
    void SaveToFile(const std::string& fileName) const;

    // The bytes as stored: the file's, or their bzip2 stream when Compressed.
    const std::string& StoredBytes() const { return m_stored; }
    // The stored bytes as the "Contents" memory block: a 32-bit little-endian
    // length and the bytes.
    void WriteContents(TStream& stream) const;
    // Reads a "Contents" block as stored bytes (in the item's present
    // Compressed form, as a resource reader sets the properties first).
    void ReadContents(TStream& stream);

private:
    friend class TNWContainer;
    void Convert(bool compress);

    std::string m_name;
    bool m_compressed = false;
    bool m_parentCompressed = true;
    std::string m_stored;
    TNWContainer* m_container = nullptr;
};

class TNWContainer {
public:
    TNWContainer() = default;
    ~TNWContainer();
    TNWContainer(const TNWContainer&) = delete;
    TNWContainer& operator=(const TNWContainer&) = delete;

    bool Compressed() const { return m_compressed; }
    // Converts every item that follows the container; corrupt data in one
    // raises EBZip2Error and changes nothing.
    void SetCompressed(bool value);

    // Takes the item and registers it under its name. An item without a name,
    // or with a name already registered in any letter case, is not taken: it
    // is freed and nullptr returned. A following item takes the container's
    // Compressed.
    TNWContainedItem* AddItem(std::unique_ptr<TNWContainedItem> item);
    // Hands the item back to the caller; nullptr when it is not registered here.
    std::unique_ptr<TNWContainedItem> RemoveItem(const TNWContainedItem* item);
    // By name, without regard to case; nullptr when none.
    TNWContainedItem* FindItem(const std::string& name) const;
    int Count() const { return static_cast<int>(m_items.size()); }
    // The upper-case names in the order the items were added.
    std::vector<std::string> Names() const;

private:
    friend class TNWContainedItem;
    using Entry = std::pair<std::string, std::unique_ptr<TNWContainedItem>>;
    std::vector<Entry>::iterator Find(const std::string& upperName);
    std::vector<Entry>::const_iterator Find(const std::string& upperName) const;
    // The item's entry takes the new name in upper case.
    void RenameItem(const TNWContainedItem& item, const std::string& newName);

    bool m_compressed = false;
    std::vector<Entry> m_items;
};

} // namespace lumen
