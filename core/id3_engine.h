#pragma once
// Opens one audio file, reads its ID3v2 tag (or, failing that, an ID3v1.1
// record at the end), exposes it as frames and eight text properties, and
// writes it back, erases it or writes an ID3v1.1 record.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "core/id3_frames.h"
#include "core/id3_header.h"
#include "core/stream.h"

namespace lumen {

class TID3Engine {
public:
    TID3Engine();
    virtual ~TID3Engine();
    TID3Engine(const TID3Engine&) = delete;
    TID3Engine& operator=(const TID3Engine&) = delete;

    // True opens FileName and reads its tag (nothing happens when the file does
    // not exist); open and read errors reach the caller and the engine stays
    // inactive. False closes the file and empties the tag.
    bool Active() const { return m_stream != nullptr; }
    void SetActive(bool value);

    const std::string& FileName() const { return m_fileName; }
    // Changes only while inactive.
    void SetFileName(const std::string& value);

    // The texts of the first TALB, TPE1, TENC, TCON, TIT3, TIT2, TRCK, TYER
    // frame; "" while inactive or without such a frame. Setting (while active)
    // replaces that frame's data or adds the frame at the end.
    std::string Album() const { return FrameText("TALB"); }
    void SetAlbum(const std::string& v) { SetFrameText("TALB", v); }
    std::string Artist() const { return FrameText("TPE1"); }
    void SetArtist(const std::string& v) { SetFrameText("TPE1", v); }
    std::string EncodedBy() const { return FrameText("TENC"); }
    void SetEncodedBy(const std::string& v) { SetFrameText("TENC", v); }
    std::string Genre() const { return FrameText("TCON"); }
    void SetGenre(const std::string& v) { SetFrameText("TCON", v); }
    std::string SubTitle() const { return FrameText("TIT3"); }
    void SetSubTitle(const std::string& v) { SetFrameText("TIT3", v); }
    std::string Title() const { return FrameText("TIT2"); }
    void SetTitle(const std::string& v) { SetFrameText("TIT2", v); }
    std::string Track() const { return FrameText("TRCK"); }
    void SetTrack(const std::string& v) { SetFrameText("TRCK", v); }
    std::string Year() const { return FrameText("TYER"); }
    void SetYear(const std::string& v) { SetFrameText("TYER", v); }

    TID3Frames& Frames() { return m_frames; }
    const TID3Frames& Frames() const { return m_frames; }
    void SetFrames(const TID3Frames& frames) { m_frames.Assign(frames); }
    TID3Header& Header() { return m_header; }
    const TID3Header& Header() const { return m_header; }

    std::int32_t Padding() const { return m_padding; }
    // 0 when a footer is present or the value is negative.
    void SetPadding(std::int32_t value);

    // Where the ID3v2 tag lies and how many bytes it occupies (0: none).
    std::int64_t TagOffset() const { return m_tagOffset; }
    std::int64_t TagSize() const { return m_tagSize; }
    // False when the ID3v2 tag holds bytes that were not read as frames: a
    // damaged extended header, junk or a damaged frame before the end of the
    // frame area, or an ID3v2.2 tag (whose frames are not read). Writing such a
    // tag back would drop what was not read. True without an ID3v2 tag.
    bool TagReadCompletely() const;

    // Writes the tag into the file: in place when it fits into the old tag
    // (the rest of the old extent becomes padding), otherwise by writing the
    // whole file anew beside it and renaming it over the original.
    virtual void WriteTag();
    // Removes the ID3v2 tag's bytes from the file; the frames stay in memory.
    virtual void EraseTag();
    virtual void ReadTag();

    // Adds a COMM frame; returns the number of COMM frames before, -1 while inactive.
    int AddComment(const std::string& description, const std::string& text, const std::string& language);
    void Clear();
    int CountFrames(const std::string& id) const;
    // Writes an ID3v1.1 record over the one at the end, or appends it.
    void WriteID3v1();

    bool WriteID3V1 = false;     // every tag write also writes an ID3v1.1 record
    bool FullID3TagSeek = false; // search the whole file when no tag is at offset 0

    std::function<void()> OnEraseTag;
    std::function<void()> OnFileClose;
    std::function<void()> OnFileOpen;
    std::function<void()> OnReadTag;
    std::function<void()> OnWriteTag;
    TID3EngineFrameNotify OnFrameDecrypt;
    TID3EngineFrameNotify OnFrameEncrypt;

private:
    std::string FrameText(const std::string& id) const;
    void SetFrameText(const std::string& id, const std::string& text);
    void ReadAll();
    void WriteAll();
    void RemoveTagBytes();
    std::int64_t LocateTag();
    void ReadID3v1();
    void RequireWritable() const;
    // Writes the file anew into a temporary file beside it, flushes it, renames
    // it over the original and reopens it. The original stays as it was when
    // any step fails.
    void RewriteFile(const std::function<void(TStream& out)>& fill);

    std::string m_fileName;
    std::unique_ptr<TFileStream> m_stream;
    bool m_writable = false;
    std::int64_t m_tagOffset = 0;
    std::int64_t m_tagSize = 0;
    std::int32_t m_padding = 0;
    TID3Frames m_frames;
    TID3Header m_header;
};

// The 80 genres of ID3v1, each "(<number>) <name>"; "" for other numbers.
std::string ID3v1GenreName(int number);

// Creates a new, empty temporary file "ID3TMP<random>.tmp" in folder
// (exclusively, mode 0600) and returns its name; "" when it cannot.
std::string MakeID3TempFileName(const std::string& folder);

// Writes fileName anew: fill writes the whole new content into a hidden
// temporary file beside it (IsTempFileName of platform/file_replace.h), which
// is flushed, given the original's permissions and renamed over the original.
// On any failure the temporary file is removed, the original stays untouched
// and the error is thrown (EID3Error, or the stream error of fill).
void RewriteFileBeside(const std::string& fileName, const std::function<void(TStream& out)>& fill);

// Copies count bytes from the source's position, fewer when the source ends
// first; count 0 copies the whole source from its start. Returns the number copied.
std::int64_t CopyStreamBytes(TStream& source, TStream& dest, std::int64_t count);

} // namespace lumen
