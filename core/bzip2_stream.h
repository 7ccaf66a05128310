#pragma once
// bzip2 over the project's streams: a read-only stream that decompresses a
// source stream piece by piece (nothing of the whole held in memory), and
// whole-buffer compression for small items.
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>

#include "core/stream.h"

namespace lumen {

// Corrupt or truncated compressed data.
class EBZip2Error : public EStreamError {
public:
    using EStreamError::EStreamError;
};

class TBZip2DecompressionStream : public TStream {
public:
    // Reads compressed bytes from source's position on; source must outlive this.
    explicit TBZip2DecompressionStream(TStream& source);
    ~TBZip2DecompressionStream() override;

    // Returns 0 once the compressed stream has ended. Raises EBZip2Error on
    // corrupt data or a source that ends before the compressed stream does.
    std::size_t Read(void* buffer, std::size_t count) override;
    // Read-only.
    std::size_t Write(const void* buffer, std::size_t count) override;
    // Only the position can be asked for (Seek(0, Current)); anything else raises.
    std::int64_t Seek(std::int64_t offset, SeekOrigin origin) override;
    std::int64_t Size() override;

private:
    struct State;
    std::unique_ptr<State> m_state;
};

// The whole of data compressed into one bzip2 stream (blockSize100k 1..9).
std::string BZip2Compress(const std::string& data, int blockSize100k = 9);

} // namespace lumen
