#pragma once
// View metadata: the stored selections over data tables.
//
// A view is one row of prefix + "TM_VIEW" in the common database: VIEW_ID (12 characters,
// allocated from the last-ID table by kind with kind "2"), REGIST_DATE, UPDATE_DATE, SEQNO,
// TABLE_ID, VIEW_KIND (integer), SQL_FORM, SQL_REAL (the view's SELECT statement, possibly
// stored in double quotes) and NOTE. CMSdbView reads and maintains these rows; the columns a
// view shows are kept by CMSdbViewColumn.
//
// Result codes (besides those of the connection and of CMSdbTable, passed on unchanged):
//   -1099 missing view id or view ids (or no connection)
//   -1101 the object has no table name or no prefix
//   -1102 out of memory
//   -1109 a view kind that is not a decimal integer
//   -1500 the view does not exist (GetViewSql)
//   -1501 the view has no SQL text (GetViewSql)
//
// Texts given as arguments may be null, meaning "leave unset". Nothing here creates files.
#include <cstdint>

#include "cmsdb/CMSdbTableSys.h"

class CMSdbConnect;

class CMSdbView : public CMSdbTableSys {
  public:
    // Table name prefix + "TM_VIEW".
    explicit CMSdbView(const char* prefix);
    ~CMSdbView() override;

    // Reads views ordered by SEQNO into the row set, rows first..last (0: from the start /
    // to the end). Columns: VIEW_ID, REGIST_DATE, UPDATE_DATE, SEQNO, TABLE_ID, VIEW_KIND,
    // then SQL_FORM, SQL_REAL only when `withSql`, then NOTE. `condition` is an SQL condition
    // built by the system, never request text.
    virtual int32_t SelectViews(CMSdbConnect* conn, const char* condition, int32_t first,
                                int32_t last, bool withSql);

    // Reads the view's SQL_REAL (the view id is bound, never spliced). With `out`, *out
    // receives the text without its enclosing double quotes; it lives in the row set and
    // stays valid until the next select or the object's destruction. Without `out` the row
    // is only read (and -1500/-1501 are not checked).
    virtual int32_t GetViewSql(CMSdbConnect* conn, const char* viewId, const char** out);

    // Deletes one view ("id") or several ("id1,id2"); each id is written as a quoted literal.
    virtual int32_t DeleteViews(CMSdbConnect* conn, const char* viewIds);

    // Adds a view with a new ID (also its SEQNO; REGIST_DATE now). `viewKind` must be a
    // decimal integer when given. `outViewId`, when given, receives the new ID (a buffer of at
    // least 13 bytes), also when the insert fails.
    virtual int32_t AddView(CMSdbConnect* conn, const char* tableId, const char* viewKind,
                            const char* sqlForm, const char* sqlReal, const char* note,
                            char* outViewId);

    // Updates one view or several (ids as for DeleteViews): UPDATE_DATE now and every given
    // value. -1110 when none of the views exists.
    virtual int32_t UpdateViews(CMSdbConnect* conn, const char* viewIds, const char* viewKind,
                                const char* sqlForm, const char* sqlReal, const char* note,
                                const char* order, const char* tableId);
};
