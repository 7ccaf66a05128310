// What a subscription keeps, and what selecting it costs:
//  1. memory per subscription: N watchers (default 500) each check a feed of
//     200 real-shaped items (fixed seed, a later check that takes nothing);
//     printed is the heap in use afterwards, less the heap before the
//     watchers were made, per subscription. Aim: at most 30 KB.
//  2. the selection of a feed: its episodes shown in the main window's
//     episodes list (the model behind its sort proxy, sorted by date, newest
//     first, laid out once), beside the same rows' texts put into a plain
//     QStandardItemModel shown in a plain QTreeView and sorted by the same
//     date, which each selection refills (its texts are made beforehand,
//     outside the timing); both in the same process, the sides alternate,
//     both lists must show the same rows in the same order; printed are each
//     side's rows, the median times and the median of the rounds' ratios (the
//     selection must not get slower).
//
// Usage: episodes_tree_bench [subscriptions] [rounds] (default 500 51). Runs
// offscreen. Not a test: run it by hand on a quiet machine and a build
// without sanitizers. Exit code 2 when the memory aim is missed.
#include <QApplication>
#include <QStandardItemModel>
#include <QTreeView>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <libxml/parser.h>
#include <malloc.h>

#include "bench/bench_feeds.h"
#include "bench/bench_support.h"
#include "bench/plain_list.h"
#include "engine/data.h"
#include "engine/rss_watcher.h"
#include "engine/settings_dm.h"
#include "ui/trees/episodes_model.h"
#include "ui/trees/main_trees.h"
#include "ui/trees/tree_view.h"

namespace {

using namespace lumen;
using Clock = std::chrono::steady_clock;

constexpr int kItems = 200;
constexpr double kMemoryAimKB = 30;

std::size_t HeapInUse() {
    const struct mallinfo2 m = mallinfo2();
    return m.uordblks + m.hblkhd;
}

std::string FeedURL(int i) {
    return "https://feeds.example.com/feed" + std::to_string(i) + "/rss.xml";
}

// A row as the plain list gets it: the texts the list shows, and the date
// to sort by.
struct PlainRow {
    QStringList texts;
    QVariant published;
};
constexpr int kPlainSortRole = Qt::UserRole + 1;

std::vector<PlainRow> PlainRows(const EpisodesModel& model) {
    std::vector<PlainRow> rows;
    for (int r = 0; r < model.rowCount(); ++r) {
        PlainRow row;
        for (int c = 0; c < model.columnCount(); ++c)
            row.texts << model.index(r, c).data().toString();
        row.published = EpisodesModel::SortValue(model.Row(r), EpisodesModel::ColumnPublished);
        rows.push_back(row);
    }
    return rows;
}

// The titles of the rows in the order the view shows them.
QStringList ShownTitles(const QAbstractItemModel& shown) {
    QStringList titles;
    for (int r = 0; r < shown.rowCount(); ++r)
        titles << shown.index(r, 0).data().toString();
    return titles;
}

double SelectOurs(EpisodesModel& model, TreeView& view, const std::shared_ptr<TRSSWatcher>& watcher) {
    const auto start = Clock::now();
    model.SetItems(watcher->Items());
    QApplication::processEvents();
    const double ms = bench::MillisSince(start);
    if (model.RowCount() != kItems || !view.model())
        std::abort();
    return ms;
}

// A plain list shown beside ours, sorted by the date, newest first, as ours
// is: each selection replaces its rows and sorts them.
struct PlainList : bench::PlainList {
    PlainList() : bench::PlainList({"Episode", "Published", "Status", "Size", "URL"}) {
        Model().setSortRole(kPlainSortRole);
        View().setSortingEnabled(true);
        View().sortByColumn(1, Qt::DescendingOrder);
    }
};

double SelectPlain(PlainList& list, const std::vector<PlainRow>& rows) {
    const auto start = Clock::now();
    QStandardItemModel& model = list.Model();
    model.removeRows(0, model.rowCount());
    for (const PlainRow& row : rows) {
        QList<QStandardItem*> items;
        for (const QString& t : row.texts)
            items << new QStandardItem(t);
        items[1]->setData(row.published, kPlainSortRole);
        model.appendRow(items);
    }
    model.sort(1, Qt::DescendingOrder);
    QApplication::processEvents();
    return bench::MillisSince(start);
}

} // namespace

int main(int argc, char** argv) {
    const int subscriptions = argc > 1 ? std::max(2, std::atoi(argv[1])) : 500;
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 51;
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    xmlInitParser();
    mallopt(M_TRIM_THRESHOLD, 1 << 30);
    mallopt(M_MMAP_THRESHOLD, 1 << 30);

    bench::TempFolder settingsFolder;
    TSettingsDM settings(settingsFolder.Path() + "/");
    settings.DLPathSetting.SetAsString(settingsFolder.Path() + "/dl");
    DataOptions options;
    options.dataFolder = settingsFolder.Path() + "/";
    options.checkerPool = std::make_shared<bench::NoPool>();
    options.downloaderPool = std::make_shared<bench::NoPool>();
    SetData(std::make_unique<TData>(options));

    // ---- memory per subscription
    std::vector<std::shared_ptr<TRSSWatcher>> watchers;
    watchers.reserve(static_cast<std::size_t>(subscriptions));
    std::size_t documentBytes = 0;
    const std::size_t before = HeapInUse();
    for (int i = 0; i < subscriptions; ++i) {
        auto watcher =
            TRSSWatcher::Create(FeedURL(i), i + 1, 0, 1.0 / 24, false, "Feed " + std::to_string(i), false);
        {
            const std::string document =
                bench::GenerateFeed(bench::FeedShape::RealShaped, kItems,
                                    static_cast<std::uint64_t>(1000 + i), "feed" + std::to_string(i));
            documentBytes += document.size();
            watcher->CheckDocument(document);
        }
        if (!watcher->GetLastError().empty()) {
            std::fprintf(stderr, "check failed: %s\n", watcher->GetLastError().c_str());
            return 1;
        }
        watchers.push_back(std::move(watcher));
    }
    const std::size_t after = HeapInUse();
    const double perSubscription = static_cast<double>(after - before) / subscriptions;
    std::printf(
        "%d subscriptions of %d real-shaped items (%.0f KB a feed document): %.1f KB per subscription "
        "(aim at most %.0f KB)\n",
        subscriptions, kItems, static_cast<double>(documentBytes) / subscriptions / 1024,
        perSubscription / 1024, kMemoryAimKB);

    // ---- selection
    EpisodesModel model;
    TreeView view;
    SetUpEpisodesVT(view, model);
    view.resize(1000, 600);
    view.show();
    model.SetItems(watchers[0]->Items());
    QApplication::processEvents();
    const std::vector<PlainRow> rows0 = PlainRows(model);
    model.SetItems(watchers[1]->Items());
    QApplication::processEvents();
    const std::vector<PlainRow> rows1 = PlainRows(model);

    PlainList plainList;
    // Both lists show the same rows in the same order.
    SelectPlain(plainList, rows1);
    if (ShownTitles(*view.model()) != ShownTitles(plainList.Model())) {
        std::fprintf(stderr, "the two lists do not show the same rows\n");
        return 1;
    }
    std::vector<double> ours, plain, ratios;
    for (int round = 0; round < rounds; ++round) {
        const auto& watcher = watchers[static_cast<std::size_t>(round % 2)];
        const auto& rows = round % 2 ? rows1 : rows0;
        double o = 0, p = 0;
        if (round % 4 < 2) {
            o = SelectOurs(model, view, watcher);
            p = SelectPlain(plainList, rows);
        } else {
            p = SelectPlain(plainList, rows);
            o = SelectOurs(model, view, watcher);
        }
        ours.push_back(o);
        plain.push_back(p);
        ratios.push_back(o / p);
    }
    std::printf("selecting a feed of %d items, sorted by date, newest first (median of %d rounds):\n", kItems,
                rounds);
    std::printf("  ours:       %.3f ms  %d rows x %d columns, texts made for the rows shown\n",
                bench::Median(ours), model.rowCount(), model.columnCount());
    std::printf("  plain list: %.3f ms  %d rows x %d columns, every text made beforehand (%lld items)\n",
                bench::Median(plain), plainList.Rows(), plainList.Model().columnCount(), plainList.Cells());
    std::printf("  ours / plain list: median of %d rounds' ratios %.2f\n", rounds, bench::Median(ratios));
    watchers.clear();
    SetData(nullptr);
    return perSubscription / 1024 <= kMemoryAimKB ? 0 : 2;
}
