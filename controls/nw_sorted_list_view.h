#pragma once
// A report-style list (one row per item, one column per field, a header above)
// that sorts itself by one column. A header click sorts by that column; a
// second click on the sorted column reverses the direction, a click on another
// column keeps it. Each column compares by its letter in SortStyles:
//   A (or any other letter, or none) alphabetic, ignoring case, in the user's locale
//   I integer, F floating point and D date and time in the user's locale
//   C custom: the OnCompare handler given at set-up (typed values of the rows)
// The direction applies to every style. Rows that cannot be read as numbers or
// dates come first in ascending order; two such rows compare equal.
//
// Every insertion or text change outside BeginUpdate/EndUpdate sorts the list;
// inside, all requests collapse into one sort at the outermost EndUpdate.
// Qt's own sorting of the view (setSortingEnabled) is not used: it resets the
// direction on a new column and sorts on every insertion.
//
// The column widths, the sorted column and the direction are kept in a binary
// setting (StateSetting) as a SortedListViewState record:
//   version tag "S_V_S_1.0" + zero byte, an empty string (one zero byte),
//   int32 N, N int32 widths, int32 sort column (-1: none), one byte ascending.
// The stored state is applied once, at the first load of the setting's
// connectors; an empty setting is not tried again.
//
//   list->SetColumns({{"Podcast", 150}, {"Size", 80, Qt::AlignRight}});
//   list->SetSortStyles("AC");
//   list->OnCompare = [](TNWSortedListView&, const TNWListItem& a, const TNWListItem& b) {...};
//   list->SetSortColumn(0);
//   list->SetStateSetting(&SettingsDM().MediaListViewStateSetting);
//
// Main thread only.
#include <QCollator>
#include <QColor>
#include <QStringList>
#include <QTreeView>
#include <any>
#include <functional>
#include <memory>
#include <vector>

#include "core/nw_setting.h"

namespace lumen {

class TStream;
class SortedListModel;
class SortedListProxy;

// One row: its cell texts (column 0 is the caption) and the owner's values.
class TNWListItem {
public:
    QString Caption() const { return Text(0); }
    // The text of a column; "" for a column beyond the row's cells.
    QString Text(int column) const;
    const QStringList& Texts() const { return m_texts; }

    // The owner's typed values (read them with std::any_cast).
    std::any Data;

private:
    friend class SortedListModel;
    QStringList m_texts;
};

struct TNWListColumn {
    QString caption;
    int width = 100;
    Qt::Alignment alignment = Qt::AlignLeft;
};

class TNWSortedListView : public QTreeView {
    Q_OBJECT
    Q_PROPERTY(int SortColumn READ SortColumn WRITE SetSortColumn)
    Q_PROPERTY(bool Ascending READ Ascending WRITE SetAscending)
    Q_PROPERTY(QString SortStyles READ SortStyles WRITE SetSortStyles)
    Q_PROPERTY(QColor AlternatingColor READ AlternatingColor WRITE SetAlternatingColor)
    Q_PROPERTY(bool AlternateColors READ AlternateColors WRITE SetAlternateColors)

public:
    // Negative, zero or positive for a before, equal to or after b in ascending
    // order; the list applies the direction.
    using CompareHandler =
        std::function<int(TNWSortedListView& sender, const TNWListItem& a, const TNWListItem& b)>;

    explicit TNWSortedListView(QWidget* parent = nullptr);
    ~TNWSortedListView() override;

    // ---- columns
    // Replaces the columns (the items keep their texts). A sort column beyond
    // the new columns becomes the last one.
    void SetColumns(const std::vector<TNWListColumn>& columns);
    int ColumnCount() const;
    QString ColumnCaption(int column) const;
    void SetColumnCaption(int column, const QString& caption);
    int ColumnWidth(int column) const;
    // A negative width changes nothing.
    void SetColumnWidth(int column, int width);

    // ---- items
    // Appends a row (sorted in at once outside an update); the list owns it.
    TNWListItem* AddItem(const QStringList& texts, std::any data = {});
    void SetItemText(TNWListItem* item, int column, const QString& text);
    void RemoveItem(TNWListItem* item);
    void Clear();
    int ItemCount() const;
    // The rows in the order shown.
    std::vector<TNWListItem*> Items() const;
    std::vector<TNWListItem*> SelectedItems() const;
    int SelectedCount() const;
    bool IsSelected(const TNWListItem* item) const;
    void SetSelected(TNWListItem* item, bool selected);
    // The row shown at row (0 = top), or nullptr.
    TNWListItem* ItemAt(int shownRow) const;
    // The shown position of item, or -1.
    int ShownRowOf(const TNWListItem* item) const;

    // ---- sorting
    int SortColumn() const { return m_sortColumn; }
    // A column not below ColumnCount() becomes the last column (-1 without
    // columns); below -1 becomes -1. A new column sorts the list.
    void SetSortColumn(int column);
    bool Ascending() const { return m_ascending; }
    void SetAscending(bool ascending);
    QString SortStyles() const { return m_sortStyles; }
    void SetSortStyles(const QString& styles) { m_sortStyles = styles; }
    // 'A', 'I', 'F', 'D' or 'C' for a column.
    QChar ColumnStyle(int column) const;

    CompareHandler OnCompare;

    // Sorts now, or marks a sort as pending while an update is open.
    virtual void Sort();
    virtual void BeginUpdate();
    virtual void EndUpdate();
    int UpdateDepth() const { return m_updateDepth; }

    // The comparison of two rows by the sorted column, direction applied.
    int CompareItems(const TNWListItem& a, const TNWListItem& b);

    // ---- alternating rows
    QColor AlternatingColor() const { return m_alternatingColor; }
    void SetAlternatingColor(const QColor& color);
    bool AlternateColors() const { return m_alternateColors; }
    void SetAlternateColors(bool on);

    // ---- stored state
    TNWSetting* StateSetting() const { return m_connector.Setting(); }
    // Only a TNWSettingBinary (or nullptr): anything else raises TNWException
    // "Only use binary settings!" and the old setting stays.
    void SetStateSetting(TNWSetting* setting);
    // Applies the setting's stored state; false when there is none (or no setting).
    virtual bool LoadState();
    virtual void LoadStateFromStream(TStream& stream);
    virtual void SaveStateToStream(TStream& stream);
    bool StateLoaded() const { return m_stateLoaded; }

signals:
    // After every sort run.
    void Sorted();
    // A header click, before the list sorts by it.
    void ColumnClicked(int column);

protected:
    virtual void ColClick(int column);
    virtual int GetSortImageIndex() const { return m_ascending ? 0 : 1; }

private:
    void StateLoad();
    void StateSave();
    void ShowSortIndicator();
    void ApplyAlternatingColors();
    int CompareTexts(int column, const QString& a, const QString& b);

    SortedListModel* m_model;
    SortedListProxy* m_proxy;
    int m_sortColumn = -1;
    bool m_ascending = true;
    QString m_sortStyles;
    int m_updateDepth = 0;
    bool m_sortPending = false;
    QColor m_alternatingColor{Qt::black};
    bool m_alternateColors = false;
    TNWSettingConnector m_connector;
    bool m_stateLoaded = false;
    // Per sort run: the locale's collator and whether a missing custom compare
    // was logged.
    QCollator m_collator;
    bool m_loggedNoCompare = false;
};

} // namespace lumen
