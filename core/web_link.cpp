// Opening an http or https address in the desktop's browser; anything else is
// logged and refused.
#include "core/web_link.h"

#include <vector>

#include "core/log_sink.h"
#include "platform/ascii_text.h"
#include "platform/process_launcher.h"

namespace lumen {

namespace {

bool DesktopOpener(const std::string& address, std::string& error) {
    // The address is one argument of its own; it begins with "http", so the
    // opener can never read it as an option.
    return StartProcess({"xdg-open", address}, error);
}

WebOpener& InstalledOpener() {
    static WebOpener opener;
    return opener;
}

} // namespace

bool IsWebAddress(std::string_view address) {
    return StartsWithAscii(address, "http://") || StartsWithAscii(address, "https://");
}

void SetWebOpener(WebOpener opener) {
    InstalledOpener() = std::move(opener);
}

bool OpenWebAddress(const std::string& address) {
    if (!IsWebAddress(address)) {
        LogValues({"Refused to open an address that is not http or https", RedactUrl(address)});
        return false;
    }
    std::string error;
    const WebOpener& opener = InstalledOpener();
    if (opener ? opener(address, error) : DesktopOpener(address, error))
        return true;
    LogValues({"Unable to open the address", RedactUrl(address), error});
    return false;
}

} // namespace lumen
