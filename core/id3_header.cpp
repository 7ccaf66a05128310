// The ID3v2 tag header with its extended header and restrictions, and the
// format's big-endian and syncsafe numbers.
#include "core/id3_header.h"

#include <algorithm>
#include <cstring>

namespace lumen {

// Folds 7 bits per byte, most significant first: {0x00,0x00,0x02,0x01} gives (2 << 7) | 1 = 257.
std::uint64_t DecodeSyncsafe(const std::uint8_t* bytes, int count) {
    std::uint64_t value = 0;
    for (int i = 0; i < count; ++i)
        value = (value << 7) | (bytes[i] & 0x7Fu);
    return value;
}

// Fills from the last byte backwards, so 257 with count 4 gives {0x00,0x00,0x02,0x01}; every top
// bit stays clear.
void EncodeSyncsafe(std::uint64_t value, std::uint8_t* bytes, int count) {
    for (int i = count - 1; i >= 0; --i) {
        bytes[i] = static_cast<std::uint8_t>(value & 0x7Fu);
        value >>= 7;
    }
}

std::uint32_t DecodeBigEndian32(const std::uint8_t* bytes) {
    return (std::uint32_t{bytes[0]} << 24) | (std::uint32_t{bytes[1]} << 16) |
           (std::uint32_t{bytes[2]} << 8) | std::uint32_t{bytes[3]};
}

void EncodeBigEndian32(std::uint32_t value, std::uint8_t* bytes) {
    bytes[0] = static_cast<std::uint8_t>(value >> 24);
    bytes[1] = static_cast<std::uint8_t>(value >> 16);
    bytes[2] = static_cast<std::uint8_t>(value >> 8);
    bytes[3] = static_cast<std::uint8_t>(value);
}

// Returns less than count only when Read delivered 0 bytes, so callers compare the result with
// count to detect a short stream.
std::size_t ReadUpTo(TStream& stream, void* buffer, std::size_t count) {
    auto* p = static_cast<std::uint8_t*>(buffer);
    std::size_t done = 0;
    while (done < count) {
        const std::size_t n = stream.Read(p + done, count - done);
        if (n == 0)
            break;
        done += n;
    }
    return done;
}

// ---- restrictions

void TID3TagRestrictions::Reset() {
    ImageEncodingRestrictions = false;
    ImageSize = irNone;
    TagSize = sr128Frames_1MB;
    TextEncodingRestrictions = false;
    TextSize = trNone;
}

// The bits are read from the top: 0xA5 gives TagSize 2 (sr32Frames_40KB), text encoding
// restricted, TextSize 0, image encoding restricted and ImageSize 1 (ir256x256max).
void TID3TagRestrictions::Decode(std::uint8_t value) {
    TagSize = static_cast<TID3TagSizeRestrictions>(value >> 6);
    TextEncodingRestrictions = (value & 0x20) != 0;
    TextSize = static_cast<TID3TextSizeRestrictions>((value >> 3) & 0x03);
    ImageEncodingRestrictions = (value & 0x04) != 0;
    ImageSize = static_cast<TID3ImageSizeRestrictions>(value & 0x03);
}

// Masking each enum to 2 bits stops an out-of-range value spilling into a neighbouring field;
// Encode after Decode gives back the original byte.
std::uint8_t TID3TagRestrictions::Encode() const {
    return static_cast<std::uint8_t>(((TagSize & 0x03) << 6) | (TextEncodingRestrictions ? 0x20 : 0) |
                                     ((TextSize & 0x03) << 3) | (ImageEncodingRestrictions ? 0x04 : 0) |
                                     (ImageSize & 0x03));
}

// ---- extended header

void TID3ExtendedHeader::Reset() {
    m_crcData = 0;
    CRCDataPresent = false;
    TagIsAnUpdate = false;
    TagRestricted = false;
    TagRestrictions.Reset();
}

// ---- header

void TID3Header::Reset() {
    VersionNumber = 4;
    VersionRevision = 0;
    Size = 0;
    Experimental = false;
    ExtendedHeaderPresent = false;
    FooterPresent = false;
    Unsynchronisation = false;
    ExtendedHeader.Reset();
    m_extendedHeaderDamaged = false;
}

bool TID3Header::Read(TStream& stream) {
    Reset();
    // Set after Reset so that every early return below leaves the no-tag marker.
    Size = -1;
    const std::int64_t start = stream.Position();
    std::uint8_t h[10];
    if (ReadUpTo(stream, h, sizeof h) != sizeof h)
        return false;
    if (std::memcmp(h, "ID3", 3) != 0 || h[3] > 4)
        return false;
    const auto size = static_cast<std::int64_t>(DecodeSyncsafe(h + 6, 4));
    // The footer bit counts only from ID3v2.4 on, as in HasFooter.
    const bool footer = (h[5] & 0x10) != 0 && h[3] >= 4;
    // A size that reaches past the end cannot be a tag of this file: reading
    // it would take the audio for tag data.
    if (start + 10 + size + (footer ? 10 : 0) > stream.Size())
        return false;
    VersionNumber = h[3];
    VersionRevision = h[4];
    Unsynchronisation = (h[5] & 0x80) != 0;
    // In ID3v2.2 this bit means compression, which has no extended header.
    ExtendedHeaderPresent = (h[5] & 0x40) != 0 && VersionNumber >= 3;
    Experimental = (h[5] & 0x20) != 0;
    FooterPresent = footer;
    Size = static_cast<std::int32_t>(size);
    if (ExtendedHeaderPresent)
        ReadExtendedHeader(stream, start + 10 + size);
    return true;
}

void TID3Header::ReadExtendedHeader(TStream& stream, std::int64_t areaEnd) {
    const std::int64_t start = stream.Position();
    std::uint8_t buf[64] = {};
    // Reads at most 64 bytes and never past the tag area; a negative distance clamps to 0.
    const auto want = static_cast<std::size_t>(std::clamp<std::int64_t>(areaEnd - start, 0, sizeof buf));
    const std::size_t n = ReadUpTo(stream, buf, want);
    // A damaged extended header leaves no way to find the first frame.
    std::int64_t end = areaEnd;
    // Cleared only when the announced size passes its checks; otherwise end stays at areaEnd and
    // the whole tag area is skipped.
    m_extendedHeaderDamaged = true;
    if (VersionNumber >= 4) {
        // In ID3v2.4 the size counts its own 4 bytes, so 6 (size, flag-byte count, one flag byte)
        // is the least it can be.
        const std::int64_t extSize = n >= 6 ? static_cast<std::int64_t>(DecodeSyncsafe(buf, 4)) : 0;
        if (extSize >= 6 && extSize <= areaEnd - start) {
            end = start + extSize;
            m_extendedHeaderDamaged = false;
            // Capping at both the bytes read and the declared size keeps take inside buf and
            // inside this extended header.
            const std::size_t limit = std::min<std::size_t>(n, static_cast<std::size_t>(extSize));
            const std::size_t flagBytes = buf[4];
            const std::uint8_t flags = flagBytes > 0 ? buf[5] : 0;
            // Data starts after the count byte and that many flag bytes; only the first flag byte
            // is interpreted.
            std::size_t p = 5 + flagBytes;
            // Each set flag is followed by its data length and data, in flag order.
            auto take = [&](std::size_t& len) -> const std::uint8_t* {
                if (p >= limit)
                    return nullptr;
                len = buf[p];
                if (p + 1 + len > limit)
                    return nullptr;
                const std::uint8_t* d = buf + p + 1;
                p += 1 + len;
                return d;
            };
            // Example: flags 0x30 with one flag byte start p at 6; buf[6] = 5 and the CRC is
            // 7..11, so p becomes 12; buf[12] = 1 and the restrictions byte is 13, leaving p at
            // 14, which is what ExtendedHeaderLength gives for these flags.
            std::size_t len = 0;
            if (flags & 0x40) {
                ExtendedHeader.TagIsAnUpdate = true;
                // The update flag carries no data, but its length byte is still consumed so the
                // following fields are found at their offsets.
                take(len);
            }
            if (flags & 0x20) {
                const std::uint8_t* d = take(len);
                // Only a 5-byte CRC is kept, which is the 35-bit syncsafe form that Write emits.
                if (d && len == 5)
                    ExtendedHeader.SetCRCData(static_cast<TCRCData>(DecodeSyncsafe(d, 5)));
            }
            if (flags & 0x10) {
                const std::uint8_t* d = take(len);
                if (d && len >= 1) {
                    ExtendedHeader.TagRestricted = true;
                    ExtendedHeader.TagRestrictions.Decode(d[0]);
                }
            }
        }
    } else {
        // ID3v2.3: size without its own 4 bytes, two flag bytes, padding size, CRC.
        const std::int64_t extSize = n >= 10 ? static_cast<std::int64_t>(DecodeBigEndian32(buf)) : 0;
        // The bounds and end add the 4 size bytes that extSize leaves out; the padding size at buf
        // + 6 is not kept.
        if (extSize >= 6 && 4 + extSize <= areaEnd - start) {
            end = start + 4 + extSize;
            m_extendedHeaderDamaged = false;
            // The CRC flag is the top bit of the first flag byte, and the CRC follows the 10 fixed
            // bytes, so all 14 must have been read.
            if ((buf[4] & 0x80) && extSize >= 10 && n >= 14)
                ExtendedHeader.SetCRCData(DecodeBigEndian32(buf + 10));
        }
    }
    stream.SetPosition(end);
}

// Counts exactly the bytes Write emits: with every flag set, 6 + 1 + 6 + 2 = 15 in ID3v2.4; in
// ID3v2.3 it is 14 with a CRC and 10 without.
std::int64_t TID3Header::ExtendedHeaderLength() const {
    if (VersionNumber >= 4)
        return 6 + (ExtendedHeader.TagIsAnUpdate ? 1 : 0) + (ExtendedHeader.CRCDataPresent ? 6 : 0) +
               (ExtendedHeader.TagRestricted ? 2 : 0);
    return 4 + (ExtendedHeader.CRCDataPresent ? 10 : 6);
}

std::int64_t TID3Header::WrittenLength() const {
    return 10 + (ExtendedHeaderPresent ? ExtendedHeaderLength() : 0);
}

std::int64_t TID3Header::Write(TStream& stream, bool asFooter, std::uint32_t paddingSize) const {
    std::uint8_t h[10];
    std::memcpy(h, asFooter ? "3DI" : "ID3", 3);
    h[3] = VersionNumber;
    h[4] = VersionRevision;
    // Unsynchronisation (0x80) is never set, and HasFooter keeps the footer bit off before version
    // 4.
    h[5] = static_cast<std::uint8_t>((ExtendedHeaderPresent ? 0x40 : 0) | (Experimental ? 0x20 : 0) |
                                     (HasFooter() ? 0x10 : 0));
    // A Size of -1 left by a failed Read is written as 0.
    EncodeSyncsafe(static_cast<std::uint64_t>(std::max<std::int32_t>(Size, 0)), h + 6, 4);
    // Taken before the write, so it points at the 4 syncsafe size bytes and they can be rewritten
    // in place.
    const std::int64_t sizePos = stream.Position() + 6;
    stream.WriteBuffer(h, sizeof h);
    if (asFooter || !ExtendedHeaderPresent)
        return sizePos;

    // Large enough for the longest layout: 15 bytes in ID3v2.4, 14 in ID3v2.3.
    std::uint8_t e[16] = {};
    std::size_t n = 0;
    if (VersionNumber >= 4) {
        EncodeSyncsafe(static_cast<std::uint64_t>(ExtendedHeaderLength()), e, 4);
        // One flag byte follows, then for each set flag a length byte and its data in flag order,
        // which is the layout ReadExtendedHeader walks.
        e[4] = 1;
        e[5] = static_cast<std::uint8_t>((ExtendedHeader.TagIsAnUpdate ? 0x40 : 0) |
                                         (ExtendedHeader.CRCDataPresent ? 0x20 : 0) |
                                         (ExtendedHeader.TagRestricted ? 0x10 : 0));
        n = 6;
        if (ExtendedHeader.TagIsAnUpdate)
            e[n++] = 0;
        if (ExtendedHeader.CRCDataPresent) {
            e[n++] = 5;
            EncodeSyncsafe(static_cast<std::uint64_t>(ExtendedHeader.CRCData()), e + n, 5);
            n += 5;
        }
        if (ExtendedHeader.TagRestricted) {
            e[n++] = 1;
            e[n++] = ExtendedHeader.TagRestrictions.Encode();
        }
    } else {
        // The size leaves out its own 4 bytes: the flags plus the padding size make 6, and the CRC
        // adds 4.
        EncodeBigEndian32(ExtendedHeader.CRCDataPresent ? 10 : 6, e);
        e[4] = ExtendedHeader.CRCDataPresent ? 0x80 : 0;
        e[5] = 0;
        EncodeBigEndian32(paddingSize, e + 6);
        n = 10;
        if (ExtendedHeader.CRCDataPresent) {
            EncodeBigEndian32(static_cast<std::uint32_t>(ExtendedHeader.CRCData()), e + n);
            n += 4;
        }
    }
    stream.WriteBuffer(e, n);
    return sizePos;
}

} // namespace lumen
