#include "core/gui/help_viewer.h"

#include <filesystem>
#include <system_error>

#include "core/nw_utils.h"
#include "core/program_files.h"

namespace lumen {

namespace {
HelpViewer* g_viewer = nullptr;
const char* const kContentsPage = "index.html";
} // namespace

std::string HelpViewer::HelpFolder(const std::string& given) {
    const std::string folder = given.empty() ? ApplicationHelpFolder() : given;
    return !folder.empty() && FolderExists(folder) ? AddTrailingBackslash(folder) : std::string();
}

std::string HelpViewer::TopicFile(const std::string& folder, const std::string& topic) {
    std::string page = ReplaceAll(topic, "\\", "/");
    if (page.find(".htm") == std::string::npos)
        page += ".htm";
    const std::string file = AddTrailingBackslash(folder) + page;
    return IsPathBelow(folder, file) ? file : std::string();
}

void HelpViewer::Open(const std::string& folder, const std::string& page) {
    if (folder.empty() || page.empty() || !m_opener)
        return;
    std::error_code ec;
    if (std::filesystem::is_regular_file(page, ec))
        m_opener(page);
}

void HelpViewer::ShowTableOfContents() {
    const std::string folder = HelpFolder({});
    Open(folder, folder.empty() ? std::string() : folder + kContentsPage);
}

void HelpViewer::ShowHelp(const std::string&) {
    ShowTableOfContents();
}

void HelpViewer::DisplayTopic(const std::string& topic) {
    const std::string folder = HelpFolder({});
    Open(folder, folder.empty() ? std::string() : TopicFile(folder, topic));
}

void HelpViewer::DisplayHelpByContext(int, const std::string& helpFolder) {
    const std::string folder = HelpFolder(helpFolder);
    Open(folder, folder.empty() ? std::string() : folder + kContentsPage);
}

void SetHelpViewer(HelpViewer* viewer) {
    g_viewer = viewer;
}

HelpViewer* GetHelpViewer() {
    return g_viewer;
}

void ShowHelpTopic(const std::string& topic) {
    if (g_viewer)
        g_viewer->DisplayTopic(topic);
}

void ShowHelpContents() {
    if (g_viewer)
        g_viewer->ShowTableOfContents();
}

void ShowHelpKeyword(const std::string& keyword) {
    if (g_viewer)
        g_viewer->ShowHelp(keyword);
}

} // namespace lumen
