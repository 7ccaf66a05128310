#pragma once
// Installs a NewDownload factory that records each request (from any thread)
// and answers with a FakeDownload; removed again with the object.
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "engine/download_host.h"
#include "tests/support/fake_download.h"

namespace lumen::test {

class DownloadRecorder {
public:
    DownloadRecorder() {
        SetNewDownloadFactory([this](const TDownloadRequest& r) {
            std::lock_guard lock(m_mutex);
            m_requests.push_back(r);
            return std::make_shared<FakeDownload>(r.Key, r.URL);
        });
    }
    ~DownloadRecorder() { SetNewDownloadFactory({}); }
    DownloadRecorder(const DownloadRecorder&) = delete;
    DownloadRecorder& operator=(const DownloadRecorder&) = delete;

    std::vector<TDownloadRequest> Requests() {
        std::lock_guard lock(m_mutex);
        return m_requests;
    }
    std::vector<std::string> Keys() {
        std::vector<std::string> keys;
        for (const auto& r : Requests())
            keys.push_back(r.Key);
        return keys;
    }
    void Clear() {
        std::lock_guard lock(m_mutex);
        m_requests.clear();
    }

private:
    std::mutex m_mutex;
    std::vector<TDownloadRequest> m_requests;
};

} // namespace lumen::test
