#pragma once
// The base of the table trees' models: fixed columns whose captions come from
// the model's header data, so a translation ("Columns@Caption.N" of the view)
// replaces them through setHeaderData. Rows are the subclass's.
#include <QAbstractTableModel>
#include <QStringList>
#include <iterator>
#include <optional>
#include <vector>

namespace lumen {

class TreeTableModel : public QAbstractTableModel {
    Q_OBJECT

public:
    explicit TreeTableModel(QStringList captions, QObject* parent = nullptr);

    int columnCount(const QModelIndex& parent = {}) const override;
    // A row's index without asking the row and column counts through the
    // virtual calls of hasIndex (the sort proxy and the view ask for one per
    // row, several times).
    QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    // Display (or edit) text of a horizontal section: a new caption.
    bool setHeaderData(int section, Qt::Orientation orientation, const QVariant& value,
                       int role = Qt::EditRole) override;

    // A column whose sort values are numbers can hand them over without a
    // QVariant or an index: the sort proxy asks here first (a list of tens of
    // thousands of rows sorts by date at start). The value must equal the
    // one under kTreeSortRole; none where that one is invalid.
    virtual bool IsNumberSortColumn(int /*column*/) const { return false; }
    virtual std::optional<double> NumberSortValue(int /*row*/, int /*column*/) const { return std::nullopt; }
    // Called by the sort proxy before it sorts by column (-1: the model's
    // own order) and keeps that sort: a model that reads its rows or their
    // values lazily reads what the sort needs now, at once, and from then on.
    virtual void PrepareSort(int /*column*/, Qt::SortOrder /*order*/) {}
    // Whether the rows already stand in the order a sort by column would
    // give them (missing values below): the proxy then keeps the model's
    // order instead of sorting, and sorts once they no longer do. Asked after
    // every insertion and change, so it must be cheap.
    virtual bool RowsInOrder(int /*column*/, Qt::SortOrder /*order*/) const { return false; }

protected:
    // Moves more to the end of rows as one insertion.
    template <class Row> void AppendTo(std::vector<Row>& rows, std::vector<Row> more) {
        if (more.empty())
            return;
        const int first = static_cast<int>(rows.size());
        beginInsertRows({}, first, first + static_cast<int>(more.size()) - 1);
        // The first fill takes the rows as they are, without moving each.
        if (rows.empty())
            rows = std::move(more);
        else
            rows.insert(rows.end(), std::make_move_iterator(more.begin()),
                        std::make_move_iterator(more.end()));
        endInsertRows();
    }

private:
    QStringList m_captions;
};

} // namespace lumen
