#pragma once
// CMSdbRowSet: the in-memory result of one SELECT held by a table object (cmsdb/CMSdbTable.h).
//
// Slot 0 holds the result's column names, slot k the values of result row k. A slot may hold an
// empty row (a row skipped by paging); reads of a missing value give "". The row set owns its
// texts; pointers handed out stay valid until that value is replaced or the set is destroyed.
// Rows are held by pointer so that sorting moves pointers, never texts.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class CMSdbRowSet {
public:
    using Row = std::vector<std::string>;

    // Appends a slot (the next row number) and returns its row, owned by the set.
    Row& AppendRow();
    // Number of slots in use minus one: the highest row number held (-1 when empty).
    int32_t LastRow() const { return static_cast<int32_t>(rows_.size()) - 1; }
    // The row in slot `row`, or null when the slot is not held.
    const Row* RowAt(int32_t row) const;
    Row* RowAt(int32_t row);
    // Text at (row, position); "" for a missing value, null when the slot is not held.
    const char* ValueAt(int32_t row, int32_t position) const;
    // Orders slots first..last (inclusive, 1 <= first) with a strict weak order over rows;
    // rows that compare equal keep their order.
    template <typename Less>
    void SortRows(int32_t first, int32_t last, Less less);

private:
    std::vector<std::unique_ptr<Row>> rows_;
};

#include <algorithm>

template <typename Less>
void CMSdbRowSet::SortRows(int32_t first, int32_t last, Less less) {
    if (first < 1 || last > LastRow() || first >= last) return;
    std::stable_sort(rows_.begin() + first, rows_.begin() + last + 1,
                     [&less](const std::unique_ptr<Row>& a, const std::unique_ptr<Row>& b) {
                         return less(*a, *b);
                     });
}
