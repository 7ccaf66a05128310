#pragma once
// A QTextBrowser for text from outside (feed descriptions): it loads no
// resource at all, local or remote (no image, style sheet or page behind a
// "file:" or any other address), and never follows a link itself: a click on
// a link only emits anchorClicked, and the owner decides what to open.
//
// The refusal sits in the browser's document, not only in the browser: a
// document whose browser gives nothing reads local files itself.
#include <QTextBrowser>

namespace lumen {

class OfflineTextBrowser : public QTextBrowser {
    Q_OBJECT

public:
    explicit OfflineTextBrowser(QWidget* parent = nullptr);

    QVariant loadResource(int type, const QUrl& name) override;
    // How many resources the text asked for (and did not get).
    int RefusedResources() const;
};

} // namespace lumen
