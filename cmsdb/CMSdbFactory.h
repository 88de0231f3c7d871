#pragma once
// The one place that chooses the database backend, from the configuration ("app"):
//   dbtype=sqlite (default)  CMSdbSQLite over the files of dbdirdata
//   dbtype=pgsql             CMSdbPgsql on the server of dbhost, dbport, dbname, logged in as
//                            dbuser with dbpwd, over TLS as dbsslmode and dbsslrootcert say
//                            (not in statically linked programs: Debian has no static
//                            archives of libpq's own dependencies)
#include <cstdint>
#include <memory>
#include <string>

#include "cmsdb/CMSdbConnect.h"
#include "cmsdb/pgsql/CMSdbPgsql.h"

// Creates the configured connection, not yet opened. Null with *error DB_ERR_ARGUMENT for
// another dbtype (so a mistyped setting never falls back to other data) or DB_ERR_NO_MEMORY.
std::unique_ptr<CMSdbConnect> CreateConfiguredConnection(int32_t* error);

// Whether the configuration asks for the server backend (dbtype=pgsql).
bool IsServerConfigured();
// The login the configuration names for the server (dbhost, dbport, dbname, dbuser, dbpwd,
// dbsslmode, dbsslrootcert, dbconnecttimeout).
CMSdbPgsql::Login ConfiguredServerLogin();
// Store name of the private-database template ("krwmlpri.db"), the last part of its path; ""
// without environment.
std::string TemplateStoreName();
// Why CreateConfiguredConnection refuses the configured dbtype, for the administrator: what
// to set, or how to build a program that serves it. "" when the type is served.
const char* DbTypeRefusal();
