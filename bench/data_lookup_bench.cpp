// The per-item decision lookups of a feed check (InHistory, GetFlags,
// IsForcedDownload) against a database holding 25,000 history rows.
// Reported as lookups per second (items_per_second).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "bench/bench_database.h"
#include "engine/data.h"

namespace {

using namespace lumen;

constexpr int kHistoryRows = 25000;
constexpr int kFeeds = 50;

class BenchDatabase {
public:
    BenchDatabase() {
        DataLock lock(Data());
        TSQLiteDatabase& db = Data().DB();
        db.BeginTransaction();
        for (int i = 0; i < kHistoryRows; ++i)
            db.ExecSQL("INSERT INTO History (FeedID, GUID, Added) VALUES (?, ?, ?)",
                       {i % kFeeds, Key(i), 40000.0 + i / 100.0});
        for (int i = 0; i < kHistoryRows; i += 50)
            db.ExecSQL("INSERT INTO Flagged VALUES (?, ?, 'Y', 'N')", {i % kFeeds, Key(i)});
        db.Commit();
    }
    static std::string Key(int i) {
        return "https://media.example/podcast/episode-" + std::to_string(i) + ".mp3";
    }
    TData& Data() { return m_folder.Data(); }

private:
    bench::BenchDataFolder m_folder;
};

BenchDatabase& Db() {
    static BenchDatabase db;
    return db;
}

// Half the lookups find a stored key of their subscription, half miss, as
// in a feed where some items are new.
struct Lookup {
    std::int64_t feed;
    std::string key;
};
Lookup LookupFor(std::int64_t n) {
    const int i = static_cast<int>((n * 7) % (2 * kHistoryRows));
    return {i % kFeeds, BenchDatabase::Key(i)};
}

void BM_InHistory(benchmark::State& state) {
    TData& data = Db().Data();
    std::int64_t n = 0;
    for (auto _ : state) {
        const Lookup l = LookupFor(n);
        benchmark::DoNotOptimize(data.InHistory(l.feed, l.key));
        ++n;
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_GetFlags(benchmark::State& state) {
    TData& data = Db().Data();
    std::int64_t n = 0;
    for (auto _ : state) {
        bool dl = false, noDl = false;
        const Lookup l = LookupFor(n);
        data.GetFlags(l.feed, l.key, dl, noDl);
        benchmark::DoNotOptimize(dl);
        ++n;
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_IsForcedDownload(benchmark::State& state) {
    TData& data = Db().Data();
    std::int64_t n = 0;
    for (auto _ : state) {
        const Lookup l = LookupFor(n);
        benchmark::DoNotOptimize(data.IsForcedDownload(l.feed, l.key));
        ++n;
    }
    state.SetItemsProcessed(state.iterations());
}

// The decision for one item: the history test, then the flags.
void BM_ItemDecision(benchmark::State& state) {
    TData& data = Db().Data();
    std::int64_t n = 0;
    for (auto _ : state) {
        const Lookup l = LookupFor(n);
        const bool seen = data.InHistory(l.feed, l.key);
        benchmark::DoNotOptimize(seen || data.IsForcedDownload(l.feed, l.key));
        ++n;
    }
    state.SetItemsProcessed(state.iterations());
}

BENCHMARK(BM_InHistory);
BENCHMARK(BM_GetFlags);
BENCHMARK(BM_IsForcedDownload);
BENCHMARK(BM_ItemDecision);

} // namespace

BENCHMARK_MAIN();
