// bzip2 over the project's streams: the decompressing read stream and
// whole-buffer compression.
#include "core/bzip2_stream.h"

#include <bzlib.h>

#include <climits>
#include <cstring>
#include <vector>

namespace lumen {

// The state behind the stream: the borrowed source, the bzip2 stream, a 64 KiB input buffer and
// two end flags. ended is set when bzip2 reports the end of its stream, sourceEnded when the
// source's Read gave 0. position counts the decompressed bytes handed out, for Seek(0, Current).
struct TBZip2DecompressionStream::State {
    TStream* source = nullptr;
    bz_stream z{};
    std::vector<char> input = std::vector<char>(64 * 1024);
    bool ended = false;
    bool sourceEnded = false;
    std::int64_t position = 0;
};

// Verbosity 0 and small 0 select the library's usual algorithm; if this throws, the destructor
// never runs, so BZ2_bzDecompressEnd is only called after a successful init.
TBZip2DecompressionStream::TBZip2DecompressionStream(TStream& source) : m_state(std::make_unique<State>()) {
    m_state->source = &source;
    if (BZ2_bzDecompressInit(&m_state->z, 0, 0) != BZ_OK)
        throw EBZip2Error("bzip2 decompression could not start");
}

TBZip2DecompressionStream::~TBZip2DecompressionStream() {
    BZ2_bzDecompressEnd(&m_state->z);
}

std::size_t TBZip2DecompressionStream::Read(void* buffer, std::size_t count) {
    State& s = *m_state;
    std::size_t done = 0;
    auto* out = static_cast<char*>(buffer);
    while (done < count && !s.ended) {
        // Input is refilled only once bzip2 has taken every byte. After the source gives 0,
        // avail_in stays 0, yet bzip2 is still called so it can flush what it holds.
        if (s.z.avail_in == 0 && !s.sourceEnded) {
            const std::size_t n = s.source->Read(s.input.data(), s.input.size());
            if (n == 0)
                s.sourceEnded = true;
            s.z.next_in = s.input.data();
            s.z.avail_in = static_cast<unsigned>(n);
        }
        // avail_out is an unsigned int, so one call asks for at most UINT_MAX bytes; the loop goes
        // on for the rest.
        const std::size_t want = std::min<std::size_t>(count - done, UINT_MAX);
        s.z.next_out = out + done;
        s.z.avail_out = static_cast<unsigned>(want);
        const int rc = BZ2_bzDecompress(&s.z);
        const std::size_t produced = want - s.z.avail_out;
        done += produced;
        if (rc == BZ_STREAM_END) {
            s.ended = true;
        } else if (rc != BZ_OK) {
            throw EBZip2Error("bzip2 data error (" + std::to_string(rc) + ")");
        } else if (produced == 0 && s.z.avail_in == 0 && s.sourceEnded) {
            throw EBZip2Error("Unexpected end of bzip2 data");
        }
    }
    // Once ended is set, later calls skip the loop and return 0 without calling bzip2.
    s.position += static_cast<std::int64_t>(done);
    return done;
}

std::size_t TBZip2DecompressionStream::Write(const void*, std::size_t) {
    throw EStreamError("The bzip2 decompression stream is read-only");
}

std::int64_t TBZip2DecompressionStream::Seek(std::int64_t offset, SeekOrigin origin) {
    if (offset == 0 && origin == SeekOrigin::Current)
        return m_state->position;
    throw EStreamError("The bzip2 decompression stream cannot seek");
}

std::int64_t TBZip2DecompressionStream::Size() {
    throw EStreamError("The bzip2 decompression stream has no size");
}

// Data goes in chunks of at most UINT_MAX/2 bytes, and each call fills a fresh 64 KiB piece that
// is appended to out. The last chunk is passed with BZ_FINISH, and calls repeat until
// BZ_STREAM_END. Empty data gives chunk 0 and last true, so the stream is finished at once.
std::string BZip2Compress(const std::string& data, int blockSize100k) {
    bz_stream z{};
    if (BZ2_bzCompressInit(&z, blockSize100k, 0, 0) != BZ_OK)
        throw EBZip2Error("bzip2 compression could not start");
    std::string out;
    std::vector<char> piece(64 * 1024);
    std::size_t offset = 0;
    int rc = BZ_RUN_OK;
    do {
        const std::size_t chunk = std::min<std::size_t>(data.size() - offset, UINT_MAX / 2);
        z.next_in = const_cast<char*>(data.data() + offset);
        z.avail_in = static_cast<unsigned>(chunk);
        const bool last = offset + chunk == data.size();
        z.next_out = piece.data();
        z.avail_out = static_cast<unsigned>(piece.size());
        rc = BZ2_bzCompress(&z, last ? BZ_FINISH : BZ_RUN);
        // offset moves only by what bzip2 took, so untaken input is offered again on the next
        // round.
        offset += chunk - z.avail_in;
        out.append(piece.data(), piece.size() - z.avail_out);
        if (rc != BZ_RUN_OK && rc != BZ_FINISH_OK && rc != BZ_STREAM_END) {
            BZ2_bzCompressEnd(&z);
            throw EBZip2Error("bzip2 compression failed (" + std::to_string(rc) + ")");
        }
    } while (rc != BZ_STREAM_END);
    BZ2_bzCompressEnd(&z);
    return out;
}

} // namespace lumen
