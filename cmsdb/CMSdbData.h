#pragma once
// Data tables: the tables whose columns are defined in the column metadata and that hold the
// users' records.
//
// A CMSdbData works on the table prefix + "_TBL" + table id, or reads through a view. For a
// private table (one of a user's private database) every statement it builds is limited to
// the owner's PRIVATE_ID. A record may own files: those of record R in file column C (a column
// metadata row whose COLUMN_TYPE is "16" or "17") lie in
//     <file directory> + <table directory> + R + "/" + NAME_A of C
// where the file directory is the connection's and the table directory is "<table id>/" for a
// common table. Deleting records schedules their whole file directories for removal when the
// table's database file commits (they are kept on rollback).
//
// Result codes (besides those of the connection and of CMSdbTable, passed on unchanged):
//   -1099 missing connection or key value; a record id that cannot name a directory
//         (empty, ".", "..", or holding "/" or "\") when its files would be removed
//   -1101 no table name, or no view id for DeleteByView
//   -1102 out of memory
//   -1108 key value or given id too long (ID key over 32 characters, another key with its
//         column name of 2048 characters or more, given id over 12 characters)
//   -1109 a table id that is not made of letters, digits and "_" (SetTable); an ID key value
//         that contains a single quote
// A failing lookup under lock also stores -1010 as the process-wide last error code.
//
// Key columns and ORDER BY lists are schema names supplied by the system, never request text;
// key values and ids are quoted (single quotes doubled) or checked before they reach SQL.
#include <cstdint>

#include "cmsdb/CMSdbTableSys.h"
#include "foundation/NUString.h"

class CMSdbConnect;
class CMSdbColumn;
class CMSdbView;

class CMSdbData : public CMSdbTableSys {
  public:
    // With a `viewId` the object reads through that view (no table is set); otherwise a
    // non-empty `tableId` is passed to SetTable with `prefix` and `dirPrefix`. A non-empty
    // `privateId` makes the table private to that user. All texts are copied.
    CMSdbData(const char* prefix, const char* viewId, const char* tableId, const char* privateId,
              const char* dirPrefix);
    ~CMSdbData() override;

    // Table name "<prefix>_TBL<tableId>". Table directory: "<tableId>/" for a common table;
    // for a private table "<dirPrefix>/<privateId>/<tableId>/" when `dirPrefix` is given (an
    // empty one gives a leading "/"), else empty. -1109 for a table id holding anything but
    // letters, digits and "_" (the table name is then left unset); -1099 for a null table id.
    virtual int32_t SetTable(const char* prefix, const char* tableId, const char* dirPrefix);

    // Reads every record (of the owner, for a private table) into the row set, ordered by
    // `order` when given (a column list built by the system).
    virtual int32_t SelectAll(CMSdbConnect* conn, const char* order);

    // Reads the records whose `keyColumn` (default "ID") equals `keyValue`. With `lock`, the
    // write lock of the table's database file is taken first (BeginImmediate); this blocks up
    // to the connection's busy time-out.
    virtual int32_t SelectByKey(CMSdbConnect* conn, const char* keyValue, const char* keyColumn,
                                bool lock);

    // Deletes the records the object's view selects; with file columns in `columns` (a
    // column metadata row set of the table, may be null) their files are scheduled for
    // removal at commit. A view without a WHERE clause deletes every record of the table.
    virtual int32_t DeleteByView(CMSdbConnect* conn, const char* prefix, CMSdbColumn* columns);

    // Deletes the records whose `keyColumn` (default "ID") equals `keyValue`, scheduling their
    // files for removal at commit when `columns` (may be null) has file columns.
    virtual int32_t DeleteByKey(CMSdbConnect* conn, const char* keyColumn, const char* keyValue,
                                CMSdbColumn* columns);

    // Inserts the column values set before (SetColumn, SetColumnRaw) as a new record. Its ID
    // is `givenId` (at most 12 characters) or a new one from the last-ID table of `tableId`
    // (column -1), stored there. A private table also gets PRIVATE_ID; with `sequence`, SEQNO
    // gets the ID too so that records sort in creation order. `outId` (at least 13 bytes, may
    // be null) receives the ID, also when the insert fails.
    virtual int32_t InsertRecord(CMSdbConnect* conn, const char* tableId, bool sequence,
                                 char* outId, const char* givenId);

    // Updates, with the column values set before, the records whose `keyColumn` equals
    // `keyValue` (of the owner, for a private table). -1110 when none matched.
    virtual int32_t UpdateByKey(CMSdbConnect* conn, const char* keyColumn, const char* keyValue);

    // A new view object on `prefix`, owned by the caller, released with DestroyView; null when
    // memory runs out.
    virtual CMSdbView* CreateView(const char* prefix);
    virtual void DestroyView(CMSdbView* view);

    const char* GetViewId() const { return viewId_.GetValue(); }
    const char* GetPrivateId() const { return privateId_.GetValue(); }
    const char* GetTableDirectory() const { return tableDirectory_; }
    // Total bytes of the record files this object has scheduled for removal. Meaningless
    // after a rollback (the files then stay).
    double GetRemovedSize() const { return removedSize_; }

  protected:
    // Schedules the file directory of record `recordId` for removal at commit and adds the
    // size of its file columns' directories to the removed size. Nothing when `columns` has
    // no file column.
    int32_t ScheduleRecordFiles(CMSdbConnect* conn, const char* recordId, CMSdbColumn* columns);
    // True when `columns` holds a file column (COLUMN_TYPE "16" or "17").
    bool HasFileColumns(CMSdbColumn* columns);

  private:
    // Builds "<keyColumn>='<value>'" (plus the owner limit) for DeleteByKey, with its checks.
    int32_t BuildKeyCondition(const char* keyColumn, const char* keyValue, bool idKey,
                              NUString* condition);
    int32_t CacheMetadataPositions(CMSdbColumn* columns);

    NUString viewId_;
    NUString privateId_;
    char tableDirectory_[256] = {0};
    int32_t typeColumnIndex_ = -1;
    int32_t nameColumnIndex_ = -1;
    double removedSize_ = 0;
};
