#pragma once
// The roots of the podcast directory and the background loads of their OPML
// documents. A root's outline is fetched into memory (size-capped) on a thread
// of its own the first time the tree asks for its children; the window polls
// Poll() on its timer and shows what finished. A failed fetch or parse leaves
// the directory without children, shows nothing and is not tried again while
// the program runs. Everything but the fetch itself runs on the main thread.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/http_transfer.h"
#include "engine/directory/directory_list.h"
#include "engine/directory/directory_node.h"

namespace lumen {

class DirectoryTree {
public:
    enum class LoadState { NotLoaded, Loading, Loaded, Failed };

    DirectoryTree() = default;
    // Stops the running loads; waits for them at most a short while.
    ~DirectoryTree();
    DirectoryTree(const DirectoryTree&) = delete;
    DirectoryTree& operator=(const DirectoryTree&) = delete;

    // One root per entry, in order. Call once, before any load.
    void Init(const std::vector<DirectoryEntry>& entries);

    std::size_t RootCount() const { return m_roots.size(); }
    // Stays at its address for the life of the tree, as do its children once loaded.
    const DirectoryNode& Root(std::size_t i) const { return m_roots.at(i); }
    // The index of a root node of this tree, or -1.
    int RootIndex(const DirectoryNode* node) const;
    LoadState State(std::size_t root) const { return m_loads.at(root).state; }
    // True while the root's children may still come (not loaded, not failed).
    bool CanFetchMore(std::size_t root) const;
    // Starts loading the root's outline unless it is loading or was loaded (or
    // failed) before. Returns true when a load runs now.
    bool FetchMore(std::size_t root);
    // True while any load runs (the tree shows a busy cursor meanwhile).
    bool Busy() const;

    // Takes the loads that ended: their roots now hold their children (none
    // when the load failed). Returns the roots that changed, in index order.
    std::vector<std::size_t> Poll();

    // Asks every running load to stop.
    void RequestStop();
    // Waits until the running loads have ended or the deadline has passed;
    // a load that is still running then finishes on its own. True when all ended.
    bool WaitStopped(std::chrono::steady_clock::time_point deadline);

    // The size cap of a directory's OPML document (tests make it small).
    void SetSizeCap(std::int64_t bytes) { m_sizeCap = bytes; }

    struct Fetch;

private:
    struct Load {
        LoadState state = LoadState::NotLoaded;
        std::shared_ptr<Fetch> fetch;
        std::thread thread;
    };
    std::vector<DirectoryNode> m_roots;
    std::vector<Load> m_loads;
    std::int64_t m_sizeCap = kHttpDocumentSizeCap;
};

} // namespace lumen
