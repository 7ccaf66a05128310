#pragma once
// The channel list of a Podshow account: one XML-RPC call,
// "mashboard.getMyChannels" at "/xmlrpc/mashboard" of the service's base
// address, with three string parameters: an empty string, the user and the
// password.
#include <atomic>
#include <string>
#include <string_view>

#include "engine/import/new_feed.h"

namespace lumen {

inline constexpr const char* kMashboardPath = "/xmlrpc/mashboard";
inline constexpr const char* kMashboardMethod = "mashboard.getMyChannels";

// The XML-RPC request, values XML-escaped. It holds the password: never log it.
std::string BuildMashboardRequest(const std::string& user, const std::string& password);

// Reads an answer and appends one feed per struct of its array ("channel_name",
// "channel_rss"; a value without a type element is a string). False, with list
// unchanged, for a fault, an answer that is no array, or an empty array; else
// true when list holds at least one feed. Raises TNWException for a document
// that is not a method response.
bool ReadMashboardAnswer(std::string_view answer, TNewFeedList& list);

// POSTs the request as text/xml to baseUrl + kMashboardPath and reads the
// answer as above; the list is appended to, never emptied. A transfer that
// fails (no connection, a status outside 2xx, an empty base, a cancel through
// stop) raises TNWException with a reason that never holds the password.
bool GetMashboardChannels(const std::string& baseUrl, TNewFeedList& list, const std::string& user,
                          const std::string& password, const std::atomic<bool>* stop = nullptr);

} // namespace lumen
