// Outside text as the windows show it: bidirectional controls dropped or
// isolated, plain tool tips and chart labels.
#include "core/gui/shown_text.h"

#include <QTextDocument>

namespace lumen {

namespace {

bool IsDirectionControl(QChar c) {
    const char16_t u = c.unicode();
    return (u >= 0x202A && u <= 0x202E) || (u >= 0x2066 && u <= 0x2069);
}

} // namespace

QString ShownText(const QString& text) {
    QString shown;
    shown.reserve(text.size());
    for (const QChar c : text)
        if (!IsDirectionControl(c))
            shown += c;
    return shown;
}

QString ShownText(const std::string& utf8) {
    return ShownText(QString::fromStdString(utf8));
}

QString IsolatedText(const QString& text) {
    return QChar(0x2068) + ShownText(text) + QChar(0x2069);
}

QString IsolatedText(const std::string& utf8) {
    return IsolatedText(QString::fromStdString(utf8));
}

QString PlainToolTip(const QString& text) {
    if (text.isEmpty())
        return {};
    // Always rich text (a <p> element), so Qt never guesses; the text itself
    // is escaped inside it.
    return Qt::convertFromPlainText(ShownText(text), Qt::WhiteSpaceNormal);
}

QString ChartLabelText(const QString& text) {
    return ShownText(text).toHtmlEscaped();
}

} // namespace lumen
