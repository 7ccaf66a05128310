#pragma once
// Collects the lines given to LogValues while the object lives.
#include <mutex>
#include <string>
#include <vector>

#include "core/log_sink.h"

namespace lumen::test {

class CapturedLog {
public:
    CapturedLog() {
        SetLogSink([this](const std::vector<std::string>& values) {
            std::lock_guard lock(m_mutex);
            m_lines.push_back(values);
        });
    }
    ~CapturedLog() { SetLogSink(nullptr); }
    CapturedLog(const CapturedLog&) = delete;
    CapturedLog& operator=(const CapturedLog&) = delete;

    std::vector<std::vector<std::string>> Lines() {
        std::lock_guard lock(m_mutex);
        return m_lines;
    }

private:
    std::mutex m_mutex;
    std::vector<std::vector<std::string>> m_lines;
};

} // namespace lumen::test
