#pragma once
// Pieces the benchmarks share: a temporary folder, timing helpers, the
// median of paired rounds and libxml2's SAX walk as an anchor (the pool that
// runs nothing is in bench_database.h).
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include <libxml/parser.h>

#include "bench/bench_database.h"

namespace lumen::bench {

// A folder below the system's temporary folder, removed with its content.
class TempFolder {
public:
    TempFolder() {
        std::string pattern = (std::filesystem::temp_directory_path() / "lumen-bench-XXXXXX").string();
        if (!::mkdtemp(pattern.data()))
            std::abort();
        m_path = pattern;
    }
    ~TempFolder() {
        std::error_code ec;
        std::filesystem::remove_all(m_path, ec);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    const std::string& Path() const { return m_path; }

private:
    std::string m_path;
};

// Milliseconds since from, by the steady clock.
inline double MillisSince(std::chrono::steady_clock::time_point from) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - from).count();
}

// The median; the mean of the middle two for an even count, 0 for none.
inline double Median(std::vector<double> v) {
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// libxml2's SAX walk over a document: every event delivered, nothing kept,
// no network. False when the document is not well formed.
inline bool SaxWalk(std::string_view bytes) {
    struct Ignore {
        static void Start(void*, const xmlChar*, const xmlChar*, const xmlChar*, int, const xmlChar**, int,
                          int, const xmlChar**) {}
        static void End(void*, const xmlChar*, const xmlChar*, const xmlChar*) {}
        static void Text(void*, const xmlChar*, int) {}
    };
    xmlSAXHandler sax{};
    sax.initialized = XML_SAX2_MAGIC;
    sax.startElementNs = Ignore::Start;
    sax.endElementNs = Ignore::End;
    sax.characters = Ignore::Text;
    sax.cdataBlock = Ignore::Text;
    return xmlSAXUserParseMemory(&sax, nullptr, bytes.data(), static_cast<int>(bytes.size())) == 0;
}

} // namespace lumen::bench
