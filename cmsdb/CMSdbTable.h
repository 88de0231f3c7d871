#pragma once
// CMSdbTable: generic access to one table of the suite through a CMSdbConnect.
//
// A table object holds
//  - a statement template with "%s" placeholders and the values that fill them (SetSql,
//    SetQuote, SetValues; BuildSql),
//  - a list of column values from which INSERT, UPDATE and DELETE statements are built
//    (SetColumn, SetColumnRaw; BuildInsert, BuildUpdate, BuildDelete),
//  - a row set that buffers the whole result of a SELECT in memory (Select; RowCount,
//    GetValueAt, GetValue, FindRow, Sort): row 0 holds the column names, rows 1..RowCount() the
//    values. Texts handed out from the row set stay owned by the object and valid until the next
//    Select or the object's destruction. SQL NULL and "" both read as "".
// It also allocates record IDs: 12-character base-36 texts drawn from the local date-time and
// continued from the last ID recorded per column in the last-ID tables (NextId).
//
// Table names carry the prefix given at construction (the suite uses "KRWML"):
//   data table of table id T      prefix + "_TBL" + T      (KRWML_TBL000000000011)
//   last-ID tables                 prefix + "TM_LASTID" (common), prefix + "TMPR_LASTID"
//                                  (private), prefix + "TM_LASTID_SYS" (by table kind)
// Physical column names of data tables follow from the column id (CMSdbPhysicalColumnName).
//
// Values written into SQL text are either quoted (single quotes doubled) or checked to be
// decimal integers. Table names, column names, ORDER BY lists and extra conditions handed to
// these operations are built by the system from schema names and quoted values, never taken
// from request text.
//
// Results: 0 or a non-negative count/index on success, otherwise a negative code:
//   DB_ERR_ARGUMENT (-1099)   a required argument is missing or invalid
//   DB_ERR_NO_COLUMN (-1100)  column name not in the row set
//   DB_ERR_NOT_READY (-1101)  no table name, prefix, statement template or row set
//   DB_ERR_NO_MEMORY (-1102)  out of memory
//   DB_ERR_ID_TOO_LONG (-1103) an allocated ID would be longer than 12 characters
//   DB_ERR_NO_ROW (-1106)     no row matches
//   DB_ERR_ROW_RANGE (-1107)  row number outside the row set
//   DB_ERR_VALUE_TOO_LONG (-1108) an id placed into SQL is longer than 32 characters
//   DB_ERR_VALUE_QUOTE (-1109) an id holds a single quote, or a number is not an integer
// and every code of the connection unchanged. Count, Select and Delete also store DB_ERR_BUSY,
// Insert and Update DB_ERR_FOREIGN_KEY, DB_ERR_BUSY, DB_ERR_CONSTRAINT and DB_ERR_UPDATE_NO_ROW,
// as the process-wide last error code (SetLastErrorCode) so that the error page can name it.
//
// Single-threaded; a table object lives for one request. No operation throws.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "cmsdb/CMSdbRowSet.h"

class CMSdbConnect;
class NUParamList;

// Buffer size for an allocated ID: 12 characters and the NUL.
constexpr size_t kDbIdSize = 13;
// Number of placeholder positions of a statement template.
constexpr int32_t kDbMaxTemplateValues = 64;

// Physical column name of a data-table column id: -1 "ID", -2 "REGIST_DATE", -3 "UPDATE_DATE",
// -4 "UPDATE_USER_NM", -5 "UPDATE_USER_ID", -6 "SEQNO", any other n "COL%09d" (1 gives
// "COL000000001").
std::string CMSdbPhysicalColumnName(int32_t columnId);

class CMSdbTable {
public:
    // A table object without a prefix (for temporary objects).
    CMSdbTable();
    // `prefix` is copied, cut to 63 bytes; null means none.
    explicit CMSdbTable(const char* prefix);
    virtual ~CMSdbTable();
    CMSdbTable(const CMSdbTable&) = delete;
    CMSdbTable& operator=(const CMSdbTable&) = delete;

    // ---- Statement preparation ----

    // Sets the table name (cut to 255 bytes; null clears it). Returns 0.
    virtual int32_t SetTableName(const char* name);
    // Replaces the statement template by a copy of `sql` (null clears it). Returns 0.
    virtual int32_t SetSql(const char* sql);
    // Sets the quote flag of placeholder `position` (0..63); a negative position sets all 64.
    // A value placed at a flagged position gets its single quotes doubled. Returns 0, or
    // DB_ERR_ARGUMENT for a position above 63.
    virtual int32_t SetQuote(int32_t position, bool quote);
    // Empties the template values and appends `values` in order (null stored as ""), doubling
    // the single quotes of values at flagged positions. More than 64 values: DB_ERR_ARGUMENT.
    virtual int32_t SetValues(const std::vector<const char*>& values);
    // Sets the SQL text of `column` for the next Insert/Update: an entry of that column is
    // replaced, otherwise one is appended; "" is written as NULL. A null text means "leave the
    // column unset": it removes an entry set before and appends nothing. Null or empty column:
    // DB_ERR_ARGUMENT.
    virtual int32_t SetColumnRaw(const char* column, const char* sqlText);
    // SetColumnRaw with `value` as a quoted literal ("it's" becomes 'it''s'); null as there.
    virtual int32_t SetColumn(const char* column, const char* value);
    // Empties the column values.
    void ClearColumns();

    // Text bound to the first "?" of the statement run by Count, Select and Update; "" means
    // none. Operations that bind a value set it just before their statement and clear it after.
    void SetParameter(const char* value);
    void ClearParameter();
    const char* Parameter() const { return parameter_.c_str(); }

    const char* Prefix() const { return prefix_.c_str(); }
    const char* TableName() const { return tableName_.c_str(); }
    const char* Sql() const { return sql_.c_str(); }
    bool HasSql() const { return hasSql_; }

    // ---- Statements (each needs conn, else DB_ERR_ARGUMENT) ----

    // Number of rows the template's SELECT would give: the select list is replaced by COUNT(*)
    // and an ORDER BY part is cut off. A template without a FROM: DB_ERR_NO_FROM, nothing run.
    virtual int32_t Count(CMSdbConnect* conn);
    // Runs the built template (with the bound parameter) and fills the row set with result rows
    // `first` to `last`, numbered from 1 (first 0: from row 1; last 0: to the end). Rows before
    // `first` are kept as empty rows. When 1 <= first <= last and row `last` was read, RowCount()
    // is the larger of `last` and Count() (the total for paging); otherwise the last row read.
    // A failure leaves no row set.
    virtual int32_t Select(CMSdbConnect* conn, int32_t first = 0, int32_t last = 0);
    // Runs BuildInsert (no bound parameter).
    virtual int32_t Insert(CMSdbConnect* conn);
    // Runs BuildUpdate(where) with the bound parameter. No row changed: DB_ERR_UPDATE_NO_ROW.
    virtual int32_t Update(CMSdbConnect* conn, const char* where);
    // Runs BuildDelete(where) (no bound parameter; a null where deletes every row).
    virtual int32_t Delete(CMSdbConnect* conn, const char* where);
    // Moves the entries named by `items` by `distance` within `current` and rewrites `column` of
    // the rows whose place changed. `current` lists the rows in their present order: name = the
    // row's condition (e.g. "TABLE_ID='x' AND COLUMN_ID=3"), value = its ordering value;
    // `items` names conditions of `current`. A positive distance moves towards the front, a
    // negative one towards the end; it is limited to what the first (front) or last (end)
    // listed item can move. Each moved row gets the ordering value its new position held, set
    // raw (must then be an integer or "NULL", else DB_ERR_VALUE_QUOTE) or quoted, and is updated
    // with its condition, plus " AND " + `extra` when given. Returns the first changed position
    // (0-based) when moving to the front, the last changed one when moving to the end, 0 when
    // nothing changed, or the first failure. Runs on a temporary table object of the same name.
    virtual int32_t Reorder(CMSdbConnect* conn, const char* column, const NUParamList* current,
                            const NUParamList* items, int32_t distance, bool raw,
                            const char* extra);
    // Writes LAST_ID = `id` for (tableId, columnId) into prefix + "TMPR_LASTID" (privateId not
    // empty; PRIVATE_ID set too) or prefix + "TM_LASTID": UPDATE when `rowExists`, else INSERT.
    // No prefix: DB_ERR_NOT_READY; missing values: DB_ERR_ARGUMENT.
    virtual int32_t StoreLastId(CMSdbConnect* conn, const char* tableId, const char* columnId,
                                const char* id, const char* privateId, bool rowExists);
    // Gives the next ID of column `columnId` (a decimal integer, e.g. "-1") of table `tableId`
    // into `out` (kDbIdSize bytes): the seed of the current time (NewIdSeed), or the recorded
    // LAST_ID plus one when that is not smaller. With `store` the ID is also recorded; the
    // last-ID table's file is then write-locked (BeginImmediate) before LAST_ID is read unless
    // it is already in a transaction, so that concurrent processes never get the same ID; the
    // lock is held until the request commits or rolls back. A non-empty privateId selects the
    // private last-ID table. ID over 12 characters: DB_ERR_ID_TOO_LONG.
    virtual int32_t NextId(CMSdbConnect* conn, const char* tableId, const char* columnId,
                           char* out, const char* privateId, bool store);
    // Sets the template to "SELECT MAX(column) FROM <table>[ WHERE where]" and selects all rows;
    // the maximum is then GetValueAt(1, 0). Returns 0 whenever the arguments are valid; a failed
    // statement shows as an empty row set.
    virtual int32_t SelectMax(CMSdbConnect* conn, const char* column, const char* where);

    // ---- Row set ----

    virtual int32_t RowCount();
    // Position of `name` in row 0, ignoring case; DB_ERR_NO_COLUMN when absent, DB_ERR_NOT_READY
    // without a row set.
    virtual int32_t ColumnIndex(const char* name);
    // *out = the text at (row, position), owned by the row set; row 0 gives column names, an
    // empty row (before Select's first) gives "". DB_ERR_NOT_READY without a row set,
    // DB_ERR_ROW_RANGE for a row not held, DB_ERR_ARGUMENT for a bad position or null out.
    virtual int32_t GetValueAt(int32_t row, int32_t position, const char** out);
    // As GetValueAt by column name: 1 found, 0 (out null) when the column does not exist.
    virtual int32_t GetValue(int32_t row, const char* column, const char** out);
    // Replaces the text at (row, position) with a copy of `text` (null as "").
    virtual int32_t SetValueAt(int32_t row, int32_t position, const char* text);
    // Releases the row set.
    virtual void FreeRows();
    // First row (from 1) whose value at `position` equals `text` byte for byte (null as "");
    // DB_ERR_NO_ROW when none.
    virtual int32_t FindRowAt(int32_t position, const char* text);
    // FindRowAt at the position of `column`; DB_ERR_NO_ROW also when the column is unknown.
    virtual int32_t FindRow(const char* column, const char* text);
    // Sorts rows 1..last by `keys`: name = column position (decimal), value = order code
    // 1 text ascending, -1 text descending (byte-wise, missing as ""), 2 numeric ascending, -2
    // numeric descending (integers; "" sorts before any number). Rows equal under one key are
    // ordered by the next; rows equal under all keys keep their order. Unusable entries (not
    // integers, position outside row 0, unknown code) are skipped; no usable key:
    // DB_ERR_ARGUMENT. At most one row: nothing to do.
    virtual int32_t Sort(const NUParamList* keys);

    // ---- Statement building (results into `out`) ----

    // The template with each "%s" replaced by the next template value ("%s" beyond the last
    // value stays), preceded by 16 spaces. No template: DB_ERR_NOT_READY.
    virtual int32_t BuildSql(std::string& out);
    // "INSERT INTO t (A,B) VALUES ('x',NULL)". Needs a table name and a column, else
    // DB_ERR_NOT_READY.
    virtual int32_t BuildInsert(std::string& out);
    // "UPDATE t SET A='x',B=null[ WHERE where]". Same preconditions.
    virtual int32_t BuildUpdate(const char* where, std::string& out);
    // "DELETE FROM t[ WHERE where]". Needs a table name.
    virtual int32_t BuildDelete(const char* where, std::string& out);

    // ---- ID allocation steps ----

    // The decimal digits of `decimal` (at most 127) in base 36, digits 0-9 then a-z, most
    // significant first; zeros give "0", "" gives "". A non-digit stops the conversion and gives
    // DB_ERR_ARGUMENT (out holds the digits before it converted).
    virtual int32_t ToBase36(const char* decimal, std::string& out);
    // Base-36 text plus one: trailing "z"/"Z" become "0", the next character is incremented ("9"
    // becomes "a"); all "z" gives "1" followed by as many "0" (one character longer).
    virtual int32_t IncrementBase36(const char* text, std::string& out);
    // The local date-time YYYYMMDDhhmmss followed by "0001", in base 36, left-padded with "0" to
    // 12 characters.
    virtual int32_t NewIdSeed(std::string& out);

protected:
    // Runs `sql` through conn and stores the listed failures as the last error code.
    int32_t RunModifying(CMSdbConnect* conn, const std::string& sql, const char* param);
    // The ID allocation shared by NextId and NextSysId: with `store`, write-locks the file of
    // `lastIdTable` unless it is in a transaction; reads LAST_ID with `select` (first row);
    // gives the seed or LAST_ID plus one in `id` and whether a row exists in `rowExists`.
    int32_t AllocateId(CMSdbConnect* conn, const std::string& lastIdTable,
                       const std::string& select, bool store, std::string& id, bool& rowExists);
    // Takes the write lock of the file of `table` (BeginImmediate, waiting up to the busy
    // timeout) unless that file is already in a transaction of this request, so that a value
    // read next (a largest id) stays the largest until the commit. 0, or the connection's
    // code (DB_ERR_BUSY is also stored as the last error code); no connection: DB_ERR_ARGUMENT.
    int32_t LockForWrite(CMSdbConnect* conn, const char* table);
    const CMSdbRowSet* Rows() const { return rows_.get(); }

private:
    // A column value to be written by Insert/Update: name and SQL text ("" is NULL).
    struct ColumnValue {
        std::string name;
        std::string sql;
    };

    int32_t CheckRowCell(int32_t row, int32_t position) const;
    int32_t ReadRows(CMSdbConnect* conn, int32_t first, int32_t last);

    std::string parameter_;
    std::vector<std::string> templateValues_;
    std::vector<ColumnValue> columns_;
    std::unique_ptr<CMSdbRowSet> rows_;
    int32_t rowCount_ = 0;
    std::string prefix_;
    std::string tableName_;
    std::string sql_;
    bool hasSql_ = false;
    bool quote_[kDbMaxTemplateValues] = {};
};
