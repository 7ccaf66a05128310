/*
 * TURLDropTarget watches the viewport of its target widget for drags, reads the dragged text into
 * URL() and lets the OnDragEnter, OnDragOver, OnDragLeave, OnBeforeDrop and OnDrop handlers decide
 * or react. The fixture sets a QTreeView as target and sends built drag events to its viewport;
 * each helper reports whether the event was accepted, and Enter and Drop also check that the
 * proposed action is untouched. The tests cover acceptance with and without handlers, the order of
 * drop events, retargeting, and which text DroppedText takes from mime data.
 */
#include "controls/url_drop_target.h"

#include <gtest/gtest.h>

#include <QDragEnterEvent>
#include <QDragLeaveEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QTreeView>
#include <QUrl>
#include <memory>
#include <string>
#include <vector>

#include "tests/core/gui/qt_app.h"

namespace lumen {
namespace {

std::unique_ptr<QMimeData> TextDrag(const QString& text) {
    auto m = std::make_unique<QMimeData>();
    m->setText(text);
    return m;
}

// Text is set only when given, so an address-only drag carries no plain text.
std::unique_ptr<QMimeData> UrlDrag(const QList<QUrl>& urls, const QString& text = {}) {
    auto m = std::make_unique<QMimeData>();
    m->setUrls(urls);
    if (!text.isEmpty())
        m->setText(text);
    return m;
}

// A file manager's drag: the file list, and the paths as plain text.
std::unique_ptr<QMimeData> FileDrag() {
    return UrlDrag({QUrl::fromLocalFile("/home/u/episode.mp3")}, "/home/u/episode.mp3");
}

class URLDropTargetTest : public testing::Test {
protected:
    void SetUp() override {
        test::TestApp();
        tree = std::make_unique<QTreeView>();
        drop.SetTarget(tree.get());
    }

    // Each event is sent to the viewport as a drag would deliver it; the
    // answer is whether it was accepted.
    bool Enter(const QMimeData* data) {
        // The point lies inside the viewport, and kOffered is passed as the possible actions.
        QDragEnterEvent e(QPoint(5, 5), kOffered, data, Qt::LeftButton, Qt::NoModifier);
        const Qt::DropAction before = e.dropAction();
        QCoreApplication::sendEvent(tree->viewport(), &e);
        EXPECT_EQ(e.dropAction(), before) << "the offered action is left as it is";
        return e.isAccepted();
    }
    bool Move(const QMimeData* data) {
        QDragMoveEvent e(QPoint(6, 6), kOffered, data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(tree->viewport(), &e);
        return e.isAccepted();
    }
    bool Drop(const QMimeData* data) {
        QDropEvent e(QPointF(6, 6), kOffered, data, Qt::LeftButton, Qt::NoModifier);
        const Qt::DropAction before = e.dropAction();
        QCoreApplication::sendEvent(tree->viewport(), &e);
        EXPECT_EQ(e.dropAction(), before) << "the offered action is left as it is";
        return e.isAccepted();
    }
    // Qt delivers a leave only to a widget that a drag has entered.
    void Leave() {
        QDragLeaveEvent e;
        QCoreApplication::sendEvent(tree->viewport(), &e);
    }

    // Two actions are offered, so the before-and-after checks in Enter and Drop catch any change
    // to the proposed one.
    static constexpr Qt::DropActions kOffered = Qt::CopyAction | Qt::LinkAction;
    std::unique_ptr<QTreeView> tree;
    // drop is declared after tree, so it is destroyed first, while its target is still alive.
    TURLDropTarget drop;
    std::vector<std::string> events;
};

TEST_F(URLDropTargetTest, ATextDragIsAcceptedWithURLSetWhenEnterRuns) {
    drop.OnDragEnter = [&](TURLDropTarget& s, bool& accept) {
        events.push_back("enter:" + s.URL());
        // Accepts only when a URL was read; the same handler then answers drag-over.
        accept = !s.URL().empty();
    };
    drop.OnDragOver = drop.OnDragEnter;
    const auto link = TextDrag("http://feeds.example/show.rss");
    EXPECT_TRUE(Enter(link.get()));
    EXPECT_TRUE(Move(link.get()));
    EXPECT_EQ(events, (std::vector<std::string>{"enter:http://feeds.example/show.rss",
                                                "enter:http://feeds.example/show.rss"}));

    // A file drag after it: refused, and the text of the earlier drag is gone.
    events.clear();
    // A file drag reads no URL, and the URL read from the earlier text drag is not kept.
    const auto file = FileDrag();
    EXPECT_FALSE(Enter(file.get()));
    EXPECT_FALSE(Move(file.get()));
    EXPECT_EQ(events, (std::vector<std::string>{"enter:", "enter:"}));
    EXPECT_EQ(drop.URL(), "");
}

// Without handlers, enter and move are accepted and DragLeave reports true; a drop is accepted
// only when it reads text, which a file drag does not give.
TEST_F(URLDropTargetTest, WithoutHandlersEveryDragIsAcceptedAndTheDropAnswersItsRead) {
    const auto file = FileDrag();
    EXPECT_TRUE(Enter(file.get()));
    EXPECT_TRUE(Move(file.get()));
    EXPECT_TRUE(drop.DragLeave());
    EXPECT_FALSE(Drop(file.get()));

    const auto link = TextDrag("http://feeds.example/a.rss");
    EXPECT_TRUE(Enter(link.get()));
    EXPECT_TRUE(Drop(link.get()));
    EXPECT_EQ(drop.URL(), "http://feeds.example/a.rss");
}

TEST_F(URLDropTargetTest, ADropRunsBeforeDropThenReadsAgainThenDrop) {
    drop.OnBeforeDrop = [&](TURLDropTarget& s) { events.push_back("before:" + s.URL()); };
    drop.OnDrop = [&](TURLDropTarget& s) { events.push_back("drop:" + s.URL()); };
    drop.OnDragLeave = [&](TURLDropTarget&, bool& accept) {
        events.push_back("leave");
        accept = false;
    };
    const auto entered = TextDrag("http://feeds.example/entered.rss");
    const auto dropped = TextDrag("http://feeds.example/dropped.rss");
    // OnBeforeDrop still sees the URL read on enter; the drop's data is read after it, so OnDrop
    // sees the dropped address.
    Enter(entered.get());
    EXPECT_TRUE(Drop(dropped.get()));
    EXPECT_EQ(events, (std::vector<std::string>{"before:http://feeds.example/entered.rss",
                                                "drop:http://feeds.example/dropped.rss"}));

    // A drop without text is refused after both events have run.
    events.clear();
    Enter(entered.get());
    const auto none = std::make_unique<QMimeData>();
    EXPECT_FALSE(Drop(none.get()));
    EXPECT_EQ(events, (std::vector<std::string>{"before:http://feeds.example/entered.rss", "drop:"}));

    // A drag that leaves again.
    events.clear();
    Enter(entered.get());
    // The leave handler's refusal is what DragLeave reports, and the URL read on enter stays.
    Leave();
    EXPECT_EQ(events, std::vector<std::string>{"leave"});
    EXPECT_FALSE(drop.DragLeave());
    EXPECT_EQ(drop.URL(), "http://feeds.example/entered.rss");
}

TEST_F(URLDropTargetTest, OtherWidgetsAndALaterTargetAreLeftAlone) {
    QTreeView other;
    bool entered = false;
    drop.OnDragEnter = [&](TURLDropTarget&, bool&) { entered = true; };
    const auto link = TextDrag("http://feeds.example/a.rss");
    QDragEnterEvent e(QPoint(1, 1), kOffered, link.get(), Qt::LeftButton, Qt::NoModifier);
    // An event for a widget that is not the target reaches no handler.
    QCoreApplication::sendEvent(other.viewport(), &e);
    EXPECT_FALSE(entered);

    // SetTarget moves the watch: the old viewport no longer reaches the handler, and the new one
    // does.
    drop.SetTarget(&other);
    QDragEnterEvent old(QPoint(1, 1), kOffered, link.get(), Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(tree->viewport(), &old);
    EXPECT_FALSE(entered) << "the old target no longer reports";
    QCoreApplication::sendEvent(other.viewport(), &e);
    EXPECT_TRUE(entered);
    EXPECT_EQ(drop.Target(), &other);
}

struct TextCase {
    const char* name;
    std::unique_ptr<QMimeData> (*make)();
    std::string expected;
};

// Plain text wins; without it the first address that is not a local file is used; files alone give
// an empty text even when their paths come as text, and so does nullptr.
TEST(DroppedTextTest, PlainTextElseTheFirstAddressAndNeverFilesOnly) {
    const std::vector<TextCase> cases = {
        {"plain text", [] { return TextDrag("http://a.example/feed"); }, "http://a.example/feed"},
        {"address list only",
         [] {
             return UrlDrag({QUrl("http://b.example/rss"), QUrl("http://c.example/")});
         },
         "http://b.example/rss"},
        {"text beside addresses", [] { return UrlDrag({QUrl("http://b.example/rss")}, "http://t.example/"); },
         "http://t.example/"},
        {"a file before an address",
         [] {
             return UrlDrag({QUrl::fromLocalFile("/tmp/x.opml"), QUrl("http://d.example/")});
         },
         "http://d.example/"},
        {"files only, with their paths as text", [] { return FileDrag(); }, ""},
        {"files only", [] { return UrlDrag({QUrl::fromLocalFile("/tmp/x.mp3")}); }, ""},
        {"nothing", [] { return std::make_unique<QMimeData>(); }, ""},
    };
    test::TestApp();
    for (const TextCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(DroppedText(c.make().get()), c.expected);
    }
    EXPECT_EQ(DroppedText(nullptr), "");
}

} // namespace
} // namespace lumen
