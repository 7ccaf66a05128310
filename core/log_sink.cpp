// The installed sink for log lines of every layer, and the address redaction
// for log lines.
#include "core/log_sink.h"

#include <atomic>
#include <memory>

namespace lumen {

namespace {
// A caller keeps its copy of the sink while it logs, so removing the sink never
// frees it under a running call.
std::atomic<std::shared_ptr<const LogSink>> g_sink;
} // namespace

void SetLogSink(LogSink sink) {
    g_sink.store(sink ? std::make_shared<const LogSink>(std::move(sink)) : nullptr);
}

void LogValues(const std::vector<std::string>& values) {
    if (const auto sink = g_sink.load())
        (*sink)(values);
}

std::string RedactUrl(const std::string& url) {
    // scheme://[userinfo@]host...: userinfo ends at the last '@' before the path.
    const std::size_t schemeEnd = url.find("://");
    if (schemeEnd == std::string::npos)
        return url;
    const std::size_t authStart = schemeEnd + 3;
    std::size_t authEnd = url.find_first_of("/?#", authStart);
    if (authEnd == std::string::npos)
        authEnd = url.size();
    const std::size_t at = url.rfind('@', authEnd == 0 ? 0 : authEnd - 1);
    if (at == std::string::npos || at < authStart)
        return url;
    return url.substr(0, authStart) + url.substr(at + 1);
}

} // namespace lumen
