#pragma once
// The column list of one view.
//
// A view's columns are rows of prefix + "TM_VIEWCOLMN" (common views, common database) or
// prefix + "TMPR_VIEWCOLMN" (a user's private views, private database, rows carrying
// PRIVATE_ID): VIEW_ID, ID (the view's columns numbered from 1), TABLE_ID and COLUMN_ID (the
// column shown), COLSEQNO (display order) and COLVIEW (display setting).
//
// The row set of SelectViewColumns has the columns, in this order: TABLE_ID, COLUMN_ID,
// COLVIEW, COLUMN_TYPE, COLUMN_LEN, NOCHG, MUSTCHK, PKEY, UNIQ, NAME_A, NAME_O, NAME, PREVAL,
// SELVAL, COLUMN_ATTR, NOTE, ID, COLSEQNO.
//
// Result codes (besides those of the connection and of CMSdbTable, passed on unchanged):
//   -1099 missing view id, id, table id or column id (or no connection)
//   -1101 no table name, or no view id on the object
//   -1102 out of memory
//   -1108 view id or id longer than 32 characters
//   -1109 a single quote in the language id, view id or id; an id or column id that is not a
//         decimal integer
#include <cstdint>
#include <string>

#include "cmsdb/CMSdbTableSys.h"
#include "foundation/NUString.h"

class CMSdbConnect;

class CMSdbViewColumn : public CMSdbTableSys {
  public:
    // All texts are copied. An empty `privateId` makes the object work on the common list
    // (prefix + "TM_VIEWCOLMN"), a non-empty one on that user's private list
    // (prefix + "TMPR_VIEWCOLMN"; reads and new rows carry PRIVATE_ID = privateId).
    CMSdbViewColumn(const char* prefix, const char* viewId, const char* languageId,
                    const char* privateId);
    ~CMSdbViewColumn() override;

    // Appends a column to the object's view: ID and COLSEQNO are one more than the view's
    // largest ID (1 for the first column). `columnId` must be a decimal integer. `outId`,
    // when given, receives the new id in decimal (a buffer of at least 12 bytes).
    virtual int32_t AddViewColumn(CMSdbConnect* conn, const char* tableId, const char* columnId,
                                  const char* display, char* outId);

    // Changes the view column (viewId, id): every given value of TABLE_ID, COLUMN_ID,
    // COLSEQNO and COLVIEW is set. -1110 when no such view column exists.
    virtual int32_t UpdateViewColumn(CMSdbConnect* conn, const char* viewId, const char* id,
                                     const char* tableId, const char* columnId, const char* order,
                                     const char* display);

    // Reads the view's columns joined with their definitions (common store) and the texts of
    // the object's language, ordered by COLSEQNO (a column without a text row in that language
    // is left out). A private view's rows are read from the user's store first. `extraCondition` is
    // an SQL condition built by the system (aliases: a = the view column table, b = TM_COLUMN, c =
    // TM_LCOLUMN), never request text.
    int32_t SelectViewColumns(CMSdbConnect* conn, const char* extraCondition);

    const char* GetViewId() const { return viewId_.GetValue(); }
    const char* GetPrivateId() const { return privateId_.GetValue(); }
    const char* GetLanguageId() const { return languageId_.GetValue(); }

  private:
    // Reads the private view's own rows and gives them in `source` as a derived table (a
    // parenthesized SELECT of literal values with the private table's column names) that the
    // common store can join with the column definitions.
    int32_t PrivateRowsAsValues(CMSdbConnect* conn, std::string& source);

    NUString viewId_;
    NUString privateId_;
    NUString languageId_;
};
