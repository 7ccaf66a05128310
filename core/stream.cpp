// Byte streams: the stream base with its buffer reads and writes, the memory
// stream and the file stream.
#include "core/stream.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace lumen {

std::int64_t TStream::Size() {
    // Finds the size by seeking to the end and then restoring the position, so the stream must
    // support Seek.
    const std::int64_t pos = Seek(0, SeekOrigin::Current);
    const std::int64_t end = Seek(0, SeekOrigin::End);
    Seek(pos, SeekOrigin::Begin);
    return end;
}

void TStream::SetSize(std::int64_t) { throw EStreamError("Stream does not support changing its size"); }

void TStream::ReadBuffer(void* buffer, std::size_t count) {
    auto* p = static_cast<std::uint8_t*>(buffer);
    while (count > 0) {
        // Read may return fewer bytes than asked, so this loops. A return of 0 (end or error)
        // throws EReadError, and bytes already read stay in the buffer.
        const std::size_t n = Read(p, count);
        if (n == 0)
            throw EReadError();
        p += n;
        count -= n;
    }
}

EWriteError::EWriteError(int error)
    : EStreamError(error ? "Stream write error: " + std::string(std::strerror(error)) : "Stream write error"),
      m_errno(error) {}

void TStream::WriteBuffer(const void* buffer, std::size_t count) {
    const auto* p = static_cast<const std::uint8_t*>(buffer);
    while (count > 0) {
        // A file's write leaves its reason (a full disk, a quota) in errno;
        // streams that fail without one leave it 0.
        errno = 0;
        const std::size_t n = Write(p, count);
        if (n == 0)
            throw EWriteError(errno);
        p += n;
        count -= n;
    }
}

std::int64_t TStream::CopyFrom(TStream& source, std::int64_t count) {
    // A count of 0 means the whole source from its start.
    if (count == 0) {
        source.SetPosition(0);
        count = source.Size();
    }
    const std::int64_t total = count;
    // The buffer holds at most 1 MiB, so a 3 MiB copy takes three rounds. A source shorter than
    // count throws from ReadBuffer after the earlier rounds were written.
    std::vector<std::uint8_t> buf(static_cast<std::size_t>(std::min<std::int64_t>(count, 1 << 20)));
    while (count > 0) {
        const auto n = static_cast<std::size_t>(std::min<std::int64_t>(count, static_cast<std::int64_t>(buf.size())));
        source.ReadBuffer(buf.data(), n);
        WriteBuffer(buf.data(), n);
        count -= static_cast<std::int64_t>(n);
    }
    return total;
}

// ---- TMemoryStream

std::size_t TMemoryStream::Read(void* buffer, std::size_t count) {
    const auto size = static_cast<std::int64_t>(m_data.size());
    // Seek may place the position past the end; reading there gives 0.
    if (m_pos >= size || count == 0)
        return 0;
    const auto n = static_cast<std::size_t>(std::min<std::int64_t>(static_cast<std::int64_t>(count), size - m_pos));
    std::memcpy(buffer, m_data.data() + m_pos, n);
    m_pos += static_cast<std::int64_t>(n);
    return n;
}

std::size_t TMemoryStream::Write(const void* buffer, std::size_t count) {
    if (count == 0)
        return 0;
    const auto end = static_cast<std::size_t>(m_pos) + count;
    // Writing past the end grows the data, and resize zero-fills any gap: position 10 on 4 bytes
    // with 2 written gives 12 bytes, with bytes 4 to 9 zero.
    if (end > m_data.size())
        m_data.resize(end);
    std::memcpy(m_data.data() + m_pos, buffer, count);
    m_pos = static_cast<std::int64_t>(end);
    return count;
}

std::int64_t TMemoryStream::Seek(std::int64_t offset, SeekOrigin origin) {
    std::int64_t base = 0;
    switch (origin) {
    case SeekOrigin::Begin: base = 0; break;
    case SeekOrigin::Current: base = m_pos; break;
    case SeekOrigin::End: base = static_cast<std::int64_t>(m_data.size()); break;
    }
    const std::int64_t pos = base + offset;
    // Only negative positions are refused; positions past the end are kept.
    if (pos < 0)
        throw EStreamError("Invalid stream position");
    m_pos = pos;
    return m_pos;
}

void TMemoryStream::SetSize(std::int64_t newSize) {
    if (newSize < 0)
        throw EStreamError("Invalid stream size");
    m_data.resize(static_cast<std::size_t>(newSize));
    // The position is pulled back so it never lies beyond a shortened end.
    if (m_pos > newSize)
        m_pos = newSize;
}

void TMemoryStream::Clear() {
    m_data.clear();
    m_pos = 0;
}

// Replaces all data with the file's bytes and puts the position at 0; an empty file leaves empty
// data.
void TMemoryStream::LoadFromFile(const std::string& fileName) {
    TFileStream f(fileName, fmOpenRead | fmShareDenyWrite);
    const std::int64_t size = f.Size();
    m_data.assign(static_cast<std::size_t>(size), 0);
    if (size > 0)
        f.ReadBuffer(m_data.data(), m_data.size());
    m_pos = 0;
}

void TMemoryStream::SaveToFile(const std::string& fileName) const {
    // fmCreate truncates an existing file; the stream's own position is left as it was.
    TFileStream f(fileName, fmCreate);
    if (!m_data.empty())
        f.WriteBuffer(m_data.data(), m_data.size());
}

// ---- TFileStream

TFileStream::TFileStream(const std::string& fileName, unsigned mode) : m_fileName(fileName) {
    // The high byte selects creation, which truncates or creates the file with mode 0644 less the
    // umask; otherwise the low two bits choose the access.
    if ((mode & 0xFF00u) == fmCreate) {
        m_fd = ::open(fileName.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (m_fd < 0)
            throw EFCreateError("Cannot create file \"" + fileName + "\". " + std::strerror(errno));
        return;
    }
    int flags = O_CLOEXEC;
    switch (mode & 0x3u) {
    case fmOpenWrite: flags |= O_WRONLY; break;
    case fmOpenReadWrite: flags |= O_RDWR; break;
    default: flags |= O_RDONLY; break;
    }
    m_fd = ::open(fileName.c_str(), flags);
    if (m_fd < 0)
        throw EFOpenError("Cannot open file \"" + fileName + "\". " + std::strerror(errno));
    struct stat st {};
    // open succeeds read-only on a directory under POSIX, so fstat is what rejects one, reported
    // as EISDIR.
    if (::fstat(m_fd, &st) == 0 && S_ISDIR(st.st_mode)) {
        ::close(m_fd);
        m_fd = -1;
        throw EFOpenError("Cannot open file \"" + fileName + "\". " + std::strerror(EISDIR));
    }
}

TFileStream::~TFileStream() {
    if (m_fd >= 0)
        ::close(m_fd);
}

std::size_t TFileStream::Read(void* buffer, std::size_t count) {
    for (;;) {
        const ssize_t n = ::read(m_fd, buffer, count);
        if (n >= 0)
            return static_cast<std::size_t>(n);
        // Interrupted calls are retried. Any other error returns 0 with errno still set, which
        // WriteBuffer passes into EWriteError; Read also returns 0 at end of file.
        if (errno != EINTR)
            return 0;
    }
}

std::size_t TFileStream::Write(const void* buffer, std::size_t count) {
    for (;;) {
        const ssize_t n = ::write(m_fd, buffer, count);
        if (n >= 0)
            return static_cast<std::size_t>(n);
        if (errno != EINTR)
            return 0;
    }
}

std::int64_t TFileStream::Seek(std::int64_t offset, SeekOrigin origin) {
    int whence = SEEK_SET;
    if (origin == SeekOrigin::Current)
        whence = SEEK_CUR;
    else if (origin == SeekOrigin::End)
        whence = SEEK_END;
    const off_t pos = ::lseek(m_fd, static_cast<off_t>(offset), whence);
    if (pos < 0)
        throw EStreamError(std::string("Seek failed: ") + std::strerror(errno));
    return static_cast<std::int64_t>(pos);
}

std::int64_t TFileStream::Size() {
    struct stat st {};
    // fstat gives the size without moving the position; the seek-based base version is the
    // fallback.
    if (::fstat(m_fd, &st) != 0)
        return TStream::Size();
    return static_cast<std::int64_t>(st.st_size);
}

void TFileStream::SetSize(std::int64_t newSize) {
    // ftruncate also grows a file, and the new bytes read as zeros.
    if (::ftruncate(m_fd, static_cast<off_t>(newSize)) != 0)
        throw EStreamError(std::string("Cannot change file size: ") + std::strerror(errno));
    if (Position() > newSize)
        SetPosition(newSize);
}

bool TFileStream::Sync() { return ::fsync(m_fd) == 0; }

} // namespace lumen
