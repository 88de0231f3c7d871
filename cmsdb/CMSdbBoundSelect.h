#pragma once
// Runs a select whose statement a table object builds itself, possibly binding a parameter
// to its "?" while building it. Internal to the data layer.
#include <cstdint>
#include <new>
#include <string>

#include "cmsapp/CMSResult.h"
#include "cmsdb/CMSdbTable.h"

class CMSdbConnect;

// Calls `build` for the statement text (it may call table.SetParameter), runs that text on
// `conn` with no template values, so a "%s" in it stays as written, and fills the row set from
// row 1 to the end. The bound parameter is cleared afterwards whatever the outcome, so that it
// never reaches the object's next statement. Returns the result of CMSdbTable::Select, or
// DB_ERR_NO_MEMORY when building or running runs out of memory. Does not write the trail.
template <class BuildSql>
int32_t CMSdbRunBoundSelect(CMSdbTable& table, CMSdbConnect* conn, BuildSql build) {
    int32_t ret;
    try {
        const std::string sql = build();
        table.SetValues({});
        table.SetSql(sql.c_str());
        ret = table.Select(conn, 0, 0);
    } catch (const std::bad_alloc&) {
        ret = DB_ERR_NO_MEMORY;
    }
    table.ClearParameter();
    return ret;
}
