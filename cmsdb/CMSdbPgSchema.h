#pragma once
// Creation of the suite's stores on a PostgreSQL server from the same schema texts as the
// SQLite files (dist/db/*.sql). Only installation tools and tests create stores.
#include <cstdint>
#include <string>

#include "cmsdb/CMSdbPgsql.h"

// Converts a schema text written for SQLite into the server's dialect. Tables, keys and
// indexes are written alike and pass unchanged; a trigger that refuses a row with
// "SELECT RAISE(ABORT, 'message')" when its WHEN condition holds becomes a trigger function
// raising that message (with state 23503 when the message says "violates foreign key", so it
// is reported as a foreign-key failure) and a row trigger calling it. 0, or DB_ERR_ARGUMENT
// with `error` naming a trigger of another form.
int32_t PgConvertSchema(const std::string& sqliteText, std::string* serverText, std::string* error);

// Creates the schema of store `storeName` (PgSchemaOfStore) on the server of `login` and runs
// the converted statements of the SQL file `sqlPath` in it, in one transaction. An existing
// schema is never touched: the result is then DB_ERR_OPEN with `error` "exists". Returns 0,
// DB_ERR_OPEN (no connection, or exists), DB_ERR_ARGUMENT (schema file unreadable or not
// convertible) or DB_ERR_STATEMENT (a statement failed; nothing is left behind).
int32_t CreateServerStoreFromSchema(const CMSdbPgsql::Login& login, const char* sqlPath,
                                    const std::string& storeName, std::string* error);

// Opens a plain connection (no pipeline) for the tools; null and `error` on failure.
PGconn* ConnectServer(const CMSdbPgsql::Login& login, std::string* error);
