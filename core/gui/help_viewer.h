#pragma once
// The help viewer: every help request of the program (help buttons, the
// contents action) ends here and opens a page of the HTML help folder (see
// ApplicationHelpFolder in core/program_files.h) through the opener the
// program installs (the launcher that opens a file with the desktop's
// program). A missing folder or page opens nothing (one log line). When no
// program can show a page (the opener cannot start, or reports later that it
// found nothing to show it with), a message box says so on the main thread.
//
//   topic    "HTML\Forms\newfeed.html": backslashes become '/', ".htm" is
//            appended to a topic that holds none; the page below the folder
//   keyword, context, contents: the folder's "index.html"
#include <functional>
#include <string>
#include <vector>

#include "core/babel.h"
#include "core/text_container.h"

namespace lumen {

class HelpViewer {
public:
    // Tells, with the reason, that no program could show the page; from any
    // thread, also after the opener returned.
    using Failure = std::function<void(const std::string& reason)>;
    // Opens the page (its full file name).
    using Opener = std::function<void(const std::string& fileName, const Failure& failed)>;

    explicit HelpViewer(Opener opener);
    // An opener that never fails.
    explicit HelpViewer(std::function<void(const std::string& fileName)> opener);

    static std::string ViewerName() { return "HtmlHelp"; }
    int UnderstandsKeyword(const std::string&) const { return 1; }
    std::vector<std::string> GetHelpStrings(const std::string& keyword) const {
        return {ViewerName() + ": " + keyword};
    }
    bool CanShowTableOfContents() const { return true; }
    bool UnderstandsTopic(const std::string&) const { return true; }
    bool UnderstandsContext(int, const std::string&) const { return true; }

    void ShowTableOfContents();
    void ShowHelp(const std::string& keyword);
    void DisplayTopic(const std::string& topic);
    // helpFolder: a folder given by the request; empty means the program's.
    void DisplayHelpByContext(int contextId, const std::string& helpFolder = {});
    // Pages open in the desktop's browser; there is nothing of ours to close.
    void SoftShutDown() {}
    void ShutDown() { m_opener = nullptr; }

    // The page file of a topic below folder ("" when it is no page there).
    static std::string TopicFile(const std::string& folder, const std::string& topic);

    // 0 the message when no program can show a page ("%1" the page, "%2" the
    // reason), 1 its caption. Translated under "THelpViewer" (Owner) once the
    // language module exists.
    TNWTextContainer Texts;
    TNWModuleTranslationOwner Owner{"THelpViewer"};

private:
    // The help folder rule: the given folder, else the program's; "" when missing.
    static std::string HelpFolder(const std::string& given);
    void Open(const std::string& folder, const std::string& page);
    Opener m_opener;
};

class CommandFileLauncher;

// The program's opener: the launcher's command (the desktop's "xdg-open")
// with the page; a command that cannot start, or that ends with another code
// than 0, means no program could show the page.
HelpViewer::Opener LauncherHelpOpener(CommandFileLauncher& launcher);

// The program's viewer (nullptr before the app installs one, and in tests that
// install none: requests then do nothing).
void SetHelpViewer(HelpViewer* viewer);
HelpViewer* GetHelpViewer();

// What the windows call.
void ShowHelpTopic(const std::string& topic);
void ShowHelpContents();
void ShowHelpKeyword(const std::string& keyword);

} // namespace lumen
