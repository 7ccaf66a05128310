// What a subscription keeps, and what selecting it costs:
//  1. memory per subscription: N watchers (default 500) each check a feed of
//     200 real-shaped items (fixed seed, a later check that takes nothing);
//     printed is the heap in use afterwards, less the heap before the
//     watchers were made, per subscription. Aim: at most 30 KB.
//  2. the selection of a feed: its episodes shown in the main window's
//     episodes list (the model behind its sort proxy, sorted by date, laid
//     out once), beside the same rows' texts put into a plain
//     QStandardItemModel shown in a plain QTreeView sorted by the same column,
//     which each selection refills; the sides alternate, printed are the
//     median times and the median of the rounds' ratios (the selection must
//     not get slower).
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

// The texts of the rows as the list shows them.
std::vector<QStringList> ShownTexts(const EpisodesModel& model) {
    std::vector<QStringList> rows;
    for (int r = 0; r < model.rowCount(); ++r) {
        QStringList texts;
        for (int c = 0; c < model.columnCount(); ++c)
            texts << model.index(r, c).data().toString();
        rows.push_back(texts);
    }
    return rows;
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

// A plain list shown beside ours: each selection replaces its rows.
struct PlainList {
    QStandardItemModel model{0, 5};
    QTreeView view;
    PlainList() {
        view.setUniformRowHeights(true);
        view.setModel(&model);
        view.setSortingEnabled(true);
        view.sortByColumn(1, Qt::DescendingOrder);
        view.resize(1000, 600);
        view.show();
    }
};

double SelectPlain(PlainList& list, const std::vector<QStringList>& rows) {
    const auto start = Clock::now();
    list.model.removeRows(0, list.model.rowCount());
    for (const QStringList& texts : rows) {
        QList<QStandardItem*> items;
        for (const QString& t : texts)
            items << new QStandardItem(t);
        list.model.appendRow(items);
    }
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
    const std::vector<QStringList> texts0 = ShownTexts(model);
    model.SetItems(watchers[1]->Items());
    QApplication::processEvents();
    const std::vector<QStringList> texts1 = ShownTexts(model);

    PlainList plainList;
    std::vector<double> ours, plain, ratios;
    for (int round = 0; round < rounds; ++round) {
        const auto& watcher = watchers[static_cast<std::size_t>(round % 2)];
        const auto& texts = round % 2 ? texts1 : texts0;
        double o = 0, p = 0;
        if (round % 4 < 2) {
            o = SelectOurs(model, view, watcher);
            p = SelectPlain(plainList, texts);
        } else {
            p = SelectPlain(plainList, texts);
            o = SelectOurs(model, view, watcher);
        }
        ours.push_back(o);
        plain.push_back(p);
        ratios.push_back(o / p);
    }
    std::printf("selecting a feed of %d items: %.3f ms; the same rows in a plain model %.3f ms; "
                "median of %d rounds' ratios %.2f\n",
                kItems, bench::Median(ours), bench::Median(plain), rounds, bench::Median(ratios));
    watchers.clear();
    SetData(nullptr);
    return perSubscription / 1024 <= kMemoryAimKB ? 0 : 2;
}
