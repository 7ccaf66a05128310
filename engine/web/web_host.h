#pragma once
// What the local web server needs from the rest of the program. Each call is
// made on the main thread (the server carries it there and waits).
#include <atomic>
#include <functional>
#include <string>
#include <vector>

namespace lumen {

// One row of the Downloads tree, as shown.
struct WebDownloadRow {
    std::string Podcast;
    std::string Title;
    std::string DateText;
    std::string URL;
};

// One item of the player page's media list.
struct WebMediaItem {
    std::string Podcast; // the item's caption
    std::string Path;    // full file name
    int Location = 0;    // 0 the library (download folder), 1 the portable player
};

// Implemented by the main window.
class WebHost {
public:
    virtual ~WebHost() = default;
    // The Downloads tree's rows in their shown order.
    virtual std::vector<WebDownloadRow> downloadRows() = 0;
    // The player page's media list in its current order.
    virtual std::vector<WebMediaItem> mediaItems() = 0;
};

// The arguments of the add-subscription routine, as the add-podcast page
// fills them.
struct WebSubscription {
    std::string url;
    std::string title;       // empty: the feed's own title
    bool verify = true;      // fetch and test the feed first
    bool showErrors = false; // no dialog: the page tells the outcome
    int downloadChoice = 1;  // 0 all, 1 the latest, 2 nothing
    bool useDefaultInterval = true;
    double interval = 0; // days; unused with the default interval
    bool onlyNewlyPublished = true;
    // Turns true when the page's request stops waiting for the subscriber
    // (answered 503 after its wait, or the server stops): the probe ends at once.
    const std::atomic<bool>* givenUp = nullptr;
    // Called right before the subscription is stored: false when the request
    // stopped waiting meanwhile (then nothing may be stored); true holds the
    // request's answer until the subscriber returns.
    std::function<bool()> claim;
};

// Subscribes; true when the address is subscribed now or already was.
using WebSubscriber = std::function<bool(const WebSubscription&)>;

} // namespace lumen
