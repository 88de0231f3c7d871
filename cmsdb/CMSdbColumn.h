#pragma once
// Column metadata: the definitions of a data table's columns.
//
// Every data table's columns are described by rows of two metadata tables of the common
// database: prefix + "TM_COLUMN" (one row per column: TABLE_ID, COLUMN_ID, COLUMN_TYPE,
// COLUMN_LEN, NOCHG, MUSTCHK, PKEY, UNIQ, NAME_A, NAME_O, PREVAL, COLUMN_ATTR, NOTE, SEQNO,
// REGIST_DATE, UPDATE_DATE) and prefix + "TM_LCOLUMN" (one row per column and language: NAME,
// SELVAL). CMSdbColumn reads a table's definitions joined with the texts of one language,
// ordered by SEQNO, and adds, changes, deletes and moves definitions.
//
// The row set of a select has the columns, in this order: TABLE_ID, COLUMN_ID, COLUMN_TYPE,
// COLUMN_LEN, NOCHG, MUSTCHK, PKEY, UNIQ, REGIST_DATE, UPDATE_DATE, NAME_A, NAME_O, NAME,
// PREVAL, SELVAL, COLUMN_ATTR, NOTE, SEQNO. A column without a TM_LCOLUMN row in the object's
// language is not listed.
//
// Result codes (besides those of the connection and of CMSdbTable, passed on unchanged):
//   -1099 missing table id or column id (or no connection)
//   -1100 a metadata row lacks TABLE_ID, COLUMN_ID or SEQNO (MoveColumns)
//   -1101 the object has no table name
//   -1102 out of memory
//   -1108 table id or column id longer than 32 characters
//   -1109 a single quote in the language id, table id or column id; a column id list, a
//         column id, type, length or order value that is not a decimal integer
//
// Texts given as arguments may be null, meaning "leave unset". Nothing here blocks beyond the
// connection's busy time-out, and nothing creates files.
#include <cstdint>
#include <initializer_list>

#include "cmsdb/CMSdbTableSys.h"
#include "foundation/NUString.h"

class CMSdbConnect;
class NUParamList;

// One value of a metadata row to be written by the next Insert or Update.
struct CMSdbColumnValue {
    const char* column;
    const char* value;  // null: leave the column unset
    bool quoted;        // true: a quoted literal; false: a bare integer ("" writes NULL)
};

// Sets every value that is not null on `table`, in order: quoted values as literals with
// their single quotes doubled, bare values only when they are decimal integers (else -1109,
// so that no value can change the statement). Returns 0 or the first failure.
int32_t CMSdbSetColumnValues(CMSdbTable* table, std::initializer_list<CMSdbColumnValue> values);

class CMSdbColumn : public CMSdbTableSys {
  public:
    // Table name prefix + "TM_COLUMN"; `languageId` selects the TM_LCOLUMN texts (copied).
    CMSdbColumn(const char* prefix, const char* languageId);
    ~CMSdbColumn() override;

    // Reads the definitions in the object's language into the row set, rows first..last
    // (as CMSdbTable::Select: 0 means from the start / to the end), ordered by SEQNO.
    // `condition` is an extra SQL condition built by the system from schema names and quoted
    // values (aliases: a = TM_COLUMN, b = TM_LCOLUMN); never request text.
    virtual int32_t SelectColumns(CMSdbConnect* conn, const char* condition, int32_t first,
                                  int32_t last);

    // All definitions of one table; with `columnIds` ("4" or "1,4,7") only those columns.
    virtual int32_t SelectTableColumns(CMSdbConnect* conn, const char* tableId,
                                       const char* columnIds);

    // Inserts a TM_COLUMN row. `columnId` is in/out (a buffer of at least 12 bytes): when it
    // holds a non-empty decimal id that id is used; otherwise the id is one more than the
    // larger of the table's largest COLUMN_ID and largest SEQNO, and is written back in
    // decimal. NAME_A is the physical name of the id ("ID", "REGIST_DATE", ... for -1..-6,
    // else "COL%09d"); SEQNO is `order`, else the id; REGIST_DATE is now. `columnType`,
    // `columnLen` and `order` must be decimal integers when given. When `name` or `selVal` is
    // given, the TM_LCOLUMN row of the object's language is written with them as well, in the
    // same transaction, so that the new column is listed by SelectColumns.
    virtual int32_t AddColumn(CMSdbConnect* conn, const char* tableId, const char* columnType,
                              const char* columnLen, const char* noChg, const char* mustChk,
                              const char* pKey, const char* uniq, const char* name,
                              const char* preVal, const char* selVal, const char* attr,
                              const char* note, const char* order, char* columnId);

    // Updates the TM_COLUMN row (tableId, columnId); UPDATE_DATE becomes now and every given
    // value is set. `name` and `selVal` go to the TM_LCOLUMN row of the object's language
    // (created when it does not exist yet). -1110 when no such column row exists.
    virtual int32_t UpdateColumn(CMSdbConnect* conn, const char* tableId, const char* columnId,
                                 const char* columnType, const char* columnLen, const char* noChg,
                                 const char* mustChk, const char* pKey, const char* uniq,
                                 const char* physicalName, const char* name, const char* preVal,
                                 const char* selVal, const char* attr, const char* note,
                                 const char* order);

    // Deletes the table's definitions: all of them, or those listed in `columnIds`. The
    // language rows are left as they are.
    virtual int32_t DeleteColumns(CMSdbConnect* conn, const char* tableId, const char* columnIds);

    // Moves the listed columns `distance` places within the SEQNO order of the table (of all
    // tables when `tableId` is null): positive towards the front, negative towards the end.
    // `toMove` holds entries whose names are conditions "TABLE_ID='<t>' AND COLUMN_ID=<n>".
    // Returns the first (front) or last (end) changed position, 0 when nothing moved, or a
    // negative code.
    virtual int32_t MoveColumns(CMSdbConnect* conn, const char* tableId, NUParamList* toMove,
                                int32_t distance);

    // The object's language id.
    const char* GetLanguageId() const { return languageId_.GetValue(); }

  private:
    // Writes NAME and SELVAL (those given) into the TM_LCOLUMN row of the object's language,
    // inserting the row when there is none yet.
    int32_t WriteLanguageRow(CMSdbConnect* conn, const char* tableId, const char* columnId,
                             const char* name, const char* selVal);

    NUString languageId_;
};
