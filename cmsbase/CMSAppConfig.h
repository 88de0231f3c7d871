#pragma once
// The installation-wide configuration file "app" in the data directory, and the
// default-language file "deflang" in the share directory.
//
// "app" uses the settings-file syntax of NUFileIO. Keys are compared exactly (case matters);
// a key may repeat, the later line winning for keys that assign. Unknown keys are only stored
// as entries of the environment. Every key and its default:
//   errlogfname  ""            kept (and made the current log file at once) only when the
//                              value holds today's date YYYYMMDD; otherwise discarded
//   logfname     ""            when the value holds today's date: value + ".<ticks><pid>.txt"
//                              is the SQL trace file; otherwise discarded
//   locklog      ""            prefix of the per-user lock log (+ user id + ".txt")
//   imaplogdir   ""            kept
//   docroot      "/krwmlroot/" document root handed to pages
//   dbuser       "krwmladmin"  account name for a database server (unused by SQLite)
//   dbpwd        ""            password for a database server (unused by SQLite), never logged
//   dbtype       "sqlite"      where the data lives: "sqlite" (files of dbdirdata) or "pgsql"
//                              (a PostgreSQL server, logged in to as dbuser with dbpwd)
//   dbhost       ""            the server's host name, address or socket directory ("": the
//                              local socket)
//   dbport       ""            the server's port ("": 5432)
//   dbname       "krwml"       the database on the server
//   dbsslmode    ""            whether and how the connection to the server uses TLS, as
//                              libpq's sslmode (disable, allow, prefer, require, verify-ca,
//                              verify-full; "": libpq's default, prefer)
//   dbsslrootcert ""           file of the certificate authorities that the server's
//                              certificate must come from, as libpq's sslrootcert ("":
//                              libpq's default, ~/.postgresql/root.crt)
//   dbdirdata    share + "db/" database directory; empty ignored; "/" appended unless the
//                              value ends with "/" or "\"
//   dbdirfile    see CMSLayout.h  stored file directory, stored unchanged
//   sqltrace     off           the value 1 switches it on; any other value leaves it
//   sqlreadonly  off           as sqltrace
//   tempdelday   3             decimal, read up to the first non-digit (non-numeric = 0)
//   retrycnt     5             decimal, as tempdelday
//   retrytim     5             seconds, as tempdelday
//   dbtimeout    30            seconds, as tempdelday
//   dbconnecttimeout 10        seconds to reach the database server and log in, and about the
//                              time in which a connection whose host vanished fails; as
//                              tempdelday, a value that is not positive keeps 10
//   maxrequests  10000         requests a persistent (FastCGI) process answers before it
//                              starts the program afresh in place; as tempdelday (0 or
//                              less: one request)
//   lang         "ja"          initial language, under SetLanguage's rules (a refused code is
//                              ignored)
#include <cstdint>

class NUString;

// Builds the directory layout for `programDir` (BuildLayout, CMSLayout.h; its failure is
// returned), then reads "<data dir>app" into the environment without lock file. A missing
// file leaves every default and is no error. Returns 0, -10002, -10102, -10032, -3, or the
// read's failure (-10: the file exists but cannot be opened).
int32_t ReadAppConfig(const char* programDir);

// Reads "<share dir>deflang" without lock file; when it has at least one entry, the value of
// the first entry (whatever its name) is assigned to `language`. Returns 0 when `language`
// is then non-empty, else -1 (also for a null output or without environment).
int32_t ReadDefaultLanguage(NUString* language);

// Settings of "app"; null (or the default for numbers and flags) without environment.
const char* GetErrLogFileName();
const char* GetLockLogPrefix();
const char* GetImapLogDir();
const char* GetDbUser();
const char* GetDbPassword();
const char* GetDbType();
const char* GetDbHost();
const char* GetDbPort();
const char* GetDbName();
const char* GetDbSslMode();
const char* GetDbSslRootCert();
bool GetSqlTrace();
bool GetSqlReadOnly();
int32_t GetTempDelDays();
int32_t GetMaxRequests();
int32_t GetDbConnectTimeout();
