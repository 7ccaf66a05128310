// The progress bar of a running download in DownloadsVT's "Progress" column.
#include "ui/trees/progress_delegate.h"

#include <QPainter>
#include <algorithm>
#include <cmath>

#include "ui/trees/downloads_model.h"

namespace lumen {

namespace {

// The image is the full cell: fill colour, a one-pixel frame in the palette's Button colour, and
// the text centred inside the frame.
QImage BarImage(int width, int height, const QColor& fill, const QColor& ink, const QString& text,
                const QFont& font, const QPalette& palette) {
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    image.fill(fill);
    QPainter p(&image);
    p.setPen(palette.color(QPalette::Button));
    p.setBrush(Qt::NoBrush);
    // The rectangle is one pixel smaller than the image so the one-pixel outline lands on the
    // image's outer pixels.
    p.drawRect(0, 0, width - 1, height - 1);
    p.setFont(font);
    p.setPen(ink);
    p.drawText(QRect(1, 1, width - 2, height - 2), Qt::AlignCenter, text);
    return image;
}

} // namespace

// Percent is clamped to 0..100 and the share is rounded to the nearest column under the default
// rounding mode: percent 25 of width 90 gives 22.5, which rounds to 22 (ties go to even); percent
// 150 gives the whole width; a negative width gives 0.
int ProgressFillWidth(int percent, int width) {
    const int p = std::clamp(percent, 0, 100);
    return std::clamp(static_cast<int>(std::nearbyint(width * (p / 100.0))), 0, std::max(width, 0));
}

QImage DrawProgressImage(int percent, int width, int height, const QFont& font, const QPalette& palette) {
    // A zero or negative size gives a null image, which paint skips.
    if (width <= 0 || height <= 0)
        return {};
    // The text shows the clamped value, so it never reads above 100%.
    const int p = std::clamp(percent, 0, 100);
    const QString text = QString::number(p) + '%';
    QImage image = BarImage(width, height, palette.color(QPalette::Base), palette.color(QPalette::Text), text,
                            font, palette);
    const int filled = ProgressFillWidth(p, width);
    // At 0% the plain bar is the result and the highlighted image is never drawn.
    if (filled <= 0)
        return image;
    // Over the filled part the text takes the colour made for the fill, so
    // it stays readable on a dark bar.
    const QImage full = BarImage(width, height, palette.color(QPalette::Highlight),
                                 palette.color(QPalette::HighlightedText), text, font, palette);
    QPainter painter(&image);
    // Only the left filled columns of the highlighted bar are copied over, so the text changes
    // colour exactly where the fill ends.
    painter.drawImage(QPoint(0, 0), full, QRect(0, 0, filled, height));
    return image;
}

ProgressDelegate::ProgressDelegate(QObject* parent) : QStyledItemDelegate(parent) {}

void ProgressDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                             const QModelIndex& index) const {
    // The usual cell (background, selection, focus) is painted first; the bar then covers the
    // whole cell.
    QStyledItemDelegate::paint(painter, option, index);
    const QVariant percent = index.data(kDownloadPercentRole);
    // Rows without a percent (no running task) keep the plain cell.
    if (!percent.isValid())
        return;
    const QRect cell = option.rect;
    const QImage bar =
        DrawProgressImage(percent.toInt(), cell.width(), cell.height(), option.font, option.palette);
    if (!bar.isNull())
        painter->drawImage(cell.topLeft(), bar);
}

} // namespace lumen
