#include "cmsdb/CMSdbData.h"

#include <strings.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "cmsapp/CMSResult.h"
#include "cmsbase/CMSTrace.h"
#include "cmsdb/CMSdbBoundSelect.h"
#include "cmsdb/CMSdbColumn.h"
#include "cmsdb/CMSdbConnect.h"
#include "cmsdb/CMSdbSqlText.h"
#include "cmsdb/CMSdbView.h"
#include "foundation/NUDate.h"

#define CMS_SOURCE_NAME "cmsdb/CMSdbData"

namespace {

// Longest ID key value and longest given record ID.
constexpr size_t kMaxIdKeyLength = 32;
constexpr size_t kMaxGivenIdLength = 12;
// A key condition other than the ID must stay below this length.
constexpr size_t kMaxKeyConditionLength = 2048;

// COLUMN_TYPE values of the columns whose values are files kept beside the record.
bool IsFileColumnType(const char* type) {
    return type != nullptr && (strcmp(type, "16") == 0 || strcmp(type, "17") == 0);
}

// Table ids become part of a table name, so they are limited to name characters.
int32_t CheckTableId(const char* tableId) {
    if (tableId == nullptr || *tableId == '\0') return DB_ERR_ARGUMENT;
    if (strlen(tableId) > kMaxIdKeyLength) return DB_ERR_VALUE_TOO_LONG;
    for (const char* p = tableId; *p; ++p) {
        if (!isalnum(static_cast<unsigned char>(*p)) && *p != '_') return DB_ERR_VALUE_QUOTE;
    }
    return CMS_OK;
}

// The text of the view's statement after its WHERE and before its ORDER BY: the condition of
// the records the view selects ("" when it has no WHERE).
std::string ViewCondition(std::string sql) {
    size_t order = sql.find(" order ");
    if (order == std::string::npos) order = sql.find(" ORDER ");
    if (order != std::string::npos) sql.resize(order);
    size_t where = sql.find(" where ");
    if (where == std::string::npos) where = sql.find(" WHERE ");
    if (where == std::string::npos) return std::string();
    return sql.substr(where + strlen(" where "));
}

}  // namespace

CMSdbData::CMSdbData(const char* prefix, const char* viewId, const char* tableId,
                     const char* privateId, const char* dirPrefix)
    : CMSdbTableSys(prefix) {
    privateId_.SetValue(privateId);
    if (viewId != nullptr && *viewId != '\0') {
        viewId_.SetValue(viewId);
    } else if (tableId != nullptr && *tableId != '\0') {
        SetTable(prefix, tableId, dirPrefix);
    }
}

CMSdbData::~CMSdbData() = default;

int32_t CMSdbData::SetTable(const char* prefix, const char* tableId, const char* dirPrefix) {
    int32_t ret = CheckTableId(tableId);
    if (ret != CMS_OK) {
        CMS_TRACE(" ret=[%d] tid=[%s]", ret, tableId != nullptr ? tableId : "");
        return ret;
    }
    char name[256];
    snprintf(name, sizeof name, "%s_TBL%s", prefix != nullptr ? prefix : "", tableId);
    SetTableName(name);
    if (privateId_.IsEmpty()) {
        snprintf(tableDirectory_, sizeof tableDirectory_, "%s/", tableId);
    } else if (dirPrefix != nullptr) {
        snprintf(tableDirectory_, sizeof tableDirectory_, "%s/%s/%s/", dirPrefix, GetPrivateId(),
                 tableId);
    } else {
        tableDirectory_[0] = '\0';
    }
    return CMS_OK;
}

int32_t CMSdbData::SelectAll(CMSdbConnect* conn, const char* order) {
    if (*TableName() == '\0') {
        CMS_TRACE(" ret=[%d]", DB_ERR_NOT_READY);
        return DB_ERR_NOT_READY;
    }
    int32_t ret = CMSdbRunBoundSelect(*this, conn, [&] {
        std::string sql = "select * from " + std::string(TableName());
        if (!privateId_.IsEmpty()) {
            sql += " where PRIVATE_ID=?";
            SetParameter(GetPrivateId());
        }
        if (order != nullptr && *order != '\0') {
            sql += " order by ";
            sql += order;
        }
        return sql;
    });
    if (ret != CMS_OK) CMS_TRACE(" ret=[%d] tbl=[%s]", ret, TableName());
    return ret;
}

int32_t CMSdbData::SelectByKey(CMSdbConnect* conn, const char* keyValue, const char* keyColumn,
                               bool lock) {
    if (*TableName() == '\0') {
        CMS_TRACE(" ret=[%d]", DB_ERR_NOT_READY);
        return DB_ERR_NOT_READY;
    }
    if (conn == nullptr || keyValue == nullptr || *keyValue == '\0') return DB_ERR_ARGUMENT;
    if (lock) {
        // A file already in a transaction holds its write lock since its first write.
        int32_t ret = conn->InTransaction(TableName());
        if (ret == 0) ret = conn->BeginImmediate(TableName());
        if (ret < 0) {
            if (ret == DB_ERR_BUSY) SetLastErrorCode(ret);
            CMS_TRACE(" ret=[%d] db=[%d:%s]", ret, conn->ErrorCode(), conn->ErrorMessage());
            return ret;
        }
    }
    int32_t ret = CMSdbRunBoundSelect(*this, conn, [&] {
        std::string sql = "select * from " + std::string(TableName()) + " where " +
                          (keyColumn != nullptr && *keyColumn != '\0' ? keyColumn : "ID") + "=" +
                          SqlQuote(keyValue);
        if (!privateId_.IsEmpty()) {
            sql += " and PRIVATE_ID=?";
            SetParameter(GetPrivateId());
        }
        return sql;
    });
    if (ret != CMS_OK) CMS_TRACE(" ret=[%d] tbl=[%s]", ret, TableName());
    return ret;
}

int32_t CMSdbData::BuildKeyCondition(const char* keyColumn, const char* keyValue, bool idKey,
                                     NUString* condition) {
    std::string where;
    if (idKey) {
        if (strlen(keyValue) > kMaxIdKeyLength) return DB_ERR_VALUE_TOO_LONG;
        if (strchr(keyValue, '\'') != nullptr) return DB_ERR_VALUE_QUOTE;
        where = std::string(keyColumn) + "='" + keyValue + "'";
    } else {
        if (strlen(keyColumn) + strlen(keyValue) >= kMaxKeyConditionLength) {
            return DB_ERR_VALUE_TOO_LONG;
        }
        where = std::string(keyColumn) + "=" + SqlQuote(keyValue);
    }
    if (!privateId_.IsEmpty()) where += " and PRIVATE_ID=" + SqlQuote(GetPrivateId());
    return condition->SetValue(where.c_str()) == CMS_OK ? CMS_OK : DB_ERR_NO_MEMORY;
}

int32_t CMSdbData::DeleteByKey(CMSdbConnect* conn, const char* keyColumn, const char* keyValue,
                               CMSdbColumn* columns) {
    if (*TableName() == '\0') {
        CMS_TRACE(" ret=[%d]", DB_ERR_NOT_READY);
        return DB_ERR_NOT_READY;
    }
    if (conn == nullptr || keyValue == nullptr || *keyValue == '\0') return DB_ERR_ARGUMENT;
    if (keyColumn == nullptr || *keyColumn == '\0') keyColumn = "ID";
    const bool idKey = strcasecmp(keyColumn, "ID") == 0;
    try {
        NUString condition;
        int32_t ret = BuildKeyCondition(keyColumn, keyValue, idKey, &condition);
        if (ret != CMS_OK) {
            CMS_TRACE(" ret=[%d] key=[%s]", ret, keyColumn);
            return ret;
        }
        if (HasFileColumns(columns)) {
            if (idKey) {
                ret = ScheduleRecordFiles(conn, keyValue, columns);
            } else {
                ret = SelectByKey(conn, keyValue, keyColumn, false);
                for (int32_t row = 1; ret == CMS_OK && row <= RowCount(); ++row) {
                    const char* id = nullptr;
                    if (GetValue(row, "ID", &id) == CMS_FOUND) {
                        ret = ScheduleRecordFiles(conn, id, columns);
                    }
                }
            }
            if (ret != CMS_OK) return ret;
        }
        ret = Delete(conn, condition.GetValue());
        if (ret != CMS_OK) CMS_TRACE(" ret=[%d] tbl=[%s]", ret, TableName());
        return ret;
    } catch (const std::bad_alloc&) {
        return DB_ERR_NO_MEMORY;
    }
}

int32_t CMSdbData::DeleteByView(CMSdbConnect* conn, const char* prefix, CMSdbColumn* columns) {
    if (viewId_.IsEmpty()) {
        CMS_TRACE(" ret=[%d]", DB_ERR_NOT_READY);
        return DB_ERR_NOT_READY;
    }
    CMSdbView* view = CreateView(prefix);
    if (view == nullptr) return DB_ERR_NO_MEMORY;
    int32_t ret;
    try {
        const char* viewSql = nullptr;
        ret = view->GetViewSql(conn, GetViewId(), &viewSql);
        std::string sql = ret == CMS_OK ? viewSql : "";
        DestroyView(view);
        view = nullptr;
        if (ret != CMS_OK) {
            CMS_TRACE(" ret=[%d] vid=[%s]", ret, GetViewId());
            return ret;
        }
        // The view's statement runs as it is stored: nothing is bound to it.
        ClearParameter();
        SetValues({});
        SetSql(sql.c_str());
        if (HasFileColumns(columns)) {
            ret = Select(conn, 0, 0);
            for (int32_t row = 1; ret == CMS_OK && row <= RowCount(); ++row) {
                const char* id = nullptr;
                if (GetValue(row, "ID", &id) == CMS_FOUND) {
                    ret = ScheduleRecordFiles(conn, id, columns);
                }
            }
            if (ret != CMS_OK) {
                CMS_TRACE(" ret=[%d] vid=[%s]", ret, GetViewId());
                return ret;
            }
        }
        std::string built;
        ret = BuildSql(built);
        if (ret != CMS_OK) return ret;
        std::string where = ViewCondition(built);
        ret = Delete(conn, where.empty() ? nullptr : where.c_str());
    } catch (const std::bad_alloc&) {
        if (view != nullptr) DestroyView(view);
        ret = DB_ERR_NO_MEMORY;
    }
    ClearParameter();
    if (ret != CMS_OK) CMS_TRACE(" ret=[%d] vid=[%s]", ret, GetViewId());
    return ret;
}

int32_t CMSdbData::InsertRecord(CMSdbConnect* conn, const char* tableId, bool sequence, char* outId,
                                const char* givenId) {
    char id[kDbIdSize] = {0};
    int32_t ret;
    if (givenId != nullptr && *givenId != '\0') {
        if (strlen(givenId) > kMaxGivenIdLength) {
            CMS_TRACE(" ret=[%d]", DB_ERR_VALUE_TOO_LONG);
            return DB_ERR_VALUE_TOO_LONG;
        }
        snprintf(id, sizeof id, "%s", givenId);
    } else {
        ret = NextId(conn, tableId, "-1", id, GetPrivateId(), true);
        if (ret != CMS_OK) {
            CMS_TRACE(" ret=[%d] tid=[%s]", ret, tableId != nullptr ? tableId : "");
            return ret;
        }
    }
    ret = SetColumn("ID", id);
    if (ret == CMS_OK && !privateId_.IsEmpty()) ret = SetColumn("PRIVATE_ID", GetPrivateId());
    if (ret == CMS_OK && sequence) ret = SetColumn("SEQNO", id);
    if (ret == CMS_OK) ret = Insert(conn);
    if (outId != nullptr) snprintf(outId, kDbIdSize, "%s", id);
    if (ret != CMS_OK) CMS_TRACE(" ret=[%d] id=[%s]", ret, id);
    return ret;
}

int32_t CMSdbData::UpdateByKey(CMSdbConnect* conn, const char* keyColumn, const char* keyValue) {
    if (keyValue == nullptr || *keyValue == '\0') return DB_ERR_ARGUMENT;
    if (keyColumn == nullptr || *keyColumn == '\0') keyColumn = "ID";
    try {
        std::string where = std::string(keyColumn) + "=" + SqlQuote(keyValue);
        if (!privateId_.IsEmpty()) where += " and PRIVATE_ID=" + SqlQuote(GetPrivateId());
        int32_t ret = Update(conn, where.c_str());
        if (ret != CMS_OK) CMS_TRACE(" ret=[%d] tbl=[%s]", ret, TableName());
        return ret;
    } catch (const std::bad_alloc&) {
        return DB_ERR_NO_MEMORY;
    }
}

CMSdbView* CMSdbData::CreateView(const char* prefix) {
    return new (std::nothrow) CMSdbView(prefix);
}

void CMSdbData::DestroyView(CMSdbView* view) { delete view; }

int32_t CMSdbData::CacheMetadataPositions(CMSdbColumn* columns) {
    if (typeColumnIndex_ < 0) typeColumnIndex_ = columns->ColumnIndex("COLUMN_TYPE");
    if (nameColumnIndex_ < 0) nameColumnIndex_ = columns->ColumnIndex("NAME_A");
    if (typeColumnIndex_ < 0) return typeColumnIndex_;
    return nameColumnIndex_ < 0 ? nameColumnIndex_ : CMS_OK;
}

bool CMSdbData::HasFileColumns(CMSdbColumn* columns) {
    if (columns == nullptr || CacheMetadataPositions(columns) != CMS_OK) return false;
    for (int32_t row = 1; row <= columns->RowCount(); ++row) {
        const char* type = nullptr;
        if (columns->GetValueAt(row, typeColumnIndex_, &type) == CMS_OK && IsFileColumnType(type)) {
            return true;
        }
    }
    return false;
}

int32_t CMSdbData::ScheduleRecordFiles(CMSdbConnect* conn, const char* recordId,
                                       CMSdbColumn* columns) {
    int32_t ret = CacheMetadataPositions(columns);
    if (ret != CMS_OK) return ret;
    for (int32_t row = 1; row <= columns->RowCount(); ++row) {
        const char* type = nullptr;
        const char* name = nullptr;
        if (columns->GetValueAt(row, typeColumnIndex_, &type) != CMS_OK ||
            !IsFileColumnType(type) ||
            columns->GetValueAt(row, nameColumnIndex_, &name) != CMS_OK) {
            continue;
        }
        double size = conn->RecordFilesSize(tableDirectory_, recordId, name);
        if (size < 0) {
            CMS_TRACE(" ret=[%d] id=[%s] db=[%d:%s]", static_cast<int32_t>(size), recordId,
                      conn->ErrorCode(), conn->ErrorMessage());
            return static_cast<int32_t>(size);
        }
        removedSize_ += size;
    }
    ret = conn->RemoveRecordFilesOnCommit(TableName(), tableDirectory_, recordId, nullptr);
    if (ret != CMS_OK) {
        CMS_TRACE(" ret=[%d] id=[%s] db=[%d:%s]", ret, recordId, conn->ErrorCode(),
                  conn->ErrorMessage());
    }
    return ret;
}
