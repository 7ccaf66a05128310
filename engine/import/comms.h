#pragma once
// The audiobook site Podiobooks as a feed source: a form login at
// "/login.php" (a redirect to an address holding "index.php" means success),
// then the links of "/account/subscriptions.php" that begin with the site's
// base address and contain "bookfeed", each with the channel title of its feed.
//
// One TComms is one session: its requests share one HTTP client whose cookies
// live in memory for as long as the TComms does, so Login and GetFeeds must
// use the same object. Nothing is written to disk and nothing is logged; the
// password only travels in the login's POST body.
#include <atomic>
#include <string>

#include "core/http_transfer.h"
#include "engine/import/new_feed.h"

namespace lumen {

class TComms : public IFeedSource {
public:
    // baseUrl: scheme, host and optional port of the site (the setting
    // AudiobookSiteBaseURL); empty means no site, and every call fails. stop,
    // when given, cancels the running request when it turns true; it must
    // outlive the object.
    explicit TComms(std::string baseUrl, const std::atomic<bool>* stop = nullptr);

    bool Login(const std::string& user, const std::string& password) override;
    bool GetFeeds(TNewFeedList& list) override;
    std::string GetName() override { return "Podiobooks"; }
    // Settings\Podiobooks Username and Password (enciphered) of SettingsDM().
    void GetSettings(TNWSettingString*& userSetting, TNWSettingString*& passwordSetting) override;

    // The channel title of the feed at url; empty when it cannot be had.
    std::string FetchFeedTitle(const std::string& url);
    // Every redirect of a request: the login succeeded when it leads to "index.php".
    void WebberRedirect(const std::string& newUrl);

    bool LoggedIn = false;

private:
    bool Stopped() const { return m_stop && m_stop->load(); }
    HttpDocumentOptions Options();

    std::string m_base;
    const std::atomic<bool>* m_stop;
    HttpClient m_webber;
};

} // namespace lumen
