#pragma once
// A list of 32-bit integers with an ascending sort.
#include <cstdint>
#include <stdexcept>
#include <vector>

namespace lumen {

class EListError : public std::out_of_range {
public:
    using std::out_of_range::out_of_range;
};

// 1 when a > b, -1 when a < b, 0 when equal (signed).
int IntCompare(std::int32_t a, std::int32_t b);

class TIntList {
public:
    virtual ~TIntList() = default;
    int Add(std::int32_t value);
    int IndexOf(std::int32_t value) const;
    // Raises EListError "List index out of bounds (<index>)".
    std::int32_t GetItem(int index) const;
    void SetItem(int index, std::int32_t value);
    void Delete(int index);
    void Insert(int index, std::int32_t value);
    void Clear() { m_items.clear(); }
    int Count() const { return static_cast<int>(m_items.size()); }
    void Sort();
    const std::vector<std::int32_t>& Items() const { return m_items; }

private:
    void Check(int index) const;
    std::vector<std::int32_t> m_items;
};

} // namespace lumen
