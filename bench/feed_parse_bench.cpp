// Feed parsing cost against libxml2 alone, for three feeds of a fixed seed:
// 5,000 items with long notes (about 10 MB), 5,000 items with one-line notes,
// and 730 real-shaped items (about 1.6 MB: iTunes tags, many namespaces,
// long CDATA notes). Each round parses the bytes with TRSSFeed (document,
// items, dates; the feed freed), with libxml2's SAX walk (every event
// delivered, nothing kept: the anchor, libxml2's part of our parse) and with
// libxml2's tree read (what the feed reader once did; the tree freed); the
// order changes each round. Times are wall times; each ratio printed is the
// median of the rounds' ratios. Aim: the feed parse at most 1.30 times the
// tree read.
//
// Then a check's decision: a watcher checks the short-note and the
// real-shaped feed against a database of 25,000 history rows that holds
// every item of the feed (a later check that finds nothing new), timed
// without the transfer (wall time, the history's commit included) in rounds
// with the parse alone. Aim: at most 1.50 times the parse. The first such
// check also refreshes the rows of the listed items; it is printed on its own.
//
// Then documents that arrive in pieces, as a feed check hands its transfer's
// body to XmlContentPush (16 KiB pieces): a real-shaped feed of about
// 100 KiB, held and read once complete (50 documents a timing), and the
// long-notes feed, read on a thread of its own while it arrives, and 32 MiB
// of blanks (the download cap) before the 100 KiB feed (without its XML
// declaration, which the SAX walk refuses after blanks); against the SAX walk
// of the same bytes from memory, with a reader that takes every event and
// keeps nothing.
//
// Usage: feed_parse_bench [rounds] [long|short|real|pushed] (default 7
// rounds, all). Not a test: run it by hand on a quiet machine and a build
// without sanitizers. Exit code 2 when an aim is missed.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include <libxml/parser.h>
#include <malloc.h>

#include "bench/bench_feeds.h"
#include "bench/bench_support.h"
#include "core/clock.h"
#include "core/xml_content.h"
#include "engine/data.h"
#include "engine/rss.h"
#include "engine/rss_watcher.h"
#include "engine/settings_dm.h"

namespace {

using namespace lumen;

// Wall time: a check hands its history records to another thread and waits
// for them, which the thread's CPU time would leave out.
struct Clock {
    using time_point = double;
    static double now() {
        return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
    }
};

constexpr double kParseAim = 1.30;
constexpr double kDecisionAim = 1.50;
constexpr int kHistoryRows = 25000;

double Seconds(Clock::time_point from) {
    return Clock::now() - from;
}

// Merges the blocks the previous run freed before the clock starts: glibc
// merges them at the next large request, and whichever run comes next would
// pay for the other's frees.
void SettleHeap() {
    void* volatile block = std::malloc(1 << 20);
    std::free(block);
}

double SaxWalk(const std::string& bytes) {
    SettleHeap();
    const auto start = Clock::now();
    if (!bench::SaxWalk(bytes)) {
        std::fprintf(stderr, "SAX walk failed\n");
        std::exit(1);
    }
    return Seconds(start);
}

double BareParse(const std::string& bytes) {
    SettleHeap();
    const auto start = Clock::now();
    xmlDocPtr doc = xmlReadMemory(bytes.data(), static_cast<int>(bytes.size()), nullptr, nullptr,
                                  XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
    if (!doc) {
        std::fprintf(stderr, "bare parse failed\n");
        std::exit(1);
    }
    xmlFreeDoc(doc);
    return Seconds(start);
}

// What each side makes of the bytes, counted outside the timing: the
// elements the SAX walk delivers, the element nodes of the tree read and the
// items of the feed parse.
struct Work {
    long long saxElements = 0;
    long long treeElements = 0;
    int items = 0;
    int datedItems = 0;
};

Work CountWork(const std::string& bytes) {
    Work w;
    struct Count {
        static void Start(void* ctx, const xmlChar*, const xmlChar*, const xmlChar*, int, const xmlChar**,
                          int, int, const xmlChar**) {
            ++*static_cast<long long*>(ctx);
        }
    };
    xmlSAXHandler sax{};
    sax.initialized = XML_SAX2_MAGIC;
    sax.startElementNs = Count::Start;
    xmlSAXUserParseMemory(&sax, &w.saxElements, bytes.data(), static_cast<int>(bytes.size()));
    if (xmlDocPtr doc = xmlReadMemory(bytes.data(), static_cast<int>(bytes.size()), nullptr, nullptr,
                                      XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING)) {
        const auto walk = [&](const auto& self, xmlNodePtr node) -> void {
            for (; node; node = node->next) {
                w.treeElements += node->type == XML_ELEMENT_NODE ? 1 : 0;
                self(self, node->children);
            }
        };
        walk(walk, xmlDocGetRootElement(doc));
        xmlFreeDoc(doc);
    }
    TRSSFeed feed;
    feed.ParseData(bytes);
    w.items = feed.Items().Count();
    for (int i = 0; i < w.items; ++i)
        w.datedItems += feed.Items()[i].PubDate != 0 ? 1 : 0;
    return w;
}

// The feed is freed inside the timing, as the tree read frees its tree; the
// look at two of its fields there costs nothing beside the parse.
double FullParse(const std::string& bytes, int expectedItems) {
    SettleHeap();
    const auto start = Clock::now();
    {
        TRSSFeed feed;
        feed.ParseData(bytes);
        if (feed.Items().Count() != expectedItems || feed.Items()[expectedItems - 1].PubDate == 0) {
            std::fprintf(stderr, "feed parse gave %d items\n", feed.Items().Count());
            std::exit(1);
        }
    }
    return Seconds(start);
}

struct ParseTimes {
    double sax = 0; // medians
    double tree = 0;
    double full = 0;
    double fullToSax = 0; // medians of the rounds' ratios
    double fullToTree = 0;
};

ParseTimes TimeParse(const std::string& bytes, int items, int rounds) {
    std::vector<double> sax, tree, full, toSax, toTree;
    for (int round = 0; round < rounds; ++round) {
        double s = 0, t = 0, f = 0;
        if (round % 2 == 0) {
            s = SaxWalk(bytes);
            t = BareParse(bytes);
            f = FullParse(bytes, items);
        } else {
            f = FullParse(bytes, items);
            t = BareParse(bytes);
            s = SaxWalk(bytes);
        }
        sax.push_back(s);
        tree.push_back(t);
        full.push_back(f);
        toSax.push_back(f / s);
        toTree.push_back(f / t);
    }
    return {bench::Median(sax), bench::Median(tree), bench::Median(full), bench::Median(toSax),
            bench::Median(toTree)};
}

// ---- a document that arrives in pieces

// What a transfer hands over at a time.
constexpr std::size_t kTransferPiece = 16u << 10;

// Takes every event and keeps nothing, as the SAX walk does.
class IgnoringReader final : public XmlContentReader {
public:
    void StartElement(const XmlStartTag&) override {}
    void EndElement() override {}
    bool WantsText() const override { return true; }
    void Text(std::string_view) override {}
};

// The document read documents times by XmlContentPush, handed over in the
// pieces of a transfer.
double PushRead(const std::string& bytes, int documents) {
    SettleHeap();
    const auto start = Clock::now();
    for (int d = 0; d < documents; ++d) {
        IgnoringReader reader;
        XmlContentPush push(reader);
        for (std::size_t at = 0; at < bytes.size(); at += kTransferPiece)
            push.Push(std::string_view(bytes).substr(at, kTransferPiece));
        push.Finish();
    }
    return Seconds(start);
}

// The SAX walk of the same bytes, documents times.
double SaxWalks(const std::string& bytes, int documents) {
    SettleHeap();
    const auto start = Clock::now();
    for (int d = 0; d < documents; ++d)
        if (!bench::SaxWalk(bytes)) {
            std::fprintf(stderr, "SAX walk failed\n");
            std::exit(1);
        }
    return Seconds(start);
}

struct PushTimes {
    double push = 0; // medians, per document
    double sax = 0;
    double toSax = 0; // median of the rounds' ratios
};

PushTimes TimePush(const std::string& bytes, int documents, int rounds) {
    std::vector<double> push, sax, toSax;
    for (int round = 0; round < rounds; ++round) {
        double p = 0, s = 0;
        if (round % 2 == 0) {
            p = PushRead(bytes, documents);
            s = SaxWalks(bytes, documents);
        } else {
            s = SaxWalks(bytes, documents);
            p = PushRead(bytes, documents);
        }
        push.push_back(p / documents);
        sax.push_back(s / documents);
        toSax.push_back(p / s);
    }
    return {bench::Median(push), bench::Median(sax), bench::Median(toSax)};
}

struct DecisionTimes {
    double first = 0; // the first check, which refreshes the rows
    std::size_t refreshed = 0;
    double check = 0;             // median of the later checks
    double toParse = 0;           // median of the rounds' ratios to the parse
    double toSax = 0;             // and to the SAX walk
    int decided = 0;              // items the last check decided on
    int chosen = 0;               // of them chosen for download
    std::size_t laterCommits = 0; // commits of the later checks, all rounds
};

// A check of the feed by a watcher whose history holds every item of it,
// among kHistoryRows rows, in rounds with the parse alone and the SAX walk.
DecisionTimes TimeDecision(const std::string& bytes, int items, int rounds) {
    bench::TempFolder folder;
    TSettingsDM settings(folder.Path());
    settings.DLPathSetting.SetAsString(folder.Path() + "/dl");
    settings.FloodLimitSetting.SetAsInteger(10);
    DataOptions options;
    options.dataFolder = folder.Path() + "/";
    options.checkerPool = std::make_shared<bench::NoPool>();
    options.downloaderPool = std::make_shared<bench::NoPool>();
    SetData(std::make_unique<TData>(options));

    TRSSFeed parsed;
    parsed.ParseData(bytes);
    const std::int64_t feedID = Data().AddFeed("http://feeds.example/bench", "Bench");
    {
        DataLock lock(Data());
        TSQLiteDatabase& db = Data().DB();
        db.BeginTransaction();
        // Recorded a day ago: the first check refreshes them.
        const DateTime recorded = AppClock().Now() - 1;
        int rows = 0;
        for (const TRSSItem& item : parsed.Items()) {
            db.ExecSQL("INSERT INTO History (FeedID, GUID, Added) VALUES (?, ?, ?)",
                       {feedID, item.ItemKey(), recorded});
            ++rows;
        }
        for (int i = 0; rows < kHistoryRows; ++i, ++rows)
            db.ExecSQL("INSERT INTO History (FeedID, GUID, Added) VALUES (?, ?, ?)",
                       {feedID + 1 + i % 100, "https://media.example/other/" + std::to_string(i) + ".mp3",
                        recorded});
        db.Commit();
    }

    auto watcher = TRSSWatcher::Create("http://feeds.example/bench", static_cast<int>(feedID), 0, 1.0 / 24,
                                       false, "Bench", false);
    const auto check = [&] {
        SettleHeap();
        const auto start = Clock::now();
        watcher->CheckDocument(bytes);
        const double t = Seconds(start);
        if (!watcher->GetLastError().empty() || watcher->DownloadCount() != 0) {
            std::fprintf(stderr, "check failed: %s\n", watcher->GetLastError().c_str());
            std::exit(1);
        }
        return t;
    };
    DecisionTimes times;
    const std::uint64_t commits = Data().DB().CommitCount();
    times.first = check();
    times.refreshed = Data().DB().CommitCount() - commits;
    std::vector<double> checks, toParse, toSax;
    for (int round = 0; round < rounds; ++round) {
        double c = 0, p = 0, s = 0;
        if (round % 2 == 0) {
            c = check();
            p = FullParse(bytes, items);
            s = SaxWalk(bytes);
        } else {
            s = SaxWalk(bytes);
            p = FullParse(bytes, items);
            c = check();
        }
        checks.push_back(c);
        toParse.push_back(c / p);
        toSax.push_back(c / s);
    }
    times.laterCommits = Data().DB().CommitCount() - commits - times.refreshed;
    if (const auto decided = watcher->Items())
        times.decided = decided->Count();
    times.chosen = watcher->DownloadCount();
    times.check = bench::Median(checks);
    times.toParse = bench::Median(toParse);
    times.toSax = bench::Median(toSax);
    SetData(nullptr);
    return times;
}

} // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
    // An optional shape name ("long", "short", "real") runs that feed only.
    const std::string only = argc > 2 ? argv[2] : "";
    xmlInitParser();
    // Freed memory stays with the process between rounds: otherwise each round
    // pays the kernel for fresh pages, as much as the parse itself on some
    // machines, and the order of the rounds decides the ratios.
    mallopt(M_TRIM_THRESHOLD, 1 << 30);
    mallopt(M_MMAP_THRESHOLD, 1 << 30);
    bool met = true;

    const struct {
        bench::FeedShape shape;
        int items;
        bool decision;
    } feeds[] = {
        {bench::FeedShape::LongNotes, 5000, false},
        {bench::FeedShape::ShortNotes, 5000, true},
        {bench::FeedShape::RealShaped, 730, true},
    };
    for (const auto& f : feeds) {
        if (!only.empty() && std::string(bench::ShapeName(f.shape)).rfind(only, 0) != 0)
            continue;
        const std::string bytes = bench::GenerateFeed(f.shape, f.items);
        const ParseTimes t = TimeParse(bytes, f.items, rounds);
        met = met && t.fullToTree <= kParseAim;
        std::printf("%s: %d items, %.2f MB\n", bench::ShapeName(f.shape), f.items,
                    static_cast<double>(bytes.size()) / 1e6);
        const Work w = CountWork(bytes);
        std::printf("  libxml2 SAX walk:     %8.2f ms  %lld elements delivered, nothing kept\n", t.sax * 1e3,
                    w.saxElements);
        std::printf("  libxml2 tree read:    %8.2f ms  %lld element nodes built\n", t.tree * 1e3,
                    w.treeElements);
        std::printf(
            "  feed parse:           %8.2f ms  %d items, %d with a date; ratio to the SAX walk %.2f, to the "
            "tree read %.2f (aim at most %.2f)\n",
            t.full * 1e3, w.items, w.datedItems, t.fullToSax, t.fullToTree, kParseAim);
        if (!f.decision)
            continue;
        const DecisionTimes d = TimeDecision(bytes, f.items, rounds);
        met = met && d.toParse <= kDecisionAim;
        std::printf("  parse + decision against %d history rows (every item of the feed among them; the "
                    "parse and the SAX walk as above):\n",
                    kHistoryRows);
        std::printf("    first check (refreshes the listed rows, %zu commit): %8.2f ms\n", d.refreshed,
                    d.first * 1e3);
        std::printf("    later checks:         %8.2f ms  %d items decided, %d chosen, %zu commits; ratio to "
                    "the parse "
                    "%.2f (aim at most %.2f), to the SAX walk %.2f\n",
                    d.check * 1e3, d.decided, d.chosen, d.laterCommits, d.toParse, kDecisionAim, d.toSax);
    }
    // Documents that arrive in pieces: one of about 100 KiB, held and read
    // once complete, and the long-notes feed, read while it arrives.
    if (only.empty() || std::string("pushed").rfind(only, 0) == 0) {
        const std::string short100 = bench::GenerateFeed(bench::FeedShape::RealShaped, 45);
        const struct {
            const char* name;
            std::string bytes;
            int documents;
        } pushed[] = {
            {"about 100 KiB (real-shaped, 45 items)", bench::GenerateFeed(bench::FeedShape::RealShaped, 45),
             50},
            {"long notes", bench::GenerateFeed(bench::FeedShape::LongNotes, 5000), 1},
            {"32 MiB of blanks before the same feed without its declaration",
             std::string(32u << 20, ' ') + short100.substr(short100.find('\n') + 1), 1},
        };
        for (const auto& d : pushed) {
            const PushTimes t = TimePush(d.bytes, d.documents, rounds);
            std::printf("pushed in %zu KiB pieces, %s: %zu bytes\n", kTransferPiece >> 10, d.name,
                        d.bytes.size());
            std::printf("  libxml2 SAX walk from memory: %8.3f ms a document\n", t.sax * 1e3);
            std::printf("  XmlContentPush:               %8.3f ms a document; ratio to the SAX walk %.2f\n",
                        t.push * 1e3, t.toSax);
        }
    }
    return met ? 0 : 2;
}
