/*
 * A line edit with a square tool button at its right, plus two icons for such buttons. The
 * constructor wires the button's click to the virtual ButtonClick and then the buttonClicked
 * signal, and every resize places the button again and reserves its width as the right text
 * margin. The icons come from the desktop theme when it has them, else from small drawings painted
 * here.
 */
#include "controls/button_edit.h"

#include <QIcon>
#include <QPainter>
#include <QPixmap>
#include <QPolygonF>
#include <vector>

namespace lumen {

TNWButtonEdit::TNWButtonEdit(QWidget* parent) : QLineEdit(parent), m_button(new QToolButton(this)) {
    m_button->setObjectName(QStringLiteral("Btn"));
    m_button->setAutoRaise(true);
    m_button->setFocusPolicy(Qt::NoFocus);
    m_button->setCursor(Qt::ArrowCursor);
    m_button->setToolButtonStyle(Qt::ToolButtonIconOnly);
    connect(m_button, &QToolButton::clicked, this, [this] {
        // ButtonClick runs first, so a subclass's picker has already finished when listeners get
        // the signal.
        ButtonClick();
        emit buttonClicked();
    });
    PlaceButton();
}

void TNWButtonEdit::resizeEvent(QResizeEvent* event) {
    QLineEdit::resizeEvent(event);
    PlaceButton();
}

void TNWButtonEdit::PlaceButton() {
    // The button is as wide as the edit is high: a 24-high edit gets a 24x24 button at x = width -
    // 24 and a right text margin of 24.
    const int side = height();
    m_button->setGeometry(width() - side, 0, side, side);
    const QMargins m = textMargins();
    // Only the right margin is changed; left, top and bottom keep what they were, and an unchanged
    // margin is not set again.
    if (m.right() != side)
        setTextMargins(m.left(), m.top(), side, m.bottom());
}

namespace {

// A 16x16 icon: a closed outline, filled, and a few lines across it.
QIcon DrawnIcon(const QPolygonF& outline, const QColor& pen, const QColor& fill,
                const std::vector<QLineF>& lines, const QColor& linePen) {
    // Transparent fill leaves everything outside the outline see-through in the icon.
    QPixmap pm(16, 16);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(pen, 1));
    p.setBrush(fill);
    p.drawPolygon(outline);
    p.setPen(QPen(linePen, 1));
    for (const QLineF& l : lines)
        p.drawLine(l);
    return QIcon(pm);
}

QIcon DrawnDocument() {
    const QColor edge(80, 80, 80);
    const QPolygonF page{{3.5, 1.5}, {9.5, 1.5}, {12.5, 4.5}, {12.5, 14.5}, {3.5, 14.5}};
    return DrawnIcon(page, edge, Qt::white,
                     {{9.5, 1.5, 9.5, 4.5},
                      {9.5, 4.5, 12.5, 4.5},
                      {5.5, 7.5, 10.5, 7.5},
                      {5.5, 9.5, 10.5, 9.5},
                      {5.5, 11.5, 10.5, 11.5}},
                     edge);
}

QIcon DrawnFolder() {
    const QColor edge(150, 110, 30);
    const QPolygonF folder{{1.5, 3.5}, {6.5, 3.5}, {8.0, 5.0}, {14.5, 5.0}, {14.5, 13.5}, {1.5, 13.5}};
    return DrawnIcon(folder, edge, QColor(240, 200, 90), {{1.5, 6.5, 14.5, 6.5}}, edge);
}

} // namespace

QIcon OpenFileIcon() {
    // fromTheme returns the drawn fallback when the theme has no icon of that name.
    return QIcon::fromTheme(QStringLiteral("document-open"), DrawnDocument());
}

QIcon FolderIcon() {
    return QIcon::fromTheme(QStringLiteral("folder"), DrawnFolder());
}

} // namespace lumen
