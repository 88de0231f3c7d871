#pragma once
// CMSdbRowSet: the in-memory result of one SELECT held by a table object (cmsdb/CMSdbTable.h).
//
// Slot 0 holds the result's column names, slot k the values of result row k. A slot may hold an
// empty row (a row skipped by paging); reads of a missing value give "". The row set owns its
// texts: they are copied into large blocks that live as long as the set, so a pointer handed
// out stays valid until the set is destroyed, and filling a result costs no allocation per
// value. Sorting reorders small row references, never texts.
//
// Allocation failures throw std::bad_alloc; the table object turns them into its out-of-memory
// code.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

class CMSdbRowSet {
public:
    // A row: `count` cells of the cell array starting at `first`.
    struct Row {
        size_t first = 0;
        size_t count = 0;
    };

    // Appends a slot (the next row number) with `count` values, each "" until set.
    void AppendRow(size_t count);
    // Copies `length` bytes of `text` as the value at (row, position). The slot must be held
    // and wide enough (see Widen).
    void SetValue(int32_t row, size_t position, const char* text, size_t length);
    // Gives the row in slot `row` at least `count` cells, keeping its values.
    void Widen(int32_t row, size_t count);

    // The highest row number held (-1 when empty).
    int32_t LastRow() const { return static_cast<int32_t>(rows_.size()) - 1; }
    // Number of values of slot `row` (0 for an empty row or a slot not held).
    size_t CountAt(int32_t row) const;
    // Text at (row, position); "" for a missing value, null when the slot is not held.
    const char* ValueAt(int32_t row, int32_t position) const;
    // Text at `position` of a row reference (as given to a SortRows comparison); "" when missing.
    const char* Cell(const Row& row, size_t position) const {
        return position < row.count ? cells_[row.first + position] : "";
    }

    // Orders slots first..last (inclusive, 1 <= first) with a strict weak order over rows;
    // rows that compare equal keep their order.
    template <typename Less>
    void SortRows(int32_t first, int32_t last, Less less);

private:
    const char* Copy(const char* text, size_t length);

    std::vector<Row> rows_;
    std::vector<const char*> cells_;
    std::vector<std::unique_ptr<char[]>> blocks_;
    char* free_ = nullptr;  // unused space of the last block
    size_t freeBytes_ = 0;
};

#include <algorithm>

template <typename Less>
void CMSdbRowSet::SortRows(int32_t first, int32_t last, Less less) {
    if (first < 1 || last > LastRow() || first >= last) return;
    std::stable_sort(rows_.begin() + first, rows_.begin() + last + 1, less);
}
