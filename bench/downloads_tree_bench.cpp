// The Downloads list at start and under the status pump:
//  1. LoadDownloads into the list sorted by Date, newest first (the model,
//     its sort proxy and the view, shown and laid out once) from a database
//     holding 25,000 Downloads rows: what a start pays (the newest rows' keys,
//     the texts of the rows on screen), beside the anchor, SQLite's walk over
//     every row the list can show, every field read; and the whole list: the
//     same, then every row fetched and every row's texts read, as a sort by
//     a column of texts asks, beside the same anchor (aim: at most 3). The sides alternate
//     (which goes first changes each round) on memory both have used;
//     printed are the medians of the rounds' ratios;
//  2. one pump update of 10 live rows (new texts and percents) in the filled,
//     sorted list of 2,500 and of 25,000 rows; aim: the larger within 2 times
//     the smaller (an update does not grow with the list).
// Usage: downloads_tree_bench [rounds] (default 9). Runs offscreen; prints
// median times.
#include <QApplication>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <malloc.h>

#include "bench/bench_database.h"
#include "bench/bench_support.h"
#include "engine/data.h"
#include "engine/flooder.h" // PumpReport owns its flood report
#include "engine/status_pump.h"
#include "ui/trees/downloads_model.h"
#include "ui/trees/main_trees.h"
#include "ui/trees/tree_loading.h"
#include "ui/trees/tree_view.h"

namespace {

using namespace lumen;
using Clock = std::chrono::steady_clock;

constexpr int kRows = 25000;
constexpr int kFeeds = 50;
constexpr int kLive = 10;

class BenchDatabase {
public:
    BenchDatabase() : m_folder(Options()) {
        DataLock lock(Data());
        TSQLiteDatabase& db = Data().DB();
        db.BeginTransaction();
        for (int f = 1; f <= kFeeds; ++f)
            db.ExecSQL("INSERT INTO Feeds (FeedID, Title, URL, RefreshInterval, OnlyNewlyPublished) VALUES "
                       "(?, ?, ?, -1, 'N')",
                       {1000 + f, "Podcast number " + std::to_string(f),
                        "https://feeds.example/" + std::to_string(f)});
        for (int i = 0; i < kRows; ++i)
            db.ExecSQL(
                "INSERT INTO Downloads (FeedID, EpisodeTitle, EnclosureURL, GUID, DownloadedAt) VALUES "
                "(?, ?, ?, ?, ?)",
                {1001 + i % kFeeds, "Episode " + std::to_string(i) + " of a podcast with a longer title",
                 "https://media.example/podcast/episode-" + std::to_string(i) + ".mp3",
                 "guid-" + std::to_string(i), 44000.0 + (i * 7919 % kRows) / 24.0});
        db.Commit();
    }
    TData& Data() { return m_folder.Data(); }

private:
    static DataOptions Options() {
        DataOptions o;
        o.downloadsLimit = 0; // keep all rows
        return o;
    }
    bench::BenchDataFolder m_folder;
};

double Millis(Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

double Median(int runs, const std::function<double()>& run) {
    std::vector<double> times;
    for (int i = 0; i < runs; ++i)
        times.push_back(run());
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

// The anchor: SQLite's walk over the rows LoadDownloads reads, every field read.
double BareWalk(TData& data) {
    const auto start = Clock::now();
    std::size_t bytes = 0;
    {
        DataLock lock(data);
        data.ForEachDownload([&](const SqlRowView& row) {
            bytes += static_cast<std::size_t>(row.Integer(0) + row.Integer(1) > 0) + row.Text(2).size() +
                     row.Text(3).size() + row.Text(4).size() + static_cast<std::size_t>(row.Float(5) > 0) +
                     row.Text(6).size();
        });
    }
    const double ms = Millis(Clock::now() - start);
    if (bytes == 0)
        std::abort();
    return ms;
}

struct List {
    DownloadsModel model;
    TreeView view;
    List() {
        model.SetDebugMode(false);
        SetUpDownloadsVT(view, model);
        view.resize(1000, 600);
        view.show();
    }
};

// The start's fill, or with every row fetched and read.
double Fill(TData& data, bool whole) {
    const auto start = Clock::now();
    {
        List list;
        LoadDownloads(list.model, data);
        QApplication::processEvents();
        if (list.model.RowCount() < DownloadsModel::kFirstKeys)
            std::abort();
        if (whole) {
            // What a sort by a column of texts asks first.
            list.model.PrepareSort(DownloadsModel::ColumnTitle, Qt::AscendingOrder);
            QApplication::processEvents();
            if (list.model.RowCount() != kRows || list.model.ReadRowCount() != kRows)
                std::abort();
        }
    }
    return Millis(Clock::now() - start);
}

DownloadRow Live(int i, int tick) {
    DownloadRow r;
    r.id = static_cast<std::uint64_t>(9000 + i);
    r.title = "Live episode " + std::to_string(i);
    r.status = tick == 0 ? "Awaiting download" : "Receiving";
    r.activity = std::to_string(tick * 100) + " KiB of 90.00MiB";
    r.date = 46000.0 + i;
    r.podcast = "Podcast number 1";
    r.url = "https://media.example/live-" + std::to_string(i) + ".mp3";
    r.running = tick > 0;
    r.percent = tick % 101;
    return r;
}

double UpdateTime(int rows) {
    List list;
    std::vector<DownloadNode> nodes(static_cast<std::size_t>(rows));
    for (int i = 0; i < rows; ++i) {
        nodes[static_cast<std::size_t>(i)].Title = QString("Stored episode %1").arg(i);
        nodes[static_cast<std::size_t>(i)].Date = 44000.0 + (i * 7919 % rows) / 24.0;
        nodes[static_cast<std::size_t>(i)].Podcast = "Podcast";
    }
    list.model.AppendRows(std::move(nodes));
    PumpReport added;
    for (int i = 0; i < kLive; ++i)
        added.added.push_back(Live(i, 0));
    list.model.ApplyPumpReport(added, 46100);
    QApplication::processEvents();
    int tick = 0;
    return Median(51, [&] {
        PumpReport report;
        ++tick;
        for (int i = 0; i < kLive; ++i)
            report.changed.push_back(Live(i, tick));
        const auto start = Clock::now();
        list.model.ApplyPumpReport(report, 46100 + tick / 86400.0);
        QApplication::processEvents();
        return Millis(Clock::now() - start);
    });
}

} // namespace

int main(int argc, char** argv) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 9;
    // Freed memory stays with the process between rounds, so neither side
    // pays the kernel for fresh pages the other one left.
    mallopt(M_TRIM_THRESHOLD, 1 << 30);
    mallopt(M_MMAP_THRESHOLD, 1 << 30);
    BenchDatabase db;

    Fill(db.Data(), true); // both sides once, so each finds memory used before
    BareWalk(db.Data());
    for (const bool whole : {false, true}) {
        std::vector<double> walks, fills, ratios;
        for (int round = 0; round < rounds; ++round) {
            double walk = 0, fill = 0;
            if (round % 2 == 0) {
                walk = BareWalk(db.Data());
                fill = Fill(db.Data(), whole);
            } else {
                fill = Fill(db.Data(), whole);
                walk = BareWalk(db.Data());
            }
            walks.push_back(walk);
            fills.push_back(fill);
            ratios.push_back(fill / walk);
        }
        if (!whole)
            std::printf(
                "%d Downloads rows: SQLite walk of every row %.2f ms; the list at start (newest first, "
                "shown) %.2f ms; median of %d rounds' ratios %.3f\n",
                kRows, bench::Median(walks), bench::Median(fills), rounds, bench::Median(ratios));
        else
            std::printf("%d Downloads rows: SQLite walk of every row %.2f ms; the whole list (every row "
                        "fetched and read) %.2f ms; median of %d rounds' ratios %.2f (aim "
                        "at most 3)\n",
                        kRows, bench::Median(walks), bench::Median(fills), rounds, bench::Median(ratios));
    }

    const double small = UpdateTime(kRows / 10);
    const double large = UpdateTime(kRows);
    std::printf("pump update of %d live rows: %d rows %.3f ms, %d rows %.3f ms (%.2fx, aim <= 2x)\n", kLive,
                kRows / 10, small, kRows, large, large / small);
    return 0;
}
