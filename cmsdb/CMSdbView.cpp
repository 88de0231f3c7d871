#include "cmsdb/CMSdbView.h"

#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "cmsapp/CMSResult.h"
#include "cmsbase/CMSTrace.h"
#include "cmsdb/CMSdbColumn.h"
#include "cmsdb/CMSdbConnect.h"
#include "cmsdb/CMSdbSqlText.h"
#include "foundation/NUDate.h"

#define CMS_SOURCE_NAME "cmsdb/CMSdbView"

namespace {

// Table kind of the view IDs in the last-ID table by kind.
constexpr const char* kViewIdKind = "2";

// "'a','b'" for the ids "a,b": every id a quoted literal, so ids never change the statement.
std::string QuotedIdList(const char* ids) {
    std::string list;
    std::string id;
    for (const char* p = ids;; ++p) {
        if (*p == ',' || *p == '\0') {
            if (!list.empty()) list += ",";
            list += SqlQuote(id.c_str());
            id.clear();
            if (*p == '\0') break;
        } else {
            id += *p;
        }
    }
    return list;
}

// A view kind is written bare: it must be empty (NULL) or a decimal integer.
bool IsUsableKind(const char* kind) {
    return kind == nullptr || *kind == '\0' || SqlIsInteger(kind);
}

}  // namespace

CMSdbView::CMSdbView(const char* prefix) : CMSdbTableSys(prefix) {
    std::string name = std::string(Prefix()) + "TM_VIEW";
    SetTableName(name.c_str());
}

CMSdbView::~CMSdbView() = default;

int32_t CMSdbView::SelectViews(CMSdbConnect* conn, const char* condition, int32_t first,
                               int32_t last, bool withSql) {
    if (*TableName() == '\0') {
        CMS_TRACE(" ret=[%d]", DB_ERR_NOT_READY);
        return DB_ERR_NOT_READY;
    }
    try {
        std::string sql = "SELECT VIEW_ID,REGIST_DATE,UPDATE_DATE,SEQNO,TABLE_ID,VIEW_KIND,";
        if (withSql) sql += "SQL_FORM,SQL_REAL,";
        sql += "NOTE FROM ";
        sql += TableName();
        if (condition != nullptr && *condition != '\0') {
            sql += " WHERE ";
            sql += condition;
        }
        sql += " ORDER BY SEQNO";
        SetValues({});
        SetSql(sql.c_str());
    } catch (const std::bad_alloc&) {
        return DB_ERR_NO_MEMORY;
    }
    return Select(conn, first, last);
}

int32_t CMSdbView::GetViewSql(CMSdbConnect* conn, const char* viewId, const char** out) {
    if (*TableName() == '\0') {
        CMS_TRACE(" ret=[%d]", DB_ERR_NOT_READY);
        return DB_ERR_NOT_READY;
    }
    if (viewId == nullptr || *viewId == '\0') return DB_ERR_ARGUMENT;
    if (out != nullptr) *out = nullptr;
    int32_t ret;
    try {
        SetParameter(viewId);
        SetValues({});
        SetSql(("select VIEW_ID,SQL_REAL from " + std::string(TableName()) + " where VIEW_ID=?")
                   .c_str());
        ret = Select(conn, 0, 0);
    } catch (const std::bad_alloc&) {
        ret = DB_ERR_NO_MEMORY;
    }
    ClearParameter();
    if (ret != CMS_OK) {
        CMS_TRACE(" ret=[%d] vid=[%s]", ret, viewId);
        return ret;
    }
    if (out == nullptr) return CMS_OK;
    if (RowCount() < 1) {
        CMS_TRACE(" ret=[%d] vid=[%s]", DB_ERR_VIEW_UNDEFINED, viewId);
        return DB_ERR_VIEW_UNDEFINED;
    }
    int32_t position = ColumnIndex("SQL_REAL");
    const char* text = nullptr;
    if (position < 0 || GetValueAt(1, position, &text) != CMS_OK || text == nullptr ||
        *text == '\0') {
        CMS_TRACE(" ret=[%d] vid=[%s]", DB_ERR_VIEW_NO_SQL, viewId);
        return DB_ERR_VIEW_NO_SQL;
    }
    // Statements may be stored enclosed in double quotes; hand them out without.
    if (*text == '"') {
        try {
            std::string bare(text + 1);
            if (!bare.empty() && bare.back() == '"') bare.pop_back();
            ret = SetValueAt(1, position, bare.c_str());
        } catch (const std::bad_alloc&) {
            ret = DB_ERR_NO_MEMORY;
        }
        if (ret == CMS_OK) ret = GetValueAt(1, position, &text);
        if (ret != CMS_OK) return ret;
    }
    *out = text;
    return CMS_OK;
}

int32_t CMSdbView::DeleteViews(CMSdbConnect* conn, const char* viewIds) {
    if (viewIds == nullptr || *viewIds == '\0') return DB_ERR_ARGUMENT;
    try {
        std::string where = strchr(viewIds, ',') == nullptr
                                ? "VIEW_ID=" + SqlQuote(viewIds)
                                : "VIEW_ID IN(" + QuotedIdList(viewIds) + ")";
        int32_t ret = Delete(conn, where.c_str());
        if (ret != CMS_OK) CMS_TRACE(" ret=[%d]", ret);
        return ret;
    } catch (const std::bad_alloc&) {
        return DB_ERR_NO_MEMORY;
    }
}

int32_t CMSdbView::AddView(CMSdbConnect* conn, const char* tableId, const char* viewKind,
                           const char* sqlForm, const char* sqlReal, const char* note,
                           char* outViewId) {
    if (*Prefix() == '\0') {
        CMS_TRACE(" ret=[%d]", DB_ERR_NOT_READY);
        return DB_ERR_NOT_READY;
    }
    ClearColumns();
    if (!IsUsableKind(viewKind)) {
        CMS_TRACE(" ret=[%d] kind=[%s]", DB_ERR_VALUE_QUOTE, viewKind);
        return DB_ERR_VALUE_QUOTE;
    }
    char id[kDbIdSize] = {0};
    int32_t ret = NextSysId(conn, kViewIdKind, id, true);
    if (ret != CMS_OK) {
        CMS_TRACE(" ret=[%d]", ret);
        return ret;
    }
    try {
        char now[15];
        GetNow(now);
        ret = CMSdbSetColumnValues(this, {{"VIEW_ID", id, true},
                                          {"SEQNO", id, true},
                                          {"REGIST_DATE", now, true},
                                          {"VIEW_KIND", viewKind, false},
                                          {"TABLE_ID", tableId, true},
                                          {"NOTE", note, true},
                                          {"SQL_FORM", sqlForm, true},
                                          {"SQL_REAL", sqlReal, true}});
        if (ret != CMS_OK) return ret;
        ret = Insert(conn);
    } catch (const std::bad_alloc&) {
        ret = DB_ERR_NO_MEMORY;
    }
    if (outViewId != nullptr) snprintf(outViewId, kDbIdSize, "%s", id);
    if (ret != CMS_OK) CMS_TRACE(" ret=[%d] vid=[%s]", ret, id);
    return ret;
}

int32_t CMSdbView::UpdateViews(CMSdbConnect* conn, const char* viewIds, const char* viewKind,
                               const char* sqlForm, const char* sqlReal, const char* note,
                               const char* order, const char* tableId) {
    if (viewIds == nullptr || *viewIds == '\0') return DB_ERR_ARGUMENT;
    ClearColumns();
    if (!IsUsableKind(viewKind)) {
        CMS_TRACE(" ret=[%d] kind=[%s]", DB_ERR_VALUE_QUOTE, viewKind);
        return DB_ERR_VALUE_QUOTE;
    }
    try {
        char now[15];
        GetNow(now);
        int32_t ret = CMSdbSetColumnValues(this, {{"UPDATE_DATE", now, true},
                                                  {"VIEW_KIND", viewKind, false},
                                                  {"SQL_FORM", sqlForm, true},
                                                  {"SQL_REAL", sqlReal, true},
                                                  {"NOTE", note, true},
                                                  {"SEQNO", order, true},
                                                  {"TABLE_ID", tableId, true}});
        if (ret != CMS_OK) return ret;
        std::string where = "VIEW_ID IN(" + QuotedIdList(viewIds) + ")";
        ret = Update(conn, where.c_str());
        if (ret != CMS_OK) CMS_TRACE(" ret=[%d]", ret);
        return ret;
    } catch (const std::bad_alloc&) {
        return DB_ERR_NO_MEMORY;
    }
}
