// Moving rows within an ordering column: computes the new order of a list and rewrites the
// ordering value of every row whose place changed.
#include <new>
#include <string>
#include <vector>

#include "cmsapp/CMSResult.h"
#include "cmsdb/CMSdbSqlText.h"
#include "cmsdb/CMSdbTable.h"
#include "foundation/NUParamList.h"

namespace {

struct Entry {
    std::string condition;
    std::string value;
    bool listed;
};

// New order (old positions in new order) of `entries` with the listed ones moved by `steps`
// towards the front (`toFront`) or the end. `steps` has been limited so that every listed entry
// stays within the list. Empty when the slots do not work out.
std::vector<size_t> MoveListed(const std::vector<Entry>& entries, size_t steps, bool toFront) {
    const size_t n = entries.size();
    constexpr size_t kFree = static_cast<size_t>(-1);
    std::vector<size_t> slots(n + steps, kFree);
    if (toFront) {
        // Listed entries keep their slot; the others are pushed back by `steps`, each to the
        // first free slot from there, which pulls the listed ones forward once compacted.
        for (size_t i = 0; i < n; ++i) {
            if (entries[i].listed) slots[i] = i;
        }
        for (size_t i = 0; i < n; ++i) {
            if (entries[i].listed) continue;
            size_t slot = i + steps;
            while (slot < slots.size() && slots[slot] != kFree) ++slot;
            if (slot == slots.size()) return {};
            slots[slot] = i;
        }
    } else {
        for (size_t i = 0; i < n; ++i) {
            if (entries[i].listed) slots[i + steps] = i;
        }
        for (size_t i = n; i-- > 0;) {
            if (entries[i].listed) continue;
            size_t slot = i;
            while (slot != kFree && slots[slot] != kFree) --slot;
            if (slot == kFree) return {};
            slots[slot] = i;
        }
    }
    std::vector<size_t> order;
    for (size_t slot : slots) {
        if (slot != kFree) order.push_back(slot);
    }
    return order;
}

}  // namespace

int32_t CMSdbTable::Reorder(CMSdbConnect* conn, const char* column, const NUParamList* current,
                            const NUParamList* items, int32_t distance, bool raw,
                            const char* extra) {
    if (conn == nullptr || column == nullptr || *column == '\0' || current == nullptr ||
        items == nullptr || current->Count() == 0 || items->Count() == 0 || distance == 0) {
        return DB_ERR_ARGUMENT;
    }
    if (tableName_.empty()) return DB_ERR_NOT_READY;
    try {
        // The lists are only read; their accessors are not const-qualified.
        NUParamList* now = const_cast<NUParamList*>(current);
        NUParamList* moving = const_cast<NUParamList*>(items);
        std::vector<Entry> entries;
        size_t firstListed = 0, lastListed = 0;
        bool anyListed = false;
        for (int32_t i = 0; i < now->Count(); ++i) {
            char* name = nullptr;
            char* value = nullptr;
            if (now->GetNameAt(i, &name) != 0 || now->GetValueAt(i, &value) != 0) {
                return DB_ERR_ARGUMENT;
            }
            char* ignored = nullptr;
            bool listed = name != nullptr && moving->Find(name, &ignored) == 1;
            entries.push_back({name ? name : "", value ? value : "", listed});
            if (listed) {
                if (!anyListed) firstListed = entries.size() - 1;
                lastListed = entries.size() - 1;
                anyListed = true;
            }
        }
        if (!anyListed) return CMS_OK;

        bool toFront = distance > 0;
        size_t steps = toFront ? static_cast<size_t>(distance)
                               : static_cast<size_t>(-static_cast<int64_t>(distance));
        size_t room = toFront ? firstListed : entries.size() - 1 - lastListed;
        if (steps > room) steps = room;
        if (steps == 0) return CMS_OK;

        std::vector<size_t> order = MoveListed(entries, steps, toFront);
        if (order.size() != entries.size()) return DB_ERR_ARGUMENT;

        int32_t firstChanged = -1, lastChanged = -1;
        for (size_t j = 0; j < order.size(); ++j) {
            if (order[j] == j) continue;
            // The row now at position j takes the ordering value that position had.
            std::string value = entries[j].value.empty() ? "NULL" : entries[j].value;
            if (raw && value != "NULL" && !SqlIsInteger(value.c_str())) return DB_ERR_VALUE_QUOTE;
            std::string condition = entries[order[j]].condition;
            if (extra != nullptr && *extra != '\0') condition += std::string(" AND ") + extra;
            CMSdbTable row;
            row.SetTableName(tableName_.c_str());
            int32_t ret = raw ? row.SetColumnRaw(column, value.c_str())
                              : row.SetColumn(column, value.c_str());
            if (ret == CMS_OK) ret = row.Update(conn, condition.c_str());
            if (ret != CMS_OK) return ret;
            if (firstChanged < 0) firstChanged = static_cast<int32_t>(j);
            lastChanged = static_cast<int32_t>(j);
        }
        if (firstChanged < 0) return CMS_OK;
        return toFront ? firstChanged : lastChanged;
    } catch (const std::bad_alloc&) {
        return DB_ERR_NO_MEMORY;
    }
}
