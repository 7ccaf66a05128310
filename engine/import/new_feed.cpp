// The feed list of a source that needs a login filled, and the address of a
// service path.
#include "engine/import/new_feed.h"

namespace lumen {

bool FillFromFeedSource(IFeedSource& source, TNewFeedList& list, const std::string& user,
                        const std::string& password) {
    if (!source.Login(user, password))
        return false;
    TNewFeedList found;
    try {
        // Its result says nothing more than the list does.
        source.GetFeeds(found);
    } catch (...) {
        return false;
    }
    list = std::move(found);
    return !list.empty();
}

std::string ServiceAddress(const std::string& base, const std::string& path) {
    std::string root = base;
    while (!root.empty() && root.back() == '/')
        root.pop_back();
    if (root.empty())
        return {};
    return root + path;
}

} // namespace lumen
