#pragma once
// Generated feeds served on 127.0.0.1 by a server of their own threads, as
// "/feed/<i>", for the benchmarks that fetch many feeds. The server counts
// what it answered, so a benchmark can print what each side fetched. It sends
// no validators (no ETag, no Last-Modified): every fetch gets the whole feed.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <httplib.h>

#include "bench/bench_feeds.h"

namespace lumen::bench {

// What the server answered, from its start; the difference of two readings is
// what was fetched between them.
struct FarmCounts {
    long long requests = 0;         // every request answered, whatever its path and status
    long long feedAnswers = 0;      // answers with a feed's body
    long long bytes = 0;            // feed bytes sent
    std::vector<long long> perFeed; // feed answers per feed

    // Feeds fetched at least once.
    int FeedsFetched() const {
        int n = 0;
        for (const long long c : perFeed)
            n += c > 0 ? 1 : 0;
        return n;
    }
    FarmCounts operator-(const FarmCounts& before) const {
        FarmCounts d = *this;
        d.requests -= before.requests;
        d.feedAnswers -= before.feedAnswers;
        d.bytes -= before.bytes;
        for (std::size_t i = 0; i < d.perFeed.size() && i < before.perFeed.size(); ++i)
            d.perFeed[i] -= before.perFeed[i];
        return d;
    }
    // "requests N, feeds fetched N, N.N MB".
    std::string Text() const {
        char text[128];
        std::snprintf(text, sizeof text, "requests %lld, feeds fetched %d, %.1f MB", requests, FeedsFetched(),
                      static_cast<double>(bytes) / 1e6);
        return text;
    }
};

class FeedFarm {
public:
    // feeds real-shaped feeds of items items; feed i is generated from seed + i
    // with GUIDs prefixed key + i.
    FeedFarm(int feeds, int items, std::uint64_t seed, const std::string& key)
        : m_perFeed(static_cast<std::size_t>(feeds)) {
        for (int i = 0; i < feeds; ++i)
            m_bodies.push_back(GenerateFeed(FeedShape::RealShaped, items,
                                            seed + static_cast<std::uint64_t>(i), key + std::to_string(i)));
        m_server.Get(R"(/feed/(\d+))", [this](const httplib::Request& req, httplib::Response& res) {
            const std::size_t i = std::stoul(req.matches[1]);
            if (i >= m_bodies.size()) {
                res.status = 404;
                return;
            }
            res.set_content(m_bodies[i], "application/rss+xml");
            m_bytes += static_cast<long long>(m_bodies[i].size());
            ++m_feedAnswers;
            ++m_perFeed[i];
        });
        // Counted before the answer goes out, so a side that has ended has
        // been counted in full.
        m_server.set_pre_routing_handler([this](const httplib::Request&, httplib::Response&) {
            ++m_requests;
            return httplib::Server::HandlerResponse::Unhandled;
        });
        // More server threads than checkers, so no check waits for the server.
        m_server.new_task_queue = [] { return new httplib::ThreadPool(16); };
        m_port = m_server.bind_to_any_port("127.0.0.1");
        m_thread = std::thread([this] { m_server.listen_after_bind(); });
        while (!m_server.is_running())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ~FeedFarm() {
        m_server.stop();
        m_thread.join();
    }
    FeedFarm(const FeedFarm&) = delete;
    FeedFarm& operator=(const FeedFarm&) = delete;

    std::string BaseUrl() const { return "http://127.0.0.1:" + std::to_string(m_port); }
    std::string Url(int i) const { return BaseUrl() + "/feed/" + std::to_string(i); }
    int Count() const { return static_cast<int>(m_bodies.size()); }
    std::size_t Bytes() const {
        std::size_t n = 0;
        for (const auto& b : m_bodies)
            n += b.size();
        return n;
    }
    FarmCounts Counts() const {
        FarmCounts c;
        c.requests = m_requests;
        c.feedAnswers = m_feedAnswers;
        c.bytes = m_bytes;
        for (const auto& n : m_perFeed)
            c.perFeed.push_back(n);
        return c;
    }

private:
    std::vector<std::string> m_bodies;
    std::atomic<long long> m_requests{0};
    std::atomic<long long> m_feedAnswers{0};
    std::atomic<long long> m_bytes{0};
    std::vector<std::atomic<long long>> m_perFeed;
    httplib::Server m_server;
    int m_port = 0;
    std::thread m_thread;
};

} // namespace lumen::bench
