/*
 * Hands only absolute http or https links with a host to a replaceable opener, held in one
 * function-local static, or to QDesktopServices when that opener is empty; any other link is
 * refused and OpenWebLink returns false.
 */
#include "core/gui/web_links.h"

#include <QDesktopServices>

namespace lumen {

namespace {
WebLinkOpener& Opener() {
    static WebLinkOpener opener;
    return opener;
}
} // namespace

bool IsWebLink(const QUrl& url) {
    if (!url.isValid() || url.isRelative() || url.host().isEmpty())
        return false;
    const QString scheme = url.scheme().toLower();
    return scheme == QLatin1String("http") || scheme == QLatin1String("https");
}

bool OpenWebLink(const QUrl& url) {
    if (!IsWebLink(url))
        return false;
    if (Opener())
        Opener()(url);
    else
        QDesktopServices::openUrl(url);
    return true;
}

void SetWebLinkOpener(WebLinkOpener opener) {
    Opener() = std::move(opener);
}

} // namespace lumen
