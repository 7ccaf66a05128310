// A tree's saved header state applied to and read from a QHeaderView.
#include "ui/trees/tree_header_state.h"

#include "engine/common_helpers.h"

namespace lumen {

bool ApplyTreeHeaderState(QHeaderView& header, const std::string& bytes) {
    TreeHeaderState state;
    if (!LoadTreeStateBytes(bytes, header.count(), state))
        return false;
    for (int i = 0; i < static_cast<int>(state.widths.size()); ++i)
        if (state.widths[i] > 0) // a hidden or damaged width keeps the design width
            header.resizeSection(i, state.widths[i]);
    if (state.sortColumn >= 0)
        header.setSortIndicator(state.sortColumn,
                                state.sortDirection == 1 ? Qt::DescendingOrder : Qt::AscendingOrder);
    return true;
}

std::string ReadTreeHeaderState(const QHeaderView& header) {
    TreeHeaderState state;
    for (int i = 0; i < header.count(); ++i)
        state.widths.push_back(header.sectionSize(i));
    const int column = header.sortIndicatorSection();
    state.sortColumn = header.isSortIndicatorShown() && column >= 0 && column < header.count() ? column : -1;
    state.sortDirection = header.sortIndicatorOrder() == Qt::DescendingOrder ? 1 : 0;
    return SaveTreeStateBytes(state);
}

} // namespace lumen
