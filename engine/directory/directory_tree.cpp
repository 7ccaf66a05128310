// The roots of the podcast directory and the background loads of their OPML
// documents.
#include "engine/directory/directory_tree.h"

#include <atomic>
#include <functional>
#include <mutex>

#include "core/log_sink.h"
#include "core/xml_doc.h"
#include "engine/common_helpers.h"

namespace lumen {

namespace {
// How long the destructor waits for loads that were not stopped before.
constexpr std::chrono::seconds kDestructorWait{2};
} // namespace

// What a load's thread shares with the tree; the thread holds it too, so a
// load left running at shutdown never touches freed memory.
struct DirectoryTree::Fetch {
    std::string url;
    std::int64_t sizeCap = 0;
    // Read by FetchHttpDocument through its pointer during the transfer and by Run after it.
    std::atomic<bool> stop{false};
    // Set last in Run; Poll and WaitStopped look only at this flag before joining.
    std::atomic<bool> done{false};
    // Guards ok, error and nodes.
    std::mutex mutex;
    bool ok = false;
    std::string error;
    std::vector<DirectoryNode> nodes;

    void Run() {
        bool good = false;
        std::string why;
        std::vector<DirectoryNode> read;
        try {
            HttpDocument doc = FetchHttpDocument(url, GetProductTitle(), sizeCap, &stop);
            if (!doc.ok) {
                why = doc.errorText.empty() ? std::string("transfer failed") : doc.errorText;
            } else if (!stop) {
                read = ParseDirectoryOPML(doc.body);
                good = true;
            }
        } catch (const std::exception& e) {
            why = e.what();
        }
        {
            std::lock_guard lock(mutex);
            ok = good;
            error = std::move(why);
            nodes = std::move(read);
        }
        // Set after the results are stored, so a reader that sees done finds them complete.
        done = true;
    }
};

DirectoryTree::~DirectoryTree() {
    RequestStop();
    WaitStopped(std::chrono::steady_clock::now() + kDestructorWait);
}

void DirectoryTree::Init(const std::vector<DirectoryEntry>& entries) {
    // Loads of an earlier list end first (or are left to end on their own).
    RequestStop();
    WaitStopped(std::chrono::steady_clock::now() + kDestructorWait);
    m_roots.clear();
    // Every joinable thread was joined or detached above; destroying a joinable std::thread would
    // call std::terminate.
    m_loads.clear();
    m_roots.reserve(entries.size());
    for (std::size_t i = 0; i < entries.size(); ++i) {
        DirectoryNode root;
        root.Kind = DirectoryNodeKind::Directory;
        root.Title = entries[i].Title;
        root.FeedURL = entries[i].FeedURL;
        // Parent stays null for a root; its Row is its index in m_roots.
        root.Row = i;
        m_roots.push_back(std::move(root));
    }
    // One Load per root, each NotLoaded.
    m_loads.resize(entries.size());
}

int DirectoryTree::RootIndex(const DirectoryNode* node) const {
    // std::less orders any pointers, so comparing one from outside m_roots is well defined; a
    // child lives in another vector and gives -1.
    const std::less<const DirectoryNode*> before;
    if (!node || m_roots.empty() || before(node, m_roots.data()) ||
        !before(node, m_roots.data() + m_roots.size()))
        return -1;
    return static_cast<int>(node - m_roots.data());
}

bool DirectoryTree::CanFetchMore(std::size_t root) const {
    const LoadState s = m_loads.at(root).state;
    return s == LoadState::NotLoaded || s == LoadState::Loading;
}

bool DirectoryTree::FetchMore(std::size_t root) {
    Load& load = m_loads.at(root);
    // A second call while loading returns true without a new thread; Loaded and Failed return
    // false, so a failed root is never tried again.
    if (load.state != LoadState::NotLoaded)
        return load.state == LoadState::Loading;
    auto fetch = std::make_shared<Fetch>();
    fetch->url = m_roots[root].FeedURL;
    fetch->sizeCap = m_sizeCap;
    load.fetch = fetch;
    load.state = LoadState::Loading;
    // The lambda holds its own share of the Fetch, so the Fetch outlives a detached thread even
    // after load.fetch is reset.
    load.thread = std::thread([fetch] { fetch->Run(); });
    return true;
}

bool DirectoryTree::Busy() const {
    for (const Load& load : m_loads)
        if (load.state == LoadState::Loading)
            return true;
    return false;
}

std::vector<std::size_t> DirectoryTree::Poll() {
    std::vector<std::size_t> changed;
    for (std::size_t i = 0; i < m_loads.size(); ++i) {
        Load& load = m_loads[i];
        // done is checked first, so the join below never blocks the main thread.
        if (load.state != LoadState::Loading || !load.fetch->done)
            continue;
        if (load.thread.joinable())
            load.thread.join();
        Fetch& fetch = *load.fetch;
        std::lock_guard lock(fetch.mutex);
        DirectoryNode& root = m_roots[i];
        if (fetch.ok) {
            root.Children = std::move(fetch.nodes);
            // Children point at the root inside m_roots, which keeps its address because m_roots
            // is not resized after Init.
            LinkDirectoryNodes(root);
            load.state = LoadState::Loaded;
        } else {
            load.state = LoadState::Failed;
            LogValues({"Podcast directory", root.Title, RedactUrl(root.FeedURL), fetch.error});
        }
        // The thread has been joined, so this drops the last share and frees the Fetch.
        load.fetch.reset();
        changed.push_back(i);
    }
    return changed;
}

void DirectoryTree::RequestStop() {
    for (Load& load : m_loads)
        if (load.fetch)
            load.fetch->stop = true;
}

bool DirectoryTree::WaitStopped(std::chrono::steady_clock::time_point deadline) {
    bool all = true;
    for (Load& load : m_loads) {
        // A load already reaped by Poll was joined and is skipped.
        if (!load.thread.joinable())
            continue;
        // One deadline covers all loads, so the whole wait ends by it, not each load's; the check
        // repeats every 10 ms.
        while (!load.fetch->done && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (load.fetch->done) {
            load.thread.join();
        } else {
            // It holds its own share of what it touches; it ends by itself.
            load.thread.detach();
            all = false;
        }
    }
    return all;
}

} // namespace lumen
