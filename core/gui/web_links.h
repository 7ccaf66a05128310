#pragma once
// Links from pages the program shows (channel pages, show notes) open in the
// desktop's browser, and only when they are http or https addresses: a
// "file:", "javascript:" or other scheme in feed text must not start a local
// program or open a local file.
//
//   connect(browser, &QTextBrowser::anchorClicked, [](const QUrl& url) { OpenWebLink(url); });
//
// Main thread only.
#include <QUrl>
#include <functional>

namespace lumen {

// True for an absolute http or https address with a host.
bool IsWebLink(const QUrl& url);

// Hands an http or https address to the opener (the desktop's browser unless
// a test installed another); returns false, opening nothing, for any other.
bool OpenWebLink(const QUrl& url);

// Replaces the opener; an empty function restores the desktop's. For tests.
using WebLinkOpener = std::function<void(const QUrl&)>;
void SetWebLinkOpener(WebLinkOpener opener);

} // namespace lumen
