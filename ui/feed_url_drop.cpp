// The subscriptions tree's drop of an address, handed on once the drop has
// returned.
#include "ui/feed_url_drop.h"

#include <QMetaObject>

namespace lumen {

void ConnectFeedURLDrop(TURLDropTarget& drop, std::function<void(const std::string& url)> addFeedWithURL) {
    const auto acceptText = [](TURLDropTarget& sender, bool& accept) { accept = !sender.URL().empty(); };
    drop.OnDragEnter = acceptText;
    drop.OnDragOver = acceptText;
    drop.OnBeforeDrop = [add = std::move(addFeedWithURL)](TURLDropTarget& sender) {
        // Queued on the drop target: a target destroyed meanwhile runs nothing.
        QMetaObject::invokeMethod(
            &sender, [add, url = sender.URL()] { add(url); }, Qt::QueuedConnection);
    };
    drop.OnDrop = [](TURLDropTarget&) {};
}

} // namespace lumen
