#pragma once
// Showing outside text the way a user meets it, so that whatever Qt does with
// it (read it as rich text, load the images it names) happens in the test.
#include <QAbstractItemView>
#include <QApplication>
#include <QCoreApplication>
#include <QHelpEvent>
#include <QToolTip>
#include <QWidget>

namespace lumen::test {

// The mouse rests on the index's cell: the view asks for its tool tip and Qt
// shows it (a ToolTip help event on the viewport), then it is hidden again.
inline void RestMouseOn(QAbstractItemView& view, const QModelIndex& index) {
    view.scrollTo(index);
    const QPoint at = view.visualRect(index).center();
    QHelpEvent event(QEvent::ToolTip, at, view.viewport()->mapToGlobal(at));
    QApplication::sendEvent(view.viewport(), &event);
    QToolTip::hideText();
    QCoreApplication::processEvents();
}

// Lays the widget out and paints it, as showing it on a screen would.
inline void PaintAsShown(QWidget& widget) {
    widget.adjustSize();
    widget.grab();
    QCoreApplication::processEvents();
}

} // namespace lumen::test
