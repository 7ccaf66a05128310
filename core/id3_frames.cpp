// The frames of an ID3v2 tag: a frame, the frame list with its reader and
// writer for the v2.3 and v2.4 layouts, text frames and frame descriptions.
#include "core/id3_frames.h"

#include <algorithm>
#include <map>
#include <vector>
#include <zlib.h>

#include "core/utf_text.h"
#include "platform/ascii_text.h"

namespace lumen {

namespace {

// Built once, on the first call, as a function-local static and then shared by every lookup.
// FrameDescription searches it by exact, case-sensitive ID.
const std::map<std::string, std::string>& FrameNameTable() {
    static const std::map<std::string, std::string> table = {
        {"COMM", "Comments"},
        {"EQU2", "Equalisation (2)"},
        {"ETCO", "Event timing codes"},
        {"GEOB", "General encapsulated object"},
        {"LINK", "Linked information"},
        {"MCDI", "Music CD identifier"},
        {"MLLT", "MPEG location lookup table"},
        {"PCNT", "Play counter"},
        {"POPM", "Popularimeter"},
        {"PRIV", "Private frame"},
        {"RBUF", "Recommended buffer size"},
        {"RVA2", "Relative volume adjustment (2)"},
        {"RVRB", "Reverb"},
        {"SIGN", "Signature frame"},
        {"SYLT", "Synchronised lyric/text"},
        {"SYTC", "Synchronised tempo codes"},
        {"TALB", "Album"},
        {"TBPM", "BPM (beats per minute)"},
        {"TCOM", "Composer"},
        {"TCON", "Content type"},
        {"TCOP", "Copyright message"},
        {"TDEN", "Encoding time"},
        {"TDLY", "Playlist delay"},
        {"TDOR", "Original release time"},
        {"TDRC", "Recording time"},
        {"TDRL", "Release time"},
        {"TDTG", "Tagging time"},
        {"TENC", "Encoded by"},
        {"TEXT", "Lyricist/Text writer"},
        {"TFLT", "File type"},
        {"TIPL", "Involved people list"},
        {"TIT1", "Content group description"},
        {"TIT2", "Title"},
        {"TIT3", "Subtitle"},
        {"TKEY", "Initial key"},
        {"TLAN", "Language(s)"},
        {"TLEN", "Length"},
        {"TMCL", "Musician credits list"},
        {"TMED", "Media type"},
        {"TMOO", "Mood"},
        {"TOAL", "Original album"},
        {"TOFN", "Original filename"},
        {"TOLY", "Original lyricist(s)/text writer(s)"},
        {"TOPE", "Original artist(s)/performer(s)"},
        {"TOWN", "File owner/licensee"},
        {"TPE1", "Lead performer(s)/Soloist(s)"},
        {"TPE2", "Band"},
        {"TPE3", "Conductor/performer refinement"},
        {"TPE4", "Interpreted, remixed, or otherwise modified by"},
        {"TPOS", "Part of a set"},
        {"TPRO", "Produced notice"},
        {"TPUB", "Publisher"},
        {"TRCK", "Track number/Position in set"},
        {"TRSN", "Internet radio station name"},
        {"TRSO", "Internet radio station owner"},
        {"TSOA", "Album sort order"},
        {"TSOP", "Performer sort order"},
        {"TSOT", "Title sort order"},
        {"TSRC", "ISRC (international standard recording code)"},
        {"TSSE", "Software/Hardware and settings used for encoding"},
        {"TSST", "Set subtitle"},
        {"TXXX", "User defined text information frame"},
        {"TYER", "Year"},
        {"UFID", "Unique file identifier"},
        {"USER", "Terms of use"},
        {"USLT", "Unsynchronised lyric/text transcription"},
        {"WCOM", "Commercial information"},
        {"WCOP", "Copyright/Legal information"},
        {"WOAF", "Official audio file webpage"},
        {"WOAR", "Official artist/performer webpage"},
        {"WOAS", "Official audio source webpage"},
        {"WORS", "Official Internet radio station homepage"},
        {"WPAY", "Payment"},
        {"WPUB", "Publishers official webpage"},
        {"WXXX", "User defined URL link frame"},
    };
    return table;
}

// Where each frame flag sits in the status and format bytes; 0 where a
// version has no such flag.
struct FlagBits {
    // Each field holds the bit mask of one flag: the first three are tested in the status byte,
    // the others in the format byte.
    std::uint8_t tagAlter, fileAlter, readOnly;
    std::uint8_t grouping, compress, encrypted, unsync, dataLength;
};
// In ID3v2.3 grouping and read-only share the mask 0x20 but sit in different bytes. The
// unsynchronisation and data-length masks are 0, so those flags always read as false and are never
// written.
constexpr FlagBits kFlagsV3{0x80, 0x40, 0x20, 0x20, 0x80, 0x40, 0x00, 0x00};
constexpr FlagBits kFlagsV4{0x40, 0x20, 0x10, 0x40, 0x08, 0x04, 0x02, 0x01};

// Reads two-byte units until a zero unit or until fewer than two bytes remain; a trailing odd byte
// is ignored. Example, big-endian D8 3D DE 00: u = 0xD83D, low = 0xDE00, giving 0x10000 + (0x3D <<
// 10) + 0x200 = U+1F600.
std::string DecodeUtf16(const std::uint8_t* p, std::size_t n, bool bigEndian) {
    std::string out;
    std::size_t i = 0;
    auto unit = [&](std::size_t at) -> char32_t {
        return bigEndian ? static_cast<char32_t>((p[at] << 8) | p[at + 1])
                         : static_cast<char32_t>((p[at + 1] << 8) | p[at]);
    };
    while (i + 1 < n) {
        const char32_t u = unit(i);
        i += 2;
        if (u == 0)
            break;
        // A high surrogate is paired only when two more bytes follow and they hold a low
        // surrogate; otherwise the unit falls through on its own.
        if (u >= 0xD800 && u <= 0xDBFF && i + 1 < n) {
            const char32_t low = unit(i);
            if (low >= 0xDC00 && low <= 0xDFFF) {
                i += 2;
                AppendUtf8(out, 0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00));
                continue;
            }
        }
        // Lone surrogates come out as U+FFFD.
        AppendUtf8(out, u);
    }
    return out;
}

// Returns n when the bytes hold no zero, so unterminated text runs to the end of the data.
std::size_t LengthUpToZero(const std::uint8_t* p, std::size_t n) {
    const auto* z = std::find(p, p + n, std::uint8_t{0});
    return static_cast<std::size_t>(z - p);
}

// FF FE is the byte order mark of little-endian UTF-16; DecodeID3Text reads the text back with it.
std::string Utf16LEWithBOM(const std::string& text) {
    return "\xFF\xFE" + EncodeUtf16(text, true);
}

// Only encodings 0 and 1 are produced here; every non-zero value takes the UTF-16 path.
std::string EncodeInEncoding(const std::string& text, std::uint8_t encoding) {
    return encoding == 0 ? Utf8ToLatin1(text) : Utf16LEWithBOM(text);
}

std::string StreamContent(const TMemoryStream& s) {
    return s.AsString();
}

void AppendBytes(std::string& out, const std::uint8_t* p, std::size_t n) {
    out.append(reinterpret_cast<const char*>(p), n);
}

// Reads in chunks of at most 64 KiB. When end <= from the buffer is empty, the loop does not run
// and the result is true. The stream is left wherever the last read stopped.
bool OnlyZerosUpTo(TStream& stream, std::int64_t from, std::int64_t end) {
    stream.SetPosition(from);
    std::vector<std::uint8_t> buf(static_cast<std::size_t>(std::clamp<std::int64_t>(end - from, 0, 1 << 16)));
    for (std::int64_t left = end - from; left > 0;) {
        const auto n =
            static_cast<std::size_t>(std::min<std::int64_t>(left, static_cast<std::int64_t>(buf.size())));
        stream.ReadBuffer(buf.data(), n);
        if (std::any_of(buf.begin(), buf.begin() + static_cast<std::ptrdiff_t>(n),
                        [](std::uint8_t b) { return b != 0; }))
            return false;
        left -= static_cast<std::int64_t>(n);
    }
    return true;
}

} // namespace

// ---- text

std::string DecodeID3Text(const std::uint8_t* data, std::size_t size) {
    // Empty data has no encoding byte and decodes to "".
    if (size == 0)
        return {};
    const std::uint8_t encoding = data[0];
    const std::uint8_t* p = data + 1;
    const std::size_t n = size - 1;
    std::string text;
    switch (encoding) {
    // Encoding 1 decodes up to the first zero unit. FF FE selects little-endian and FE FF
    // big-endian; either mark is skipped and never reaches the text.
    case 1: {
        // The byte order mark decides; without one, UTF-16 is big-endian.
        bool bigEndian = true;
        std::size_t skip = 0;
        if (n >= 2 && p[0] == 0xFF && p[1] == 0xFE) {
            bigEndian = false;
            skip = 2;
        } else if (n >= 2 && p[0] == 0xFE && p[1] == 0xFF) {
            skip = 2;
        }
        text = DecodeUtf16(p + skip, n - skip, bigEndian);
        break;
    }
    // Encoding 2 has no byte order mark and is always read as big-endian.
    case 2:
        text = DecodeUtf16(p, n, true);
        break;
    // Encoding 3 takes the bytes before the first zero and passes them through DecodeUtf8 and
    // EncodeUtf8, so the result is produced by the UTF-8 encoder.
    case 3:
        text = EncodeUtf8(DecodeUtf8(std::string(reinterpret_cast<const char*>(p), LengthUpToZero(p, n))));
        break;
    // Encoding 0, and every other unknown encoding byte, is read as ISO-8859-1 up to the first
    // zero.
    default:
        text = Latin1ToUtf8(std::string(reinterpret_cast<const char*>(p), LengthUpToZero(p, n)));
        break;
    }
    return std::string(TrimAsciiControls(text));
}

// Returns 1 as soon as any text does not fit ISO-8859-1; an empty list gives 0. A frame holding
// several strings uses this to share one encoding byte.
std::uint8_t ChooseID3Encoding(std::initializer_list<std::string> texts) {
    for (const auto& t : texts)
        if (!FitsLatin1(t))
            return 1;
    return 0;
}

std::string EncodeID3Text(const std::string& text) {
    const std::uint8_t encoding = ChooseID3Encoding({text});
    return std::string(1, static_cast<char>(encoding)) + EncodeInEncoding(text, encoding);
}

// The terminator is one zero byte for ISO-8859-1 and two for UTF-16, so a reader can find where
// each string ends.
std::string EncodeID3String(const std::string& text, std::uint8_t encoding) {
    return EncodeInEncoding(text, encoding) + (encoding == 0 ? std::string(1, '\0') : std::string(2, '\0'));
}

// ---- zlib

std::string DeflateFrameData(const std::string& data) {
    // compressBound is zlib's worst-case output size, so compress2 always has room. It rewrites
    // len to the real size, which resize then keeps.
    uLongf len = compressBound(static_cast<uLong>(data.size()));
    std::string out(len, '\0');
    const int rc = compress2(reinterpret_cast<Bytef*>(out.data()), &len,
                             reinterpret_cast<const Bytef*>(data.data()), static_cast<uLong>(data.size()), 9);
    if (rc != Z_OK)
        throw EID3Error("Cannot compress an ID3 frame (zlib error " + std::to_string(rc) + ")");
    out.resize(len);
    return out;
}

// inflateInit expects the zlib header that DeflateFrameData writes.
std::string InflateFrameData(const std::string& data) {
    z_stream zs{};
    if (inflateInit(&zs) != Z_OK)
        throw EID3Error("Cannot start decompressing an ID3 frame");
    // The guard calls inflateEnd on every way out, including the throws below, so zlib's state is
    // always released.
    struct End {
        z_stream* z;
        ~End() { inflateEnd(z); }
    } end{&zs};
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    zs.avail_in = static_cast<uInt>(data.size());
    std::string out;
    // Output is gathered through a 64 KiB buffer per round; each round appends what inflate
    // filled.
    unsigned char buf[65536];
    for (;;) {
        zs.next_out = buf;
        zs.avail_out = sizeof buf;
        const int rc = inflate(&zs, Z_NO_FLUSH);
        if (rc != Z_OK && rc != Z_STREAM_END)
            throw EID3Error("Damaged compressed ID3 frame (zlib error " + std::to_string(rc) + ")");
        out.append(reinterpret_cast<const char*>(buf), sizeof buf - zs.avail_out);
        // The cap is checked after each round, so at most one buffer beyond kMaxInflatedFrameSize
        // is held before the throw.
        if (out.size() > kMaxInflatedFrameSize)
            throw EID3Error("Compressed ID3 frame inflates beyond " + std::to_string(kMaxInflatedFrameSize) +
                            " bytes");
        // Truncated input never reaches Z_STREAM_END. Once the input is used up, inflate reports
        // Z_BUF_ERROR and the check above throws.
        if (rc == Z_STREAM_END)
            return out;
    }
}

// Keeps each 0xFF and skips the zero byte right after it. Example: FF 00 FF 00 41 becomes FF FF
// 41. A 0xFF at the very end is kept.
std::string Resynchronise(const std::string& data) {
    std::string out;
    out.reserve(data.size());
    for (std::size_t i = 0; i < data.size(); ++i) {
        out.push_back(data[i]);
        if (static_cast<unsigned char>(data[i]) == 0xFF && i + 1 < data.size() && data[i + 1] == '\0')
            ++i;
    }
    return out;
}

// ---- names

bool IsFrameID(const std::string& id) {
    // Lowercase letters and zero bytes fail this test, so padding ends the frame list in
    // ReadFrames.
    if (id.size() != 4)
        return false;
    return std::all_of(id.begin(), id.end(),
                       [](char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z'); });
}

std::string FrameDescription(const std::string& id) {
    const auto& table = FrameNameTable();
    const auto it = table.find(id);
    return it == table.end() ? std::string() : it->second;
}

// ---- one frame

void TID3Frames_Item::Assign(const TID3Frames_Item& other) {
    // The self-check makes a.Assign(a) do nothing.
    if (&other == this)
        return;
    TagAlterDiscardable = other.TagAlterDiscardable;
    FileAlterDiscardable = other.FileAlterDiscardable;
    ReadOnly = other.ReadOnly;
    Grouping = other.Grouping;
    Encrypted = other.Encrypted;
    UnSynchronisation = other.UnSynchronisation;
    DataLengthIndicator = other.DataLengthIndicator;
    m_compress = other.m_compress;
    m_encryptionID = other.m_encryptionID;
    m_groupID = other.m_groupID;
    m_name = other.m_name;
    // Copies the bytes and resets the read position to 0, whatever position other's stream had.
    m_data.Data() = other.m_data.Data();
    m_data.SetPosition(0);
    // The stored state and its length travel with the data, so an enciphered copy is still written
    // back exactly as it was read.
    m_dataIsStored = other.m_dataIsStored;
    m_storedDataLength = other.m_storedDataLength;
}

// A longer text is cut to four characters. A shorter one leaves the name unchanged.
void TID3Frames_Item::SetName(const std::string& value) {
    if (value.size() >= 4)
        m_name = value.substr(0, 4);
}

// The stream is emptied first so that no old bytes remain beyond the new data.
void TID3Frames_Item::SetData(const std::string& bytes) {
    m_data.Clear();
    m_data.WriteString(bytes);
    m_data.SetPosition(0);
    m_dataIsStored = false;
    // The flags that described the old data (how it was compressed, enciphered
    // or unsynchronised) would make readers decode the new plain data.
    m_compress = false;
    Encrypted = false;
    m_encryptionID = 0;
    UnSynchronisation = false;
    DataLengthIndicator = false;
    m_storedDataLength = 0;
}

// Decodes the whole data stream, encoding byte first, regardless of the stream's position.
std::string TID3Frames_Item::AsText() const {
    const auto& d = m_data.Data();
    return DecodeID3Text(d.data(), d.size());
}

void TID3Frames_Item::SetAsText(const std::string& text) {
    SetData(EncodeID3Text(text));
}

// A nameless frame shows the class name; an ID missing from the table shows the ID itself.
std::string TID3Frames_Item::DisplayName() const {
    if (m_name.empty())
        return "TID3Frames_Item";
    const std::string d = FrameDescription(m_name);
    return d.empty() ? m_name : d;
}

// ---- the list

TID3Frames_Item& TID3Frames::Add() {
    // Frames are held through unique_ptr, so the returned reference stays valid when later Adds
    // grow the vector.
    m_items.push_back(std::make_unique<TID3Frames_Item>());
    return *m_items.back();
}

// Returns the first frame with that ID in list order; later frames with the same ID are only
// reachable by index.
TID3Frames_Item* TID3Frames::FindFrame(const std::string& id) {
    for (auto& item : m_items)
        if (item->Name() == id)
            return item.get();
    return nullptr;
}

const TID3Frames_Item* TID3Frames::FindFrame(const std::string& id) const {
    return const_cast<TID3Frames*>(this)->FindFrame(id);
}

// Expects 0 <= index < Count(); the later frames move down one place.
void TID3Frames::Delete(int index) {
    m_items.erase(m_items.begin() + index);
}

// Without the self-check, Clear would empty the source before copying from it.
void TID3Frames::Assign(const TID3Frames& other) {
    if (&other == this)
        return;
    Clear();
    for (const auto& item : other.m_items)
        Add().Assign(*item);
}

std::int64_t TID3Frames::ReadFrames(TStream& stream, const TID3FrameArea& area,
                                    const TID3EngineFrameNotify& onDecrypt) {
    // Previous frames are dropped first, even when reading stops at the first header.
    Clear();
    const bool v4 = area.majorVersion >= 4;
    std::int64_t paddingStart = stream.Position();
    for (;;) {
        const std::int64_t pos = stream.Position();
        // paddingStart follows the start of each header attempt, so padding is counted from the
        // first byte that was not taken as a frame.
        paddingStart = pos;
        // A frame header needs 10 bytes; fewer ends the list.
        if (area.end - pos < 10)
            break;
        std::uint8_t h[10];
        stream.ReadBuffer(h, sizeof h);
        const std::string id(reinterpret_cast<const char*>(h), 4);
        if (!IsFrameID(id))
            break;
        // ID3v2.4 sizes are syncsafe, with 7 bits per byte; ID3v2.3 sizes are plain big-endian.
        // Example, bytes 00 00 02 01: syncsafe gives 2*128+1 = 257, big-endian gives 513.
        const std::int64_t size = v4 ? static_cast<std::int64_t>(DecodeSyncsafe(h + 4, 4))
                                     : static_cast<std::int64_t>(DecodeBigEndian32(h + 4));
        auto item = std::make_unique<TID3Frames_Item>();
        item->m_name = id;
        const FlagBits& bits = v4 ? kFlagsV4 : kFlagsV3;
        const std::uint8_t status = h[8];
        const std::uint8_t format = h[9];
        item->TagAlterDiscardable = status & bits.tagAlter;
        item->FileAlterDiscardable = status & bits.fileAlter;
        item->ReadOnly = status & bits.readOnly;
        item->Grouping = format & bits.grouping;
        item->m_compress = format & bits.compress;
        item->Encrypted = format & bits.encrypted;
        item->UnSynchronisation = format & bits.unsync;
        // ID3v2.3 puts the inflated length beside compressed data.
        item->DataLengthIndicator = v4 ? (format & bits.dataLength) != 0 : item->m_compress;
        // These bytes sit between the header and the data and count in size. At most 1 + 1 + 4 = 6
        // bytes, which is what extra holds.
        const std::int64_t added =
            (item->Grouping ? 1 : 0) + (item->Encrypted ? 1 : 0) + (item->DataLengthIndicator ? 4 : 0);
        // A frame that runs past area.end, or one too small for its own added bytes, ends the
        // list. The frames read before it stay in the list.
        if (size > area.end - (pos + 10) || size < added)
            break;

        std::uint8_t extra[6] = {};
        stream.ReadBuffer(extra, static_cast<std::size_t>(added));
        std::uint32_t dataLength = 0;
        std::size_t k = 0;
        // ID3v2.4 orders the added bytes group, method, length; ID3v2.3 orders them length,
        // method, group.
        if (v4) {
            if (item->Grouping)
                item->m_groupID = extra[k++];
            if (item->Encrypted)
                item->m_encryptionID = extra[k++];
            if (item->DataLengthIndicator)
                dataLength = static_cast<std::uint32_t>(DecodeSyncsafe(extra + k, 4));
        } else {
            if (item->m_compress) {
                dataLength = DecodeBigEndian32(extra);
                k = 4;
            }
            if (item->Encrypted)
                item->m_encryptionID = extra[k++];
            if (item->Grouping)
                item->m_groupID = extra[k++];
        }

        std::string data(static_cast<std::size_t>(size - added), '\0');
        if (!data.empty())
            stream.ReadBuffer(data.data(), data.size());
        // Only ID3v2.4 frames are resynchronised here, per frame or by the tag-wide flag. The flag
        // is cleared because the data is plain from now on.
        if (v4 && (item->UnSynchronisation || area.allUnsynchronised)) {
            data = Resynchronise(data);
            item->UnSynchronisation = false;
        }
        // Without a decrypt handler nothing can be undone. The data stays enciphered and
        // compressed, and its length is kept for WriteFrames.
        if (item->Encrypted && !onDecrypt) {
            // Without the cipher the data cannot be read; keep it as it came.
            item->m_dataIsStored = true;
            item->m_storedDataLength = dataLength;
        } else {
            // Deciphering comes before inflating, the reverse of WriteFrames, which compresses
            // first and enciphers second.
            if (item->Encrypted) {
                TMemoryStream s(data);
                onDecrypt(*item, s);
                data = s.AsString();
            }
            if (item->m_compress)
                data = InflateFrameData(data);
        }
        item->m_data.WriteString(data);
        item->m_data.SetPosition(0);
        m_items.push_back(std::move(item));
    }
    // The read is complete only when every byte from the last unread header to area.end is zero.
    m_readCompletely = OnlyZerosUpTo(stream, paddingStart, area.end);
    if (area.footerPresent)
        return 0;
    // max keeps the padding from going negative.
    return std::max<std::int64_t>(0, area.end - paddingStart);
}

std::int64_t TID3Frames::WriteFrames(TStream& stream, std::uint8_t majorVersion,
                                     const TID3EngineFrameNotify& onEncrypt) {
    const bool v4 = majorVersion >= 4;
    std::int64_t total = 0;
    for (auto& itemPtr : m_items) {
        TID3Frames_Item& item = *itemPtr;
        // An invalid ID throws; any frames before it are already in the stream.
        if (!IsFrameID(item.m_name))
            throw EID3Error("Invalid ID3 frame ID \"" + item.m_name + "\"");
        std::string data = StreamContent(item.m_data);
        std::uint32_t dataLength = static_cast<std::uint32_t>(data.size());
        // Stored frames go out byte for byte, with the length they came with.
        if (item.m_dataIsStored) {
            dataLength = item.m_storedDataLength;
        } else {
            // Compressed first and enciphered second, so a reader deciphers and then inflates.
            if (item.m_compress)
                data = DeflateFrameData(data);
            if (item.Encrypted && onEncrypt) {
                TMemoryStream s(data);
                onEncrypt(item, s);
                data = s.AsString();
            }
        }

        const FlagBits& bits = v4 ? kFlagsV4 : kFlagsV3;
        // Each set flag contributes its version's mask; a mask of 0 leaves that flag out.
        const auto status = static_cast<std::uint8_t>((item.TagAlterDiscardable ? bits.tagAlter : 0) |
                                                      (item.FileAlterDiscardable ? bits.fileAlter : 0) |
                                                      (item.ReadOnly ? bits.readOnly : 0));
        // ID3v2.3 has a length only beside compressed data; nothing here is written unsynchronised.
        const bool withLength = v4 ? item.DataLengthIndicator : item.m_compress;
        const auto format = static_cast<std::uint8_t>(
            (item.Grouping ? bits.grouping : 0) | (item.m_compress ? bits.compress : 0) |
            (item.Encrypted ? bits.encrypted : 0) | (withLength ? bits.dataLength : 0));
        std::uint8_t num[4];
        std::string length;
        if (withLength) {
            // A syncsafe field holds 28 bits, so larger lengths cannot be written in ID3v2.4.
            if (v4 && dataLength > kMaxSyncsafe28)
                throw EID3Error("ID3 frame " + item.m_name + " is too large");
            if (v4)
                EncodeSyncsafe(dataLength, num, 4);
            else
                EncodeBigEndian32(dataLength, num);
            AppendBytes(length, num, 4);
        }
        const std::string group = item.Grouping ? std::string(1, static_cast<char>(item.m_groupID)) : "";
        const std::string method =
            item.Encrypted ? std::string(1, static_cast<char>(item.m_encryptionID)) : "";
        // The added bytes follow the order of their flags in each version.
        const std::string added = v4 ? group + method + length : length + method + group;
        // The size counts the added bytes and the data, not the 10-byte header. Example, ID3v2.4
        // with a group byte, a length and 100 data bytes: 1 + 4 + 100 = 105.
        const std::uint64_t size = added.size() + data.size();
        if (size > (v4 ? std::uint64_t{kMaxSyncsafe28} : std::uint64_t{0xFFFFFFFFu}))
            throw EID3Error("ID3 frame " + item.m_name + " is too large");
        std::string header = item.m_name;
        if (v4)
            EncodeSyncsafe(size, num, 4);
        else
            EncodeBigEndian32(static_cast<std::uint32_t>(size), num);
        AppendBytes(header, num, 4);
        header.push_back(static_cast<char>(status));
        header.push_back(static_cast<char>(format));
        header += added;
        stream.WriteString(header);
        stream.WriteString(data);
        // The total includes each 10-byte header and its added bytes.
        total += static_cast<std::int64_t>(header.size() + data.size());
    }
    return total;
}

} // namespace lumen
