/*
 * Shows program-built HTML in a QTextBrowser that follows no link and loads no resource by itself.
 * Link clicks go to OpenWebLink, and webLinkOpened is emitted only when that call reports success.
 * Image requests get a transparent one-pixel image, and every other resource gets nothing.
 */
#include "core/gui/local_page_browser.h"

#include <QFile>
#include <QImage>
#include <QTextDocument>

#include "core/gui/web_links.h"

namespace lumen {

LocalPageBrowser::LocalPageBrowser(QWidget* parent) : QTextBrowser(parent) {
    // With both switched off, a click only emits anchorClicked and the pane never navigates.
    setOpenLinks(false);
    setOpenExternalLinks(false);
    connect(this, &QTextBrowser::anchorClicked, this, [this](const QUrl& url) {
        if (OpenWebLink(url))
            emit webLinkOpened(url);
    });
}

void LocalPageBrowser::ShowPage(const QString& html) {
    setHtml(html);
}

bool LocalPageBrowser::ShowPageFile(const QString& fileName) {
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly)) {
        ShowBlank();
        return false;
    }
    setHtml(QString::fromUtf8(file.readAll()));
    return true;
}

void LocalPageBrowser::ShowBlank() {
    clear();
}

QVariant LocalPageBrowser::loadResource(int type, const QUrl&) {
    // A picture that is not loaded takes no room and shows no broken-image mark.
    if (type == QTextDocument::ImageResource) {
        QImage none(1, 1, QImage::Format_ARGB32);
        none.fill(Qt::transparent);
        return none;
    }
    // Style sheets, pages and any other non-image resources get an empty QVariant, so nothing is
    // loaded.
    return {};
}

} // namespace lumen
