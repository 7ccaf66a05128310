#pragma once
// An RFC 822 date some time before now, for feed items that no age limit refuses.
#include <ctime>
#include <string>

namespace lumen::test {

inline std::string RecentRfc822Date(int secondsAgo = 3600) {
    const std::time_t t = std::time(nullptr) - secondsAgo;
    std::tm tm{};
    ::gmtime_r(&t, &tm);
    char buf[64];
    std::strftime(buf, sizeof buf, "%a, %d %b %Y %H:%M:%S GMT", &tm);
    return buf;
}

} // namespace lumen::test
