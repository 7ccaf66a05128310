#pragma once
// Which file a request path of the local web server names, and how it goes
// out. "/local/..." lies below the download folder; any other path, after its
// first eight characters (the length of "/player/"), below the player root.
#include <optional>
#include <string>
#include <string_view>

namespace lumen {

// The resolved file for a decoded request path, or nothing when it must not be
// served: an empty root, a NUL byte, a path that resolves outside its root
// (".." or a symbolic link leading out), a folder, a missing file.
std::optional<std::string> ResolveServedFile(std::string_view path, const std::string& downloadRoot,
                                             const std::string& playerRoot);

// The content type of a served file from its extension (any case);
// "application/octet-stream" for the rest. Never a type whose documents run
// script: pages and SVG drawings go out as "text/plain".
std::string ContentTypeForFile(std::string_view fileName);

// Audio and video, which the browser plays in a document of their own.
bool IsPlayableType(std::string_view contentType);

} // namespace lumen
