// The help viewer: a help topic or the contents opened as a page of the HTML
// help folder, and what is said when no program can show it.
#include "core/gui/help_viewer.h"

#include <QCoreApplication>
#include <QString>
#include <QThread>
#include <filesystem>
#include <system_error>

#include "core/log_sink.h"
#include "core/main_thread.h"
#include "core/nw_utils.h"
#include "core/program_files.h"
#include "core/user_prompt.h"
#include "platform/process_launcher.h"

namespace lumen {

namespace {
// The viewer that the free Show functions route to. It is not owned here, and while it is null
// every request is silently dropped.
HelpViewer* g_viewer = nullptr;
const char* const kContentsPage = "index.html";

// Runs on the main thread (the message box), from whichever thread the
// opener reports on.
void TellNoHelpProgram(const std::string& page, const std::string& reason, const std::string& text,
                       const std::string& caption) {
    LogValues({"Help: no program can show the page", page, reason});
    const std::string message = QString::fromStdString(text)
                                    .arg(QString::fromStdString(page), QString::fromStdString(reason))
                                    .toStdString();
    // The message is formatted now and captured by value, so a posted lambda keeps no reference to
    // the caller's strings.
    auto show = [message, caption] { GetUserPrompt().MessageBox(message, caption, MB_ICONWARNING); };
    // Off the main thread the box is posted to it. On the Qt application thread it is shown at
    // once. In any other case only the log line remains.
    MainThread* main = GetMainThread();
    if (main && !main->IsMainThread())
        main->Post(show);
    else if (QCoreApplication::instance() &&
             QThread::currentThread() == QCoreApplication::instance()->thread())
        show();
    // Else the program is ending: the log line stays.
}

} // namespace

HelpViewer::HelpViewer(Opener opener)
    : Texts("Texts", {"No program could show the help page\\n%1\\n\\n%2", "Help"}),
      m_opener(std::move(opener)) {
    Owner.Targets.AddTextContainer(Texts);
}

// Wraps a one-argument opener in an Opener that ignores the failure callback. An empty function
// gives an empty Opener, and Open then returns at once.
HelpViewer::HelpViewer(std::function<void(const std::string& fileName)> opener)
    : HelpViewer(opener ? Opener([opener = std::move(opener)](const std::string& page, const Failure&) {
          opener(page);
      })
                        : Opener()) {}

std::string HelpViewer::HelpFolder(const std::string& given) {
    const std::string folder = given.empty() ? ApplicationHelpFolder() : given;
    // An empty given folder falls back to the application's folder. A folder that does not exist
    // yields an empty string, which Open logs as no page.
    return !folder.empty() && FolderExists(folder) ? AddTrailingBackslash(folder) : std::string();
}

std::string HelpViewer::TopicFile(const std::string& folder, const std::string& topic) {
    // Example: topic "Forms\newfeed" becomes "Forms/newfeed.htm", while "Forms\a.html" keeps its
    // name because it already contains ".htm".
    std::string page = ReplaceAll(topic, "\\", "/");
    if (page.find(".htm") == std::string::npos)
        page += ".htm";
    const std::string file = AddTrailingBackslash(folder) + page;
    // Only a file that IsPathBelow accepts as below the folder is returned. Otherwise the result
    // is empty, and Open logs it and opens nothing.
    return IsPathBelow(folder, file) ? file : std::string();
}

void HelpViewer::Open(const std::string& folder, const std::string& page) {
    if (!m_opener)
        return;
    std::error_code ec;
    // The error_code overload keeps filesystem errors from throwing. An empty folder, an empty
    // page or a non-regular file gives one log line, which names the folder when the page is
    // empty.
    if (folder.empty() || page.empty() || !std::filesystem::is_regular_file(page, ec)) {
        LogValues({"Help: no page", page.empty() ? folder : page});
        return;
    }
    // The texts as they are now: the report may come after this viewer is gone.
    m_opener(page, [page, text = Texts.GetText(0), caption = Texts.GetText(1)](const std::string& reason) {
        TellNoHelpProgram(page, reason, text, caption);
    });
}

void HelpViewer::ShowTableOfContents() {
    const std::string folder = HelpFolder({});
    Open(folder, folder.empty() ? std::string() : folder + kContentsPage);
}

// The keyword is ignored: every keyword request opens the contents page.
void HelpViewer::ShowHelp(const std::string&) {
    ShowTableOfContents();
}

void HelpViewer::DisplayTopic(const std::string& topic) {
    const std::string folder = HelpFolder({});
    Open(folder, folder.empty() ? std::string() : TopicFile(folder, topic));
}

// The context id is ignored. Only the given folder matters, and that folder's contents page opens.
void HelpViewer::DisplayHelpByContext(int, const std::string& helpFolder) {
    const std::string folder = HelpFolder(helpFolder);
    Open(folder, folder.empty() ? std::string() : folder + kContentsPage);
}

HelpViewer::Opener LauncherHelpOpener(CommandFileLauncher& launcher) {
    // The launcher is captured by reference, so it must outlive every opener made from it and
    // every pending exit callback.
    return [&launcher](const std::string& page, const HelpViewer::Failure& failed) {
        std::string error;
        // The command's first word names the program in the reason, for example "xdg-open ended
        // with code 3". It is empty when the launcher has no command.
        const std::string command = launcher.Command().empty() ? std::string() : launcher.Command().front();
        // A start failure is reported at once with the launcher's error text. A nonzero exit code
        // is reported later, when the launcher calls back.
        const bool started = launcher.OpenFileThen(page, error, [failed, command](int exitCode) {
            if (exitCode != 0)
                failed(command + " ended with code " + std::to_string(exitCode));
        });
        if (!started)
            failed(error);
    };
}

// Only the pointer is stored. The caller keeps ownership and must clear it before that viewer is
// destroyed.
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
