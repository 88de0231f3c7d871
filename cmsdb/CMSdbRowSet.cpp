#include "cmsdb/CMSdbRowSet.h"

#include <cstring>

namespace {
// Texts are copied into blocks of this size (a longer text gets a block of its own).
constexpr size_t kBlockSize = 64 * 1024;
}  // namespace

const char* CMSdbRowSet::Copy(const char* text, size_t length) {
    if (length == 0) return "";
    if (length + 1 > freeBytes_) {
        size_t size = std::max(kBlockSize, length + 1);
        blocks_.push_back(std::make_unique<char[]>(size));
        free_ = blocks_.back().get();
        freeBytes_ = size;
    }
    char* copy = free_;
    memcpy(copy, text, length);
    copy[length] = '\0';
    free_ += length + 1;
    freeBytes_ -= length + 1;
    return copy;
}

void CMSdbRowSet::AppendRow(size_t count) {
    rows_.push_back({cells_.size(), count});
    cells_.resize(cells_.size() + count, "");
}

void CMSdbRowSet::SetValue(int32_t row, size_t position, const char* text, size_t length) {
    const Row& slot = rows_[static_cast<size_t>(row)];
    cells_[slot.first + position] = Copy(text, length);
}

void CMSdbRowSet::Widen(int32_t row, size_t count) {
    Row& slot = rows_[static_cast<size_t>(row)];
    if (slot.count >= count) return;
    size_t first = cells_.size();
    cells_.resize(first + count, "");
    std::copy(cells_.begin() + static_cast<long>(slot.first),
              cells_.begin() + static_cast<long>(slot.first + slot.count),
              cells_.begin() + static_cast<long>(first));
    slot = {first, count};
}

size_t CMSdbRowSet::CountAt(int32_t row) const {
    if (row < 0 || row > LastRow()) return 0;
    return rows_[static_cast<size_t>(row)].count;
}

const char* CMSdbRowSet::ValueAt(int32_t row, int32_t position) const {
    if (row < 0 || row > LastRow()) return nullptr;
    if (position < 0) return "";
    return Cell(rows_[static_cast<size_t>(row)], static_cast<size_t>(position));
}
