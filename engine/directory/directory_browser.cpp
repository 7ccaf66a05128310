// The engine side of the podcast directory frame: its start, the tick that
// polls the tree and the preview, and the bounded shutdown.
#include "engine/directory/directory_browser.h"

namespace lumen {

void DirectoryBrowser::Init(const std::string& dataFolder) {
    m_tree.Init(ReadDirectoryList(dataFolder + "directories.lst"));
    m_preview = std::make_unique<DirectoryPreview>(dataFolder + "Cache/");
    m_shutDown = false;
}

DirectoryBrowser::TickResult DirectoryBrowser::Tick() {
    TickResult result;
    if (m_shutDown)
        return result;
    result.loadedRoots = m_tree.Poll();
    if (m_preview)
        result.preview = m_preview->CheckDownloads();
    return result;
}

bool DirectoryBrowser::ShutDown(std::chrono::milliseconds bound) {
    if (m_shutDown)
        return true;
    m_shutDown = true;
    const auto deadline = std::chrono::steady_clock::now() + bound;
    m_tree.RequestStop();
    if (m_preview)
        m_preview->RequestStop();
    bool all = m_tree.WaitStopped(deadline);
    if (m_preview)
        all = m_preview->WaitStopped(deadline) && all;
    return all;
}

} // namespace lumen
