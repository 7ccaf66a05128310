// The Downloads list at start and under the status pump:
//  1. the list filled from a database holding 25,000 Downloads rows, newest
//     first (by date), shown and laid out once, beside the anchor that builds
//     a list of the same rows too: the same SQLite rows (newest first, every
//     field read) put into a plain QStandardItemModel (one item per cell, the
//     date as a number) shown in a plain QTreeView:
//     - at start: ours is LoadDownloads into the model, its sort proxy and
//       the view as the main window sets them up (the newest rows' keys, the
//       texts of the rows on screen); the anchor is a plain list of as many
//       rows as ours then holds, the same rows, each with all its texts;
//     - the whole list: the same, then every row fetched and every row's
//       texts read, as a sort by a column of texts asks; the anchor is a
//       plain list of every row.
//     Both sides run in the same process on memory both have used; which goes
//     first changes each round; printed are each side's rows and texts, the
//     median times and the median of the rounds' ratios. The SQLite walk over
//     every row (no list at all) is printed as the floor (aim for the whole
//     list: at most 3 times the floor). Before the rounds, the first rows of
//     both lists are compared: they must be the same rows in the same order;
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
#include "bench/plain_list.h"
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

// The floor: SQLite's walk over the rows LoadDownloads reads, every field
// read, no list.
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

// What a list holds once filled: its rows, and the rows whose texts were read.
struct Filled {
    double ms = 0;
    int rows = 0;
    int rowsWithTexts = 0;
    long long cells = 0; // cells given a text or value
};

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

// The start's fill, or with every row fetched and read; check, when given,
// looks at the filled list before it goes.
Filled FillOurs(TData& data, bool whole, const std::function<void(DownloadsModel&)>& check = {}) {
    Filled f;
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
        f.rows = list.model.RowCount();
        f.rowsWithTexts = list.model.ReadRowCount();
        f.cells = static_cast<long long>(f.rowsWithTexts) * DownloadsModel::ColumnCount;
        if (check)
            check(list.model);
    }
    f.ms = Millis(Clock::now() - start);
    return f;
}

// The anchor: the same rows, newest first, each with every text, in a plain
// list; limit rows (-1: every row).
Filled FillPlain(TData& data, int limit, const std::function<void(QStandardItemModel&)>& check = {}) {
    Filled f;
    const auto start = Clock::now();
    {
        bench::PlainList list({"Title", "Status", "Activity", "Progress", "Date", "Podcast", "URL"});
        const QString downloaded = "Downloaded";
        {
            DataLock lock(data);
            data.DB().ForEachRow(
                "SELECT DLID, Downloads.FeedID, EpisodeTitle, EnclosureURL, GUID, DownloadedAt, Feeds.Title "
                "FROM Downloads INNER JOIN Feeds ON Feeds.FeedID=Downloads.FeedID "
                "ORDER BY DownloadedAt DESC, DLID DESC LIMIT ?",
                {limit}, [&](const SqlRowView& row) {
                    auto* date = new QStandardItem;
                    date->setData(row.Float(5), Qt::DisplayRole);
                    list.Model().appendRow({new QStandardItem(bench::ColumnText(row, 2)),
                                            new QStandardItem(downloaded), new QStandardItem,
                                            new QStandardItem, date,
                                            new QStandardItem(bench::ColumnText(row, 6)),
                                            new QStandardItem(bench::ColumnText(row, 3))});
                });
        }
        QApplication::processEvents();
        f.rows = f.rowsWithTexts = list.Rows();
        f.cells = list.Cells();
        if (check)
            check(list.Model());
    }
    f.ms = Millis(Clock::now() - start);
    return f;
}

// The first rows of both lists must be the same rows in the same order.
// Returns the rows our list holds at start: the plain list's rows then.
int CompareFirstRows(TData& data) {
    std::vector<QString> ours, plain;
    const Filled start = FillOurs(data, false, [&](DownloadsModel& model) {
        for (int r = 0; r < DownloadsModel::kFirstKeys; ++r)
            ours.push_back(model.Row(r).Title + "|" + model.Row(r).Podcast + "|" + model.Row(r).URL);
    });
    FillPlain(data, DownloadsModel::kFirstKeys, [&](QStandardItemModel& model) {
        for (int r = 0; r < model.rowCount(); ++r)
            plain.push_back(model.item(r, 0)->text() + "|" + model.item(r, 5)->text() + "|" +
                            model.item(r, 6)->text());
    });
    if (ours != plain) {
        std::fprintf(stderr, "the two lists do not show the same rows\n");
        std::exit(1);
    }
    return start.rows;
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

    // As many rows as ours holds at start (the first block and the block the
    // view fetches at once).
    const int startRows = CompareFirstRows(db.Data());
    FillOurs(db.Data(), true); // each side once, so each finds memory used before
    FillPlain(db.Data(), -1);
    BareWalk(db.Data());
    for (const bool whole : {false, true}) {
        std::vector<double> walks, ours, plain, ratios, toWalk;
        Filled o, p;
        for (int round = 0; round < rounds; ++round) {
            double walk = 0;
            const auto runOurs = [&] { o = FillOurs(db.Data(), whole); };
            const auto runPlain = [&] { p = FillPlain(db.Data(), whole ? -1 : startRows); };
            if (round % 2 == 0) {
                runPlain();
                walk = BareWalk(db.Data());
                runOurs();
            } else {
                runOurs();
                walk = BareWalk(db.Data());
                runPlain();
            }
            walks.push_back(walk);
            ours.push_back(o.ms);
            plain.push_back(p.ms);
            ratios.push_back(o.ms / p.ms);
            toWalk.push_back(o.ms / walk);
        }
        std::printf("%s, %d Downloads rows in the database:\n",
                    whole ? "the whole list (every row fetched and read)"
                          : "the list at start (newest first, shown)",
                    kRows);
        std::printf("  ours:       %8.2f ms  %d rows, texts read for %d rows (%lld cells)\n",
                    bench::Median(ours), o.rows, o.rowsWithTexts, o.cells);
        std::printf("  plain list: %8.2f ms  %d rows, texts read for %d rows (%lld cells)\n",
                    bench::Median(plain), p.rows, p.rowsWithTexts, p.cells);
        std::printf("  floor, SQLite walk of every row (no list): %.2f ms\n", bench::Median(walks));
        std::printf("  ours / plain list: median of %d rounds' ratios %.3f; ours / floor %.2f%s\n", rounds,
                    bench::Median(ratios), bench::Median(toWalk), whole ? " (aim at most 3)" : "");
    }

    const double small = UpdateTime(kRows / 10);
    const double large = UpdateTime(kRows);
    std::printf("pump update of %d live rows: %d rows %.3f ms, %d rows %.3f ms (%.2fx, aim <= 2x)\n", kLive,
                kRows / 10, small, kRows, large, large / small);
    return 0;
}
