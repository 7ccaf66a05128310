// The OPML export of the subscriptions: the outlines, the ISO-8859-1 text and
// the file written with its note.
#include "engine/opml_export.h"

#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

#include "core/nw_utils.h"
#include "core/utf_text.h"
#include "engine/common_helpers.h"
#include "engine/rss_watcher.h"
#include "engine/watcher_list.h"
#include "platform/file_replace.h"

namespace lumen {

namespace {

std::string ExportNoteFile(const std::string& dataFolder) {
    return AddTrailingBackslash(dataFolder) + kOPMLExportNoteName;
}

// Notes the folder that is about to hold the export's temporary file. A plain
// write: a note cut short by a kill can only stand for a temporary file that
// was never made.
void WriteExportNote(const std::string& note, const std::string& folder) {
    const int fd = ::open(note.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return;
    const bool ok = WriteAllToFd(fd, folder + "\n") && ::fsync(fd) == 0;
    ::close(fd);
    if (ok)
        SyncFolderOf(note);
    else
        ::unlink(note.c_str());
}

// Removes the note when the export has ended, however it ended.
class ExportNote {
public:
    ExportNote(std::string dataFolder, const std::string& exportFolder) {
        if (dataFolder.empty() || !FolderExists(dataFolder))
            return;
        m_note = ExportNoteFile(dataFolder);
        WriteExportNote(m_note, exportFolder);
    }
    ~ExportNote() {
        if (!m_note.empty())
            ::unlink(m_note.c_str());
    }
    ExportNote(const ExportNote&) = delete;
    ExportNote& operator=(const ExportNote&) = delete;

private:
    std::string m_note;
};

} // namespace

std::vector<OPMLOutline> OPMLOutlinesFromWatchers(const std::vector<std::shared_ptr<TRSSWatcher>>& watchers) {
    std::vector<OPMLOutline> out;
    out.reserve(watchers.size());
    for (const auto& w : watchers)
        out.push_back({w->GetTitle(), w->GetURL()});
    return out;
}

std::string EscapeXmlLatin1(const std::string& utf8) {
    std::string out;
    for (char32_t cp : DecodeUtf8(XMLEscape(utf8))) {
        if (!IsXmlChar(cp))
            continue;
        if (cp <= 0xFF)
            out += static_cast<char>(cp);
        else
            out += "&#" + std::to_string(static_cast<std::uint32_t>(cp)) + ";";
    }
    return out;
}

std::string BuildOPMLText(const std::vector<OPMLOutline>& outlines) {
    static const char* const kHead[] = {
        "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><opml>",
        "<head>",
        "<title>My Podcasts</title>",
        "<dateCreated>Tue, 21 Jun 2005 16:25:00 -0500</dateCreated>",
        "<dateModified>Wed, 22 Jun 2005 16:01:00 -0500</dateModified>",
        "<ownerName>Lumenvale user</ownerName>",
        "<ownerEmail>user@example.com</ownerEmail>",
        "</head>",
        "<body>",
        "<outline text=\"Podcasts\">",
    };
    static const char* const kTail[] = {"</outline>", "</body>", "</opml>"};
    const std::string eol = "\r\n";
    std::string text;
    for (const char* line : kHead)
        text += line + eol;
    for (const OPMLOutline& o : outlines)
        text += "\t<outline type=\"rss\" text=\"" + EscapeXmlLatin1(o.title) + "\" xmlUrl=\"" +
                EscapeXmlLatin1(o.url) + "\" />" + eol;
    for (const char* line : kTail)
        text += line + eol;
    return text;
}

void ExportOPMLFile(const std::string& fileName, const std::vector<OPMLOutline>& outlines,
                    const std::string& dataFolder) {
    const std::string text = BuildOPMLText(outlines);
    // The temporary file lies beside the export (the rename needs the same
    // drive), in a folder no start looks at by itself: the note tells the
    // start after a kill where to look. A failed write removes it at once.
    std::string folder = ExtractFilePath(fileName);
    if (folder.empty())
        folder = std::filesystem::current_path().string();
    ExportNote note(dataFolder, std::filesystem::absolute(folder).lexically_normal().string());
    WriteFileAtomic(fileName, text);
}

void ExportOPMLFile(const std::string& fileName) {
    ExportOPMLFile(fileName, OPMLOutlinesFromWatchers(WatcherList().Items()), GetDataFolder());
}

int RemoveExportLeftovers(const std::string& dataFolder) {
    if (dataFolder.empty())
        return 0;
    const std::string note = ExportNoteFile(dataFolder);
    std::string folder;
    try {
        folder = ReadFileToString(note);
    } catch (const std::exception&) {
        return 0;
    }
    int removed = 0;
    if (const std::size_t end = folder.find('\n'); end != std::string::npos) {
        folder.resize(end);
        // Only that folder (not below it), only the temporary files' own name
        // form, never a link.
        std::error_code ec;
        for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
            std::error_code typeError;
            if (IsTempFileName(entry.path().filename().string()) &&
                std::filesystem::is_regular_file(entry.symlink_status(typeError)) &&
                ::unlink(entry.path().c_str()) == 0)
                ++removed;
        }
    }
    ::unlink(note.c_str());
    return removed;
}

} // namespace lumen
