#pragma once
// Shortens the HTTP layer's timeouts and time bounds for a test and puts the
// earlier ones back when it ends.
#include "core/http_transfer.h"

namespace lumen::test {

class ScopedHttpTimeouts {
public:
    explicit ScopedHttpTimeouts(const HttpTimeouts& timeouts) : m_saved(GetHttpTimeouts()) {
        SetHttpTimeouts(timeouts);
    }
    ~ScopedHttpTimeouts() { SetHttpTimeouts(m_saved); }
    ScopedHttpTimeouts(const ScopedHttpTimeouts&) = delete;
    ScopedHttpTimeouts& operator=(const ScopedHttpTimeouts&) = delete;

private:
    HttpTimeouts m_saved;
};

} // namespace lumen::test
