#pragma once
// CMSdbTableSys: the base of every concrete table class (data tables, column and view
// metadata). Adds a second ID allocator keyed by table kind, recorded in prefix +
// "TM_LASTID_SYS" (one row per TABLE_KIND with its LAST_ID); table kind "2" numbers views.
//
// Results and codes as in cmsdb/CMSdbTable.h. Single-threaded, no exception leaves an operation.
#include "cmsdb/CMSdbTable.h"

class CMSdbTableSys : public CMSdbTable {
public:
    // `prefix` as for CMSdbTable (copied, cut to 63 bytes).
    explicit CMSdbTableSys(const char* prefix);
    ~CMSdbTableSys() override;

    // Writes LAST_ID = `id` for `tableKind`: UPDATE ... WHERE TABLE_KIND='kind' when
    // `rowExists`, else INSERT (LAST_ID, TABLE_KIND). No prefix: DB_ERR_NOT_READY; missing
    // values: DB_ERR_ARGUMENT; a kind over 32 characters DB_ERR_VALUE_TOO_LONG, with a quote
    // DB_ERR_VALUE_QUOTE.
    virtual int32_t StoreLastSysId(CMSdbConnect* conn, const char* tableKind, const char* id,
                                   bool rowExists);
    // Gives the next ID for `tableKind` into `out` (kDbIdSize bytes), as NextId does for a
    // column: seed of the current time, or LAST_ID plus one when not smaller; with `store` the
    // last-ID file is write-locked first (unless already in a transaction) and the ID recorded.
    virtual int32_t NextSysId(CMSdbConnect* conn, const char* tableKind, char* out, bool store);
};
