#include "core/dir_walk.h"

#include <dirent.h>
#include <sys/stat.h>

#include <vector>

#include "core/nw_utils.h"

namespace lumen {

namespace {

struct Entry {
    std::string name;
    bool folder;
};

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
        struct stat st {};
        if (::lstat(full.c_str(), &st) != 0)
            continue;
        if (S_ISDIR(st.st_mode)) {
            entries.push_back({name, true});
        } else if (S_ISREG(st.st_mode)) {
            entries.push_back({name, false});
        } else if (S_ISLNK(st.st_mode) && ::stat(full.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
            entries.push_back({name, false});
        }
    }
    ::closedir(d);
    return entries;
}

void Walk(const std::string& dir, const std::string& relative,
          const std::function<void(const std::string&, const std::string&)>& visit) {
    for (const Entry& e : ListFolder(dir)) {
        if (e.folder)
            Walk(dir + e.name + '/', relative + e.name + '/', visit);
        else
            visit(relative, e.name);
    }
}

} // namespace

void WalkFiles(const std::string& folder,
               const std::function<void(const std::string& relativeFolder, const std::string& name)>& visit) {
    if (folder.empty())
        return;
    Walk(AddTrailingBackslash(folder), {}, visit);
}

} // namespace lumen
