// Record ID allocation: 12-character base-36 IDs drawn from the local date-time and continued
// from the last ID recorded in a last-ID table.
#include <algorithm>
#include <cstring>
#include <new>

#include "cmsapp/CMSResult.h"
#include "cmsdb/CMSdbConnect.h"
#include "cmsdb/CMSdbSqlText.h"
#include "cmsdb/CMSdbTable.h"
#include "foundation/NUDate.h"

namespace {

constexpr size_t kIdLength = kDbIdSize - 1;
constexpr size_t kMaxDecimalLength = 127;
constexpr char kBase36Digits[] = "0123456789abcdefghijklmnopqrstuvwxyz";

// Table id and column id go into the last-ID statements: the table id quoted and checked, the
// column id bare and therefore a decimal integer.
int32_t CheckTableAndColumn(const char* tableId, const char* columnId) {
    int32_t ret = SqlCheckId(tableId);
    if (ret != CMS_OK) return ret;
    if (columnId == nullptr || *columnId == '\0') return DB_ERR_ARGUMENT;
    return SqlIsInteger(columnId) ? CMS_OK : DB_ERR_VALUE_QUOTE;
}

}  // namespace

int32_t CMSdbTable::ToBase36(const char* decimal, std::string& out) {
    out.clear();
    if (decimal == nullptr || strlen(decimal) > kMaxDecimalLength) return DB_ERR_ARGUMENT;
    try {
        std::vector<int> digits;
        const char* p = decimal;
        for (; *p >= '0' && *p <= '9'; ++p) digits.push_back(*p - '0');
        bool stoppedEarly = *p != '\0';
        // Long division by 36, least significant base-36 digit first.
        while (!digits.empty()) {
            std::vector<int> quotient;
            int remainder = 0;
            for (int digit : digits) {
                int current = remainder * 10 + digit;
                if (!quotient.empty() || current / 36 != 0) quotient.push_back(current / 36);
                remainder = current % 36;
            }
            out += kBase36Digits[remainder];
            digits.swap(quotient);
        }
        std::reverse(out.begin(), out.end());
        return stoppedEarly ? DB_ERR_ARGUMENT : CMS_OK;
    } catch (const std::bad_alloc&) {
        out.clear();
        return DB_ERR_NO_MEMORY;
    }
}

int32_t CMSdbTable::IncrementBase36(const char* text, std::string& out) {
    out.clear();
    if (text == nullptr) return DB_ERR_ARGUMENT;
    try {
        out = text;
        size_t i = out.size();
        while (i > 0 && (out[i - 1] == 'z' || out[i - 1] == 'Z')) out[--i] = '0';
        if (i == 0) {
            out.insert(out.begin(), '1');
        } else {
            char& digit = out[i - 1];
            digit = digit == '9' ? 'a' : static_cast<char>(digit + 1);
        }
    } catch (const std::bad_alloc&) {
        out.clear();
        return DB_ERR_NO_MEMORY;
    }
    return CMS_OK;
}

int32_t CMSdbTable::NewIdSeed(std::string& out) {
    char now[16];
    GetNow(now);
    std::string decimal = std::string(now) + "0001";
    int32_t ret = ToBase36(decimal.c_str(), out);
    if (ret != CMS_OK) return ret;
    if (out.size() < kIdLength) out.insert(0, kIdLength - out.size(), '0');
    return CMS_OK;
}

int32_t CMSdbTable::LockForWrite(CMSdbConnect* conn, const char* table) {
    if (conn == nullptr) return DB_ERR_ARGUMENT;
    int32_t ret = conn->InTransaction(table);
    if (ret == 0) ret = conn->BeginImmediate(table);
    if (ret < 0) {
        if (ret == DB_ERR_BUSY) SetLastErrorCode(ret);
        return ret;
    }
    return CMS_OK;
}

int32_t CMSdbTable::AllocateId(CMSdbConnect* conn, const std::string& lastIdTable,
                               const std::string& select, bool store, std::string& id,
                               bool& rowExists) {
    rowExists = false;
    int32_t ret = NewIdSeed(id);
    if (ret != CMS_OK) return ret;
    if (store) {
        // Reading LAST_ID and writing it back must not interleave with another process doing
        // the same.
        ret = LockForWrite(conn, lastIdTable.c_str());
        if (ret != CMS_OK) return ret;
    }
    CMSdbTable reader;
    ret = reader.SetSql(select.c_str());
    if (ret == CMS_OK) ret = reader.Select(conn, 0, 1);
    if (ret != CMS_OK) return ret;
    const char* last = nullptr;
    if (reader.RowCount() >= 1 && reader.GetValueAt(1, 0, &last) == CMS_OK) {
        rowExists = true;
        if (strlen(last) >= kIdLength && id.compare(last) <= 0) {
            ret = IncrementBase36(last, id);
            if (ret != CMS_OK) return ret;
        }
    }
    return id.size() > kIdLength ? DB_ERR_ID_TOO_LONG : CMS_OK;
}

int32_t CMSdbTable::NextId(CMSdbConnect* conn, const char* tableId, const char* columnId,
                           char* out, const char* privateId, bool store) {
    if (conn == nullptr || tableId == nullptr || columnId == nullptr || out == nullptr) {
        return DB_ERR_ARGUMENT;
    }
    if (prefix_.empty()) return DB_ERR_NOT_READY;
    int32_t ret = CheckTableAndColumn(tableId, columnId);
    if (ret != CMS_OK) return ret;
    try {
        bool isPrivate = privateId != nullptr && *privateId != '\0';
        std::string table = prefix_ + (isPrivate ? "TMPR_LASTID" : "TM_LASTID");
        std::string select = "SELECT LAST_ID FROM " + table + " WHERE TABLE_ID='" + tableId +
                             "' and COLUMN_ID=" + columnId;
        std::string id;
        bool rowExists = false;
        ret = AllocateId(conn, table, select, store, id, rowExists);
        if (ret != CMS_OK) return ret;
        if (store) {
            ret = StoreLastId(conn, tableId, columnId, id.c_str(), privateId, rowExists);
            if (ret != CMS_OK) return ret;
        }
        memcpy(out, id.c_str(), id.size() + 1);
    } catch (const std::bad_alloc&) {
        return DB_ERR_NO_MEMORY;
    }
    return CMS_OK;
}

int32_t CMSdbTable::StoreLastId(CMSdbConnect* conn, const char* tableId, const char* columnId,
                                const char* id, const char* privateId, bool rowExists) {
    if (prefix_.empty()) return DB_ERR_NOT_READY;
    if (conn == nullptr || id == nullptr || *id == '\0') return DB_ERR_ARGUMENT;
    int32_t ret = CheckTableAndColumn(tableId, columnId);
    if (ret != CMS_OK) return ret;
    try {
        bool isPrivate = privateId != nullptr && *privateId != '\0';
        CMSdbTable table;
        table.SetTableName((prefix_ + (isPrivate ? "TMPR_LASTID" : "TM_LASTID")).c_str());
        if (isPrivate) ret = table.SetColumn("PRIVATE_ID", privateId);
        if (ret == CMS_OK) ret = table.SetColumn("LAST_ID", id);
        if (ret != CMS_OK) return ret;
        if (rowExists) {
            std::string where =
                std::string("TABLE_ID='") + tableId + "' and COLUMN_ID=" + columnId;
            return table.Update(conn, where.c_str());
        }
        ret = table.SetColumn("TABLE_ID", tableId);
        if (ret == CMS_OK) ret = table.SetColumnRaw("COLUMN_ID", columnId);
        if (ret != CMS_OK) return ret;
        return table.Insert(conn);
    } catch (const std::bad_alloc&) {
        return DB_ERR_NO_MEMORY;
    }
}
