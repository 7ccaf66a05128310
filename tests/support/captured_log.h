#pragma once
// Collects the log lines of every layer for the life of the object.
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
    ~CapturedLog() { SetLogSink({}); }
    CapturedLog(const CapturedLog&) = delete;
    CapturedLog& operator=(const CapturedLog&) = delete;

    // Each line as its values.
    std::vector<std::vector<std::string>> Lines() const {
        std::lock_guard lock(m_mutex);
        return m_lines;
    }
    // Each line with its values joined, without separators.
    std::vector<std::string> JoinedLines() const {
        std::vector<std::string> out;
        for (const auto& values : Lines()) {
            std::string line;
            for (const auto& v : values)
                line += v;
            out.push_back(line);
        }
        return out;
    }
    void Clear() {
        std::lock_guard lock(m_mutex);
        m_lines.clear();
    }

private:
    mutable std::mutex m_mutex;
    std::vector<std::vector<std::string>> m_lines;
};

} // namespace lumen::test
