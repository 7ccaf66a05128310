/*
 * Table-driven tests of two pure functions: LayoutBusyForm, which turns the sizes of the controls
 * to show into a rectangle and a visible flag per control plus the client size, and
 * PlaceBusyWindow, which gives the top-left corner of a window of a given size centred on a chosen
 * area. Each case is compared with fixed numbers, and a null QRect in the table means the control
 * is expected hidden. No widgets are built, so the arithmetic can be traced by hand.
 */
#include "controls/busy_layout.h"

#include <gtest/gtest.h>

namespace lumen {
namespace {

// One row of the layout table: a name for the trace, the input, the rectangle expected for each
// control, and the client size.
struct LayoutCase {
    const char* name;
    BusyLayoutInput in;
    QRect animator, message1, message2, progressBar, cancel; // null: hidden
    QSize client;
};

// Visibility must match first; the rectangle is compared only for a visible item, since a hidden
// item's rectangle has no meaning.
void ExpectItem(const char* what, const BusyLayoutItem& item, const QRect& expected) {
    EXPECT_EQ(item.visible, !expected.isNull()) << what;
    if (item.visible) {
        EXPECT_EQ(item.rect, expected) << what;
    }
}

// First case traced: the animation sits at (8, 8); Message1 starts at 8 + 60 + 8 = 76 and Message2
// at 76 + 13 + 4 = 93. The client is 8 + 272 + 8 = 288 wide and 93 + 13 + 8 = 114 high.
TEST(BusyLayout, Table) {
    // Cancel cases: beside a 201-wide bar, Cancel goes to x = 8 + 201 + 8 = 217, its bottom level
    // with the bar's at 24. With a 300-wide Message2, Cancel ends at 308 and starts at 248, clear
    // of the bar's end at 209. With minimumWidth 250 it ends at 250 − 8 = 242, so it starts at
    // 182. With no controls, the client is the two 8-pixel margins each way.
    const LayoutCase cases[] = {
        {"two messages under a wide animation: stacked 4 apart, 8 on each side of the widest",
         {.animation = true,
          .animatorPosition = BusyAnimatorPosition::Top,
          .animationSize = {272, 60},
          .message1 = true,
          .message1Size = {100, 13},
          .message2 = true,
          .message2Size = {80, 13}},
         QRect(8, 8, 272, 60),
         QRect(8, 76, 100, 13),
         QRect(8, 93, 80, 13),
         {},
         {},
         QSize(288, 114)},
        {"a message wider than the animation: the animation is centred across",
         {.animation = true,
          .animatorPosition = BusyAnimatorPosition::Top,
          .animationSize = {40, 40},
          .message1 = true,
          .message1Size = {201, 15}},
         QRect(88, 8, 40, 40),
         QRect(8, 56, 201, 15),
         {},
         {},
         {},
         QSize(217, 79)},
        {"a tall animation on the left: the short message moves to its middle",
         {.animation = true,
          .animatorPosition = BusyAnimatorPosition::Left,
          .animationSize = {40, 100},
          .message1 = true,
          .message1Size = {60, 13}},
         QRect(8, 8, 40, 100),
         QRect(56, 51, 60, 13),
         {},
         {},
         {},
         QSize(124, 116)},
        {"a short animation on the left is centred down beside the rows",
         {.animation = true,
          .animatorPosition = BusyAnimatorPosition::Left,
          .animationSize = {40, 10},
          .message1 = true,
          .message1Size = {60, 13},
          .message2 = true,
          .message2Size = {70, 13}},
         QRect(8, 18, 40, 10),
         QRect(56, 8, 60, 13),
         QRect(56, 25, 70, 13),
         {},
         {},
         QSize(134, 46)},
        {"Cancel would cover the progress bar of the last row: it goes to the right",
         {.progressBar = true, .progressBarSize = {201, 16}, .cancel = true, .cancelSize = {60, 22}},
         {},
         {},
         {},
         QRect(8, 8, 201, 16),
         QRect(217, 2, 60, 22),
         QSize(285, 32)},
        {"Cancel fits at the right end of the last row beside a shorter bar",
         {.message1 = true,
          .message1Size = {50, 13},
          .message2 = true,
          .message2Size = {300, 13},
          .progressBar = true,
          .progressBarSize = {201, 16},
          .cancel = true,
          .cancelSize = {60, 16}},
         {},
         QRect(8, 8, 50, 13),
         QRect(8, 25, 300, 13),
         QRect(8, 42, 201, 16),
         QRect(248, 42, 60, 16),
         QSize(316, 66)},
        {"a minimum width for the title widens the text column: Cancel ends at its right",
         {.message1 = true,
          .message1Size = {100, 13},
          .message2 = true,
          .message2Size = {80, 13},
          .cancel = true,
          .cancelSize = {60, 22},
          .minimumWidth = 250},
         {},
         QRect(8, 8, 100, 13),
         QRect(8, 25, 80, 13),
         {},
         QRect(182, 16, 60, 22),
         QSize(250, 46)},
        {"nothing but the frame", {}, {}, {}, {}, {}, {}, QSize(8, 8)},
    };
    // Left-animation cases: the text starts at 8 + 40 + 8 = 56. A 13-high message beside a
    // 100-high animation moves down to 8 + (100 − 13) / 2 = 51. Two rows span 13 + 4 + 13 = 30, so
    // a 10-high animation moves down to 8 + (30 − 10) / 2 = 18.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const BusyLayout layout = LayoutBusyForm(c.in);
        ExpectItem("animator", layout.animator, c.animator);
        ExpectItem("message1", layout.message1, c.message1);
        ExpectItem("message2", layout.message2, c.message2);
        ExpectItem("progress bar", layout.progressBar, c.progressBar);
        ExpectItem("cancel", layout.cancel, c.cancel);
        EXPECT_EQ(layout.client, c.client);
    }
}

// The expected corner is the area's centre less half of 100 by 50. The screen's centre of (500,
// 400) gives (450, 375), and the desktop's gives (1450, 375). The main form at (100, 100, 400,
// 300) gives (250, 225), and the owner's form at (600, 200, 200, 100) gives (650, 225).
TEST(BusyLayout, PlacementCentresOnTheNamedAreaOrFallsBackToTheScreen) {
    const BusyPlacementAreas areas{QRect(0, 0, 1000, 800), QRect(0, 0, 3000, 800), QRect(100, 100, 400, 300),
                                   QRect(600, 200, 200, 100)};
    BusyPlacementAreas noForms = areas;
    // A null rectangle stands for no form, so both form placements fall back to the screen centre.
    noForms.mainForm = QRect();
    noForms.ownerForm = QRect();
    const QSize size(100, 50);
    struct Case {
        BusyPlacement placement;
        const BusyPlacementAreas& areas;
        bool wayland;
        QPoint expected;
    } cases[] = {
        {BusyPlacement::ScreenCenter, areas, false, {450, 375}},
        {BusyPlacement::DesktopCenter, areas, false, {1450, 375}},
        {BusyPlacement::MainFormCenter, areas, false, {250, 225}},
        {BusyPlacement::OwnerFormCenter, areas, false, {650, 225}},
        {BusyPlacement::MainFormCenter, noForms, false, {450, 375}},
        {BusyPlacement::OwnerFormCenter, noForms, false, {450, 375}},
        // Wayland: always the parent, the owner's window first.
        {BusyPlacement::ScreenCenter, areas, true, {650, 225}},
        {BusyPlacement::DesktopCenter, noForms, true, {450, 375}},
    };
    // On Wayland the placement always follows the forms: with the owner's form present,
    // ScreenCenter gives that form's centre, and without any form it falls back to the screen.
    for (const auto& c : cases)
        EXPECT_EQ(PlaceBusyWindow(c.placement, c.areas, size, c.wayland), c.expected)
            << static_cast<int>(c.placement) << " wayland " << c.wayland;
}

} // namespace
} // namespace lumen
