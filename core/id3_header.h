#pragma once
// The ID3v2 tag header with its extended header and restrictions byte, as the
// tag engine holds them, and the big-endian and syncsafe numbers of the format.
#include <cstdint>
#include <stdexcept>

#include "core/stream.h"

namespace lumen {

// Damaged or unsupported tag data, and writes the format cannot express.
class EID3Error : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The largest value a 4-byte syncsafe number holds (28 bits).
constexpr std::uint32_t kMaxSyncsafe28 = 0x0FFFFFFF;

// Syncsafe numbers keep 7 bits per byte, most significant group first; the top
// bit of each byte is ignored when reading.
std::uint64_t DecodeSyncsafe(const std::uint8_t* bytes, int count);
// Writes the low 7 * count bits of value.
void EncodeSyncsafe(std::uint64_t value, std::uint8_t* bytes, int count);
std::uint32_t DecodeBigEndian32(const std::uint8_t* bytes);
void EncodeBigEndian32(std::uint32_t value, std::uint8_t* bytes);

// Reads up to count bytes, looping over short reads; returns how many arrived.
std::size_t ReadUpTo(TStream& stream, void* buffer, std::size_t count);

enum TID3ImageSizeRestrictions : std::uint8_t { irNone, ir256x256max, ir64x64max, ir64x64fixed };
enum TID3TagSizeRestrictions : std::uint8_t {
    sr128Frames_1MB,
    sr64Frames_128KB,
    sr32Frames_40KB,
    sr32Frames_4KB
};
enum TID3TextSizeRestrictions : std::uint8_t { trNone, tr1024max, tr128max, tr30max };

// The restrictions byte %ppqrrstt of an ID3v2.4 extended header.
class TID3TagRestrictions {
public:
    virtual ~TID3TagRestrictions() = default;
    virtual void Reset();
    void Decode(std::uint8_t value);
    std::uint8_t Encode() const;

    bool ImageEncodingRestrictions = false;
    TID3ImageSizeRestrictions ImageSize = irNone;
    TID3TagSizeRestrictions TagSize = sr128Frames_1MB;
    bool TextEncodingRestrictions = false;
    TID3TextSizeRestrictions TextSize = trNone;
};

// A 64-bit number holding the tag's CRC (35 bits in ID3v2.4, 32 in ID3v2.3).
using TCRCData = std::int64_t;

class TID3ExtendedHeader {
public:
    virtual ~TID3ExtendedHeader() = default;
    virtual void Reset();

    TCRCData CRCData() const { return m_crcData; }
    // Also marks the CRC as present.
    void SetCRCData(TCRCData value) {
        m_crcData = value;
        CRCDataPresent = true;
    }

    bool CRCDataPresent = false;
    bool TagIsAnUpdate = false;
    bool TagRestricted = false;
    TID3TagRestrictions TagRestrictions;

private:
    TCRCData m_crcData = 0;
};

class TID3Header {
public:
    TID3Header() { Reset(); }
    virtual ~TID3Header() = default;

    // Reads a header (and its extended header) at the stream's position. False,
    // with Size -1, when there is no "ID3" with a major version of 4 or less, or
    // when the tag the header announces reaches past the end of the stream. On
    // success the stream stands where the frames begin.
    virtual bool Read(TStream& stream);
    // Writes the header ("3DI" as a footer) and, for the header only, the
    // extended header in the layout of the major version. Returns the position
    // of the size field. paddingSize goes into an ID3v2.3 extended header.
    // The unsynchronisation flag is never written: tags are written plain.
    virtual std::int64_t Write(TStream& stream, bool asFooter, std::uint32_t paddingSize = 0) const;
    virtual void Reset();

    // Bytes that Write produces for the header without a footer.
    std::int64_t WrittenLength() const;
    // True after a Read whose extended header did not tell where the frames
    // begin (its size was below the minimum or beyond the tag): no frame was
    // read, although the tag may hold some.
    bool ExtendedHeaderDamaged() const { return m_extendedHeaderDamaged; }
    // The footer is a feature of ID3v2.4 only.
    bool HasFooter() const { return FooterPresent && VersionNumber >= 4; }

    bool Experimental = false;
    bool ExtendedHeaderPresent = false;
    bool FooterPresent = false;
    bool Unsynchronisation = false;
    std::uint8_t VersionNumber = 4;
    std::uint8_t VersionRevision = 0;
    TID3ExtendedHeader ExtendedHeader;
    // Bytes after the 10-byte header up to the end of the padding, footer
    // excluded; -1 after a read that found no tag.
    std::int32_t Size = 0;

private:
    void ReadExtendedHeader(TStream& stream, std::int64_t areaEnd);
    std::int64_t ExtendedHeaderLength() const;

    bool m_extendedHeaderDamaged = false;
};

} // namespace lumen
