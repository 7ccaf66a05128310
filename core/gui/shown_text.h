#pragma once
// Text from outside (feed titles, episode names, file names, OPML outlines)
// as the windows show it.
//
// Qt takes a tool tip, a label's text, a chart legend or a message box text as
// rich text when it looks like HTML, and then loads what an <img src> names,
// even a FIFO or a device, on the main thread. Such text is only ever shown as
// plain text: labels get Qt::PlainText, tool tips come from PlainToolTip, chart
// labels (always HTML) from ChartLabelText.
//
// A bidirectional override or isolate in such text would reorder what follows
// it ("Feed <RLO>fdp.exe" shows as "Feed exe.pdf"): ShownText drops those
// controls, and IsolatedText also wraps the text in a first-strong isolate
// where it stands next to other text, so it cannot reorder its neighbours.
#include <QString>

namespace lumen {

// The text without the bidirectional embedding, override and isolate controls
// (U+202A to U+202E, U+2066 to U+2069). Marks (U+200E, U+200F, U+061C) stay:
// they reorder nothing beyond themselves.
QString ShownText(const QString& text);
QString ShownText(const std::string& utf8);

// ShownText between U+2068 (first-strong isolate) and U+2069 (pop isolate).
QString IsolatedText(const QString& text);
QString IsolatedText(const std::string& utf8);

// A tool tip that shows the text as it stands (ShownText, every character
// escaped, whitespace kept); empty for an empty text.
QString PlainToolTip(const QString& text);

// A label for a chart, whose labels are always read as HTML: ShownText with
// every character that HTML gives a meaning escaped.
QString ChartLabelText(const QString& text);

} // namespace lumen
