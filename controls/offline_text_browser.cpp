/*
 * Keeps the browser from fetching anything. The browser's own loadResource answers nothing, and it
 * also installs a document whose loadResource refuses and counts every request. RefusedResources
 * reads that count back from the document.
 */
#include "controls/offline_text_browser.h"

#include <QImage>
#include <QTextDocument>

namespace lumen {

namespace {

class OfflineTextDocument : public QTextDocument {
public:
    explicit OfflineTextDocument(QObject* parent) : QTextDocument(parent) {}
    // Counts every request, image or not; RefusedResources reports it.
    int refused = 0;

protected:
    QVariant loadResource(int type, const QUrl&) override {
        ++refused;
        // An image that is not loaded takes no room, instead of a broken-image mark.
        if (type == QTextDocument::ImageResource) {
            QImage blank(1, 1, QImage::Format_ARGB32);
            blank.fill(Qt::transparent);
            return blank;
        }
        return {};
    }
};

} // namespace

OfflineTextBrowser::OfflineTextBrowser(QWidget* parent) : QTextBrowser(parent) {
    // Parented to the browser, so Qt deletes the document along with it.
    setDocument(new OfflineTextDocument(this));
    setOpenLinks(false);
    setOpenExternalLinks(false);
}

QVariant OfflineTextBrowser::loadResource(int, const QUrl&) {
    return {};
}

int OfflineTextBrowser::RefusedResources() const {
    // If another kind of document was set later, the cast gives null and the count reads 0.
    const auto* doc = dynamic_cast<const OfflineTextDocument*>(document());
    return doc ? doc->refused : 0;
}

} // namespace lumen
