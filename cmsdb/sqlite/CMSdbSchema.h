#pragma once
// Creation of the suite's database files from the shipped schema texts (dist/db/*.sql). Only
// installation tools and tests create database files; the CGI programs never do.
#include <cstdint>
#include <string>

// Creates the database file `dbPath` (mode 0600) and runs every statement of the SQL file
// `sqlPath` in it, in one transaction. An existing `dbPath` that holds every table of the
// schema is kept: the result is then DB_ERR_OPEN with `error` "exists". An existing database
// without any table (an empty file among them) gets the schema like a new file. Any other
// existing file (another database, not a database, a symbolic link) is refused untouched with
// DB_ERR_OPEN and the cause. Returns 0, DB_ERR_OPEN (file cannot be created, opened or used),
// DB_ERR_ARGUMENT (schema file unreadable) or DB_ERR_STATEMENT (a statement failed; a file
// made by the call is removed again). `error` (may be null) receives the cause.
int32_t CreateDatabaseFromSchema(const char* sqlPath, const char* dbPath, std::string* error);

// Whether the existing database file `dbPath` holds every table of the schema in the SQL file
// `sqlPath`, opening it read-only and changing nothing. Returns 0; DB_ERR_FILE_MISSING (no
// such file, or a database without any table); DB_ERR_OPEN (it cannot be opened or read, or a
// table is missing: `error` names it); DB_ERR_ARGUMENT (schema file unreadable).
int32_t CheckDatabaseFile(const char* sqlPath, const char* dbPath, std::string* error);
