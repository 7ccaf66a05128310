// The ID3 tag engine: one audio file's ID3v2 tag (or ID3v1.1 record) read,
// exposed as frames and text properties, and written back or erased.
#include "core/id3_engine.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "core/nw_utils.h"
#include "core/utf_text.h"
#include "platform/ascii_text.h"
#include "platform/crash_point.h"
#include "platform/file_replace.h"

namespace lumen {

namespace {

// Genre names indexed by the ID3v1 genre byte, 0 to 79. Each name carries its own number in
// parentheses, and GenreNumber reads that number back when a v1 record is written, so an entry's
// text and its index must stay in step. ID3v1GenreName and ReadID3v1 both bound the index by 80.
const char* const kGenres[80] = {
    "(0) Blues",
    "(1) Classic Rock",
    "(2) Country",
    "(3) Dance",
    "(4) Disco",
    "(5) Funk",
    "(6) Grunge",
    "(7) Hip - Hop",
    "(8) Jazz",
    "(9) Metal",
    "(10) New Age",
    "(11) Oldies",
    "(12) Other",
    "(13) Pop",
    "(14) R&B",
    "(15) Rap",
    "(16) Reggae",
    "(17) Rock",
    "(18) Techno",
    "(19) Industrial",
    "(20) Alternative",
    "(21) Ska",
    "(22) Death Metal",
    "(23) Pranks",
    "(24) Soundtrack",
    "(25) Euro - Techno",
    "(26) Ambient",
    "(27) Trip - Hop",
    "(28) Vocal",
    "(29) Jazz + Funk",
    "(30) Fusion",
    "(31) Trance",
    "(32) Classical",
    "(33) Instrumental",
    "(34) Acid",
    "(35) House",
    "(36) Game",
    "(37) Sound Clip",
    "(38) Gospel",
    "(39) Noise",
    "(40) AlternRock",
    "(41) Bass",
    "(42) Soul",
    "(43) Punk",
    "(44) Space",
    "(45) Meditative",
    "(46) Instrumental Pop",
    "(47) Instrumental Rock",
    "(48) Ethnic",
    "(49) Gothic",
    "(50) Darkwave",
    "(51) Techno - Industrial",
    "(52) Electronic",
    "(53) Pop - Folk",
    "(54) Eurodance",
    "(55) Dream",
    "(56) Southern Rock",
    "(57) Comedy",
    "(58) Cult",
    "(59) Gangsta",
    "(60) Top 40",
    "(61) Christian Rap",
    "(62) Pop / Funk",
    "(63) Jungle",
    "(64) Native American",
    "(65) Cabaret",
    "(66) New Wave",
    "(67) Psychadelic",
    "(68) Rave",
    "(69) Showtunes",
    "(70) Trailer",
    "(71) Lo - Fi",
    "(72) Tribal",
    "(73) Acid Punk",
    "(74) Acid Jazz",
    "(75) Polka",
    "(76) Retro",
    "(77) Musical",
    "(78) Rock & Roll",
    "(79) Hard Rock",
};

// The ID3v1 record is the last 128 bytes of the file: "TAG", then title at 3, artist at 33, album
// at 63, year at 93, comment at 97, track at 126 and genre at 127.
constexpr std::int64_t kID3v1Size = 128;

// The caller must have four readable bytes at p. Only major versions 0 to 4 match, so "ID3"
// followed by a larger byte inside audio data is not taken as a tag.
bool IsTagStart(const std::uint8_t* p) {
    return p[0] == 'I' && p[1] == 'D' && p[2] == '3' && p[3] <= 4;
}

// A whole number of 0..255 written as decimal digits, else 0.
std::uint8_t ByteNumber(const std::string& text) {
    // from_chars must consume the whole text. "12" gives 12, while "7a", "300", "-1" and "" all
    // give 0.
    int value = 0;
    const char* b = text.data();
    const char* e = b + text.size();
    const auto r = std::from_chars(b, e, value);
    if (text.empty() || r.ec != std::errc() || r.ptr != e || value < 0 || value > 255)
        return 0;
    return static_cast<std::uint8_t>(value);
}

// The number between the first "(" and the first ")".
std::uint8_t GenreNumber(const std::string& genre) {
    // "(17) Rock" yields "17" and so 17. "Rock", "(x)" or ")(" give 0, the same byte as the first
    // genre.
    const std::size_t open = genre.find('(');
    const std::size_t close = genre.find(')');
    if (open == std::string::npos || close == std::string::npos || close < open)
        return 0;
    return ByteNumber(genre.substr(open + 1, close - open - 1));
}

// Takes at most width bytes and stops at the first zero byte. The Latin-1 text is turned into
// UTF-8 and then passed through TrimAsciiControls.
std::string ID3v1Field(const std::uint8_t* p, std::size_t width) {
    const auto* z = std::find(p, p + width, std::uint8_t{0});
    const std::string raw(reinterpret_cast<const char*>(p), static_cast<std::size_t>(z - p));
    return std::string(TrimAsciiControls(Latin1ToUtf8(raw)));
}

// Copies exactly count bytes or fails: a short copy would cut audio off.
void CopyExactly(TStream& source, TStream& dest, std::int64_t count) {
    // This guard is needed, not just tidy: CopyStreamBytes reads a count of 0 as "the whole source
    // from its start". Without the guard, an empty range would copy the entire file.
    if (count <= 0)
        return;
    if (CopyStreamBytes(source, dest, count) != count)
        throw EID3Error("The file ended early while it was copied");
}

} // namespace

// Any number outside 0..79 gives an empty name.
std::string ID3v1GenreName(int number) {
    return number >= 0 && number < 80 ? kGenres[number] : std::string();
}

std::string MakeID3TempFileName(const std::string& folder) {
    return CreateTempFile("ID3TMP", ".tmp", folder);
}

// Builds the new contents in a temporary file beside the original, then renames it over the
// original. The steps run in order: fill, copy permissions, sync, close, rename. Any exception
// before the rename deletes the temporary file and is rethrown, leaving the original untouched.
void RewriteFileBeside(const std::string& fileName, const std::function<void(TStream& out)>& fill) {
    const std::string tmp = CreateTempFileBeside(fileName);
    if (tmp.empty())
        throw EID3Error("Cannot create a temporary file beside \"" + fileName +
                        "\": " + std::strerror(errno));
    try {
        {
            // The stream lives in its own scope so that it is closed before the rename.
            TFileStream out(tmp, fmOpenWrite);
            fill(out);
            // If stat fails, the temporary file keeps the mode CreateTempFileBeside gave it.
            // Masking with 07777 keeps the permission, setuid, setgid and sticky bits and drops
            // the file-type bits.
            struct stat st {};
            if (::stat(fileName.c_str(), &st) == 0)
                ::fchmod(out.Handle(), st.st_mode & 07777);
            // The data must be flushed before the rename, so a replaced file never appears without
            // its contents.
            if (!out.Sync())
                throw EID3Error("Cannot flush \"" + tmp + "\": " + std::strerror(errno));
        }
        CrashPoint("rewrite-flushed");
        // rename replaces the original in one step: readers see the old file or the new one.
        if (::rename(tmp.c_str(), fileName.c_str()) != 0)
            throw EID3Error("Cannot replace \"" + fileName + "\": " + std::strerror(errno));
    } catch (...) {
        ::unlink(tmp.c_str());
        // Any failure, including one thrown by fill, reaches the caller after the temporary file
        // is gone.
        throw;
    }
    // This call sits outside the try: once the rename has happened, a failure here no longer
    // deletes anything.
    SyncFolderOf(fileName);
}

// Copies from the source's current position and returns the bytes actually copied. That can be
// fewer than count if the source ends first. A count of 0 means the whole source, rewound to
// position 0; a negative count copies nothing.
std::int64_t CopyStreamBytes(TStream& source, TStream& dest, std::int64_t count) {
    if (count == 0) {
        source.SetPosition(0);
        count = source.Size();
    }
    if (count <= 0)
        return 0;
    // The buffer is at most 1 MiB. A 3 MiB copy takes three 1 MiB reads, and a 10-byte copy uses a
    // 10-byte buffer.
    std::vector<std::uint8_t> buf(static_cast<std::size_t>(std::min<std::int64_t>(count, 1 << 20)));
    std::int64_t done = 0;
    while (done < count) {
        const auto want = static_cast<std::size_t>(
            std::min<std::int64_t>(count - done, static_cast<std::int64_t>(buf.size())));
        const std::size_t n = source.Read(buf.data(), want);
        // A read of zero bytes means the source has ended, so the loop stops short.
        if (n == 0)
            break;
        dest.WriteBuffer(buf.data(), n);
        done += static_cast<std::int64_t>(n);
    }
    return done;
}

// ---- engine

TID3Engine::TID3Engine() = default;
TID3Engine::~TID3Engine() = default;

// While a file is open the name cannot change, so the name always matches the open stream.
void TID3Engine::SetFileName(const std::string& value) {
    if (!Active())
        m_fileName = value;
}

// Closing drops the stream, clears all tag state and fires OnFileClose. Opening a missing file
// quietly leaves the engine closed. If ReadAll throws, the stream is dropped again, and OnFileOpen
// fires only after a successful read.
void TID3Engine::SetActive(bool value) {
    if (value == Active())
        return;
    if (!value) {
        m_stream.reset();
        Clear();
        if (OnFileClose)
            OnFileClose();
        return;
    }
    if (!FileExists(m_fileName))
        return;
    bool writable = true;
    std::unique_ptr<TFileStream> stream;
    try {
        stream = std::make_unique<TFileStream>(m_fileName, fmOpenReadWrite | fmShareDenyNone);
    } catch (const EFOpenError&) {
        // If read-write access is refused, the file is opened read-only, and RequireWritable then
        // rejects every write. Should this open also fail, its exception reaches the caller.
        stream = std::make_unique<TFileStream>(m_fileName, fmOpenRead | fmShareDenyNone);
        writable = false;
    }
    m_stream = std::move(stream);
    m_writable = writable;
    try {
        ReadAll();
    } catch (...) {
        m_stream.reset();
        Clear();
        throw;
    }
    if (OnFileOpen)
        OnFileOpen();
}

// A tag with a footer never carries padding, and a negative value becomes 0.
void TID3Engine::SetPadding(std::int32_t value) {
    m_padding = (m_header.HasFooter() || value < 0) ? 0 : value;
}

// An m_tagSize of 0 means "no ID3v2 tag in the file". TagReadCompletely, WriteAll and
// RemoveTagBytes all rely on that meaning.
void TID3Engine::Clear() {
    m_header.Reset();
    m_frames.Clear();
    m_padding = 0;
    m_tagOffset = 0;
    m_tagSize = 0;
}

// A file without an ID3v2 tag counts as fully read. A v2.2 tag never does, because its frames are
// not parsed.
bool TID3Engine::TagReadCompletely() const {
    if (m_tagSize <= 0)
        return true;
    return m_header.VersionNumber >= 3 && !m_header.ExtendedHeaderDamaged() && m_frames.ReadCompletely();
}

int TID3Engine::CountFrames(const std::string& id) const {
    int n = 0;
    for (int i = 0; i < m_frames.Count(); ++i)
        if (m_frames.GetItem(i).Name() == id)
            ++n;
    return n;
}

// Only the first frame with this name is read.
std::string TID3Engine::FrameText(const std::string& id) const {
    if (!Active())
        return {};
    const TID3Frames_Item* f = m_frames.FindFrame(id);
    return f ? f->AsText() : std::string();
}

// Only the first frame with this name is replaced; if there is none, one is added. Later frames
// with the same name stay as they are.
void TID3Engine::SetFrameText(const std::string& id, const std::string& text) {
    if (!Active())
        return;
    TID3Frames_Item* f = m_frames.FindFrame(id);
    if (!f) {
        f = &m_frames.Add();
        f->SetName(id);
    }
    f->SetAsText(text);
}

// Returns the new frame's position among the COMM frames: with two already present it returns 2,
// and it returns -1 when no file is open. The language is cut or padded to three bytes, so "en"
// becomes "en " and "english" becomes "eng". Description and text share one encoding, chosen from
// both.
int TID3Engine::AddComment(const std::string& description, const std::string& text,
                           const std::string& language) {
    if (!Active())
        return -1;
    const int count = CountFrames("COMM");
    TID3Frames_Item& item = m_frames.Add();
    item.SetName("COMM");
    const std::uint8_t encoding = ChooseID3Encoding({description, text});
    std::string lang = language.substr(0, 3);
    lang.resize(3, ' ');
    item.SetData(std::string(1, static_cast<char>(encoding)) + lang + EncodeID3String(description, encoding) +
                 EncodeID3String(text, encoding));
    return count;
}

// If WriteAll throws, OnWriteTag is not fired.
void TID3Engine::WriteTag() {
    if (!Active())
        return;
    WriteAll();
    if (OnWriteTag)
        OnWriteTag();
}

// Only the ID3v2 bytes are removed; an ID3v1 record at the end of the file is copied along.
// OnEraseTag fires even when there was no ID3v2 tag.
void TID3Engine::EraseTag() {
    if (!Active())
        return;
    RemoveTagBytes();
    if (OnEraseTag)
        OnEraseTag();
}

// ReadAll starts with Clear, so any edits still held in memory are discarded.
void TID3Engine::ReadTag() {
    if (Active())
        ReadAll();
}

// Returns 0 both when the tag starts the file and when no tag is found; ReadAll tells these apart
// through m_header.Read. Searching past the start happens only when FullID3TagSeek is set.
std::int64_t TID3Engine::LocateTag() {
    m_stream->SetPosition(0);
    std::uint8_t head[4];
    if (ReadUpTo(*m_stream, head, sizeof head) == sizeof head && IsTagStart(head))
        return 0;
    if (!FullID3TagSeek)
        return 0;
    // Scan block by block; the last three bytes of a block are kept, so a tag
    // that starts across a block boundary is still seen.
    constexpr std::size_t kBlock = 4096;
    constexpr std::size_t kKeep = 3;
    std::vector<std::uint8_t> buf(kKeep + kBlock);
    std::size_t carried = 0;
    std::int64_t bufStart = 0; // file offset of buf[0]
    m_stream->SetPosition(0);
    for (;;) {
        const std::size_t n = ReadUpTo(*m_stream, buf.data() + carried, kBlock);
        if (n == 0)
            break;
        const std::size_t len = carried + n;
        // The bound i + 4 <= len keeps all four bytes that IsTagStart reads inside the buffer.
        for (std::size_t i = 0; i + 4 <= len; ++i)
            if (IsTagStart(buf.data() + i))
                return bufStart + static_cast<std::int64_t>(i);
        // After a first block of 4096 bytes, bufStart becomes 4093 and buf[0..2] hold file bytes
        // 4093 to 4095. The next read then lands right after them.
        const std::size_t keep = std::min(kKeep, len);
        std::memmove(buf.data(), buf.data() + len - keep, keep);
        bufStart += static_cast<std::int64_t>(len - keep);
        carried = keep;
    }
    return 0;
}

void TID3Engine::ReadAll() {
    Clear();
    const std::int64_t offset = LocateTag();
    m_stream->SetPosition(offset);
    if (m_header.Read(*m_stream)) {
        m_tagOffset = offset;
        // Header, size field and optional footer: a Size of 1000 without a footer gives an extent
        // of 1010 bytes.
        m_tagSize = 10 + m_header.Size + (m_header.HasFooter() ? 10 : 0);
        const std::uint8_t version = m_header.VersionNumber;
        std::int64_t padding = 0;
        if (version == 3 && m_header.Unsynchronisation) {
            // ID3v2.3 unsynchronises everything after the header at once: undo
            // it first, then read the extended header and frames from the result.
            std::uint8_t raw[10];
            m_stream->SetPosition(offset);
            m_stream->ReadBuffer(raw, sizeof raw);
            std::string area(static_cast<std::size_t>(m_header.Size), '\0');
            if (!area.empty())
                m_stream->ReadBuffer(area.data(), area.size());
            area = Resynchronise(area);
            // The memory copy's header is given the resynchronised length, so the second header
            // read and the frame reader see the area as it is now. Afterwards, Size is set back to
            // the size in the file.
            EncodeSyncsafe(area.size(), raw + 6, 4);
            TMemoryStream mem(std::string(reinterpret_cast<const char*>(raw), sizeof raw) + area);
            const std::int32_t sizeInFile = m_header.Size;
            m_header.Read(mem);
            m_header.Size = sizeInFile;
            // The area ends at the end of the memory stream. It is passed as not unsynchronised,
            // because that was undone above.
            padding = m_frames.ReadFrames(mem, TID3FrameArea{mem.Size(), 3, false, false}, OnFrameDecrypt);
        } else if (version >= 3) {
            // The frame area ends before any footer. For v2.4, the unsynchronisation flag goes to
            // the frame reader.
            const TID3FrameArea area{offset + 10 + m_header.Size, version, m_header.HasFooter(),
                                     version >= 4 && m_header.Unsynchronisation};
            padding = m_frames.ReadFrames(*m_stream, area, OnFrameDecrypt);
        }
        // ID3v2.2 frames have another layout; such a tag keeps only its size.
        // The frames in memory are plain now, and are written plain.
        m_header.Unsynchronisation = false;
        // The padding is bounded by the 28-bit syncsafe maximum before it is narrowed to 32 bits.
        SetPadding(static_cast<std::int32_t>(std::min<std::int64_t>(padding, kMaxSyncsafe28)));
    } else {
        m_tagOffset = 0;
        m_tagSize = 0;
        ReadID3v1();
    }
    if (OnReadTag)
        OnReadTag();
}

// The v1 fields become frames, so a later WriteAll writes them as a new ID3v2 tag. Because
// m_tagSize stays 0, that write rewrites the whole file. The 250 bytes of padding set here go into
// that new tag, unless it has a footer.
void TID3Engine::ReadID3v1() {
    const std::int64_t size = m_stream->Size();
    if (size < kID3v1Size)
        return;
    std::uint8_t rec[kID3v1Size];
    m_stream->SetPosition(size - kID3v1Size);
    if (ReadUpTo(*m_stream, rec, sizeof rec) != sizeof rec || std::memcmp(rec, "TAG", 3) != 0)
        return;
    SetAlbum(ID3v1Field(rec + 63, 30));
    SetArtist(ID3v1Field(rec + 33, 30));
    SetTitle(ID3v1Field(rec + 3, 30));
    SetYear(ID3v1Field(rec + 93, 4));
    // The comment's 29 bytes stop before byte 126, which holds the track number.
    AddComment("MAIN", ID3v1Field(rec + 97, 29), "ENG");
    // The track byte is always taken, so 0 becomes "0". Genre bytes of 80 and above are ignored.
    SetTrack(std::to_string(rec[126]));
    if (rec[127] < 80)
        SetGenre(ID3v1GenreName(rec[127]));
    m_header.ExtendedHeaderPresent = true;
    m_header.ExtendedHeader.TagIsAnUpdate = true;
    SetPadding(250);
}

void TID3Engine::RequireWritable() const {
    if (!m_writable)
        throw EID3Error("Cannot write \"" + m_fileName + "\": the file is open for reading only");
}

// The old handle still points at the replaced file, so it is reopened. If the reopen fails, the
// state is cleared and the exception passes on.
void TID3Engine::RewriteFile(const std::function<void(TStream& out)>& fill) {
    RewriteFileBeside(m_fileName, fill);
    // The open handle still refers to the replaced file.
    m_stream.reset();
    try {
        m_stream = std::make_unique<TFileStream>(m_fileName, fmOpenReadWrite | fmShareDenyNone);
    } catch (...) {
        Clear(); // inactive now, like an engine whose file could not be opened
        throw;
    }
}

// Tags are always written without unsynchronisation, whatever the file had before.
void TID3Engine::WriteAll() {
    RequireWritable();
    // A tag whose frames could not be read (ID3v2.2) is written as ID3v2.4.
    if (m_header.VersionNumber < 3) {
        m_header.VersionNumber = 4;
        m_header.VersionRevision = 0;
    }
    m_header.Unsynchronisation = false;
    const std::uint8_t version = m_header.VersionNumber;
    const bool footer = m_header.HasFooter();

    TMemoryStream frames;
    m_frames.WriteFrames(frames, version, OnFrameEncrypt);
    const std::int64_t core = m_header.WrittenLength() + frames.Size();
    std::int64_t padding = footer ? 0 : m_padding;
    const std::int64_t total = core + padding + (footer ? 10 : 0);
    const std::int64_t oldExtent = m_tagSize;
    // For example, take an old extent of 2000 bytes and a core of 1500. With 300 bytes of padding
    // the total is 1800, so the tag is written in place with its padding raised to 500. With 1024
    // bytes of padding the total is 2524 and the file is rewritten. A tag with a footer must match
    // the old extent exactly.
    const bool inPlace = oldExtent > 0 && (total == oldExtent || (!footer && total < oldExtent));
    // A smaller tag fills the old extent with padding: no stale tag bytes may
    // remain between the new tag and the audio.
    if (inPlace && !footer)
        padding = oldExtent - core;
    // The size field leaves out the 10-byte header and the footer: a core of 1500 plus 500 bytes
    // of padding gives 1990.
    const std::int64_t sizeField = core - 10 + padding;
    if (sizeField > kMaxSyncsafe28)
        throw EID3Error("The ID3 tag is too large to be written");
    m_header.Size = static_cast<std::int32_t>(sizeField);

    TMemoryStream image;
    m_header.Write(image, false, static_cast<std::uint32_t>(padding));
    image.CopyFrom(frames, 0);
    // The image grows by the padding, then the stream moves to its end so the footer follows the
    // padding.
    image.SetSize(image.Size() + padding);
    image.Seek(0, SeekOrigin::End);
    if (footer)
        m_header.Write(image, true);

    // The new tag overwrites the old extent, and the audio is not touched.
    if (inPlace) {
        m_stream->SetPosition(m_tagOffset);
        m_stream->WriteBuffer(image.Data().data(), image.Data().size());
        if (!m_stream->Sync())
            throw EID3Error("Cannot flush \"" + m_fileName + "\": " + std::strerror(errno));
    } else {
        const std::int64_t oldOffset = m_tagOffset;
        const std::int64_t fileSize = m_stream->Size();
        // The new tag goes first, then the bytes that stood before the old tag, then everything
        // after its extent. A tag found deeper in the file thus moves to the start. The file size
        // is read before the rewrite replaces the stream.
        RewriteFile([&](TStream& out) {
            out.WriteBuffer(image.Data().data(), image.Data().size());
            m_stream->SetPosition(0);
            CopyExactly(*m_stream, out, oldOffset);
            m_stream->SetPosition(oldOffset + oldExtent);
            CopyExactly(*m_stream, out, fileSize - oldOffset - oldExtent);
        });
        m_tagOffset = 0;
    }
    // The next write compares against this extent.
    m_tagSize = image.Size();
    m_padding = static_cast<std::int32_t>(padding);
    if (WriteID3V1)
        WriteID3v1();
}

// With no ID3v2 tag nothing happens, not even the writable check. Otherwise every byte outside the
// tag's extent is copied to the new file.
void TID3Engine::RemoveTagBytes() {
    if (m_tagSize <= 0)
        return;
    RequireWritable();
    const std::int64_t offset = m_tagOffset;
    const std::int64_t size = m_tagSize;
    const std::int64_t fileSize = m_stream->Size();
    RewriteFile([&](TStream& out) {
        m_stream->SetPosition(0);
        CopyExactly(*m_stream, out, offset);
        m_stream->SetPosition(offset + size);
        CopyExactly(*m_stream, out, fileSize - offset - size);
    });
    m_tagOffset = 0;
    m_tagSize = 0;
    m_header.Size = -1;
}

// Text fields are converted to Latin-1 and cut to their width; unused bytes stay zero. Track and
// genre become single bytes through ByteNumber and GenreNumber.
void TID3Engine::WriteID3v1() {
    if (!Active())
        return;
    RequireWritable();
    std::uint8_t rec[kID3v1Size] = {};
    std::memcpy(rec, "TAG", 3);
    auto put = [&rec](std::size_t at, std::size_t width, const std::string& text) {
        const std::string bytes = Utf8ToLatin1(text);
        std::memcpy(rec + at, bytes.data(), std::min(width, bytes.size()));
    };
    put(3, 30, Title());
    put(33, 30, Artist());
    put(63, 30, Album());
    put(93, 4, Year());
    rec[126] = ByteNumber(Track());
    rec[127] = GenreNumber(Genre());

    const std::int64_t size = m_stream->Size();
    std::int64_t at = size;
    // An old record is overwritten; bytes inside the ID3v2 tag never count as one.
    if (size - kID3v1Size >= m_tagOffset + m_tagSize) {
        std::uint8_t old[3];
        m_stream->SetPosition(size - kID3v1Size);
        if (ReadUpTo(*m_stream, old, sizeof old) == sizeof old && std::memcmp(old, "TAG", 3) == 0)
            at = size - kID3v1Size;
    }
    m_stream->SetPosition(at);
    m_stream->WriteBuffer(rec, sizeof rec);
    // The record is flushed to disk before the call returns; a failed flush throws.
    if (!m_stream->Sync())
        throw EID3Error("Cannot flush \"" + m_fileName + "\": " + std::strerror(errno));
}

} // namespace lumen
