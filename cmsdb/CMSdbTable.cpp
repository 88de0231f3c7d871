#include "cmsdb/CMSdbTable.h"

#include <strings.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "cmsapp/CMSResult.h"
#include "cmsdb/CMSdbConnect.h"
#include "cmsdb/CMSdbSqlText.h"
#include "foundation/NUDate.h"

namespace {

constexpr size_t kMaxPrefixLength = 63;
constexpr size_t kMaxTableNameLength = 255;
// BuildSql puts this many spaces in front of the statement; Count writes "SELECT COUNT(*) "
// (exactly as long) over them.
constexpr size_t kLeadingSpaces = 16;
constexpr char kCountHead[] = "SELECT COUNT(*) ";
static_assert(sizeof kCountHead - 1 == kLeadingSpaces);

std::string CutText(const char* text, size_t maxLength) {
    std::string out = text ? text : "";
    if (out.size() > maxLength) out.resize(maxLength);
    return out;
}

// Position of the first case-insensitive `word` in `text` at or after `from` whose start is no
// later than `lastStart`; npos when none.
size_t FindNoCase(const std::string& text, const char* word, size_t from, size_t lastStart) {
    size_t length = strlen(word);
    for (size_t i = from; i <= lastStart && i + length <= text.size(); ++i) {
        if (strncasecmp(text.c_str() + i, word, length) == 0) return i;
    }
    return std::string::npos;
}

bool IsStoredModifyFailure(int32_t ret) {
    return ret == DB_ERR_FOREIGN_KEY || ret == DB_ERR_BUSY || ret == DB_ERR_CONSTRAINT ||
           ret == DB_ERR_UPDATE_NO_ROW;
}

}  // namespace

std::string CMSdbPhysicalColumnName(int32_t columnId) {
    switch (columnId) {
        case -1: return "ID";
        case -2: return "REGIST_DATE";
        case -3: return "UPDATE_DATE";
        case -4: return "UPDATE_USER_NM";
        case -5: return "UPDATE_USER_ID";
        case -6: return "SEQNO";
        default: {
            char name[32];
            snprintf(name, sizeof name, "COL%09d", columnId);
            return name;
        }
    }
}

CMSdbTable::CMSdbTable() = default;

CMSdbTable::CMSdbTable(const char* prefix) : prefix_(CutText(prefix, kMaxPrefixLength)) {}

CMSdbTable::~CMSdbTable() = default;

// ---- Statement preparation ----

int32_t CMSdbTable::SetTableName(const char* name) {
    try {
        tableName_ = CutText(name, kMaxTableNameLength);
    } catch (const std::bad_alloc&) {
        return DB_ERR_NO_MEMORY;
    }
    return CMS_OK;
}

int32_t CMSdbTable::SetSql(const char* sql) {
    try {
        sql_ = sql ? sql : "";
    } catch (const std::bad_alloc&) {
        hasSql_ = false;
        return DB_ERR_NO_MEMORY;
    }
    hasSql_ = sql != nullptr;
    return CMS_OK;
}

int32_t CMSdbTable::SetQuote(int32_t position, bool quote) {
    if (position >= kDbMaxTemplateValues) return DB_ERR_ARGUMENT;
    if (position < 0) {
        std::fill(std::begin(quote_), std::end(quote_), quote);
    } else {
        quote_[position] = quote;
    }
    return CMS_OK;
}

int32_t CMSdbTable::SetValues(const std::vector<const char*>& values) {
    if (values.size() > static_cast<size_t>(kDbMaxTemplateValues)) return DB_ERR_ARGUMENT;
    try {
        templateValues_.clear();
        for (size_t i = 0; i < values.size(); ++i) {
            const char* value = values[i] ? values[i] : "";
            templateValues_.push_back(quote_[i] ? SqlEscape(value) : value);
        }
    } catch (const std::bad_alloc&) {
        templateValues_.clear();
        return DB_ERR_NO_MEMORY;
    }
    return CMS_OK;
}

int32_t CMSdbTable::SetColumnRaw(const char* column, const char* sqlText) {
    if (column == nullptr || *column == '\0') return DB_ERR_ARGUMENT;
    auto found = std::find_if(columns_.begin(), columns_.end(),
                              [column](const ColumnValue& c) { return c.name == column; });
    // A null value means "leave the column unset": it drops an entry set before.
    if (sqlText == nullptr) {
        if (found != columns_.end()) columns_.erase(found);
        return CMS_OK;
    }
    try {
        if (found != columns_.end()) {
            found->sql = sqlText;
        } else {
            columns_.push_back({column, sqlText});
        }
    } catch (const std::bad_alloc&) {
        return DB_ERR_NO_MEMORY;
    }
    return CMS_OK;
}

int32_t CMSdbTable::SetColumn(const char* column, const char* value) {
    if (value == nullptr) return CMSdbTable::SetColumnRaw(column, nullptr);
    try {
        return CMSdbTable::SetColumnRaw(column, SqlQuote(value).c_str());
    } catch (const std::bad_alloc&) {
        return DB_ERR_NO_MEMORY;
    }
}

void CMSdbTable::ClearColumns() {
    columns_.clear();
}

void CMSdbTable::SetParameter(const char* value) {
    parameter_ = value ? value : "";
}

void CMSdbTable::ClearParameter() {
    parameter_.clear();
}

// ---- Statement building ----

int32_t CMSdbTable::BuildSql(std::string& out) {
    if (!hasSql_) return DB_ERR_NOT_READY;
    try {
        out.assign(kLeadingSpaces, ' ');
        out.reserve(kLeadingSpaces + sql_.size());
        size_t next = 0;
        for (size_t i = 0; i < sql_.size();) {
            if (sql_[i] == '%' && i + 1 < sql_.size() && sql_[i + 1] == 's' &&
                next < templateValues_.size()) {
                out += templateValues_[next++];
                i += 2;
            } else {
                out += sql_[i++];
            }
        }
    } catch (const std::bad_alloc&) {
        return DB_ERR_NO_MEMORY;
    }
    return CMS_OK;
}

int32_t CMSdbTable::BuildInsert(std::string& out) {
    if (tableName_.empty() || columns_.empty()) return DB_ERR_NOT_READY;
    try {
        std::string names;
        std::string values;
        for (const ColumnValue& column : columns_) {
            if (!names.empty()) {
                names += ',';
                values += ',';
            }
            names += column.name;
            values += column.sql.empty() ? "NULL" : column.sql;
        }
        out = "INSERT INTO " + tableName_ + " (" + names + ") VALUES (" + values + ")";
    } catch (const std::bad_alloc&) {
        return DB_ERR_NO_MEMORY;
    }
    return CMS_OK;
}

int32_t CMSdbTable::BuildUpdate(const char* where, std::string& out) {
    if (tableName_.empty() || columns_.empty()) return DB_ERR_NOT_READY;
    try {
        out = "UPDATE " + tableName_ + " SET ";
        for (size_t i = 0; i < columns_.size(); ++i) {
            if (i > 0) out += ',';
            out += columns_[i].name + "=" + (columns_[i].sql.empty() ? "null" : columns_[i].sql);
        }
        if (where != nullptr && *where != '\0') out += std::string(" WHERE ") + where;
    } catch (const std::bad_alloc&) {
        return DB_ERR_NO_MEMORY;
    }
    return CMS_OK;
}

int32_t CMSdbTable::BuildDelete(const char* where, std::string& out) {
    if (tableName_.empty()) return DB_ERR_NOT_READY;
    try {
        out = "DELETE FROM " + tableName_;
        if (where != nullptr && *where != '\0') out += std::string(" WHERE ") + where;
    } catch (const std::bad_alloc&) {
        return DB_ERR_NO_MEMORY;
    }
    return CMS_OK;
}

// ---- Statements ----

int32_t CMSdbTable::RunModifying(CMSdbConnect* conn, const std::string& sql, const char* param) {
    int32_t ret = conn->Execute(sql.c_str(), param);
    if (IsStoredModifyFailure(ret)) SetLastErrorCode(ret);
    return ret;
}

int32_t CMSdbTable::Count(CMSdbConnect* conn) {
    if (conn == nullptr) return DB_ERR_ARGUMENT;
    std::string sql;
    int32_t ret = BuildSql(sql);
    if (ret != CMS_OK) return ret;
    try {
        // The select list becomes COUNT(*): everything between the leading spaces and FROM is
        // blanked, and an ORDER BY part is cut off.
        size_t from = sql.size() < kLeadingSpaces + 5
                          ? std::string::npos
                          : FindNoCase(sql, "FROM", kLeadingSpaces, sql.size() - 5);
        // Without a FROM the template is no counting query: running it could change data.
        if (from == std::string::npos) return DB_ERR_NO_FROM;
        sql.replace(0, kLeadingSpaces, kCountHead);
        std::fill(sql.begin() + kLeadingSpaces, sql.begin() + static_cast<long>(from), ' ');
        for (size_t i = kLeadingSpaces; i + 8 <= sql.size(); ++i) {
            if (strncasecmp(sql.c_str() + i, "ORDER", 5) == 0 && sql[i + 5] == ' ' &&
                strncasecmp(sql.c_str() + i + 6, "BY", 2) == 0) {
                sql.resize(i);
                break;
            }
        }
    } catch (const std::bad_alloc&) {
        return DB_ERR_NO_MEMORY;
    }
    ret = conn->Execute(sql.c_str(), parameter_.c_str());
    if (ret != CMS_OK) {
        if (ret == DB_ERR_BUSY) SetLastErrorCode(ret);
        return ret;
    }
    const char* text = nullptr;
    size_t length = 0;
    ret = conn->ColumnText(0, &text, &length);
    int32_t count = ret == CMS_OK && text != nullptr ? atoi(text) : 0;
    // The count's read lock is not kept for the rest of the request.
    conn->EndStatement();
    return ret != CMS_OK ? ret : count;
}

int32_t CMSdbTable::Select(CMSdbConnect* conn, int32_t first, int32_t last) {
    if (conn == nullptr) return DB_ERR_ARGUMENT;
    if (!hasSql_) return DB_ERR_NOT_READY;
    FreeRows();
    std::string sql;
    int32_t ret = BuildSql(sql);
    if (ret != CMS_OK) return ret;
    ret = conn->Execute(sql.c_str() + kLeadingSpaces, parameter_.c_str());
    if (ret == CMS_OK) {
        ret = ReadRows(conn, first, last);
        if (ret != CMS_OK) conn->EndStatement();
    }
    if (ret == DB_ERR_BUSY) SetLastErrorCode(ret);
    return ret;
}

int32_t CMSdbTable::ReadRows(CMSdbConnect* conn, int32_t first, int32_t last) {
    try {
        auto rows = std::make_unique<CMSdbRowSet>();
        int32_t columns = conn->ColumnCount();
        size_t width = static_cast<size_t>(columns);
        rows->AppendRow(width);
        for (int32_t c = 0; c < columns; ++c) {
            char name[kDbColumnNameSize];
            int32_t ret = conn->ColumnName(name, c);
            if (ret != CMS_OK) return ret;
            rows->SetValue(0, static_cast<size_t>(c), name, strlen(name));
        }
        bool reachedLast = false;
        for (int32_t k = 1; !conn->IsEnd(); ++k) {
            bool keep = k >= first;
            rows->AppendRow(keep ? width : 0);
            for (int32_t c = 0; keep && c < columns; ++c) {
                const char* text = nullptr;
                size_t length = 0;
                int32_t ret = conn->ColumnText(c, &text, &length);
                if (ret != CMS_OK) return ret;
                if (length > 0) rows->SetValue(k, static_cast<size_t>(c), text, length);
            }
            if (last >= 1 && k == last) {
                reachedLast = true;
                break;
            }
            int32_t ret = conn->Fetch();
            if (ret != CMS_OK) return ret;
        }
        // A page that stopped early must not keep the file's read lock.
        conn->EndStatement();
        int32_t lastSlot = rows->LastRow();
        rows_ = std::move(rows);
        rowCount_ = lastSlot;
        if (first >= 1 && first <= last && reachedLast) {
            rowCount_ = std::max(last, Count(conn));
        }
    } catch (const std::bad_alloc&) {
        return DB_ERR_NO_MEMORY;
    }
    return CMS_OK;
}

int32_t CMSdbTable::Insert(CMSdbConnect* conn) {
    if (conn == nullptr) return DB_ERR_ARGUMENT;
    std::string sql;
    int32_t ret = BuildInsert(sql);
    if (ret != CMS_OK) return ret;
    return RunModifying(conn, sql, nullptr);
}

int32_t CMSdbTable::Update(CMSdbConnect* conn, const char* where) {
    if (conn == nullptr) return DB_ERR_ARGUMENT;
    std::string sql;
    int32_t ret = BuildUpdate(where, sql);
    if (ret != CMS_OK) return ret;
    return RunModifying(conn, sql, parameter_.c_str());
}

int32_t CMSdbTable::Delete(CMSdbConnect* conn, const char* where) {
    if (conn == nullptr) return DB_ERR_ARGUMENT;
    std::string sql;
    int32_t ret = BuildDelete(where, sql);
    if (ret != CMS_OK) return ret;
    ret = conn->Execute(sql.c_str(), nullptr);
    if (ret == DB_ERR_BUSY) SetLastErrorCode(ret);
    return ret;
}

int32_t CMSdbTable::SelectMax(CMSdbConnect* conn, const char* column, const char* where) {
    if (conn == nullptr || column == nullptr || *column == '\0') return DB_ERR_ARGUMENT;
    if (tableName_.empty()) return DB_ERR_NOT_READY;
    try {
        std::string sql = std::string("SELECT MAX(") + column + ") FROM " + tableName_;
        if (where != nullptr && *where != '\0') sql += std::string(" WHERE ") + where;
        // The statement is complete: no template value may be put into a "%s" of its text.
        templateValues_.clear();
        SetSql(sql.c_str());
    } catch (const std::bad_alloc&) {
        return DB_ERR_NO_MEMORY;
    }
    // A failed statement shows as an empty row set.
    Select(conn, 0, 0);
    return CMS_OK;
}

// ---- Row set ----

int32_t CMSdbTable::RowCount() {
    return rowCount_;
}

void CMSdbTable::FreeRows() {
    rows_.reset();
    rowCount_ = 0;
}

int32_t CMSdbTable::ColumnIndex(const char* name) {
    if (!rows_) return DB_ERR_NOT_READY;
    if (name == nullptr) return DB_ERR_ARGUMENT;
    for (int32_t i = 0; static_cast<size_t>(i) < rows_->CountAt(0); ++i) {
        if (strcasecmp(rows_->ValueAt(0, i), name) == 0) return i;
    }
    return DB_ERR_NO_COLUMN;
}

int32_t CMSdbTable::CheckRowCell(int32_t row, int32_t position) const {
    if (!rows_) return DB_ERR_NOT_READY;
    if (row < 0 || row > rowCount_ || row > rows_->LastRow()) return DB_ERR_ROW_RANGE;
    if (position < 0 || static_cast<size_t>(position) >= rows_->CountAt(0)) {
        return DB_ERR_ARGUMENT;
    }
    return CMS_OK;
}

int32_t CMSdbTable::GetValueAt(int32_t row, int32_t position, const char** out) {
    if (out == nullptr) return DB_ERR_ARGUMENT;
    *out = nullptr;
    int32_t ret = CheckRowCell(row, position);
    if (ret != CMS_OK) return ret;
    *out = rows_->ValueAt(row, position);
    return CMS_OK;
}

int32_t CMSdbTable::GetValue(int32_t row, const char* column, const char** out) {
    if (out == nullptr) return DB_ERR_ARGUMENT;
    *out = nullptr;
    int32_t position = ColumnIndex(column);
    if (position == DB_ERR_NO_COLUMN) return 0;
    if (position < 0) return position;
    int32_t ret = CMSdbTable::GetValueAt(row, position, out);
    return ret != CMS_OK ? ret : CMS_FOUND;
}

int32_t CMSdbTable::SetValueAt(int32_t row, int32_t position, const char* text) {
    int32_t ret = CheckRowCell(row, position);
    if (ret != CMS_OK) return ret;
    try {
        // A row skipped by paging gets its cells when a value is first put into it.
        rows_->Widen(row, rows_->CountAt(0));
        const char* value = text ? text : "";
        rows_->SetValue(row, static_cast<size_t>(position), value, strlen(value));
    } catch (const std::bad_alloc&) {
        return DB_ERR_NO_MEMORY;
    }
    return CMS_OK;
}

int32_t CMSdbTable::FindRowAt(int32_t position, const char* text) {
    if (!rows_) return DB_ERR_NOT_READY;
    if (position < 0) return DB_ERR_ARGUMENT;
    const char* wanted = text ? text : "";
    for (int32_t row = 1; row <= rows_->LastRow(); ++row) {
        if (strcmp(rows_->ValueAt(row, position), wanted) == 0) return row;
    }
    return DB_ERR_NO_ROW;
}

int32_t CMSdbTable::FindRow(const char* column, const char* text) {
    int32_t position = ColumnIndex(column);
    if (position == DB_ERR_NOT_READY) return position;
    if (position < 0) return DB_ERR_NO_ROW;
    return FindRowAt(position, text);
}
