#pragma once
// Builds multi-patch files in memory for tests: records and blocks written
// field by field (also malformed ones), then bzip2-compressed.
#include <cstdint>
#include <string>
#include <vector>

#include "core/bzip2_stream.h"
#include "core/crc32.h"
#include "core/patcher.h"

namespace lumen::test {

inline void PutU32(std::string& s, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
        s.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}
inline void PutU16(std::string& s, std::uint16_t v) {
    s.push_back(static_cast<char>(v & 0xFF));
    s.push_back(static_cast<char>(v >> 8));
}
inline void PutName(std::string& s, const std::string& name) {
    s += name;
    s.push_back('\0');
}

// The CRC the patch format expects for the new file's bytes.
inline std::uint32_t PatchCRC(const std::string& bytes) {
    return CRC32Update(kNWPatchCRCStart, bytes.data(), bytes.size());
}

// One copy-table entry: length bytes from 1-based offset of the old bytes to
// 1-based position of the block's output.
struct CopyEntry {
    std::uint16_t length;
    std::uint32_t offset;
    std::uint32_t position;
};

// ---- blocks of a patch record
inline std::string LiteralRunBlock(std::uint32_t oldCount, const std::string& bytes) {
    std::string b;
    PutU32(b, oldCount);
    b.push_back(0);
    PutU32(b, static_cast<std::uint32_t>(bytes.size()));
    b += bytes;
    return b;
}
// A literal run of length 0: ends the blocks.
inline std::string EndBlock(std::uint32_t oldCount = 0) {
    return LiteralRunBlock(oldCount, {});
}
inline std::string CopyBlock(std::uint32_t oldCount, const std::string& literals,
                             const std::vector<CopyEntry>& entries) {
    std::string table;
    for (const CopyEntry& e : entries) {
        PutU16(table, e.length);
        PutU16(table, 0);
        PutU32(table, e.offset);
        PutU32(table, e.position);
    }
    std::string b;
    PutU32(b, oldCount);
    b.push_back(1);
    PutU32(b, static_cast<std::uint32_t>(literals.size()));
    PutU32(b, static_cast<std::uint32_t>(table.size()));
    b += literals;
    b += table;
    return b;
}
inline std::string BadKindBlock(std::uint32_t oldCount, std::uint8_t kind) {
    std::string b;
    PutU32(b, oldCount);
    b.push_back(static_cast<char>(kind));
    return b;
}

struct PatchRecord {
    std::string name;
    std::string version;
    std::uint32_t oldSize = 0;
    std::uint32_t oldDate = 0;
    std::uint32_t newDate = 0;
    std::uint32_t crc = 0;
    std::uint32_t newLength = 0;
    std::vector<std::string> blocks;
};

// A patch record that writes newContent as literal runs.
inline PatchRecord LiteralPatch(const std::string& name, std::uint32_t oldSize, std::uint32_t oldDate,
                                const std::string& newContent, std::uint32_t newDate) {
    PatchRecord r;
    r.name = name;
    r.oldSize = oldSize;
    r.oldDate = oldDate;
    r.newDate = newDate;
    r.crc = PatchCRC(newContent);
    r.newLength = static_cast<std::uint32_t>(newContent.size());
    for (std::size_t i = 0; i < newContent.size(); i += kNWPatchBufferSize)
        r.blocks.push_back(LiteralRunBlock(0, newContent.substr(i, kNWPatchBufferSize)));
    return r;
}

class MultiPatchBuilder {
public:
    explicit MultiPatchBuilder(std::int32_t total = 0, std::string signature = kNWMultiPatchSignature) {
        PutName(m_body, signature);
        PutU32(m_body, static_cast<std::uint32_t>(total));
    }
    MultiPatchBuilder& Add(const std::string& name, std::uint32_t dosDate, const std::string& content) {
        m_body.push_back(1);
        PutName(m_body, name);
        PutU32(m_body, dosDate);
        PutU32(m_body, static_cast<std::uint32_t>(content.size()));
        m_body += content;
        return *this;
    }
    MultiPatchBuilder& Delete(const std::string& name) {
        m_body.push_back(2);
        PutName(m_body, name);
        return *this;
    }
    // blockLength: the stated length of the record's block (default: its real
    // length); a shorter one also cuts the block there.
    MultiPatchBuilder& Patch(const PatchRecord& r, std::int64_t blockLength = -1) {
        std::string block;
        PutName(block, r.name);
        PutName(block, r.version);
        PutU32(block, r.oldSize);
        PutU32(block, r.oldDate);
        PutU32(block, r.newDate);
        PutU32(block, r.crc);
        PutU32(block, r.newLength);
        for (const std::string& b : r.blocks)
            block += b;
        if (blockLength < 0)
            blockLength = static_cast<std::int64_t>(block.size());
        else if (blockLength < static_cast<std::int64_t>(block.size()))
            block.resize(static_cast<std::size_t>(blockLength));
        m_body.push_back(3);
        PutU32(m_body, static_cast<std::uint32_t>(blockLength));
        m_body += block;
        return *this;
    }
    MultiPatchBuilder& Raw(const std::string& bytes) {
        m_body += bytes;
        return *this;
    }
    // The decompressed file; with end false the closing type byte is missing.
    std::string Decompressed(bool end = true) const { return end ? m_body + std::string(1, '\0') : m_body; }
    std::string Compressed(bool end = true) const { return BZip2Compress(Decompressed(end)); }

private:
    std::string m_body;
};

} // namespace lumen::test
