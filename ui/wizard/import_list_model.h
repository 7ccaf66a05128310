#pragma once
// The rows of the import wizard's list (ImportVT): one feed each, with the
// check box that says whether it is subscribed at Finish. Rows keep the order
// in which their source listed them; the list is never sorted.
#include <string>
#include <vector>

#include "engine/import/new_feed.h"
#include "ui/trees/tree_table_model.h"

namespace lumen {

// A row's values: column 0 "Podcast", column 1 "URL".
struct TImportNodeData {
    std::string Title;
    std::string URL; // kept whole, however long
    bool operator==(const TImportNodeData&) const = default;
};

class ImportListModel : public TreeTableModel {
    Q_OBJECT

public:
    enum Column { TitleColumn = 0, URLColumn = 1 };

    explicit ImportListModel(QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    // New rows start checked.
    void Replace(const TNewFeedList& feeds);
    void Append(const TNewFeedList& feeds);
    void Clear() { Replace({}); }

    // Row, IsChecked and SetChecked raise std::out_of_range for a row that is not there.
    const TImportNodeData& Row(int row) const { return m_rows.at(static_cast<std::size_t>(row)).data; }
    bool IsChecked(int row) const { return m_rows.at(static_cast<std::size_t>(row)).checked; }
    void SetChecked(int row, bool checked);
    // Every row's feed, in list order.
    TNewFeedList Feeds() const;
    // The checked rows, in list order.
    std::vector<TImportNodeData> CheckedRows() const;

private:
    struct Entry {
        TImportNodeData data;
        bool checked = true;
    };
    std::vector<Entry> m_rows;
};

} // namespace lumen
