#pragma once
// The frames of an ID3v2 tag: one frame with its flags and data, the frame
// list with its reader and writer for the ID3v2.3 and ID3v2.4 layouts, the
// text of text frames and the table of frame descriptions.
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "core/id3_header.h"
#include "core/stream.h"

namespace lumen {

// Inflated frame data is capped: a few bytes must not grow into gigabytes.
constexpr std::size_t kMaxInflatedFrameSize = 16u << 20;

class TID3Frames_Item;
// Called with a frame and a stream holding its data; the handler replaces the
// stream's content (deciphering on read, enciphering on write).
using TID3EngineFrameNotify = std::function<void(TID3Frames_Item& frame, TStream& stream)>;

class TID3Frames_Item {
public:
    TID3Frames_Item() = default;
    virtual ~TID3Frames_Item() = default;
    TID3Frames_Item(const TID3Frames_Item&) = delete;
    TID3Frames_Item& operator=(const TID3Frames_Item&) = delete;

    // Copies the ID, every flag and the data.
    void Assign(const TID3Frames_Item& other);

    bool Compress() const { return m_compress; }
    // Compressed data needs its inflated length beside it, so either value sets the indicator.
    void SetCompress(bool value) {
        m_compress = value;
        DataLengthIndicator = true;
    }
    std::uint8_t EncryptionID() const { return m_encryptionID; }
    void SetEncryptionID(std::uint8_t value) {
        m_encryptionID = value;
        Encrypted = true;
    }
    std::uint8_t GroupID() const { return m_groupID; }
    void SetGroupID(std::uint8_t value) {
        m_groupID = value;
        Grouping = true;
    }
    const std::string& Name() const { return m_name; }
    // Takes the first four characters; a shorter text is ignored.
    void SetName(const std::string& value);

    std::int64_t DataSize() { return m_data.Size(); }
    TMemoryStream& Data() { return m_data; }
    const TMemoryStream& Data() const { return m_data; }
    // Replaces the data; the frame is plain from then on: compression,
    // encryption, unsynchronisation and the data length indicator are cleared.
    void SetData(const std::string& bytes);

    // The text of a text frame, decoded by its encoding byte and trimmed.
    std::string AsText() const;
    // ISO-8859-1 when the text fits it, else UTF-16 with byte order mark.
    void SetAsText(const std::string& text);

    // The description from the frame-name table, else the ID.
    std::string DisplayName() const;

    // True while the data is still as stored in the file (enciphered, and
    // compressed when Compress), because no decrypt handler was there. Such a
    // frame is written back exactly as it came.
    bool DataIsStored() const { return m_dataIsStored; }

    bool TagAlterDiscardable = false;
    bool FileAlterDiscardable = false;
    bool ReadOnly = false;
    bool Grouping = false;
    bool Encrypted = false;
    bool UnSynchronisation = false;
    bool DataLengthIndicator = false;

private:
    friend class TID3Frames;

    bool m_compress = false;
    std::uint8_t m_encryptionID = 0;
    std::uint8_t m_groupID = 0;
    std::string m_name;
    TMemoryStream m_data;
    bool m_dataIsStored = false;
    std::uint32_t m_storedDataLength = 0;
};

// Where the frames of a tag lie and how they are coded.
struct TID3FrameArea {
    std::int64_t end = 0;           // stream position where the frame area ends
    std::uint8_t majorVersion = 4;  // 3: ID3v2.3 layout; 4: ID3v2.4 layout
    bool footerPresent = false;     // a tag with a footer has no padding
    bool allUnsynchronised = false; // ID3v2.4 header flag: every frame is unsynchronised
};

class TID3Frames {
public:
    TID3Frames() = default;
    TID3Frames(const TID3Frames&) = delete;
    TID3Frames& operator=(const TID3Frames&) = delete;

    TID3Frames_Item& Add();
    TID3Frames_Item* FindFrame(const std::string& id);
    const TID3Frames_Item* FindFrame(const std::string& id) const;
    TID3Frames_Item& GetItem(int index) { return *m_items.at(static_cast<std::size_t>(index)); }
    const TID3Frames_Item& GetItem(int index) const { return *m_items.at(static_cast<std::size_t>(index)); }
    int Count() const { return static_cast<int>(m_items.size()); }
    void Delete(int index);
    void Clear() { m_items.clear(); }
    // Replaces the list by copies of other's frames.
    void Assign(const TID3Frames& other);

    // Reads frames from the stream's position to area.end. The list ends at the
    // first four bytes that are no frame ID (padding or junk), at a frame whose
    // size exceeds what the area holds or is smaller than its added header
    // bytes, and at the area's end; the frames before it stay. Unsynchronised
    // data is restored, enciphered data goes through onDecrypt, compressed data
    // is inflated. Returns the padding length (0 with a footer). Throws
    // EID3Error for compressed data that is damaged or inflates beyond the cap.
    std::int64_t ReadFrames(TStream& stream, const TID3FrameArea& area,
                            const TID3EngineFrameNotify& onDecrypt = {});
    // Writes every frame in the layout of majorVersion (3 or 4); returns the
    // number of bytes written. Data is never unsynchronised.
    std::int64_t WriteFrames(TStream& stream, std::uint8_t majorVersion,
                             const TID3EngineFrameNotify& onEncrypt = {});
    // False when the last ReadFrames stopped at bytes other than zero padding
    // (junk or a damaged frame): frames may lie beyond what was read.
    bool ReadCompletely() const { return m_readCompletely; }

private:
    std::vector<std::unique_ptr<TID3Frames_Item>> m_items;
    bool m_readCompletely = true;
};

// Four characters, each 0-9 or A-Z.
bool IsFrameID(const std::string& id);
// The description of a frame ID from the frame-name table; "" when unknown.
std::string FrameDescription(const std::string& id);

// The text of text-frame data (encoding byte first): 0 ISO-8859-1, 1 UTF-16
// with byte order mark, 2 UTF-16BE, 3 UTF-8, up to the encoding's terminator,
// as UTF-8 with control characters and blanks trimmed from both ends.
std::string DecodeID3Text(const std::uint8_t* data, std::size_t size);
// Encoding byte and text: 0 and ISO-8859-1 when the text fits, else 1 and
// UTF-16LE with byte order mark. No terminator.
std::string EncodeID3Text(const std::string& text);
// One string of an encoding as EncodeID3Text picks it, with its terminator
// (for frames that hold several strings, like comments).
std::string EncodeID3String(const std::string& text, std::uint8_t encoding);
// The encoding EncodeID3Text would choose for all the given texts together.
std::uint8_t ChooseID3Encoding(std::initializer_list<std::string> texts);

// zlib with header, level 9; and inflate with the cap above.
std::string DeflateFrameData(const std::string& data);
std::string InflateFrameData(const std::string& data);

// Undoes unsynchronisation: every 0xFF 0x00 becomes 0xFF.
std::string Resynchronise(const std::string& data);

} // namespace lumen
