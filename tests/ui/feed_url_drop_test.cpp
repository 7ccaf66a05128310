/*
 * Checks that a feed address dragged onto a tree view as text reaches the add callback only after
 * the drop event has returned and the event loop runs. The fixture wires a TURLDropTarget to the
 * view and records each address the callback receives in added. Send delivers an event to the
 * view's viewport and reports whether it was accepted. The tests cover a deferred add, a target
 * destroyed before the deferred call runs, and drags that carry no text.
 */
#include "ui/feed_url_drop.h"

#include <gtest/gtest.h>

#include <QDragEnterEvent>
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

class FeedURLDropTest : public testing::Test {
protected:
    void SetUp() override {
        test::TestApp();
        feeds = std::make_unique<QTreeView>();
        drop = std::make_unique<TURLDropTarget>();
        // The callback only appends, so added shows both whether an address arrived and when.
        ConnectFeedURLDrop(*drop, [this](const std::string& url) { added.push_back(url); });
        drop->SetTarget(feeds.get());
    }
    // Drag and drop events of a scroll area such as QTreeView are delivered to its viewport, not
    // to the view itself.
    bool Send(QEvent& e) {
        QCoreApplication::sendEvent(feeds->viewport(), &e);
        return e.isAccepted();
    }

    std::unique_ptr<QTreeView> feeds;
    std::unique_ptr<TURLDropTarget> drop;
    std::vector<std::string> added;
};

TEST_F(FeedURLDropTest, TheDroppedAddressIsAddedAfterTheDropHasReturned) {
    QMimeData link;
    link.setText("http://feeds.example/show.rss");
    QDragEnterEvent enter(QPoint(3, 3), Qt::CopyAction, &link, Qt::LeftButton, Qt::NoModifier);
    EXPECT_TRUE(Send(enter));
    QDragMoveEvent move(QPoint(4, 4), Qt::CopyAction, &link, Qt::LeftButton, Qt::NoModifier);
    EXPECT_TRUE(Send(move));
    QDropEvent dropped(QPointF(4, 4), Qt::CopyAction, &link, Qt::LeftButton, Qt::NoModifier);
    EXPECT_TRUE(Send(dropped));
    EXPECT_TRUE(added.empty()) << "nothing runs inside the drop event";
    // The deferred add runs only here, when pending events are processed.
    QCoreApplication::processEvents();
    EXPECT_EQ(added, std::vector<std::string>{"http://feeds.example/show.rss"});
}

TEST_F(FeedURLDropTest, NothingRunsWhenTheDropTargetIsGoneMeanwhile) {
    QMimeData link;
    link.setText("http://feeds.example/show.rss");
    QDragEnterEvent enter(QPoint(3, 3), Qt::CopyAction, &link, Qt::LeftButton, Qt::NoModifier);
    Send(enter);
    QDropEvent dropped(QPointF(4, 4), Qt::CopyAction, &link, Qt::LeftButton, Qt::NoModifier);
    EXPECT_TRUE(Send(dropped));
    // The target is destroyed after the drop was accepted but before the event loop runs, so the
    // queued add must not reach the callback.
    drop.reset();
    QCoreApplication::processEvents();
    EXPECT_TRUE(added.empty());
}

TEST_F(FeedURLDropTest, DragsWithoutTextAreRefused) {
    QMimeData files;
    // Only URLs are set and no text, so the drag carries no address the target takes.
    files.setUrls({QUrl::fromLocalFile("/home/u/a.mp3")});
    QDragEnterEvent enter(QPoint(3, 3), Qt::CopyAction, &files, Qt::LeftButton, Qt::NoModifier);
    EXPECT_FALSE(Send(enter));
    QDragMoveEvent move(QPoint(4, 4), Qt::CopyAction, &files, Qt::LeftButton, Qt::NoModifier);
    EXPECT_FALSE(Send(move));
    QCoreApplication::processEvents();
    EXPECT_TRUE(added.empty());
}

} // namespace
} // namespace lumen
