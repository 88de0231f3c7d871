#include "cmsdb/CMSdbColumn.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <new>
#include <string>

#include "cmsapp/CMSResult.h"
#include "cmsbase/CMSTrace.h"
#include "cmsdb/CMSdbConnect.h"
#include "cmsdb/CMSdbSqlText.h"
#include "foundation/NUDate.h"
#include "foundation/NUParamList.h"

#define CMS_SOURCE_NAME "cmsdb/CMSdbColumn"

namespace {

// Checks every value that will be written bare before anything is set, so that a refused
// value leaves no half-built statement behind.
int32_t CheckIntegers(std::initializer_list<const char*> values) {
    for (const char* value : values) {
        if (value != nullptr && *value != '\0' && !SqlIsInteger(value)) return DB_ERR_VALUE_QUOTE;
    }
    return CMS_OK;
}

// A table id and an optional column id list are written into the statement, so both are
// checked first.
int32_t CheckTableColumnIds(const char* tableId, const char* columnIds) {
    int32_t ret = SqlCheckId(tableId);
    if (ret == CMS_OK && columnIds != nullptr && *columnIds != '\0') {
        ret = SqlCheckIntegerList(columnIds);
    }
    return ret;
}

// "<alias>TABLE_ID='<id>'" for checked ids, followed by " AND <alias>COLUMN_ID IN(1,4)" or
// " AND <alias>COLUMN_ID=4" when a column id list is given.
std::string TableColumnCondition(const char* alias, const char* tableId, const char* columnIds) {
    std::string condition = alias;
    condition += "TABLE_ID='";
    condition += tableId;
    condition += "'";
    if (columnIds == nullptr || *columnIds == '\0') return condition;
    condition += " AND ";
    condition += alias;
    if (strchr(columnIds, ',') != nullptr) {
        condition += "COLUMN_ID IN(";
        condition += columnIds;
        condition += ")";
    } else {
        condition += "COLUMN_ID=";
        condition += columnIds;
    }
    return condition;
}

// The largest value of `column` over the table's rows, 0 when there is none.
int64_t MaxOf(CMSdbColumn* table, CMSdbConnect* conn, const char* column, const char* where) {
    if (table->SelectMax(conn, column, where) != CMS_OK) return 0;
    const char* value = nullptr;
    if (table->GetValueAt(1, 0, &value) != CMS_OK || value == nullptr) return 0;
    return strtoll(value, nullptr, 10);
}

}  // namespace

int32_t CMSdbSetColumnValues(CMSdbTable* table, std::initializer_list<CMSdbColumnValue> values) {
    for (const CMSdbColumnValue& value : values) {
        if (value.value == nullptr) continue;
        int32_t ret;
        if (value.quoted) {
            ret = table->SetColumn(value.column, value.value);
        } else if (*value.value != '\0' && !SqlIsInteger(value.value)) {
            ret = DB_ERR_VALUE_QUOTE;
        } else {
            ret = table->SetColumnRaw(value.column, value.value);
        }
        if (ret != CMS_OK) {
            CMS_TRACE(" ret=[%d] col=[%s]", ret, value.column);
            return ret;
        }
    }
    return CMS_OK;
}

CMSdbColumn::CMSdbColumn(const char* prefix, const char* languageId) : CMSdbTableSys(prefix) {
    std::string name = std::string(Prefix()) + "TM_COLUMN";
    SetTableName(name.c_str());
    languageId_.SetValue(languageId);
}

CMSdbColumn::~CMSdbColumn() = default;

int32_t CMSdbColumn::SelectColumns(CMSdbConnect* conn, const char* condition, int32_t first,
                                   int32_t last) {
    if (*TableName() == '\0') {
        CMS_TRACE(" ret=[%d]", DB_ERR_NOT_READY);
        return DB_ERR_NOT_READY;
    }
    if (strchr(GetLanguageId(), '\'') != nullptr) {
        CMS_TRACE(" ret=[%d] lang=[%s]", DB_ERR_VALUE_QUOTE, GetLanguageId());
        return DB_ERR_VALUE_QUOTE;
    }
    try {
        std::string sql =
            "SELECT a.TABLE_ID,a.COLUMN_ID,COLUMN_TYPE,COLUMN_LEN,NOCHG,MUSTCHK,PKEY,UNIQ,"
            "a.REGIST_DATE,a.UPDATE_DATE,NAME_A,NAME_O,NAME,PREVAL,SELVAL,COLUMN_ATTR,NOTE,SEQNO"
            " FROM ";
        sql += TableName();
        sql += " a,";
        sql += Prefix();
        sql +=
            "TM_LCOLUMN b WHERE a.TABLE_ID=b.TABLE_ID AND a.COLUMN_ID=b.COLUMN_ID AND "
            "b.LANG_ID='";
        sql += GetLanguageId();
        sql += "'";
        if (condition != nullptr && *condition != '\0') {
            sql += " AND ";
            sql += condition;
        }
        sql += " ORDER BY SEQNO";
        // No template values: a "%s" inside a condition stays as written.
        SetValues({});
        SetSql(sql.c_str());
    } catch (const std::bad_alloc&) {
        return DB_ERR_NO_MEMORY;
    }
    return Select(conn, first, last);
}

int32_t CMSdbColumn::SelectTableColumns(CMSdbConnect* conn, const char* tableId,
                                        const char* columnIds) {
    int32_t ret = CheckTableColumnIds(tableId, columnIds);
    if (ret != CMS_OK) {
        CMS_TRACE(" ret=[%d]", ret);
        return ret;
    }
    try {
        std::string condition = TableColumnCondition("a.", tableId, columnIds);
        return SelectColumns(conn, condition.c_str(), 0, 0);
    } catch (const std::bad_alloc&) {
        return DB_ERR_NO_MEMORY;
    }
}

int32_t CMSdbColumn::AddColumn(CMSdbConnect* conn, const char* tableId, const char* columnType,
                               const char* columnLen, const char* noChg, const char* mustChk,
                               const char* pKey, const char* uniq, const char* name,
                               const char* preVal, const char* selVal, const char* attr,
                               const char* note, const char* order, char* columnId) {
    if (tableId == nullptr || *tableId == '\0') return DB_ERR_ARGUMENT;
    ClearColumns();
    bool given = columnId != nullptr && *columnId != '\0';
    int32_t ret = CheckIntegers({columnType, columnLen, order, given ? columnId : nullptr});
    if (ret == CMS_OK && (name != nullptr || selVal != nullptr) &&
        strchr(GetLanguageId(), '\'') != nullptr) {
        ret = DB_ERR_VALUE_QUOTE;
    }
    if (ret != CMS_OK) {
        CMS_TRACE(" ret=[%d] tid=[%s]", ret, tableId);
        return ret;
    }
    try {
        int64_t id = 0;
        if (given) {
            id = strtoll(columnId, nullptr, 10);
        } else {
            // The largest id read must stay the largest until this row is in.
            ret = LockForWrite(conn, TableName());
            if (ret != CMS_OK) {
                CMS_TRACE(" ret=[%d] tid=[%s]", ret, tableId);
                return ret;
            }
            CMSdbColumn other(Prefix(), GetLanguageId());
            std::string where = "TABLE_ID=" + SqlQuote(tableId);
            int64_t maxColumn = MaxOf(&other, conn, "COLUMN_ID", where.c_str());
            int64_t maxOrder = MaxOf(&other, conn, "SEQNO", where.c_str());
            id = (maxColumn > maxOrder ? maxColumn : maxOrder) + 1;
        }
        if (id < INT32_MIN || id > INT32_MAX) return DB_ERR_VALUE_QUOTE;
        char idText[12];
        snprintf(idText, sizeof idText, "%d", static_cast<int32_t>(id));
        char now[15];
        GetNow(now);

        const std::string physical = CMSdbPhysicalColumnName(static_cast<int32_t>(id));
        ret = CMSdbSetColumnValues(this, {{"TABLE_ID", tableId, true},
                                          {"COLUMN_ID", idText, false},
                                          {"NAME_A", physical.c_str(), true},
                                          {"REGIST_DATE", now, true},
                                          {"COLUMN_TYPE", columnType, false},
                                          {"COLUMN_LEN", columnLen, false},
                                          {"NOCHG", noChg, true},
                                          {"MUSTCHK", mustChk, true},
                                          {"PKEY", pKey, true},
                                          {"UNIQ", uniq, true},
                                          {"PREVAL", preVal, true},
                                          {"COLUMN_ATTR", attr, true},
                                          {"NOTE", note, true},
                                          {"SEQNO", order != nullptr ? order : idText, false}});
        if (ret != CMS_OK) return ret;
        ret = Insert(conn);
        if (ret == CMS_OK && (name != nullptr || selVal != nullptr)) {
            ret = WriteLanguageRow(conn, tableId, idText, name, selVal);
        }
        if (!given && columnId != nullptr) {
            snprintf(columnId, 12, "%s", idText);
        }
        if (ret != CMS_OK) CMS_TRACE(" ret=[%d] tid=[%s]", ret, tableId);
        return ret;
    } catch (const std::bad_alloc&) {
        return DB_ERR_NO_MEMORY;
    }
}

int32_t CMSdbColumn::UpdateColumn(CMSdbConnect* conn, const char* tableId, const char* columnId,
                                  const char* columnType, const char* columnLen, const char* noChg,
                                  const char* mustChk, const char* pKey, const char* uniq,
                                  const char* physicalName, const char* name, const char* preVal,
                                  const char* selVal, const char* attr, const char* note,
                                  const char* order) {
    if (tableId == nullptr || *tableId == '\0' || columnId == nullptr || *columnId == '\0') {
        return DB_ERR_ARGUMENT;
    }
    ClearColumns();
    int32_t ret = SqlCheckId(tableId);
    if (ret == CMS_OK) ret = SqlCheckId(columnId);
    if (ret == CMS_OK && !SqlIsInteger(columnId)) ret = DB_ERR_VALUE_QUOTE;
    if (ret == CMS_OK) ret = CheckIntegers({columnType, columnLen, order});
    if (ret == CMS_OK && (name != nullptr || selVal != nullptr) &&
        strchr(GetLanguageId(), '\'') != nullptr) {
        ret = DB_ERR_VALUE_QUOTE;
    }
    if (ret != CMS_OK) {
        CMS_TRACE(" ret=[%d] tid=[%s]", ret, tableId);
        return ret;
    }
    try {
        char now[15];
        GetNow(now);
        ret = CMSdbSetColumnValues(this, {{"UPDATE_DATE", now, true},
                                          {"COLUMN_TYPE", columnType, false},
                                          {"COLUMN_LEN", columnLen, false},
                                          {"NOCHG", noChg, true},
                                          {"MUSTCHK", mustChk, true},
                                          {"PKEY", pKey, true},
                                          {"UNIQ", uniq, true},
                                          {"NAME_A", physicalName, true},
                                          {"PREVAL", preVal, true},
                                          {"COLUMN_ATTR", attr, true},
                                          {"NOTE", note, true},
                                          {"SEQNO", order, false}});
        if (ret != CMS_OK) return ret;
        std::string where = "TABLE_ID='";
        where += tableId;
        where += "' AND COLUMN_ID=";
        where += columnId;
        ret = Update(conn, where.c_str());
        if (ret == CMS_OK && (name != nullptr || selVal != nullptr)) {
            ret = WriteLanguageRow(conn, tableId, columnId, name, selVal);
        }
        if (ret != CMS_OK) CMS_TRACE(" ret=[%d] tid=[%s] cid=[%s]", ret, tableId, columnId);
        return ret;
    } catch (const std::bad_alloc&) {
        return DB_ERR_NO_MEMORY;
    }
}

int32_t CMSdbColumn::DeleteColumns(CMSdbConnect* conn, const char* tableId, const char* columnIds) {
    int32_t ret = CheckTableColumnIds(tableId, columnIds);
    if (ret != CMS_OK) {
        CMS_TRACE(" ret=[%d]", ret);
        return ret;
    }
    try {
        std::string where = TableColumnCondition("", tableId, columnIds);
        return Delete(conn, where.c_str());
    } catch (const std::bad_alloc&) {
        return DB_ERR_NO_MEMORY;
    }
}

int32_t CMSdbColumn::MoveColumns(CMSdbConnect* conn, const char* tableId, NUParamList* toMove,
                                 int32_t distance) {
    try {
        std::string condition;
        if (tableId != nullptr && *tableId != '\0') {
            int32_t ret = SqlCheckId(tableId);
            if (ret != CMS_OK) {
                CMS_TRACE(" ret=[%d]", ret);
                return ret;
            }
            // Qualified: both tables of the select carry a TABLE_ID.
            condition = TableColumnCondition("a.", tableId, nullptr);
        }
        int32_t ret = SelectColumns(conn, condition.empty() ? nullptr : condition.c_str(), 0, 0);
        if (ret != CMS_OK) return ret;

        NUParamList current;
        for (int32_t row = 1; row <= RowCount(); ++row) {
            const char* table = nullptr;
            const char* column = nullptr;
            const char* order = nullptr;
            if (GetValue(row, "TABLE_ID", &table) != CMS_FOUND ||
                GetValue(row, "COLUMN_ID", &column) != CMS_FOUND ||
                GetValue(row, "SEQNO", &order) != CMS_FOUND) {
                CMS_TRACE(" ret=[%d]", DB_ERR_NO_COLUMN);
                return DB_ERR_NO_COLUMN;
            }
            std::string name =
                "TABLE_ID=" + SqlQuote(table) + " AND COLUMN_ID=" + std::string(column);
            if (current.AddText(name.c_str(), order) != CMS_OK) return DB_ERR_NO_MEMORY;
        }
        ret = Reorder(conn, "SEQNO", &current, toMove, distance, true, nullptr);
        if (ret < 0) CMS_TRACE(" ret=[%d]", ret);
        return ret;
    } catch (const std::bad_alloc&) {
        return DB_ERR_NO_MEMORY;
    }
}

int32_t CMSdbColumn::WriteLanguageRow(CMSdbConnect* conn, const char* tableId, const char* columnId,
                                      const char* name, const char* selVal) {
    std::string table = std::string(Prefix()) + "TM_LCOLUMN";
    std::string where = "TABLE_ID=" + SqlQuote(tableId) +
                        " AND COLUMN_ID=" + std::string(columnId) +
                        " AND LANG_ID=" + SqlQuote(GetLanguageId());
    char now[15];
    GetNow(now);

    CMSdbTable texts(Prefix());
    texts.SetTableName(table.c_str());
    texts.SetValues({});
    texts.SetSql(("select LANG_ID from " + table + " where " + where).c_str());
    int32_t ret = texts.Select(conn, 0, 0);
    if (ret != CMS_OK) return ret;
    bool exists = texts.RowCount() > 0;

    texts.ClearColumns();
    if (!exists) {
        if ((ret = texts.SetColumn("TABLE_ID", tableId)) != CMS_OK) return ret;
        if ((ret = texts.SetColumnRaw("COLUMN_ID", columnId)) != CMS_OK) return ret;
        if ((ret = texts.SetColumn("LANG_ID", GetLanguageId())) != CMS_OK) return ret;
    }
    ret = CMSdbSetColumnValues(&texts, {{"NAME", name, true},
                                        {"SELVAL", selVal, true},
                                        {exists ? "UPDATE_DATE" : "REGIST_DATE", now, true}});
    if (ret != CMS_OK) return ret;
    return exists ? texts.Update(conn, where.c_str()) : texts.Insert(conn);
}
