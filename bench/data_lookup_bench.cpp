// The per-item decision lookups of a feed check (InHistory, GetFlags,
// IsForcedDownload) against a database holding 25,000 history rows, each
// beside its anchor: the same query on the same database file in this
// process through SQLite alone (a second connection, the statement prepared
// once and reset for each lookup), the same lookups in the same order. Each
// prints lookups per second (items_per_second) and the share of its lookups
// that found a row ("found"), the same on both sides of a pair.
// Usage: data_lookup_bench [Google Benchmark flags]. Not a test: run it by
// hand on a quiet machine and a build without sanitizers.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include <sqlite3.h>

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
    std::string FileName() { return Data().DatabaseFileName(); }

private:
    bench::BenchDataFolder m_folder;
};

BenchDatabase& Db() {
    static BenchDatabase db;
    return db;
}

// Half the lookups find a stored key of their subscription, half miss, as
// in a feed where some items are new; hits and misses mix from the first
// lookup on, so runs of any length find about the same share.
struct Lookup {
    std::int64_t feed;
    std::string key;
};
Lookup LookupFor(std::int64_t n) {
    const int i = static_cast<int>((n * 7919) % (2 * kHistoryRows));
    return {i % kFeeds, BenchDatabase::Key(i)};
}

// The anchor: one query through SQLite alone on the same file.
class BareLookup {
public:
    explicit BareLookup(const char* sql) {
        if (sqlite3_open_v2(Db().FileName().c_str(), &m_db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK ||
            sqlite3_prepare_v2(m_db, sql, -1, &m_statement, nullptr) != SQLITE_OK)
            std::abort();
    }
    ~BareLookup() {
        sqlite3_finalize(m_statement);
        sqlite3_close(m_db);
    }
    BareLookup(const BareLookup&) = delete;
    BareLookup& operator=(const BareLookup&) = delete;
    // The first column of the first row, or -1 when there is none.
    long long Run(const Lookup& l) {
        sqlite3_reset(m_statement);
        sqlite3_bind_int64(m_statement, 1, l.feed);
        sqlite3_bind_text(m_statement, 2, l.key.data(), static_cast<int>(l.key.size()), SQLITE_STATIC);
        return sqlite3_step(m_statement) == SQLITE_ROW ? sqlite3_column_int64(m_statement, 0) : -1;
    }
    // Both flag columns as the decision reads them.
    bool RunFlags(const Lookup& l, bool& dl, bool& noDl) {
        sqlite3_reset(m_statement);
        sqlite3_bind_int64(m_statement, 1, l.feed);
        sqlite3_bind_text(m_statement, 2, l.key.data(), static_cast<int>(l.key.size()), SQLITE_STATIC);
        const bool row = sqlite3_step(m_statement) == SQLITE_ROW;
        const auto yes = [&](int column) {
            const unsigned char* t = sqlite3_column_text(m_statement, column);
            return t && t[0] == 'Y' && t[1] == 0;
        };
        dl = row && yes(0);
        noDl = row && yes(1);
        return row;
    }

private:
    sqlite3* m_db = nullptr;
    sqlite3_stmt* m_statement = nullptr;
};

// The lookups per second, and the share of them that found a row.
void Report(benchmark::State& state, std::int64_t found) {
    state.SetItemsProcessed(state.iterations());
    state.counters["found"] =
        state.iterations() ? static_cast<double>(found) / static_cast<double>(state.iterations()) : 0;
}

// Both sides start on a warm page cache: their connection has read the pages
// the lookups need before the clock runs.
template <class Fn> void Warm(const Fn& lookup) {
    for (std::int64_t n = 0; n < 2 * kHistoryRows / 10; ++n)
        lookup(LookupFor(n));
}

void BM_InHistory(benchmark::State& state) {
    TData& data = Db().Data();
    std::int64_t n = 0;
    std::int64_t found = 0;
    Warm([&](const Lookup& l) { data.InHistory(l.feed, l.key); });
    for (auto _ : state) {
        const Lookup l = LookupFor(n);
        const bool seen = data.InHistory(l.feed, l.key);
        benchmark::DoNotOptimize(seen);
        found += seen;
        ++n;
    }
    Report(state, found);
}

void BM_InHistory_SQLite(benchmark::State& state) {
    BareLookup bare("SELECT COUNT(*) FROM History WHERE FeedID=? AND GUID=?");
    std::int64_t n = 0;
    std::int64_t found = 0;
    Warm([&](const Lookup& l) { bare.Run(l); });
    for (auto _ : state) {
        const bool seen = bare.Run(LookupFor(n)) > 0;
        benchmark::DoNotOptimize(seen);
        found += seen;
        ++n;
    }
    Report(state, found);
}

void BM_GetFlags(benchmark::State& state) {
    TData& data = Db().Data();
    std::int64_t n = 0;
    std::int64_t found = 0;
    Warm([&](const Lookup& l) {
        bool dl = false, noDl = false;
        data.GetFlags(l.feed, l.key, dl, noDl);
    });
    for (auto _ : state) {
        bool dl = false, noDl = false;
        const Lookup l = LookupFor(n);
        data.GetFlags(l.feed, l.key, dl, noDl);
        benchmark::DoNotOptimize(dl);
        found += dl || noDl;
        ++n;
    }
    Report(state, found);
}

// The flag lookup through SQLite alone; forcedOnly counts what
// IsForcedDownload answers, else what GetFlags finds.
void BM_Flags_SQLite(benchmark::State& state, bool forcedOnly) {
    BareLookup bare("SELECT ForceDL, ForceNoDL FROM Flagged WHERE FeedID=? AND GUID=?");
    std::int64_t n = 0;
    std::int64_t found = 0;
    Warm([&](const Lookup& l) {
        bool dl = false, noDl = false;
        bare.RunFlags(l, dl, noDl);
    });
    for (auto _ : state) {
        bool dl = false, noDl = false;
        bare.RunFlags(LookupFor(n), dl, noDl);
        const bool counted = forcedOnly ? dl && !noDl : dl || noDl;
        benchmark::DoNotOptimize(counted);
        found += counted;
        ++n;
    }
    Report(state, found);
}

void BM_IsForcedDownload(benchmark::State& state) {
    TData& data = Db().Data();
    std::int64_t n = 0;
    std::int64_t found = 0;
    Warm([&](const Lookup& l) { data.IsForcedDownload(l.feed, l.key); });
    for (auto _ : state) {
        const Lookup l = LookupFor(n);
        const bool forced = data.IsForcedDownload(l.feed, l.key);
        benchmark::DoNotOptimize(forced);
        found += forced;
        ++n;
    }
    Report(state, found);
}

// The decision for one item: the history test, then the flags.
void BM_ItemDecision(benchmark::State& state) {
    TData& data = Db().Data();
    std::int64_t n = 0;
    std::int64_t found = 0;
    Warm([&](const Lookup& l) { data.InHistory(l.feed, l.key) || data.IsForcedDownload(l.feed, l.key); });
    for (auto _ : state) {
        const Lookup l = LookupFor(n);
        const bool seen = data.InHistory(l.feed, l.key);
        const bool taken = !seen && data.IsForcedDownload(l.feed, l.key);
        benchmark::DoNotOptimize(taken);
        found += seen;
        ++n;
    }
    Report(state, found);
}

void BM_ItemDecision_SQLite(benchmark::State& state) {
    BareLookup history("SELECT COUNT(*) FROM History WHERE FeedID=? AND GUID=?");
    BareLookup flags("SELECT ForceDL, ForceNoDL FROM Flagged WHERE FeedID=? AND GUID=?");
    std::int64_t n = 0;
    std::int64_t found = 0;
    Warm([&](const Lookup& l) {
        bool dl = false, noDl = false;
        if (history.Run(l) <= 0)
            flags.RunFlags(l, dl, noDl);
    });
    for (auto _ : state) {
        const Lookup l = LookupFor(n);
        const bool seen = history.Run(l) > 0;
        bool dl = false, noDl = false;
        if (!seen)
            flags.RunFlags(l, dl, noDl);
        const bool taken = !seen && dl && !noDl;
        benchmark::DoNotOptimize(taken);
        found += seen;
        ++n;
    }
    Report(state, found);
}

BENCHMARK(BM_InHistory);
BENCHMARK(BM_InHistory_SQLite);
BENCHMARK(BM_GetFlags);
BENCHMARK_CAPTURE(BM_Flags_SQLite, GetFlags, false);
BENCHMARK(BM_IsForcedDownload);
BENCHMARK_CAPTURE(BM_Flags_SQLite, IsForcedDownload, true);
BENCHMARK(BM_ItemDecision);
BENCHMARK(BM_ItemDecision_SQLite);

} // namespace

BENCHMARK_MAIN();
