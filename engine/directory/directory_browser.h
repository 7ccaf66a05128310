#pragma once
// The engine side of the podcast directory frame: the tree of directories and
// the preview of the focused podcast, with their background transfers. The
// frame shows what this returns and keeps no rules of its own:
//   Init(dataFolder)           at start (reads "directories.lst", makes "Cache/")
//   Tree().FetchMore(root)     when a root is first expanded
//   Preview().FocusChanged(..) when the focus moves
//   Tick()                     on its 500 ms timer
//   ShutDown(bound)            at exit
#include <chrono>
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "engine/directory/directory_preview.h"
#include "engine/directory/directory_tree.h"

namespace lumen {

class DirectoryBrowser {
public:
    DirectoryBrowser() = default;
    DirectoryBrowser(const DirectoryBrowser&) = delete;
    DirectoryBrowser& operator=(const DirectoryBrowser&) = delete;

    // dataFolder ends with '/': the roots come from its "directories.lst" (none
    // when it is missing), the feed copies go to its "Cache/" folder.
    void Init(const std::string& dataFolder);

    DirectoryTree& Tree() { return m_tree; }
    const DirectoryTree& Tree() const { return m_tree; }
    // Valid after Init.
    DirectoryPreview& Preview() { return *m_preview; }
    const DirectoryPreview& Preview() const { return *m_preview; }

    struct TickResult {
        // Roots whose outline arrived (or failed and stays empty).
        std::vector<std::size_t> loadedRoots;
        PreviewView preview;
    };
    // The timer's work: takes the ended directory loads and reaps the feed copies.
    // Does nothing after ShutDown.
    TickResult Tick();

    // Cancels every running transfer (directory loads and feed copies) and
    // waits for them at most bound. True when every transfer ended within it
    // (one that did not is left to end on its own). Idempotent.
    bool ShutDown(std::chrono::milliseconds bound);
    bool IsShutDown() const { return m_shutDown; }

private:
    DirectoryTree m_tree;
    std::unique_ptr<DirectoryPreview> m_preview;
    bool m_shutDown = false;
};

} // namespace lumen
