#pragma once
// Moving an installation's data from its SQLite files to a PostgreSQL server: every table of
// every file is copied into the store (schema) of the same name, in one server transaction,
// and checked against its file before that transaction commits. Only installation tools use it.
#include <cstdint>
#include <string>
#include <vector>

#include "cmsdb/pgsql/CMSdbPgsql.h"

// One database file to move: its store name ("krwmlcom.db", "krwmlpriU1.db"), its path, and
// the schema text (dist/db/*.sql) its store is created from on the server when missing.
struct MigrationSource {
    std::string storeName;
    std::string path;
    std::string schemaPath;
};

// What was copied: one entry per table, with the rows found identical on both sides, or a
// retired table left behind.
struct MigratedTable {
    std::string storeName;
    std::string table;
    int64_t rows = 0;
    bool retired = false;  // empty, and the server's store has no such table: not copied
};

// Copies `sources` to the server of `login`. The files are opened read-only, each read inside
// one read transaction (so a writer cannot change it between copy and check). The stores are
// created from their schema texts where the server lacks them (an existing empty store is
// used); a store of another layout, a table or column of a file that its store lacks, any row
// in any store of the suite on the server (a target that already holds data), or a 32-bit
// integer column of such a store (laid out by an earlier release) refuses the migration. A
// retired table (one that earlier releases laid out in private databases and never filled)
// is left behind when empty and refuses the migration when it holds rows. Each table is
// copied with its rows exactly (NULLs, quotes, line feeds, any UTF-8 text; the user triggers
// of the target stay off during the copy, so rows are taken as they are), then checked: row
// count and every value of every row, both sides read in the same order. Only when every
// table matches is the transaction committed; on any failure the server is left as it was.
// Returns 0, DB_ERR_OPEN (no connection, a file that cannot be read, a refused
// target), DB_ERR_ARGUMENT (a schema text unreadable) or DB_ERR_STATEMENT (a statement or the
// copy failed, or a check found a difference), with the cause in `error`.
int32_t MigrateToServer(const CMSdbPgsql::Login& login, const std::vector<MigrationSource>& sources,
                        int32_t busyTimeoutSeconds, std::vector<MigratedTable>* copied,
                        std::string* error);
