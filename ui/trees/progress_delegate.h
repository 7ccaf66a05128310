#pragma once
// The progress bar of a running download in DownloadsVT's "Progress" column.
//
// DrawProgressImage makes the bar: an image of the cell's size filled with the
// window colour (the palette's Base), framed in the button-face colour, with
// "n%" centred in the text colour; from the left, nearbyint(width * n / 100)
// columns are taken from the same image drawn on the highlight colour with the
// text in the highlighted-text colour, so it stays readable over the bar. The
// percent is clamped to 0..100, so a task that reports more never paints
// outside its cell.
//
// ProgressDelegate paints the cell as usual and then, when the model gives a
// percent under kDownloadPercentRole (a running task), the bar over it.
#include <QImage>
#include <QStyledItemDelegate>

namespace lumen {

// Columns of a bar of this width filled at percent (clamped to 0..100).
int ProgressFillWidth(int percent, int width);

QImage DrawProgressImage(int percent, int width, int height, const QFont& font, const QPalette& palette);

class ProgressDelegate : public QStyledItemDelegate {
    Q_OBJECT

public:
    explicit ProgressDelegate(QObject* parent = nullptr);

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
};

} // namespace lumen
