#pragma once
// Generated feeds served on 127.0.0.1 by a server of their own threads, as
// "/feed/<i>", for the benchmarks that fetch many feeds.
#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include <httplib.h>

#include "bench/bench_feeds.h"

namespace lumen::bench {

class FeedFarm {
public:
    // feeds real-shaped feeds of items items; feed i is generated from seed + i
    // with GUIDs prefixed key + i.
    FeedFarm(int feeds, int items, std::uint64_t seed, const std::string& key) {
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

    std::string Url(int i) const {
        return "http://127.0.0.1:" + std::to_string(m_port) + "/feed/" + std::to_string(i);
    }
    int Count() const { return static_cast<int>(m_bodies.size()); }
    std::size_t Bytes() const {
        std::size_t n = 0;
        for (const auto& b : m_bodies)
            n += b.size();
        return n;
    }

private:
    std::vector<std::string> m_bodies;
    httplib::Server m_server;
    int m_port = 0;
    std::thread m_thread;
};

} // namespace lumen::bench
