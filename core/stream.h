#pragma once
// Byte streams with the semantics the binary formats are written against:
// a position, a size, reads that may come up short, and ReadBuffer/WriteBuffer
// that raise on a short transfer.
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace lumen {

class EStreamError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};
class EReadError : public EStreamError {
public:
    EReadError() : EStreamError("Stream read error") {}
};
// A write that stopped short. When the system said why, the reason follows
// ("Stream write error: No space left on device") and Errno() keeps its number
// (0 when unknown).
class EWriteError : public EStreamError {
public:
    EWriteError() : EStreamError("Stream write error") {}
    explicit EWriteError(int error);
    int Errno() const { return m_errno; }

private:
    int m_errno = 0;
};
// "Cannot open file "<name>". <reason>" / "Cannot create file ..."
class EFOpenError : public EStreamError {
public:
    using EStreamError::EStreamError;
};
class EFCreateError : public EStreamError {
public:
    using EStreamError::EStreamError;
};

enum class SeekOrigin { Begin, Current, End };

class TStream {
public:
    virtual ~TStream() = default;
    TStream() = default;
    TStream(const TStream&) = delete;
    TStream& operator=(const TStream&) = delete;

    // Reads up to count bytes; returns how many were read (0 at the end).
    virtual std::size_t Read(void* buffer, std::size_t count) = 0;
    // Writes up to count bytes; returns how many were written.
    virtual std::size_t Write(const void* buffer, std::size_t count) = 0;
    // Moves the position; returns the new position. Throws EStreamError when impossible.
    virtual std::int64_t Seek(std::int64_t offset, SeekOrigin origin) = 0;
    virtual std::int64_t Size();
    // Truncates or extends the stream. Throws EStreamError when not supported.
    virtual void SetSize(std::int64_t newSize);

    std::int64_t Position() { return Seek(0, SeekOrigin::Current); }
    void SetPosition(std::int64_t pos) { Seek(pos, SeekOrigin::Begin); }
    std::int64_t Remaining() { return Size() - Position(); }

    // Exactly count bytes or EReadError / EWriteError (with the system's
    // reason when the stream's Write left one in errno).
    void ReadBuffer(void* buffer, std::size_t count);
    void WriteBuffer(const void* buffer, std::size_t count);
    void WriteString(const std::string& bytes) { WriteBuffer(bytes.data(), bytes.size()); }

    // Copies count bytes from source's position; count 0 copies the whole source
    // from its start. Returns the number copied. Raises EReadError on a short source.
    std::int64_t CopyFrom(TStream& source, std::int64_t count);
};

// A growable stream in memory.
class TMemoryStream : public TStream {
public:
    TMemoryStream() = default;
    explicit TMemoryStream(std::vector<std::uint8_t> data) : m_data(std::move(data)) {}
    explicit TMemoryStream(const std::string& bytes) : m_data(bytes.begin(), bytes.end()) {}

    std::size_t Read(void* buffer, std::size_t count) override;
    std::size_t Write(const void* buffer, std::size_t count) override;
    std::int64_t Seek(std::int64_t offset, SeekOrigin origin) override;
    std::int64_t Size() override { return static_cast<std::int64_t>(m_data.size()); }
    void SetSize(std::int64_t newSize) override;

    void Clear();
    const std::vector<std::uint8_t>& Data() const { return m_data; }
    std::vector<std::uint8_t>& Data() { return m_data; }
    std::string AsString() const { return std::string(m_data.begin(), m_data.end()); }
    void LoadFromFile(const std::string& fileName);
    void SaveToFile(const std::string& fileName) const;

private:
    std::vector<std::uint8_t> m_data;
    std::int64_t m_pos = 0;
};

// Open modes, as the callers know them. Share flags are accepted and have no
// effect on Linux (there are no mandatory share modes).
enum : unsigned {
    fmOpenRead = 0x0000,
    fmOpenWrite = 0x0001,
    fmOpenReadWrite = 0x0002,
    fmShareExclusive = 0x0010,
    fmShareDenyWrite = 0x0020,
    fmShareDenyRead = 0x0030,
    fmShareDenyNone = 0x0040,
    fmCreate = 0xFF00,
};

// A file on disk. fmCreate creates or truncates (mode 0644 less umask).
class TFileStream : public TStream {
public:
    TFileStream(const std::string& fileName, unsigned mode);
    ~TFileStream() override;

    std::size_t Read(void* buffer, std::size_t count) override;
    std::size_t Write(const void* buffer, std::size_t count) override;
    std::int64_t Seek(std::int64_t offset, SeekOrigin origin) override;
    std::int64_t Size() override;
    void SetSize(std::int64_t newSize) override;

    const std::string& FileName() const { return m_fileName; }
    int Handle() const { return m_fd; }
    // Flushes the file's data to the disk (fsync). False on failure.
    bool Sync();

private:
    std::string m_fileName;
    int m_fd = -1;
};

} // namespace lumen
