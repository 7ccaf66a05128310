// The walk over every file below a folder that never follows a link to a
// folder.
#include "core/dir_walk.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

#include "core/nw_utils.h"
#include "platform/file_replace.h"

namespace lumen {

namespace {

// temp is only ever set for files, never for folders.
struct Entry {
    std::string name;
    bool folder;
    bool temp; // one of the program's temporary files
};

// Each folder is read in full and closed before its entries are used, so a walk keeps only one
// listing open however deep it goes. Names that lstat cannot read are skipped.
std::vector<Entry> ListFolder(const std::string& dir) {
    std::vector<Entry> entries;
    DIR* d = ::opendir(dir.c_str());
    if (!d)
        return entries;
    while (dirent* e = ::readdir(d)) {
        const std::string name = e->d_name;
        if (name == "." || name == "..")
            continue;
        const std::string full = dir + name;
        // lstat looks at the name itself, so a link to a folder shows as S_ISLNK and is never
        // walked. A link is kept only when its target stats as a regular file, so broken links
        // drop out.
        struct stat st {};
        if (::lstat(full.c_str(), &st) != 0)
            continue;
        const bool temp = IsTempFileName(name) || IsEarlierRewriteTempFileName(name);
        if (S_ISDIR(st.st_mode)) {
            entries.push_back({name, true, false});
        } else if (S_ISREG(st.st_mode)) {
            entries.push_back({name, false, temp});
        } else if (S_ISLNK(st.st_mode) && ::stat(full.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
            entries.push_back({name, false, temp});
        }
    }
    ::closedir(d);
    return entries;
}

// dir is the full path and relative the path below the start folder, each ending in '/'; both grow
// by name plus '/' at every level.
void Walk(const std::string& dir, const std::string& relative,
          const std::function<void(const std::string&, const std::string&)>& visit) {
    for (const Entry& e : ListFolder(dir)) {
        if (e.folder)
            Walk(dir + e.name + '/', relative + e.name + '/', visit);
        else if (!e.temp)
            visit(relative, e.name);
    }
}

// Only files flagged temp are deleted, at any depth. A failed unlink is neither counted nor
// reported.
int RemoveTemp(const std::string& dir) {
    int removed = 0;
    for (const Entry& e : ListFolder(dir)) {
        if (e.folder)
            removed += RemoveTemp(dir + e.name + '/');
        else if (e.temp && ::unlink((dir + e.name).c_str()) == 0)
            ++removed;
    }
    return removed;
}

} // namespace

void WalkFiles(const std::string& folder,
               const std::function<void(const std::string& relativeFolder, const std::string& name)>& visit) {
    // An empty folder name visits nothing.
    if (folder.empty())
        return;
    Walk(AddTrailingBackslash(folder), {}, visit);
}

int RemoveTempFiles(const std::string& folder) {
    if (folder.empty())
        return 0;
    return RemoveTemp(AddTrailingBackslash(folder));
}

} // namespace lumen
