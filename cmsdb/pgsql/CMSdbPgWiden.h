#pragma once
// Widening the integer columns of stores made on the server before the schema's INTEGER became
// the server's 64-bit BIGINT (it was its 32-bit INTEGER): such a store refuses values a SQLite
// installation holds (a column length of 3000000000). Only installation tools use it.
#include <cstdint>
#include <string>
#include <vector>

#include "cmsdb/pgsql/CMSdbPgsql.h"

// One table whose columns were widened.
struct WidenedTable {
    std::string schema;
    std::string table;
    std::vector<std::string> columns;
};

// The 32-bit integer columns of the stores on the server of `conn` whose schema is, or
// begins with, the schema of one of `storeNames` (the common store and the private template,
// whose schema every user's store begins with), by table in name order; reads only. False
// with the cause when the server could not say.
bool FindNarrowIntegers(PGconn* conn, const std::vector<std::string>& storeNames,
                        std::vector<WidenedTable>* tables, std::string* cause);

// Alters every 32-bit integer column of the suite's stores on the server of `login` (the
// schema of `commonStore`, and of `templateStore` with every user's store named after it) to
// BIGINT, in one transaction; values are kept. Each table is locked while it is rewritten, so
// requests that use it wait. Gives the tables changed (none when everything is wide already).
// 0, DB_ERR_OPEN (no connection) or DB_ERR_STATEMENT (nothing changed; also for store
// names that cannot be schemas), with the cause in
// `error`.
int32_t WidenServerIntegers(const CMSdbPgsql::Login& login, const std::string& commonStore,
                            const std::string& templateStore, std::vector<WidenedTable>* widened,
                            std::string* error);
