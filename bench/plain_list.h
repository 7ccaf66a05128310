#pragma once
// The anchor of the list benchmarks: the same rows put into Qt's plain model
// (QStandardItemModel, one item per cell) shown in a plain QTreeView, the way
// any program shows rows of texts without a model of its own.
#include <QStandardItemModel>
#include <QString>
#include <QStringList>
#include <QTreeView>
#include <string_view>

#include "engine/sqlite_db.h"

namespace lumen::bench {

class PlainList {
public:
    explicit PlainList(const QStringList& headers) : m_model(0, static_cast<int>(headers.size())) {
        m_model.setHorizontalHeaderLabels(headers);
        m_view.setUniformRowHeights(true);
        m_view.setModel(&m_model);
        m_view.resize(1000, 600);
        m_view.show();
    }
    PlainList(const PlainList&) = delete;
    PlainList& operator=(const PlainList&) = delete;

    QStandardItemModel& Model() { return m_model; }
    QTreeView& View() { return m_view; }
    int Rows() const { return m_model.rowCount(); }
    // Cells that hold an item (each made with its text or value).
    long long Cells() const {
        long long n = 0;
        for (int r = 0; r < m_model.rowCount(); ++r)
            for (int c = 0; c < m_model.columnCount(); ++c)
                n += m_model.item(r, c) ? 1 : 0;
        return n;
    }

private:
    QStandardItemModel m_model;
    QTreeView m_view;
};

// A column of a database row as a QString.
inline QString ColumnText(const SqlRowView& row, int column) {
    const std::string_view t = row.Text(column);
    return QString::fromUtf8(t.data(), static_cast<qsizetype>(t.size()));
}

} // namespace lumen::bench
