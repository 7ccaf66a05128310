#pragma once
// The saved header state of a tree (column widths, sort column and direction;
// the byte format of engine/common_helpers.h) applied to and read from a
// QHeaderView. A state saved by a tree with another number of columns gives
// the widths it has; a sort column the tree does not have, and a damaged or
// empty state, change nothing.
#include <QHeaderView>
#include <string>

namespace lumen {

// Sets the widths and the sort indicator (column and direction) that bytes
// holds; the view sorts by the indicator (TreeView::LoadTreeState does). False,
// with the header unchanged, when bytes is empty or unreadable.
bool ApplyTreeHeaderState(QHeaderView& header, const std::string& bytes);

// Every column's width, then the sort indicator's column (-1 when no indicator
// shows) and direction.
std::string ReadTreeHeaderState(const QHeaderView& header);

} // namespace lumen
