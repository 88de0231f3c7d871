#pragma once
// The global environment: the one process-wide I/O object that holds the configuration read
// from "<data dir>app", the directory layout, the current language, the message catalogue,
// the current user and password, and the diagnostic trail.
//
// There is at most one per process, reached through the free functions of CMSEnvironment.h
// (created on first use, deleted by DeleteEnvironment). The fields are public state of that
// one object; code outside cmsbase uses the free functions, not the fields.
#include <cstdint>
#include <memory>

#include "cmsbase/CMSioObjNamed.h"
#include "foundation/NUParamList.h"
#include "foundation/NUString.h"

class CMSCurrentUser;
class CMSioObjLocal;

// File name of the common database.
constexpr char kCommonDbName[] = "krwmlcom.db";

// Defaults of the numeric settings.
constexpr int32_t kDefaultDbTimeout = 30;
constexpr int32_t kDefaultDbConnectTimeout = 10;
constexpr int32_t kDefaultTempDelDays = 3;
constexpr int32_t kDefaultRetryCount = 5;
constexpr int32_t kDefaultRetryTime = 5;
constexpr int32_t kDefaultMaxRequests = 10000;

// Settings of the configuration file "app" (see CMSAppConfig.h for each key's rule).
struct CMSAppSettings {
    NUString errLogFileName;   // errlogfname: kept only when it holds today's date
    NUString traceFileName;    // logfname + ".<ticks><pid>.txt" when it holds today's date
    NUString lockLogPrefix;    // locklog: per-user lock log prefix, empty = no lock log
    NUString imapLogDir;       // imaplogdir: kept for other programs of the suite
    NUString dbUser;           // dbuser: account name for a database server
    NUString dbPassword;       // dbpwd: never written to a log or the trail
    NUString dbType;           // dbtype: "sqlite" (database files) or "pgsql" (a server)
    NUString dbHost;           // dbhost: the server's host, address or socket directory
    NUString dbPort;           // dbport: the server's port
    NUString dbName;           // dbname: the database on the server
    NUString dbSslMode;        // dbsslmode: libpq's sslmode for the server connection
    NUString dbSslRootCert;    // dbsslrootcert: libpq's sslrootcert (trusted authorities)
    bool sqlTrace = false;     // sqltrace
    bool sqlReadOnly = false;  // sqlreadonly
    int32_t dbTimeout = kDefaultDbTimeout;      // dbtimeout, seconds
    int32_t dbConnectTimeout = kDefaultDbConnectTimeout;  // dbconnecttimeout, seconds
    int32_t tempDelDays = kDefaultTempDelDays;  // tempdelday
    int32_t retryCount = kDefaultRetryCount;    // retrycnt
    int32_t retryTime = kDefaultRetryTime;      // retrytim, seconds
    int32_t maxRequests = kDefaultMaxRequests;  // maxrequests
};

// Directories and database names (see CMSLayout.h for how each is formed).
struct CMSLayoutDirs {
    NUString root;          // program directory + "/"
    NUString data;          // root + "krwmldata/"
    NUString share;         // data + "share/", or the share-path file's "share"
    NUString page;          // root + "krwmlpage/"
    NUString file;          // root or share + "krwmlfile/", or dbdirfile
    NUString db;            // dbdirdata, or share + "db/" on first use
    NUString docRoot;       // docroot, "/krwmlroot/" by default
    NUString commonDbName;  // "krwmlcom.db"
    NUParamList commonTableMap;
    NUParamList privateTableMap;
};

class CMSioObjApp : public CMSioObjNamed {
  public:
    // All fields at their defaults; the file name is "app".
    CMSioObjApp();
    // Deletes the current user and the catalogue and forgets every numbered log file.
    ~CMSioObjApp() override;

    // Stores the entry as a plain entry, then applies the configuration key's effect
    // (CMSAppConfig.h). Returns 0, -10032 when the raw entry cannot be stored, or a text
    // assignment's failure (-3); either stops the read.
    int32_t StoreEntry(const char* name, const char* value, const char* section) override;

    // Sets the current language under SetLanguage's rules (CMSEnvironment.h). Returns 0,
    // -10100 (refused; language unchanged) or the text assignment's failure.
    int32_t SetLanguageCode(const char* code);

    CMSAppSettings settings;
    CMSLayoutDirs dirs;
    NUString language;                         // current language, "ja" at start
    std::unique_ptr<CMSioObjLocal> catalogue;  // message catalogue, made by LoadLocalFile
    std::unique_ptr<CMSCurrentUser> currentUser;
    NUString currentPassword;  // unscrambled, at most 255 bytes
    NUString trail;            // the diagnostic trail (CMSTrace.h)
};
