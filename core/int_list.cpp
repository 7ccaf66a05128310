// A list of 32-bit integers with an ascending sort.
#include "core/int_list.h"

#include <algorithm>
#include <string>

namespace lumen {

// Compares rather than returning a - b, which could overflow for values far apart.
int IntCompare(std::int32_t a, std::int32_t b) { return a > b ? 1 : (a < b ? -1 : 0); }

// Returns the new item's index, which is always the last one.
int TIntList::Add(std::int32_t value) {
    m_items.push_back(value);
    return Count() - 1;
}

int TIntList::IndexOf(std::int32_t value) const {
    const auto it = std::find(m_items.begin(), m_items.end(), value);
    return it == m_items.end() ? -1 : static_cast<int>(it - m_items.begin());
}

// Valid indexes run from 0 to Count() - 1, so an empty list rejects every index.
void TIntList::Check(int index) const {
    if (index < 0 || index >= Count())
        throw EListError("List index out of bounds (" + std::to_string(index) + ")");
}

std::int32_t TIntList::GetItem(int index) const {
    Check(index);
    return m_items[static_cast<std::size_t>(index)];
}

void TIntList::SetItem(int index, std::int32_t value) {
    Check(index);
    m_items[static_cast<std::size_t>(index)] = value;
}

void TIntList::Delete(int index) {
    Check(index);
    m_items.erase(m_items.begin() + index);
}

void TIntList::Insert(int index, std::int32_t value) {
    // Also accepts Count(), which appends.
    if (index < 0 || index > Count())
        throw EListError("List index out of bounds (" + std::to_string(index) + ")");
    m_items.insert(m_items.begin() + index, value);
}

void TIntList::Sort() {
    // Equal values cannot be told apart, so the unstable std::sort still gives one well-defined
    // ascending order.
    std::sort(m_items.begin(), m_items.end(), [](std::int32_t a, std::int32_t b) { return IntCompare(a, b) < 0; });
}

} // namespace lumen
