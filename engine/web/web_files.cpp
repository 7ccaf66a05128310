// Which file a request path names below the download folder or the player root,
// its content type and whether it plays.
#include "engine/web/web_files.h"

#include <filesystem>
#include <system_error>

#include "core/nw_utils.h"
#include "platform/ascii_text.h"

namespace lumen {

namespace fs = std::filesystem;

std::optional<std::string> ResolveServedFile(std::string_view path, const std::string& downloadRoot,
                                             const std::string& playerRoot) {
    static constexpr std::string_view kLocal = "/local/";
    static constexpr std::size_t kPlayerPrefixLength = 8; // "/player/"
    if (path.find('\0') != std::string_view::npos)
        return std::nullopt;
    const bool local = path.substr(0, kLocal.size()) == kLocal;
    const std::string& root = local ? downloadRoot : playerRoot;
    const std::string_view rest =
        local ? path.substr(kLocal.size())
              : (path.size() > kPlayerPrefixLength ? path.substr(kPlayerPrefixLength) : std::string_view{});
    // An empty root would make the path absolute, and the whole disk servable.
    if (root.empty() || rest.empty())
        return std::nullopt;

    std::error_code ec;
    const fs::path resolvedRoot = fs::weakly_canonical(fs::path(root), ec);
    if (ec)
        return std::nullopt;
    // Joined as text: a rest that begins with "/" must not replace the root.
    const fs::path resolved = fs::weakly_canonical(fs::path(root + "/" + std::string(rest)), ec);
    if (ec)
        return std::nullopt;
    // Resolved first, then compared by components: ".." and symbolic links
    // that lead out are gone from the resolved path, and "/root-x" is not below "/root".
    if (!IsPathBelow(resolvedRoot.string(), resolved.string()))
        return std::nullopt;
    if (!fs::is_regular_file(resolved, ec))
        return std::nullopt;
    return resolved.string();
}

std::string ContentTypeForFile(std::string_view fileName) {
    struct Entry {
        std::string_view ext;
        std::string_view type;
    };
    // Pages and drawings can hold script: they go out as their text.
    static constexpr Entry kTypes[] = {
        {".mp3", "audio/mpeg"},      {".m4a", "audio/mp4"},
        {".m4b", "audio/mp4"},       {".aac", "audio/aac"},
        {".ogg", "audio/ogg"},       {".oga", "audio/ogg"},
        {".opus", "audio/ogg"},      {".flac", "audio/flac"},
        {".wav", "audio/wav"},       {".wma", "audio/x-ms-wma"},
        {".mp4", "video/mp4"},       {".m4v", "video/mp4"},
        {".mov", "video/quicktime"}, {".webm", "video/webm"},
        {".ogv", "video/ogg"},       {".wmv", "video/x-ms-wmv"},
        {".avi", "video/x-msvideo"}, {".pdf", "application/pdf"},
        {".jpg", "image/jpeg"},      {".jpeg", "image/jpeg"},
        {".png", "image/png"},       {".gif", "image/gif"},
        {".svg", "text/plain"},      {".txt", "text/plain"},
        {".htm", "text/plain"},      {".html", "text/plain"},
        {".m3u", "audio/x-mpegurl"}, {".torrent", "application/x-bittorrent"},
    };
    const std::string ext = ExtractFileExt(std::string(fileName));
    for (const auto& entry : kTypes) {
        if (SameTextAscii(ext, entry.ext))
            return std::string(entry.type);
    }
    return "application/octet-stream";
}

bool IsPlayableType(std::string_view contentType) {
    return contentType.substr(0, 6) == "audio/" || contentType.substr(0, 6) == "video/";
}

} // namespace lumen
