#pragma once
// Runs a test under a given TZ and puts the process's zone back afterwards
// (tzset is needed both ways: the C library caches the zone).
#include <ctime>
#include <optional>
#include <string>

#include "tests/support/temp_dir.h"

namespace lumen::test {

class ScopedTimeZone {
public:
    explicit ScopedTimeZone(const std::string& tz) {
        m_env.emplace();
        m_env->Set("TZ", tz);
        tzset();
    }
    ~ScopedTimeZone() {
        m_env.reset();
        tzset();
    }
    ScopedTimeZone(const ScopedTimeZone&) = delete;
    ScopedTimeZone& operator=(const ScopedTimeZone&) = delete;

private:
    std::optional<ScopedEnv> m_env;
};

} // namespace lumen::test
