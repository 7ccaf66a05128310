// The notification-area icon's menu with the product's name on a side bar at
// its left.
#include "ui/main/tray_popup.h"

#include <QFontMetrics>
#include <QLinearGradient>
#include <QPainter>
#include <algorithm>

namespace lumen {

namespace {
// Room around the caption inside the bar.
constexpr int kSideBarPadding = 6;
} // namespace

TTrayPopup::TTrayPopup(const QString& caption, QWidget* parent) : QMenu(parent), m_caption(caption) {
    setObjectName(QStringLiteral("TrayPopup"));
    // The entries start right of the bar.
    setContentsMargins(SideBarWidth(), 0, 0, 0);
}

QFont TTrayPopup::SideBarFont() const {
    QFont font(QStringLiteral("Tahoma"));
    font.setPixelSize(19);
    font.setBold(true);
    font.setItalic(true);
    return font;
}

int TTrayPopup::SideBarWidth() const {
    return QFontMetrics(SideBarFont()).height() + 2 * kSideBarPadding;
}

QSize TTrayPopup::sizeHint() const {
    QSize size = QMenu::sizeHint();
    const int caption = QFontMetrics(SideBarFont()).horizontalAdvance(m_caption) + 2 * kSideBarPadding;
    size.setHeight(std::max(size.height(), caption));
    return size;
}

void TTrayPopup::paintEvent(QPaintEvent* event) {
    QMenu::paintEvent(event);
    QPainter painter(this);
    const QRect bar(0, 0, SideBarWidth(), height());
    QLinearGradient shade(bar.topLeft(), bar.bottomLeft());
    shade.setColorAt(0, palette().color(QPalette::Highlight).darker(160));
    shade.setColorAt(1, palette().color(QPalette::Highlight));
    painter.fillRect(bar, shade);
    painter.setFont(SideBarFont());
    painter.setPen(Qt::white);
    // Written upwards from the bottom corner.
    painter.translate(bar.left(), bar.bottom());
    painter.rotate(-90);
    const QRect text(kSideBarPadding, 0, bar.height() - 2 * kSideBarPadding, bar.width());
    painter.drawText(text, Qt::AlignLeft | Qt::AlignVCenter, m_caption);
}

} // namespace lumen
