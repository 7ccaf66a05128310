#pragma once
// A walk over every file below a folder, for listings that must not run away:
// symbolic links to folders are never followed, so a link loop ends the walk
// instead of hanging it.
#include <functional>
#include <string>

namespace lumen {

// Calls visit(relativeFolder, name) for every file below folder, in the order
// the file system lists each folder, descending into a subfolder where the
// listing meets it. relativeFolder is the path of the file's folder below
// folder with a '/' after each name ("" for files in folder itself). Files are
// regular files, hidden ones included, and links to regular files; links to
// folders, broken links and special files are skipped, and so are the
// program's temporary files (IsTempFileName of platform/file_replace.h, and
// IsEarlierRewriteTempFileName for those of earlier versions): they
// are never a real file, even when a crash left one behind. A folder that
// cannot be listed adds nothing. Each listing is closed before its subfolders
// are walked.
void WalkFiles(const std::string& folder,
               const std::function<void(const std::string& relativeFolder, const std::string& name)>& visit);

// Deletes the program's temporary files that a crash left below folder (in
// its subfolders too, without following links) and returns how many went.
int RemoveTempFiles(const std::string& folder);

} // namespace lumen
