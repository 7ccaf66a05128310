/*
 * Shows rows of texts in a list that sorts by clicked header columns. SortedListModel owns the
 * items in the order they were added. SortedListProxy presents them in the order given by
 * TNWSortedListView::CompareItems, and the view maps between shown rows and items through the
 * proxy. Sorting runs only when the sort column, the direction, a text or the item set changes,
 * and it waits while an update is open. Each column's style letter picks integer, float, date,
 * custom or collated text comparison. Column widths, sort column and direction can be stored in a
 * binary setting through the connector.
 */
#include "controls/nw_sorted_list_view.h"

#include <QAbstractTableModel>
#include <QDateTime>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLocale>
#include <QSortFilterProxyModel>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>

#include "core/gui/shown_text.h"
#include "core/log_sink.h"
#include "core/nw_streams.h"
#include "core/nw_utils.h"
#include "core/stream.h"

namespace lumen {

QString TNWListItem::Text(int column) const {
    // Columns past the end of the item's texts read as empty, so a short row compares as blank
    // there.
    return column >= 0 && column < m_texts.size() ? m_texts[column] : QString();
}

// The rows in the order they were added, and the columns.
class SortedListModel : public QAbstractTableModel {
public:
    using QAbstractTableModel::QAbstractTableModel;

    int rowCount(const QModelIndex& parent = {}) const override {
        // The model is a flat table: only the invisible root has rows, so the tree view never
        // shows children.
        return parent.isValid() ? 0 : static_cast<int>(m_items.size());
    }
    int columnCount(const QModelIndex& parent = {}) const override {
        return parent.isValid() ? 0 : static_cast<int>(m_columns.size());
    }
    QVariant data(const QModelIndex& index, int role) const override {
        if (!index.isValid() || index.row() >= rowCount() || index.column() >= columnCount())
            return {};
        // Names and titles from outside: shown as they stand, never as HTML.
        if (role == Qt::DisplayRole)
            return ShownText(m_items[index.row()]->Text(index.column()));
        if (role == Qt::ToolTipRole)
            return PlainToolTip(m_items[index.row()]->Text(index.column()));
        if (role == Qt::TextAlignmentRole)
            return QVariant::fromValue(m_columns[index.column()].alignment | Qt::AlignVCenter);
        return {};
    }
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override {
        if (orientation != Qt::Horizontal || section < 0 || section >= columnCount())
            return {};
        if (role == Qt::DisplayRole)
            return m_columns[section].caption;
        if (role == Qt::TextAlignmentRole)
            return QVariant::fromValue(m_columns[section].alignment | Qt::AlignVCenter);
        return {};
    }
    // Column captions from outside (a translation).
    bool setHeaderData(int section, Qt::Orientation orientation, const QVariant& value, int role) override {
        // Both the display and edit roles rename a column; other orientations, other roles and
        // out-of-range sections are refused.
        if (orientation != Qt::Horizontal || section < 0 || section >= columnCount() ||
            (role != Qt::DisplayRole && role != Qt::EditRole))
            return false;
        SetCaption(section, value.toString());
        return true;
    }
    Qt::ItemFlags flags(const QModelIndex& index) const override {
        return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren
                               : Qt::NoItemFlags;
    }

    void SetColumns(std::vector<TNWListColumn> columns) {
        beginResetModel();
        m_columns = std::move(columns);
        endResetModel();
    }
    void SetCaption(int column, const QString& caption) {
        // There is no range check here; both callers check the column before calling.
        m_columns[column].caption = caption;
        emit headerDataChanged(Qt::Horizontal, column, column);
    }
    const std::vector<TNWListColumn>& Columns() const { return m_columns; }

    // The item is appended with insert notifications, so existing rows keep their model row
    // numbers; the model owns the item, and the pointer returned stays valid until the item is
    // removed or the list is cleared.
    TNWListItem* Add(const QStringList& texts, std::any data) {
        auto item = std::make_unique<TNWListItem>();
        item->m_texts = texts;
        item->Data = std::move(data);
        const int row = rowCount();
        beginInsertRows({}, row, row);
        m_items.push_back(std::move(item));
        endInsertRows();
        return m_items.back().get();
    }
    void SetText(TNWListItem* item, int column, const QString& text) {
        const int row = RowOf(item);
        if (row < 0 || column < 0)
            return;
        // Writing column 3 of an item that has only one text first pads its texts to four entries.
        while (item->m_texts.size() <= column)
            item->m_texts.append(QString());
        item->m_texts[column] = text;
        emit dataChanged(index(row, column), index(row, column));
    }
    void Remove(TNWListItem* item) {
        const int row = RowOf(item);
        if (row < 0)
            return;
        beginRemoveRows({}, row, row);
        // Erasing the unique_ptr destroys the item, so the pointer passed in must not be used
        // afterwards.
        m_items.erase(m_items.begin() + row);
        endRemoveRows();
    }
    void Clear() {
        beginResetModel();
        m_items.clear();
        endResetModel();
    }
    // A linear search by pointer; an item not in the model gives -1, which turns SetText and
    // Remove into no-ops.
    int RowOf(const TNWListItem* item) const {
        for (std::size_t i = 0; i < m_items.size(); ++i)
            if (m_items[i].get() == item)
                return static_cast<int>(i);
        return -1;
    }
    TNWListItem* ItemOfRow(int row) const {
        return row >= 0 && row < rowCount() ? m_items[row].get() : nullptr;
    }

private:
    std::vector<TNWListColumn> m_columns;
    std::vector<std::unique_ptr<TNWListItem>> m_items;
};

// Orders the rows by the list's comparison; sorts only when the list asks.
class SortedListProxy : public QSortFilterProxyModel {
public:
    SortedListProxy(TNWSortedListView* list, SortedListModel* model)
        : QSortFilterProxyModel(list), m_list(list) {
        // Dynamic sorting is off, so rows keep their place until SortNow runs, even when their
        // texts change.
        setDynamicSortFilter(false);
        setSourceModel(model);
    }
    // Always ascending: the comparison carries the direction.
    void SortNow(int column) { sort(column, Qt::AscendingOrder); }

protected:
    bool lessThan(const QModelIndex& left, const QModelIndex& right) const override {
        // lessThan receives source indexes, so their rows are model rows and can be looked up
        // directly.
        const auto* model = static_cast<const SortedListModel*>(sourceModel());
        const TNWListItem* a = model->ItemOfRow(left.row());
        const TNWListItem* b = model->ItemOfRow(right.row());
        if (!a || !b)
            return false;
        // CompareItems already applies the direction, which is why the proxy always sorts
        // ascending.
        return m_list->CompareItems(*a, *b) < 0;
    }

private:
    TNWSortedListView* m_list;
};

namespace {

int Sign(int v) {
    // Reduces any comparison result to -1, 0 or 1; for example, Sign(-37) is -1.
    return (v > 0) - (v < 0);
}

template <typename T> int Order(const T& a, const T& b) {
    return a < b ? -1 : (b < a ? 1 : 0);
}

// Leading blanks, an optional sign, decimal digits; nothing after them.
std::optional<std::int64_t> ParseInteger(const QString& text) {
    const QString t = text.trimmed();
    bool ok = false;
    // toLongLong in base 10 fails on any leftover character: " 42 " trims to 42, while "4x" gives
    // nothing.
    const qlonglong v = t.toLongLong(&ok, 10);
    if (!ok)
        return std::nullopt;
    return v;
}

std::optional<double> ParseFloat(const QString& text) {
    bool ok = false;
    // Uses the default locale, so the decimal separator follows that locale; NaN counts as
    // unparsable.
    const double v = QLocale().toDouble(text.trimmed(), &ok);
    if (!ok || std::isnan(v))
        return std::nullopt;
    return v;
}

std::optional<QDateTime> ParseDateTime(const QString& text) {
    const QString t = text.trimmed();
    if (t.isEmpty())
        return std::nullopt;
    const QLocale locale;
    const QString shortDate = locale.dateFormat(QLocale::ShortFormat);
    // The formats are tried in this order and the first one that parses wins.
    for (const QString& format : {locale.dateTimeFormat(QLocale::ShortFormat),
                                  shortDate + ' ' + locale.timeFormat(QLocale::LongFormat),
                                  shortDate + ' ' + locale.timeFormat(QLocale::ShortFormat),
                                  locale.dateTimeFormat(QLocale::LongFormat)}) {
        const QDateTime dt = locale.toDateTime(t, format);
        if (dt.isValid())
            return dt;
    }
    const QDate d = locale.toDate(t, shortDate);
    // A date without a time becomes the start of that day, so it sorts before any time on the same
    // date.
    if (d.isValid())
        return d.startOfDay();
    return std::nullopt;
}

// Rows that parse come after rows that do not; two unparsable rows are equal.
template <typename T> int CompareParsed(const std::optional<T>& a, const std::optional<T>& b) {
    // Example in an integer column: "10" against "abc" parses only the first, so the result is 1
    // and, ascending, "abc" comes before "10".
    if (a && b)
        return Order(*a, *b);
    if (a)
        return 1;
    if (b)
        return -1;
    return 0;
}

// Restores the update depth when a state read fails halfway.
class UpdateGuard {
public:
    // The guard pairs BeginUpdate with EndUpdate even when a stream read throws, and that
    // EndUpdate runs any sort left pending.
    explicit UpdateGuard(TNWSortedListView& list) : m_list(list) { m_list.BeginUpdate(); }
    ~UpdateGuard() { m_list.EndUpdate(); }
    UpdateGuard(const UpdateGuard&) = delete;
    UpdateGuard& operator=(const UpdateGuard&) = delete;

private:
    TNWSortedListView& m_list;
};

} // namespace

TNWSortedListView::TNWSortedListView(QWidget* parent) : QTreeView(parent) {
    m_model = new SortedListModel(this);
    m_proxy = new SortedListProxy(this, m_model);
    // The view only ever sees the proxy, so every shown row is a proxy row.
    setModel(m_proxy);
    // QTreeView's own sorting is off; header clicks reach ColClick, which sorts through the proxy
    // instead.
    setSortingEnabled(false);
    setRootIsDecorated(false);
    setItemsExpandable(false);
    setUniformRowHeights(true);
    setAllColumnsShowFocus(true);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    // The last column takes what the window leaves over.
    header()->setStretchLastSection(true);
    header()->setSectionsClickable(true);
    header()->setSortIndicatorShown(true);
    // -1 shows no indicator until a sort column is set.
    header()->setSortIndicator(-1, Qt::AscendingOrder);
    connect(header(), &QHeaderView::sectionClicked, this, [this](int column) { ColClick(column); });
    m_collator.setCaseSensitivity(Qt::CaseInsensitive);
    m_connector.OnLoad = [this](TNWSettingConnector&) { StateLoad(); };
    m_connector.OnSave = [this](TNWSettingConnector&) { StateSave(); };
    ApplyAlternatingColors();
}

TNWSortedListView::~TNWSortedListView() {
    m_connector.SetSetting(nullptr);
}

// ---- columns

void TNWSortedListView::SetColumns(const std::vector<TNWListColumn>& columns) {
    m_model->SetColumns(columns);
    for (int i = 0; i < ColumnCount(); ++i)
        header()->resizeSection(i, std::max(0, columns[i].width));
    // Example: with sort column 4 and three new columns, the sort column becomes 2 and the list
    // resorts; with no columns it becomes -1 and nothing is sorted.
    if (m_sortColumn >= ColumnCount()) {
        m_sortColumn = ColumnCount() - 1;
        if (m_sortColumn >= 0)
            Sort();
    }
    ShowSortIndicator();
}

int TNWSortedListView::ColumnCount() const {
    return m_model->columnCount();
}

QString TNWSortedListView::ColumnCaption(int column) const {
    return column >= 0 && column < ColumnCount() ? m_model->Columns()[column].caption : QString();
}

void TNWSortedListView::SetColumnCaption(int column, const QString& caption) {
    if (column >= 0 && column < ColumnCount())
        m_model->SetCaption(column, caption);
}

int TNWSortedListView::ColumnWidth(int column) const {
    return header()->sectionSize(column);
}

void TNWSortedListView::SetColumnWidth(int column, int width) {
    if (column >= 0 && column < ColumnCount() && width >= 0)
        header()->resizeSection(column, width);
}

// ---- items

TNWListItem* TNWSortedListView::AddItem(const QStringList& texts, std::any data) {
    TNWListItem* item = m_model->Add(texts, std::move(data));
    // A sort column of -1 means unsorted, so new items stay at the end.
    if (m_sortColumn != -1)
        Sort();
    return item;
}

void TNWSortedListView::SetItemText(TNWListItem* item, int column, const QString& text) {
    // An unchanged text skips both the model update and the resort.
    if (!item || item->Text(column) == text)
        return;
    m_model->SetText(item, column, text);
    if (m_sortColumn != -1)
        Sort();
}

void TNWSortedListView::RemoveItem(TNWListItem* item) {
    // Removing a row keeps the others in their current order, so no resort is needed.
    m_model->Remove(item);
}

void TNWSortedListView::Clear() {
    m_model->Clear();
}

int TNWSortedListView::ItemCount() const {
    return m_model->rowCount();
}

TNWListItem* TNWSortedListView::ItemAt(int shownRow) const {
    if (shownRow < 0 || shownRow >= m_proxy->rowCount())
        return nullptr;
    // The shown row is mapped through the proxy to its model row to find the item.
    return m_model->ItemOfRow(m_proxy->mapToSource(m_proxy->index(shownRow, 0)).row());
}

int TNWSortedListView::ShownRowOf(const TNWListItem* item) const {
    const int row = m_model->RowOf(item);
    if (row < 0)
        return -1;
    return m_proxy->mapFromSource(m_model->index(row, 0)).row();
}

std::vector<TNWListItem*> TNWSortedListView::Items() const {
    std::vector<TNWListItem*> out;
    const int n = m_proxy->rowCount();
    out.reserve(n);
    // Items are returned in shown order, not in the order they were added.
    for (int row = 0; row < n; ++row)
        out.push_back(ItemAt(row));
    return out;
}

std::vector<TNWListItem*> TNWSortedListView::SelectedItems() const {
    std::vector<TNWListItem*> out;
    const int n = m_proxy->rowCount();
    for (int row = 0; row < n; ++row)
        if (selectionModel()->isRowSelected(row, {}))
            out.push_back(ItemAt(row));
    return out;
}

int TNWSortedListView::SelectedCount() const {
    return static_cast<int>(selectionModel()->selectedRows().size());
}

bool TNWSortedListView::IsSelected(const TNWListItem* item) const {
    const int row = ShownRowOf(item);
    return row >= 0 && selectionModel()->isRowSelected(row, {});
}

void TNWSortedListView::SetSelected(TNWListItem* item, bool selected) {
    const int row = ShownRowOf(item);
    if (row < 0)
        return;
    // The Rows flag selects or deselects the whole row, not just column 0.
    selectionModel()->select(m_proxy->index(row, 0),
                             (selected ? QItemSelectionModel::Select : QItemSelectionModel::Deselect) |
                                 QItemSelectionModel::Rows);
}

// ---- sorting

void TNWSortedListView::SetSortColumn(int column) {
    // Example with three columns: 7 becomes 2 and -5 becomes -1.
    if (column < -1)
        column = -1;
    if (column >= ColumnCount())
        column = ColumnCount() - 1;
    if (column == m_sortColumn)
        return;
    m_sortColumn = column;
    ShowSortIndicator();
    // With -1 the rows keep their current order.
    if (m_sortColumn != -1)
        Sort();
}

void TNWSortedListView::SetAscending(bool ascending) {
    if (ascending == m_ascending)
        return;
    m_ascending = ascending;
    // Direction matters only while a column is sorted, so without one only the flag changes.
    if (m_sortColumn != -1) {
        ShowSortIndicator();
        Sort();
    }
}

QChar TNWSortedListView::ColumnStyle(int column) const {
    // One style letter per column: I, F, D or C; a missing letter or any other letter means 'A',
    // collated text.
    if (column < 0 || column >= m_sortStyles.size())
        return QLatin1Char('A');
    const QChar c = m_sortStyles[column];
    return QStringLiteral("IFDC").contains(c) ? c : QLatin1Char('A');
}

void TNWSortedListView::ColClick(int column) {
    emit ColumnClicked(column);
    // Clicking the sorted column flips the direction; clicking another column sorts by it and
    // keeps the current direction.
    if (column == m_sortColumn)
        SetAscending(!m_ascending);
    else
        SetSortColumn(column);
    // The header flips its own indicator on a click; ours is the truth.
    ShowSortIndicator();
}

void TNWSortedListView::Sort() {
    // Inside BeginUpdate and EndUpdate the sort is only recorded, and the last EndUpdate sorts
    // once.
    if (m_updateDepth > 0) {
        m_sortPending = true;
        return;
    }
    if (m_sortColumn < 0 || m_sortColumn >= ColumnCount())
        return;
    // The collator is rebuilt for each sort so that it follows the current default locale.
    m_collator = QCollator(QLocale());
    m_collator.setCaseSensitivity(Qt::CaseInsensitive);
    // Re-arms the missing-compare log message so it appears at most once per sort.
    m_loggedNoCompare = false;
    m_proxy->SortNow(m_sortColumn);
    emit Sorted();
}

void TNWSortedListView::BeginUpdate() {
    ++m_updateDepth;
}

void TNWSortedListView::EndUpdate() {
    if (m_updateDepth > 0)
        --m_updateDepth;
    if (m_updateDepth == 0 && m_sortPending) {
        m_sortPending = false;
        Sort();
    }
}

int TNWSortedListView::CompareTexts(int column, const QString& a, const QString& b) {
    switch (ColumnStyle(column).unicode()) {
    case 'I':
        return CompareParsed(ParseInteger(a), ParseInteger(b));
    case 'F':
        return CompareParsed(ParseFloat(a), ParseFloat(b));
    case 'D':
        return CompareParsed(ParseDateTime(a), ParseDateTime(b));
    default:
        // Text compares ignore case, and the collator's result is reduced to -1, 0 or 1.
        return Sign(m_collator.compare(a, b));
    }
}

int TNWSortedListView::CompareItems(const TNWListItem& a, const TNWListItem& b) {
    const int k = m_sortColumn;
    int result;
    // A custom column with a compare handler uses it; without one it falls back to text
    // comparison.
    if (ColumnStyle(k) == QLatin1Char('C') && OnCompare) {
        result = Sign(OnCompare(*this, a, b));
    } else {
        if (ColumnStyle(k) == QLatin1Char('C') && !m_loggedNoCompare) {
            // A list set up without its compare still sorts, by the texts.
            m_loggedNoCompare = true;
            LogValues({"Sorted list \"" + objectName().toStdString() + "\": column " + std::to_string(k) +
                       " is custom sorted but has no compare; sorted alphabetically"});
        }
        result = CompareTexts(k, a.Text(k), b.Text(k));
    }
    // Descending order negates the result, so the proxy's ascending sort yields descending rows.
    return m_ascending ? result : -result;
}

void TNWSortedListView::ShowSortIndicator() {
    // A GetSortImageIndex of 0 shows as ascending, and any other value as descending.
    if (m_sortColumn < 0 || m_sortColumn >= ColumnCount())
        header()->setSortIndicator(-1, Qt::AscendingOrder);
    else
        header()->setSortIndicator(m_sortColumn,
                                   GetSortImageIndex() == 0 ? Qt::AscendingOrder : Qt::DescendingOrder);
}

// ---- alternating rows

void TNWSortedListView::SetAlternatingColor(const QColor& color) {
    if (color == m_alternatingColor)
        return;
    m_alternatingColor = color;
    ApplyAlternatingColors();
}

void TNWSortedListView::SetAlternateColors(bool on) {
    if (on == m_alternateColors)
        return;
    m_alternateColors = on;
    ApplyAlternatingColors();
}

void TNWSortedListView::ApplyAlternatingColors() {
    QPalette p = palette();
    // The alternating colour is stored even while alternating rows are off, so turning them on
    // later uses it.
    p.setColor(QPalette::AlternateBase, m_alternatingColor);
    setPalette(p);
    setAlternatingRowColors(m_alternateColors);
    viewport()->update();
}

// ---- stored state

void TNWSortedListView::SetStateSetting(TNWSetting* setting) {
    if (setting == m_connector.Setting())
        return;
    // Only binary settings are accepted; anything else throws and leaves the old setting in place.
    if (setting && !dynamic_cast<TNWSettingBinary*>(setting))
        throw TNWException("Only use binary settings!");
    m_connector.SetSetting(setting);
}

void TNWSortedListView::StateLoad() {
    // State is loaded once; after LoadState has run, later connector loads leave the view alone.
    if (!m_stateLoaded)
        LoadState();
}

void TNWSortedListView::StateSave() {
    auto* setting = dynamic_cast<TNWSettingBinary*>(m_connector.Setting());
    if (!setting)
        return;
    TMemoryStream stream;
    SaveStateToStream(stream);
    // The stream is rewound so the setting reads it from the start.
    stream.SetPosition(0);
    setting->SetAsStream(&stream);
}

bool TNWSortedListView::LoadState() {
    auto* setting = dynamic_cast<TNWSettingBinary*>(m_connector.Setting());
    if (!setting)
        return false;
    TMemoryStream& stream = setting->AsStream();
    // The flag is set before the size check, so an empty stored state still counts as loaded.
    m_stateLoaded = true;
    if (stream.Size() < 1)
        return false;
    LoadStateFromStream(stream);
    return true;
}

void TNWSortedListView::LoadStateFromStream(TStream& stream) {
    // The guard holds back the sorts that SetSortColumn and SetAscending trigger, so only one sort
    // runs at the end.
    UpdateGuard update(*this);
    // The version and the string are read only to move past them.
    StreamReadVersion(stream);
    StreamReadString(stream);
    const std::int32_t count = StreamReadInteger(stream);
    // Each width applies as it is read: a record cut short keeps what came
    // before the cut.
    for (std::int32_t i = 0; i < count; ++i) {
        const std::int32_t width = StreamReadInteger(stream);
        // Widths beyond the current column count are still read, which keeps the stream position
        // right for the fields after them.
        if (i < ColumnCount())
            SetColumnWidth(i, width);
    }
    std::int32_t column = StreamReadInteger(stream);
    if (column >= ColumnCount())
        column = ColumnCount() - 1;
    SetSortColumn(std::max<std::int32_t>(column, -1));
    // Any nonzero byte means ascending.
    SetAscending(StreamReadByte(stream) != 0);
}

void TNWSortedListView::SaveStateToStream(TStream& stream) {
    // The field order matches LoadStateFromStream: version, empty string, column count, widths,
    // sort column, direction.
    StreamWriteVersion(stream, "1.0");
    StreamWriteString(stream, {});
    const int count = ColumnCount();
    StreamWriteInteger(stream, count);
    for (int i = 0; i < count; ++i)
        StreamWriteInteger(stream, ColumnWidth(i));
    StreamWriteInteger(stream, m_sortColumn);
    StreamWriteBoolean(stream, m_ascending);
}

} // namespace lumen
