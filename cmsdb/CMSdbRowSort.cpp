// Sorting of a table object's row set by sort keys.
#include <cstdlib>
#include <cstring>
#include <new>

#include "cmsapp/CMSResult.h"
#include "cmsdb/CMSdbSqlText.h"
#include "cmsdb/CMSdbTable.h"
#include "foundation/NUParamList.h"

namespace {

// Order codes of a sort key.
constexpr int32_t kTextAscending = 1;
constexpr int32_t kTextDescending = -1;
constexpr int32_t kNumberAscending = 2;
constexpr int32_t kNumberDescending = -2;

struct SortKey {
    size_t position;
    int32_t code;
};

// Numbers compare by their integer value; an empty value sorts before any number.
int CompareNumbers(const char* a, const char* b) {
    if (*a == '\0' || *b == '\0') return (*a == '\0') == (*b == '\0') ? 0 : (*a == '\0' ? -1 : 1);
    long long x = strtoll(a, nullptr, 10);
    long long y = strtoll(b, nullptr, 10);
    return x < y ? -1 : (x > y ? 1 : 0);
}

int CompareByKey(const CMSdbRowSet& rows, const CMSdbRowSet::Row& a, const CMSdbRowSet::Row& b,
                 const SortKey& key) {
    const char* x = rows.Cell(a, key.position);
    const char* y = rows.Cell(b, key.position);
    bool numeric = key.code == kNumberAscending || key.code == kNumberDescending;
    int order = numeric ? CompareNumbers(x, y) : strcmp(x, y);
    bool descending = key.code == kTextDescending || key.code == kNumberDescending;
    return descending ? -order : order;
}

// The usable keys of `keys` in order: integer names within the row's columns, known codes.
std::vector<SortKey> UsableKeys(NUParamList* keys, size_t columns) {
    std::vector<SortKey> usable;
    for (int32_t i = 0; i < keys->Count(); ++i) {
        char* name = nullptr;
        char* value = nullptr;
        if (keys->GetNameAt(i, &name) != 0 || keys->GetValueAt(i, &value) != 0) continue;
        if (!SqlIsInteger(name) || !SqlIsInteger(value)) continue;
        long position = strtol(name, nullptr, 10);
        long code = strtol(value, nullptr, 10);
        if (position < 0 || static_cast<size_t>(position) >= columns) continue;
        if (code != kTextAscending && code != kTextDescending && code != kNumberAscending &&
            code != kNumberDescending) {
            continue;
        }
        usable.push_back({static_cast<size_t>(position), static_cast<int32_t>(code)});
    }
    return usable;
}

}  // namespace

int32_t CMSdbTable::Sort(const NUParamList* keys) {
    if (!rows_) return DB_ERR_NOT_READY;
    if (keys == nullptr) return DB_ERR_ARGUMENT;
    if (rows_->LastRow() <= 1) return CMS_OK;
    try {
        // The list is only read; its accessors are not const-qualified.
        std::vector<SortKey> usable =
            UsableKeys(const_cast<NUParamList*>(keys), rows_->CountAt(0));
        if (usable.empty()) return DB_ERR_ARGUMENT;
        const CMSdbRowSet& rows = *rows_;
        rows_->SortRows(1, rows_->LastRow(),
                        [&usable, &rows](const CMSdbRowSet::Row& a, const CMSdbRowSet::Row& b) {
                            for (const SortKey& key : usable) {
                                int order = CompareByKey(rows, a, b, key);
                                if (order != 0) return order < 0;
                            }
                            return false;
                        });
    } catch (const std::bad_alloc&) {
        return DB_ERR_NO_MEMORY;
    }
    return CMS_OK;
}
