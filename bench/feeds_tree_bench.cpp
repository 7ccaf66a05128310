// The Podcasts list at start with 25,000 subscriptions: LoadFeeds (the rows
// read from the database, each with the watcher the engine already made, into
// the list as the main window sets it up) beside the anchor that does the
// same work less ours: SQLite's walk over the same rows in the same order,
// each put into a plain QStandardItemModel (one item per cell) in a plain
// QTreeView; both views laid out once, in the same process. The sides run in
// alternating rounds on warm memory; printed are each side's rows and cells
// (the first and last rows must be the same on both sides), the median times
// and the median of the rounds' ratios.
// Aim: at most 1.
//
// Then the look-ups of the watcher list that every add and every row make:
// FindByFeedID and FindByURL over the 25,000 watchers, per call.
//
// Usage: feeds_tree_bench [rounds] (default 9). Runs offscreen. Not a test:
// run it by hand on a quiet machine and a build without sanitizers. Exit code
// 2 when the aim is missed.
#include <QApplication>
#include <QStandardItemModel>
#include <QTreeView>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <malloc.h>

#include "bench/bench_database.h"
#include "bench/bench_support.h"
#include "bench/plain_list.h"
#include "engine/data.h"
#include "engine/settings_dm.h"
#include "engine/watcher_list.h"
#include "ui/trees/feeds_model.h"
#include "ui/trees/main_trees.h"
#include "ui/trees/tree_loading.h"
#include "ui/trees/tree_view.h"

namespace {

using namespace lumen;
using Clock = std::chrono::steady_clock;

constexpr int kFeeds = 25000;
constexpr double kAim = 1.0;
constexpr int kLookups = 2000;

std::string FeedURL(int f) {
    return "https://feeds.example.com/podcasts/" + std::to_string(f) + "/rss.xml";
}

void FillDatabase(TData& data) {
    DataLock lock(data);
    TSQLiteDatabase& db = data.DB();
    db.BeginTransaction();
    db.ExecSQL("DELETE FROM Feeds");
    for (int f = 1; f <= kFeeds; ++f)
        db.ExecSQL(
            "INSERT INTO Feeds (FeedID, Title, URL, RefreshInterval, OnlyNewlyPublished) VALUES "
            "(?, ?, ?, -1, 'N')",
            {f, "Podcast " + std::to_string(f * 7919 % kFeeds) + " with a title of some length", FeedURL(f)});
    db.Commit();
}

// What a list holds once filled.
struct Filled {
    double ms = 0;
    int rows = 0;
    long long cells = 0; // cells with a text
    QString first, last; // the first and last row's title and address
};

QString RowText(const QString& title, const QString& url) {
    return title + " | " + url;
}

// The list as the main window has it.
Filled FillOurs(TData& data, TRSSWatcherList& watchers) {
    Filled f;
    const auto start = Clock::now();
    {
        FeedsModel model;
        TreeView view;
        SetUpFeedsVT(view, model);
        view.resize(1000, 600);
        view.show();
        if (LoadFeeds(model, data, watchers) != kFeeds)
            std::abort();
        QApplication::processEvents();
        f.rows = model.rowCount();
        f.cells = static_cast<long long>(f.rows) * model.columnCount();
        f.first = RowText(model.Row(0).Title, model.Row(0).URL);
        f.last = RowText(model.Row(f.rows - 1).Title, model.Row(f.rows - 1).URL);
    }
    f.ms = bench::MillisSince(start);
    return f;
}

// The same rows in a plain list: what any list of these rows costs.
Filled FillPlain(TData& data) {
    Filled f;
    const auto start = Clock::now();
    {
        bench::PlainList list({"Title", "URL"});
        {
            // SQLite's walk over the rows, each straight into its items.
            DataLock lock(data);
            data.DB().ForEachRow("SELECT Title, URL FROM Feeds ORDER BY Title", {},
                                 [&](const SqlRowView& row) {
                                     list.Model().appendRow({new QStandardItem(bench::ColumnText(row, 0)),
                                                             new QStandardItem(bench::ColumnText(row, 1))});
                                 });
        }
        if (list.Rows() != kFeeds)
            std::abort();
        QApplication::processEvents();
        f.rows = list.Rows();
        f.cells = list.Cells();
        const QStandardItemModel& m = list.Model();
        f.first = RowText(m.item(0, 0)->text(), m.item(0, 1)->text());
        f.last = RowText(m.item(f.rows - 1, 0)->text(), m.item(f.rows - 1, 1)->text());
    }
    f.ms = bench::MillisSince(start);
    return f;
}

} // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 9;
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    // Freed memory stays with the process between rounds, so neither side
    // pays the kernel for the other's fresh pages.
    mallopt(M_TRIM_THRESHOLD, 1 << 30);
    mallopt(M_MMAP_THRESHOLD, 1 << 30);

    bench::BenchDataFolder folder;
    bench::TempFolder settingsFolder;
    TSettingsDM settings(settingsFolder.Path() + "/");
    FillDatabase(folder.Data());
    // The engine makes the watchers before the window fills its list.
    TRSSWatcherList watchers;
    LoadWatchers(watchers, folder.Data());

    FillOurs(folder.Data(), watchers); // warm-up of both sides
    FillPlain(folder.Data());
    std::vector<double> ours, plain, ratios;
    Filled o, p;
    for (int round = 0; round < rounds; ++round) {
        if (round % 2 == 0) {
            p = FillPlain(folder.Data());
            o = FillOurs(folder.Data(), watchers);
        } else {
            o = FillOurs(folder.Data(), watchers);
            p = FillPlain(folder.Data());
        }
        ours.push_back(o.ms);
        plain.push_back(p.ms);
        ratios.push_back(o.ms / p.ms);
    }
    if (o.first != p.first || o.last != p.last) {
        std::fprintf(stderr, "the two lists do not show the same rows\n");
        return 1;
    }
    const double ratio = bench::Median(ratios);
    std::printf("%d subscriptions in the database (median of %d rounds):\n", kFeeds, rounds);
    std::printf("  LoadFeeds:        %7.1f ms  %d rows, %lld cells, a watcher each; first row %s\n",
                bench::Median(ours), o.rows, o.cells, qPrintable(o.first));
    std::printf("  plain list:       %7.1f ms  %d rows, %lld cells; first row %s\n", bench::Median(plain),
                p.rows, p.cells, qPrintable(p.first));
    std::printf("  LoadFeeds / plain list: median of %d rounds' ratios %.2f (aim at most %.2f)\n", rounds,
                ratio, kAim);

    const auto byID = Clock::now();
    int found = 0;
    for (int i = 0; i < kLookups; ++i)
        found += watchers.FindByFeedID(1 + i * 7919 % kFeeds) ? 1 : 0;
    const double idMicros = bench::MillisSince(byID) * 1e3 / kLookups;
    const auto byURL = Clock::now();
    for (int i = 0; i < kLookups; ++i)
        found += watchers.FindByURL(FeedURL(1 + i * 7919 % kFeeds)) ? 1 : 0;
    const double urlMicros = bench::MillisSince(byURL) * 1e3 / kLookups;
    if (found != 2 * kLookups)
        std::abort();
    std::printf("look-ups among %d watchers: FindByFeedID %.2f us, FindByURL %.2f us\n", kFeeds, idMicros,
                urlMicros);
    return ratio <= kAim ? 0 : 2;
}
