#pragma once
// Stores laid out on the server by an earlier release, whose integer columns hold 32 bits:
// init and check name them, widen alters them.
#include <string>

#include "cmsdb/pgsql/CMSdbPgsql.h"

// What to do about such stores.
extern const char kWidenRemedy[];

// "N tables (SCHEMA.TABLE first) have 32-bit integer columns, ..." when the suite's stores on
// the server of `conn` have any, else "". `cause` is set when the server could not say.
std::string NarrowIntegerStores(PGconn* conn, std::string* cause);
