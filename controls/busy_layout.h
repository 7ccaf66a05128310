#pragma once
// The busy window's layout as a pure function of its elements' sizes, and
// where the window goes. TNWBusyDlg measures its controls and applies the
// result; tests feed sizes directly.
//
// In client coordinates, with x the left of the text column, y the top of
// the next row and w the widest element:
// - animation: on top, x = 8, y = its height + 16; on the left, x = its width
//   + 16, y = 8; w = its width either way. Without one x = y = 8, w = 0;
// - each shown message line, then the progress bar, at (x, y); y grows by
//   its height + 4, w takes its width;
// - Cancel ends at the right of the text column on the last row, unless it
//   would cover another element: then it goes 8 to the right of the content;
// - the text column is at least as wide as the minimum width leaves room for;
// - the client is 8 beyond the largest right and bottom edges (so 16 wider
//   than the widest element); the animation is centred across (on top) or
//   down (on the left); when the animation is taller than the rows, the rows
//   move down to its middle.
#include <QRect>
#include <QSize>

namespace lumen {

enum class BusyAnimatorPosition { Left, Top };

struct BusyLayoutInput {
    bool animation = false;
    BusyAnimatorPosition animatorPosition = BusyAnimatorPosition::Top;
    QSize animationSize{};
    bool message1 = false;
    QSize message1Size{};
    bool message2 = false;
    QSize message2Size{};
    bool progressBar = false;
    QSize progressBarSize{};
    bool cancel = false;
    QSize cancelSize{};
    // The least client width (room for the window's title): the text column
    // widens to it, so Cancel still ends at its right.
    int minimumWidth = 0;
};

struct BusyLayoutItem {
    bool visible = false;
    QRect rect;
};

struct BusyLayout {
    BusyLayoutItem animator, message1, message2, progressBar, cancel;
    QSize client;
};

BusyLayout LayoutBusyForm(const BusyLayoutInput& input);

// Where the window's top-left goes: centred on the area that position names.
enum class BusyPlacement { ScreenCenter, DesktopCenter, MainFormCenter, OwnerFormCenter };
struct BusyPlacementAreas {
    QRect screen;    // the screen the window shows on
    QRect desktop;   // every screen together
    QRect mainForm;  // empty when there is no shown main window
    QRect ownerForm; // empty when the owner has no shown window
};
// A form that is missing falls back to the screen. Under Wayland a window
// cannot place itself; it centres on its parent (the owner's window, else the
// main window), which is what the compositor is asked to do too.
QPoint PlaceBusyWindow(BusyPlacement placement, const BusyPlacementAreas& areas, QSize windowSize,
                       bool wayland);

} // namespace lumen
