// The show-notes view's page built from an episode's title and description.
#include "ui/dialogs/shownotes_page.h"

#include "core/nw_utils.h"

namespace lumen {

namespace {

// Only the title is escaped; the meta line declares UTF-8 for the bytes passed through unchanged.
std::string PageHead(const std::string& title) {
    return "<html>\n"
           "<head>\n"
           "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8\">\n"
           "<title>" +
           XMLEscape(title) +
           "</title>\n"
           "</head>\n"
           "<body>";
}

} // namespace

bool IsShownotesAddress(std::string_view description) {
    // substr stops at the string's end, so a short description such as "http" just compares
    // unequal; a leading space or a capital letter also fails.
    return description.substr(0, 7) == "http://" || description.substr(0, 8) == "https://";
}

std::string BuildShownotesPage(const std::string& title, const std::string& description) {
    return WithCrLfLines(PageHead(title) + description + "\n</body></html>");
}

} // namespace lumen
