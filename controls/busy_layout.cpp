/*
 * Computes the busy window's element rectangles and client size from measured sizes, and
 * separately where the window's top-left goes. LayoutBusyForm stacks the rows in a column, fits
 * Cancel, sizes the client from the visible rectangles and only then centres the animation and
 * shifts the rows, because both of those need the final client size. PlaceBusyWindow takes the
 * resulting window size and centres it on one of the given areas.
 */
#include "controls/busy_layout.h"

#include <algorithm>
#include <initializer_list>

namespace lumen {

namespace {

constexpr int kMargin = 8;
constexpr int kRowGap = 4;

} // namespace

BusyLayout LayoutBusyForm(const BusyLayoutInput& in) {
    BusyLayout out;
    int x = kMargin;
    int y = kMargin;
    int w = 0;

    // The animator keeps its place at the top left until it is centred.
    if (in.animation) {
        out.animator = {true, QRect(QPoint(kMargin, kMargin), in.animationSize)};
        if (in.animatorPosition == BusyAnimatorPosition::Top)
            y = in.animationSize.height() + 2 * kMargin;
        else
            x = in.animationSize.width() + 2 * kMargin;
        w = in.animationSize.width();
    }

    const auto addRow = [&](BusyLayoutItem& item, bool shown, QSize size) {
        if (!shown)
            return;
        item = {true, QRect(QPoint(x, y), size)};
        y += size.height() + kRowGap;
        w = std::max(w, size.width());
    };
    addRow(out.message1, in.message1, in.message1Size);
    addRow(out.message2, in.message2, in.message2Size);
    addRow(out.progressBar, in.progressBar, in.progressBarSize);
    // minimumWidth is for the whole client, so x and the right margin come off it: with no
    // animation and minimumWidth 300 the column becomes at least 300 - 8 - 8 = 284.
    w = std::max(w, in.minimumWidth - x - kMargin);

    if (in.cancel) {
        const QSize size = in.cancelSize;
        // y is already past the last row and its gap, so Cancel's bottom lines up with the last
        // row's bottom: a 20-high row at y 8 leaves y 32, and a 24-high Cancel gets top 32 - 24 -
        // 4 = 4, bottom 28.
        const int top = y - size.height() - kRowGap;
        QRect preferred(QPoint(x + w - size.width(), top), size);
        bool covers = false;
        for (const BusyLayoutItem* other : {&out.animator, &out.message1, &out.message2, &out.progressBar})
            covers = covers || (other->visible && other->rect.intersects(preferred));
        out.cancel = {true, covers ? QRect(QPoint(x + w + kMargin, top), size) : preferred};
    }

    int right = 0;
    int bottom = 0;
    for (const BusyLayoutItem* item :
         {&out.animator, &out.message1, &out.message2, &out.progressBar, &out.cancel}) {
        if (!item->visible)
            continue;
        right = std::max(right, item->rect.x() + item->rect.width());
        bottom = std::max(bottom, item->rect.y() + item->rect.height());
    }
    // Example: only a 200x20 message at (8, 8) gives right 208, bottom 28 and a 216x36 client.
    out.client = QSize(right + kMargin, bottom + kMargin);

    if (in.animation) {
        // Centring moves the animator inside the client already computed; the client size is not
        // recomputed.
        QRect& anim = out.animator.rect;
        if (in.animatorPosition == BusyAnimatorPosition::Top)
            anim.moveTo((out.client.width() - anim.width()) / 2, kMargin);
        else
            anim.moveTo(kMargin, (out.client.height() - anim.height()) / 2);
    }

    // A tall animation on the left: the rows move down to its middle.
    if (y + kRowGap < out.client.height()) {
        // Example: a 48-high animation on the left and one 20-high row: y is 32, the client is 64
        // high, so the shift is (64 - 36) / 2 = 14 and the row's middle meets the animation's.
        const int shift = (out.client.height() - (y + kRowGap)) / 2;
        for (BusyLayoutItem* item : {&out.message1, &out.message2, &out.progressBar, &out.cancel})
            if (item->visible)
                item->rect.translate(0, shift);
    }
    return out;
}

QPoint PlaceBusyWindow(BusyPlacement placement, const BusyPlacementAreas& areas, QSize windowSize,
                       bool wayland) {
    QRect area = areas.screen;
    if (wayland) {
        // Under Wayland the placement choice is ignored; the first non-empty of owner form, main
        // form and screen wins.
        area = !areas.ownerForm.isEmpty()  ? areas.ownerForm
               : !areas.mainForm.isEmpty() ? areas.mainForm
                                           : areas.screen;
    } else {
        switch (placement) {
        case BusyPlacement::ScreenCenter:
            break;
        case BusyPlacement::DesktopCenter:
            area = areas.desktop;
            break;
        case BusyPlacement::MainFormCenter:
            if (!areas.mainForm.isEmpty())
                area = areas.mainForm;
            break;
        case BusyPlacement::OwnerFormCenter:
            if (!areas.ownerForm.isEmpty())
                area = areas.ownerForm;
            break;
        }
    }
    // Example: area (0, 0, 1920, 1080) and a 300x100 window give (810, 490); a window larger than
    // the area gets a position left of or above it.
    return QPoint(area.x() + (area.width() - windowSize.width()) / 2,
                  area.y() + (area.height() - windowSize.height()) / 2);
}

} // namespace lumen
