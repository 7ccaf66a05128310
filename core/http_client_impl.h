#pragma once
// What HttpClient holds behind its interface: its agent, header lines and the
// cookie store that the transfer core hands to the easy handles of its
// transfers (core/http_transfer.cpp, core/http_shortcuts.cpp).
#include <mutex>
#include <string>
#include <vector>

#include <curl/curl.h>

#include "core/http_transfer.h"

namespace lumen {

// The cookie store of a client, shared by the easy handles of its transfers.
struct HttpClient::Impl {
    std::string userAgent;
    std::vector<std::string> headers;
    CURLSH* share = nullptr;
    std::mutex locks[CURL_LOCK_DATA_LAST];

    static void Lock(CURL*, curl_lock_data data, curl_lock_access, void* user) {
        static_cast<Impl*>(user)->locks[data].lock();
    }
    static void Unlock(CURL*, curl_lock_data data, void* user) {
        static_cast<Impl*>(user)->locks[data].unlock();
    }
};

struct HttpClientAccess {
    static CURLSH* Share(const HttpClient& client) { return client.m_impl->share; }
};

} // namespace lumen
