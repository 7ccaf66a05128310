#pragma once
// A QTextBrowser for pages the program builds from outside text (channel
// pages, show notes): it loads nothing by itself (no pictures, style sheets or
// pages, local or remote), so a page cannot make the program fetch an address
// or read a local file, and a click on a link opens it with OpenWebLink (http
// and https only) instead of following it inside the pane.
#include <QTextBrowser>

namespace lumen {

class LocalPageBrowser : public QTextBrowser {
    Q_OBJECT

public:
    explicit LocalPageBrowser(QWidget* parent = nullptr);

    // Shows HTML text.
    void ShowPage(const QString& html);
    // Shows a UTF-8 HTML file; false (and an empty pane) when it cannot be read.
    bool ShowPageFile(const QString& fileName);
    // An empty pane ("about:blank").
    void ShowBlank();

    QVariant loadResource(int type, const QUrl& name) override;

signals:
    // A link was clicked and handed to the desktop's browser.
    void webLinkOpened(const QUrl& url);
};

} // namespace lumen
