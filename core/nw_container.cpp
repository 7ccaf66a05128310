// TNWContainer: named files carried inside the program, stored plain or as
// bzip2, read and written.
#include "core/nw_container.h"

#include <algorithm>

#include "core/bzip2_stream.h"
#include "core/nw_streams.h"
#include "core/nw_utils.h"

namespace lumen {

namespace {

// Item names are component names: ASCII, compared without regard to case.
std::string UpperName(const std::string& name) {
    std::string upper = name;
    // Only ASCII a to z change: for example "Busy" becomes "BUSY", and bytes outside that range
    // are kept as they are.
    for (char& c : upper)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return upper;
}

std::string Decompress(const std::string& stored) {
    // Empty stored bytes are never parsed as a bzip2 stream.
    if (stored.empty())
        return {};
    TMemoryStream source(stored);
    TBZip2DecompressionStream bz(source);
    std::string out;
    char buffer[64 * 1024];
    // Reads in 64 KiB chunks until Read returns 0.
    while (const std::size_t n = bz.Read(buffer, sizeof buffer))
        out.append(buffer, n);
    return out;
}

// Stored bytes in the other form. An item that holds nothing holds nothing
// in either form.
std::string ConvertedBytes(const std::string& stored, bool compress) {
    // Keeps an empty item empty in both forms, rather than giving it a compressed stream of
    // nothing.
    if (stored.empty())
        return {};
    return compress ? BZip2Compress(stored, kContainedItemBlockSize100k) : Decompress(stored);
}

} // namespace

// ---- TNWContainedItem

TNWContainedItem::TNWContainedItem(std::string name) : m_name(std::move(name)) {}

TNWContainedItem::~TNWContainedItem() = default;

void TNWContainedItem::SetName(const std::string& name) {
    // A change of letter case only, such as "busy" to "Busy", finds this same item, so it passes
    // the duplicate check and the entry is renamed.
    if (name == m_name)
        return;
    // Outside a container any name is accepted, including an empty one.
    if (m_container) {
        if (name.empty())
            throw TNWException("An item of a container needs a name");
        const TNWContainedItem* other = m_container->FindItem(name);
        if (other && other != this)
            throw TNWException("An item named " + name + " already exists");
        // The container entry is renamed before m_name; when a check above throws, neither has
        // changed.
        m_container->RenameItem(*this, name);
    }
    m_name = name;
}

void TNWContainedItem::Convert(bool compress) {
    // Assigns only after the conversion succeeds, so an exception leaves m_stored and m_compressed
    // as they were.
    m_stored = ConvertedBytes(m_stored, compress);
    m_compressed = compress;
}

void TNWContainedItem::SetCompressed(bool value) {
    if (value == m_compressed)
        return;
    Convert(value);
    // An explicit choice stops the item from following the container.
    m_parentCompressed = false;
}

void TNWContainedItem::SetParentCompressed(bool value) {
    if (value == m_parentCompressed)
        return;
    // Only turning it on adopts the container's form; turning it off keeps the present bytes and
    // form.
    if (value && m_container && m_container->Compressed() != m_compressed)
        Convert(m_container->Compressed());
    m_parentCompressed = value;
}

void TNWContainedItem::SetFileBytes(const std::string& bytes) {
    // Compresses under the item's present Compressed; empty input is stored as empty.
    m_stored = (m_compressed && !bytes.empty()) ? BZip2Compress(bytes, kContainedItemBlockSize100k) : bytes;
}

void TNWContainedItem::LoadFromFile(const std::string& fileName) {
    TMemoryStream file;
    file.LoadFromFile(fileName);
    SetFileBytes(file.AsString());
}

std::string TNWContainedItem::FileBytes() const {
    // Decompresses again on each call; GetStream and SaveToFile go through here.
    return m_compressed ? Decompress(m_stored) : m_stored;
}

std::unique_ptr<TMemoryStream> TNWContainedItem::GetStream() const {
    return std::make_unique<TMemoryStream>(FileBytes());
}

void TNWContainedItem::SaveToFile(const std::string& fileName) const {
    GetStream()->SaveToFile(fileName);
}

void TNWContainedItem::WriteContents(TStream& stream) const {
    // Writes the stored form, so a compressed item writes its bzip2 bytes.
    TMemoryStream block(m_stored);
    StreamWriteMemoryStream(stream, block);
}

void TNWContainedItem::ReadContents(TStream& stream) {
    // Takes the bytes without converting them, so Compressed must already match the data before
    // this is read.
    m_stored = StreamReadMemoryStream(stream)->AsString();
}

// ---- TNWContainer

TNWContainer::~TNWContainer() {
    // Every item's back pointer is cleared before the items are destroyed along with m_items.
    for (auto& entry : m_items)
        entry.second->m_container = nullptr;
}

void TNWContainer::SetCompressed(bool value) {
    if (value == m_compressed)
        return;
    // Every following item is converted, or (on corrupt data) none is.
    std::vector<std::pair<TNWContainedItem*, std::string>> converted;
    // The first pass only computes. An exception in any item leaves the container and all items
    // unchanged; the second pass commits and cannot throw a conversion error.
    for (auto& entry : m_items) {
        TNWContainedItem& item = *entry.second;
        // Only items that follow the container and are in the other form are converted.
        if (item.ParentCompressed() && item.Compressed() != value)
            converted.emplace_back(&item, ConvertedBytes(item.m_stored, value));
    }
    m_compressed = value;
    for (auto& [item, bytes] : converted) {
        item->m_stored = std::move(bytes);
        item->m_compressed = value;
    }
}

std::vector<TNWContainer::Entry>::iterator TNWContainer::Find(const std::string& upperName) {
    // A linear search over the upper-case names, which keeps the order the items were added.
    return std::find_if(m_items.begin(), m_items.end(), [&](const Entry& e) { return e.first == upperName; });
}

std::vector<TNWContainer::Entry>::const_iterator TNWContainer::Find(const std::string& upperName) const {
    return std::find_if(m_items.begin(), m_items.end(), [&](const Entry& e) { return e.first == upperName; });
}

TNWContainedItem* TNWContainer::AddItem(std::unique_ptr<TNWContainedItem> item) {
    // A rejected item is freed when the unique_ptr goes out of scope.
    if (!item || item->Name().empty())
        return nullptr;
    const std::string upper = UpperName(item->Name());
    if (Find(upper) != m_items.end())
        return nullptr;
    TNWContainedItem* added = item.get();
    // The conversion happens before the item is registered; if it throws, the item is freed and
    // the container is unchanged.
    if (added->ParentCompressed() && added->Compressed() != m_compressed)
        added->Convert(m_compressed);
    added->m_container = this;
    m_items.emplace_back(upper, std::move(item));
    return added;
}

std::unique_ptr<TNWContainedItem> TNWContainer::RemoveItem(const TNWContainedItem* item) {
    // Matches by pointer, not by name.
    const auto it =
        std::find_if(m_items.begin(), m_items.end(), [&](const Entry& e) { return e.second.get() == item; });
    if (it == m_items.end())
        return nullptr;
    std::unique_ptr<TNWContainedItem> taken = std::move(it->second);
    m_items.erase(it);
    taken->m_container = nullptr;
    return taken;
}

void TNWContainer::RenameItem(const TNWContainedItem& item, const std::string& newName) {
    for (auto& entry : m_items)
        if (entry.second.get() == &item)
            entry.first = UpperName(newName);
}

TNWContainedItem* TNWContainer::FindItem(const std::string& name) const {
    const auto it = Find(UpperName(name));
    return it == m_items.end() ? nullptr : it->second.get();
}

std::vector<std::string> TNWContainer::Names() const {
    std::vector<std::string> names;
    // These are the container's upper-case keys, not the items' own Name values.
    for (const auto& entry : m_items)
        names.push_back(entry.first);
    return names;
}

} // namespace lumen
