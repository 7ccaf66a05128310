#pragma once
// What the importers find: feeds as (title, address) pairs in the order of
// their source, and the interface of the sources that need a login.
//
// Every routine here and in the other import headers runs in the calling
// thread and may block on the network; the import wizard calls them on a
// worker thread and cancels them through the stop flag they take.
#include <string>
#include <utility>
#include <vector>

namespace lumen {

class TNWSettingString;

// One feed found at a source. Addresses are kept whole, however long.
struct TNewFeed {
    TNewFeed(std::string title, std::string url) : URL(std::move(url)), Title(std::move(title)) {}
    std::string URL;
    std::string Title;
    bool operator==(const TNewFeed&) const = default;
};

using TNewFeedList = std::vector<TNewFeed>;

// A source of feeds behind a login.
class IFeedSource {
public:
    virtual ~IFeedSource() = default;
    virtual bool Login(const std::string& user, const std::string& password) = 0;
    // Appends the source's feeds to list.
    virtual bool GetFeeds(TNewFeedList& list) = 0;
    // The source's display name.
    virtual std::string GetName() = 0;
    // The two settings in which the source's credentials may be kept.
    virtual void GetSettings(TNWSettingString*& userSetting, TNWSettingString*& passwordSetting) = 0;
};

// Logs in to source and replaces list with its feeds. False when the login
// fails, when GetFeeds raises (list left as it was) or when no feed was found
// (list emptied). A failing login leaves list as it was.
bool FillFromFeedSource(IFeedSource& source, TNewFeedList& list, const std::string& user,
                        const std::string& password);

// A service's fixed path below its configured base (scheme, host and optional
// port; trailing slashes of the base are dropped). Empty when base is empty.
std::string ServiceAddress(const std::string& base, const std::string& path);

} // namespace lumen
