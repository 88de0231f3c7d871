#include "cmsdb/CMSdbViewColumn.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "cmsapp/CMSResult.h"
#include "cmsbase/CMSTrace.h"
#include "cmsdb/CMSdbBoundSelect.h"
#include "cmsdb/CMSdbColumn.h"
#include "cmsdb/CMSdbConnect.h"
#include "cmsdb/CMSdbSqlText.h"

#define CMS_SOURCE_NAME "cmsdb/CMSdbViewColumn"

CMSdbViewColumn::CMSdbViewColumn(const char* prefix, const char* viewId, const char* languageId,
                                 const char* privateId)
    : CMSdbTableSys(prefix) {
    viewId_.SetValue(viewId);
    privateId_.SetValue(privateId);
    languageId_.SetValue(languageId);
    std::string name =
        std::string(Prefix()) + (privateId_.IsEmpty() ? "TM_VIEWCOLMN" : "TMPR_VIEWCOLMN");
    SetTableName(name.c_str());
}

CMSdbViewColumn::~CMSdbViewColumn() = default;

int32_t CMSdbViewColumn::SelectViewColumns(CMSdbConnect* conn, const char* extraCondition) {
    if (*TableName() == '\0' || viewId_.IsEmpty()) {
        CMS_TRACE(" ret=[%d]", DB_ERR_NOT_READY);
        return DB_ERR_NOT_READY;
    }
    if (strchr(GetLanguageId(), '\'') != nullptr) {
        CMS_TRACE(" ret=[%d] lang=[%s]", DB_ERR_VALUE_QUOTE, GetLanguageId());
        return DB_ERR_VALUE_QUOTE;
    }
    // The definitions of the columns live in the common store only. A private view's own
    // rows are read first from the user's store and joined to them in the common store, as a
    // list of values in place of the private table, so that one statement keeps its shape
    // (and the extra condition its aliases) for both kinds of view.
    std::string source = TableName();
    if (!privateId_.IsEmpty()) {
        int32_t ret = PrivateRowsAsValues(conn, source);
        if (ret != CMS_OK) {
            CMS_TRACE(" ret=[%d] vid=[%s]", ret, GetViewId());
            return ret;
        }
    }
    int32_t ret = CMSdbRunBoundSelect(*this, conn, [&] {
        std::string condition;
        if (!privateId_.IsEmpty()) condition = " and a.PRIVATE_ID=" + SqlQuote(GetPrivateId());
        if (extraCondition != nullptr && *extraCondition != '\0') {
            condition += " and ";
            condition += extraCondition;
        }
        std::string sql =
            "select a.TABLE_ID,a.COLUMN_ID,a.COLVIEW,b.COLUMN_TYPE,b.COLUMN_LEN,b.NOCHG,"
            "b.MUSTCHK,b.PKEY,b.UNIQ,b.NAME_A,b.NAME_O,c.NAME,b.PREVAL,c.SELVAL,b.COLUMN_ATTR,"
            "b.NOTE,a.ID,a.COLSEQNO from ";
        sql += source;
        sql += " a,";
        sql += Prefix();
        sql += "TM_COLUMN b,";
        sql += Prefix();
        sql += "TM_LCOLUMN c where VIEW_ID=?";
        sql += condition;
        sql +=
            " and a.TABLE_ID=b.TABLE_ID and a.COLUMN_ID=b.COLUMN_ID and b.TABLE_ID=c.TABLE_ID"
            " and b.COLUMN_ID=c.COLUMN_ID and c.LANG_ID='";
        sql += GetLanguageId();
        sql += "' order by COLSEQNO";
        SetParameter(GetViewId());
        return sql;
    });
    if (ret != CMS_OK) CMS_TRACE(" ret=[%d] vid=[%s]", ret, GetViewId());
    return ret;
}

int32_t CMSdbViewColumn::PrivateRowsAsValues(CMSdbConnect* conn, std::string& source) {
    static const char* const kColumns[] = {"VIEW_ID",  "ID",      "TABLE_ID",  "COLUMN_ID",
                                           "COLSEQNO", "COLVIEW", "PRIVATE_ID"};
    static const bool kInteger[] = {false, true, false, true, true, false, false};
    CMSdbTable rows;
    int32_t ret = CMSdbRunBoundSelect(rows, conn, [&] {
        rows.SetParameter(GetViewId());
        return std::string(
                   "select VIEW_ID,ID,TABLE_ID,COLUMN_ID,COLSEQNO,COLVIEW,PRIVATE_ID "
                   "from ") +
               TableName() + " where VIEW_ID=? and PRIVATE_ID=" + SqlQuote(GetPrivateId());
    });
    if (ret != CMS_OK) return ret;
    try {
        // A first row that selects nothing names the columns, also for a view without any. Its
        // number columns are typed: a database server gives an untyped NULL the type text,
        // which it then refuses to compare with the definitions' numbers.
        source =
            "(select NULL VIEW_ID,CAST(NULL AS INTEGER) ID,NULL TABLE_ID,"
            "CAST(NULL AS INTEGER) COLUMN_ID,CAST(NULL AS INTEGER) COLSEQNO,"
            "NULL COLVIEW,NULL PRIVATE_ID where 1=0";
        for (int32_t row = 1; row <= rows.RowCount(); ++row) {
            source += " union all select ";
            for (size_t i = 0; i < sizeof kColumns / sizeof *kColumns; ++i) {
                const char* value = nullptr;
                if (rows.GetValueAt(row, static_cast<int32_t>(i), &value) != CMS_OK) {
                    value = nullptr;
                }
                if (i > 0) source += ',';
                if (value == nullptr || (kInteger[i] && *value == '\0')) {
                    source += "NULL";
                } else if (kInteger[i] && SqlIsInteger(value)) {
                    source += value;
                } else {
                    source += SqlQuote(value);
                }
            }
        }
        source += ')';
    } catch (const std::bad_alloc&) {
        return DB_ERR_NO_MEMORY;
    }
    return CMS_OK;
}

int32_t CMSdbViewColumn::AddViewColumn(CMSdbConnect* conn, const char* tableId,
                                       const char* columnId, const char* display, char* outId) {
    if (viewId_.IsEmpty() || tableId == nullptr || *tableId == '\0' || columnId == nullptr ||
        *columnId == '\0') {
        return DB_ERR_ARGUMENT;
    }
    ClearColumns();
    if (!SqlIsInteger(columnId)) {
        CMS_TRACE(" ret=[%d] cid=[%s]", DB_ERR_VALUE_QUOTE, columnId);
        return DB_ERR_VALUE_QUOTE;
    }
    try {
        // The largest id read must stay the largest until this row is in.
        int32_t ret = LockForWrite(conn, TableName());
        if (ret != CMS_OK) {
            CMS_TRACE(" ret=[%d] vid=[%s]", ret, GetViewId());
            return ret;
        }
        std::string where = "VIEW_ID=" + SqlQuote(GetViewId());
        if (!privateId_.IsEmpty()) where += " AND PRIVATE_ID=" + SqlQuote(GetPrivateId());
        CMSdbViewColumn other(Prefix(), GetViewId(), GetLanguageId(), GetPrivateId());
        long long largest = 0;
        const char* value = nullptr;
        if (other.SelectMax(conn, "ID", where.c_str()) == CMS_OK &&
            other.GetValueAt(1, 0, &value) == CMS_OK && value != nullptr) {
            largest = strtoll(value, nullptr, 10);
        }
        // Column numbers stay within 32 bits, so that the id fits the caller's buffer.
        if (largest < 0 || largest >= INT32_MAX) return DB_ERR_VALUE_TOO_LONG;
        char id[12];
        snprintf(id, sizeof id, "%d", static_cast<int32_t>(largest + 1));

        ret = CMSdbSetColumnValues(
            this, {{"VIEW_ID", GetViewId(), true},
                   {"ID", id, false},
                   {"TABLE_ID", tableId, true},
                   {"COLUMN_ID", columnId, false},
                   {"COLSEQNO", id, false},
                   {"COLVIEW", display, true},
                   {"PRIVATE_ID", privateId_.IsEmpty() ? nullptr : GetPrivateId(), true}});
        if (ret != CMS_OK) return ret;
        ret = Insert(conn);
        if (outId != nullptr) snprintf(outId, 12, "%s", id);
        if (ret != CMS_OK) CMS_TRACE(" ret=[%d] vid=[%s]", ret, GetViewId());
        return ret;
    } catch (const std::bad_alloc&) {
        return DB_ERR_NO_MEMORY;
    }
}

int32_t CMSdbViewColumn::UpdateViewColumn(CMSdbConnect* conn, const char* viewId, const char* id,
                                          const char* tableId, const char* columnId,
                                          const char* order, const char* display) {
    if (viewId == nullptr || *viewId == '\0' || id == nullptr || *id == '\0') {
        return DB_ERR_ARGUMENT;
    }
    ClearColumns();
    int32_t ret = SqlCheckId(viewId);
    if (ret == CMS_OK) ret = SqlCheckId(id);
    if (ret == CMS_OK && !SqlIsInteger(id)) ret = DB_ERR_VALUE_QUOTE;
    if (ret != CMS_OK) {
        CMS_TRACE(" ret=[%d]", ret);
        return ret;
    }
    try {
        ret = CMSdbSetColumnValues(this, {{"TABLE_ID", tableId, true},
                                          {"COLUMN_ID", columnId, true},
                                          {"COLSEQNO", order, true},
                                          {"COLVIEW", display, true}});
        if (ret != CMS_OK) return ret;
        std::string where = "VIEW_ID='" + std::string(viewId) + "' AND ID=" + id;
        ret = Update(conn, where.c_str());
        if (ret != CMS_OK) CMS_TRACE(" ret=[%d] vid=[%s] id=[%s]", ret, viewId, id);
        return ret;
    } catch (const std::bad_alloc&) {
        return DB_ERR_NO_MEMORY;
    }
}
