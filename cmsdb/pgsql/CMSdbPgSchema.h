#pragma once
// Creation of the suite's stores on a PostgreSQL server from the same schema texts as the
// SQLite files (dist/db/*.sql). Only installation tools and tests create stores.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "cmsdb/pgsql/CMSdbPgsql.h"

// Converts a schema text written for SQLite into the server's dialect. Tables, keys and
// indexes are written alike and pass unchanged, but for INTEGER, which becomes BIGINT (64 bits
// as on SQLite; the server's INTEGER holds 32); a trigger that refuses a row with
// "SELECT RAISE(ABORT, 'message')" when its WHEN condition holds becomes a trigger function
// raising that message (with state 23503 when the message says "violates foreign key", so it
// is reported as a foreign-key failure) and a row trigger calling it. 0, or DB_ERR_ARGUMENT
// with `error` naming a trigger of another form.
int32_t PgConvertSchema(const std::string& sqliteText, std::string* serverText, std::string* error);

// Creates store `storeName` (PgSchemaOfStore) on the server of `login` from the SQL file
// `sqlPath`, in one transaction, by the rules of LayOutServerStore. Returns 0, DB_ERR_OPEN (no
// connection; a complete store, with `error` "exists"; a store of another content),
// DB_ERR_ARGUMENT (schema file unreadable or not convertible) or DB_ERR_STATEMENT (a statement
// failed; nothing is left behind).
int32_t CreateServerStoreFromSchema(const CMSdbPgsql::Login& login, const char* sqlPath,
                                    const std::string& storeName, std::string* error);

// Whether store `storeName` on the server of `login` holds every table of the SQL file
// `sqlPath`, changing nothing (the schema's model is built in a transaction that is rolled
// back). Returns 0; DB_ERR_OPEN with `error` the cause (no connection, no such store, a table
// missing); DB_ERR_ARGUMENT (schema file unreadable or not convertible); DB_ERR_STATEMENT.
int32_t CheckServerStore(const CMSdbPgsql::Login& login, const char* sqlPath,
                         const std::string& storeName, std::string* error);

// Reads the SQL file `sqlPath` and converts it (PgConvertSchema). 0 or DB_ERR_ARGUMENT.
int32_t ReadServerSchema(const char* sqlPath, std::string* serverText, std::string* error);

// Lays out store `storeName` from the converted schema text `serverText` inside the open
// transaction of `conn`, with the same rules as a database file: a missing schema is created
// and filled, an existing one without tables is filled, one holding every table of the text is
// kept (DB_ERR_OPEN with `error` "exists"), anything else (some tables missing, other tables)
// is refused untouched with DB_ERR_OPEN and the cause. DB_ERR_STATEMENT when a statement
// failed: the transaction is then aborted. The search path is left at the store's schema.
int32_t LayOutServerStore(PGconn* conn, const std::string& serverText, const std::string& storeName,
                          std::string* error);

// Opens a plain connection (no pipeline) for the tools; null and `error` on failure.
PGconn* ConnectServer(const CMSdbPgsql::Login& login, std::string* error);

// `name` as a quoted name of the server (any name, quotes in it doubled).
std::string ServerQuotedName(PGconn* conn, const std::string& name);

// A result of the tools' plain connection, freed with PQclear.
struct PgResultFree {
    void operator()(PGresult* result) const;
};
using PgResult = std::unique_ptr<PGresult, PgResultFree>;

// Runs `sql` on `conn` (several statements when `params` is empty; a null parameter is NULL)
// and keeps its last result in `out` when given; false with the server's message in `cause`.
bool RunServerSql(PGconn* conn, const std::string& sql, const std::vector<const char*>& params,
                  PgResult* out, std::string* cause);
