// The Downloads list at start and under the status pump:
//  1. the bare walk over the downloads selection of a database holding 25,000
//     Downloads rows, beside LoadDownloads into the list sorted by Date (the
//     model, its sort proxy and the view, laid out once); aim: at most 3 times
//     the walk;
//  2. one pump update of 10 live rows (new texts and percents) in the filled,
//     sorted list of 2,500 and of 25,000 rows; aim: the larger within 2 times
//     the smaller (an update does not grow with the list).
// Runs offscreen; prints median times.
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

#include "bench/bench_database.h"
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

// The walk a caller of SelectDownloads makes: every field of every row, by
// name as the load reads them (byName) or by position found once.
double BareWalk(TData& data, bool byName) {
    const auto start = Clock::now();
    std::size_t bytes = 0;
    {
        DataLock lock(data);
        TSQLiteTable t = data.SelectDownloads();
        const int title = t.FieldIndex("EpisodeTitle");
        const int feed = t.FieldIndex("FeedTitle");
        const int url = t.FieldIndex("EnclosureURL");
        const int at = t.FieldIndex("DownloadedAt");
        for (; !t.Eof(); t.Next())
            bytes += byName ? t.FieldAsString("EpisodeTitle").size() + t.FieldAsString("FeedTitle").size() +
                                  t.FieldAsString("EnclosureURL").size() +
                                  static_cast<std::size_t>(t.FieldAsDouble("DownloadedAt") > 0)
                            : t.FieldAsString(title).size() + t.FieldAsString(feed).size() +
                                  t.FieldAsString(url).size() +
                                  static_cast<std::size_t>(t.FieldAsDouble(at) > 0);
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
    BenchDatabase db;

    const double walkByName = Median(5, [&] { return BareWalk(db.Data(), true); });
    const double walk = Median(5, [&] { return BareWalk(db.Data(), false); });
    const double fill = Median(5, [&] {
        const auto start = Clock::now();
        List list;
        LoadDownloads(list.model, db.Data());
        QApplication::processEvents();
        const double ms = Millis(Clock::now() - start);
        if (list.model.RowCount() != kRows)
            std::abort();
        return ms;
    });
    std::printf(
        "%d Downloads rows: bare SelectDownloads walk %.2f ms (fields by name %.2f ms), fill and sort by "
        "Date %.2f ms (%.2fx the walk, aim <= 3x)\n",
        kRows, walk, walkByName, fill, fill / walk);

    const double small = UpdateTime(kRows / 10);
    const double large = UpdateTime(kRows);
    std::printf("pump update of %d live rows: %d rows %.3f ms, %d rows %.3f ms (%.2fx, aim <= 2x)\n", kLive,
                kRows / 10, small, kRows, large, large / small);
    return 0;
}
