#include "core/log_sink.h"

#include <memory>
#include <mutex>

namespace lumen {

namespace {
std::mutex g_sinkMutex;
std::shared_ptr<const LogSink> g_sink;
} // namespace

void SetLogSink(LogSink sink) {
    auto p = sink ? std::make_shared<const LogSink>(std::move(sink)) : nullptr;
    std::lock_guard lock(g_sinkMutex);
    g_sink = std::move(p);
}

void LogValues(const std::vector<std::string>& values) {
    std::shared_ptr<const LogSink> sink;
    {
        std::lock_guard lock(g_sinkMutex);
        sink = g_sink;
    }
    if (sink)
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
