#pragma once
// Creation of the suite's database files from the shipped schema texts (dist/db/*.sql). Only
// installation tools and tests create database files; the CGI programs never do.
#include <cstdint>
#include <string>

// Creates the database file `dbPath` (mode 0600) and runs every statement of the SQL file
// `sqlPath` in it, in one transaction. An existing `dbPath` is never touched: the result is
// then DB_ERR_OPEN with `error` "exists". Returns 0, DB_ERR_OPEN (file cannot be created or
// opened), DB_ERR_ARGUMENT (schema file unreadable) or DB_ERR_STATEMENT (a statement failed;
// the half-made file is removed). `error` (may be null) receives the cause.
int32_t CreateDatabaseFromSchema(const char* sqlPath, const char* dbPath, std::string* error);
