#pragma once
// The show-notes view's page, built from an episode's title and description
// without touching a file. The description is the feed's markup and stays
// markup; the title is text and is escaped. Text stays UTF-8 throughout.
#include <string>
#include <string_view>

namespace lumen {

// A description that is itself a web address: it begins with "http://" or
// "https://" exactly (lower case). The view shows that page.
bool IsShownotesAddress(std::string_view description);

// The page of a description: the head with the content type and the escaped
// title, "<body>", the description as it stands, a line break and
// "</body></html>". Every line ends with CR LF (CR, LF and CR LF in the
// description alike). A title holding "%title%" is not expanded.
std::string BuildShownotesPage(const std::string& title, const std::string& description);

} // namespace lumen
