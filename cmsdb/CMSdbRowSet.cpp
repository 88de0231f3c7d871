#include "cmsdb/CMSdbRowSet.h"

CMSdbRowSet::Row& CMSdbRowSet::AppendRow() {
    rows_.push_back(std::make_unique<Row>());
    return *rows_.back();
}

const CMSdbRowSet::Row* CMSdbRowSet::RowAt(int32_t row) const {
    if (row < 0 || row > LastRow()) return nullptr;
    return rows_[static_cast<size_t>(row)].get();
}

CMSdbRowSet::Row* CMSdbRowSet::RowAt(int32_t row) {
    if (row < 0 || row > LastRow()) return nullptr;
    return rows_[static_cast<size_t>(row)].get();
}

const char* CMSdbRowSet::ValueAt(int32_t row, int32_t position) const {
    const Row* values = RowAt(row);
    if (values == nullptr) return nullptr;
    if (position < 0 || static_cast<size_t>(position) >= values->size()) return "";
    return (*values)[static_cast<size_t>(position)].c_str();
}
