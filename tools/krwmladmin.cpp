// krwmladmin: installs and looks after a krwmlflash.exe installation from the command line,
// with the framework's own objects (layout, configuration, user table, session store), so that
// what it writes is exactly what the CGI programs read.
//
//   krwmladmin init DIR                      lay out DIR for the program, create the databases
//   krwmladmin [--dir DIR] useradd LOGIN ADDRESS [NAME]   add a user, print its id
//   krwmladmin [--dir DIR] session USERID PASSWORD         create a session, print the cookie
//   krwmladmin [--dir DIR] sweep DAYS        remove session directories older than DAYS days
//                                            and abandoned private-database copies
//   krwmladmin [--dir DIR] migrate           copy the SQLite files' data to the configured server
//
// The databases are those the configuration ("app") names: SQLite files of the database
// directory, or the stores (schemas) of a PostgreSQL server with dbtype=pgsql.
// DIR is the program's directory (the one holding krwmlflash.exe); it defaults to the
// installed program directory (../lib/krwml/cgi-bin from krwmladmin), else to the directory
// of krwmladmin itself. Exit status: 0 success,
// 1 failure (the cause on standard error), 2 bad usage.
#include <dirent.h>
#include <errno.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "cmsapp/CMSResult.h"
#include "cmsbase/CMSAppConfig.h"
#include "cmsbase/CMSEnvironment.h"
#include "cmsbase/CMSLayout.h"
#include "cmsbase/CMSScramble.h"
#include "cmsbase/CMSTrace.h"
#include "cmsbase/CMSioObjSession.h"
#include "cmsdb/CMSdbFactory.h"
#include "cmsdb/CMSdbPgDialect.h"
#include "cmsdb/CMSdbPgMigrate.h"
#include "cmsdb/CMSdbPgSchema.h"
#include "cmsdb/CMSdbSchema.h"
#include "cmsdb/CMSdbUser.h"
#include "foundation/NUDate.h"
#include "foundation/NUFileIO.h"
#include "tmcom/comCgiFile.h"

#ifndef KRWML_DIST_DIR
#define KRWML_DIST_DIR "dist"
#endif

namespace {

// The user table's id, whose last-ID table hands out user ids.
constexpr const char* kUserTableId = "000000000011";
constexpr int32_t kSessionDaysToKeep = 3;
// A private-database copy takes a moment; its temporary idle for an hour is abandoned.
constexpr int64_t kAbandonedCopyIdleSeconds = 3600;

const char kUsage[] =
    "usage: krwmladmin init DIR\n"
    "       krwmladmin [--dir DIR] useradd LOGIN ADDRESS [NAME]\n"
    "       krwmladmin [--dir DIR] session USERID PASSWORD\n"
    "       krwmladmin [--dir DIR] sweep DAYS\n"
    "       krwmladmin [--dir DIR] migrate\n"
    "\n"
    "  init     copies the installation data into DIR (the program's directory), creates the\n"
    "           share directories and the databases from the schema\n"
    "  useradd  adds a user to the user table and prints its id\n"
    "  session  creates a session for a user and prints the value of the krwmlsid cookie\n"
    "  sweep    removes session directories older than DAYS days and the temporary files of\n"
    "           private database copies left for an hour (for a daily cron job)\n"
    "  migrate  copies the data of the SQLite files to the database server the configuration\n"
    "           names (dbtype=pgsql), in one transaction, and checks every table\n"
    "\n"
    "The databases are the SQLite files of the database directory, or the stores on the\n"
    "database server when the configuration (krwmldata/app) says dbtype=pgsql.\n"
    "\n"
    "DIR defaults to the installed program directory (../lib/krwml/cgi-bin beside\n"
    "krwmladmin's own directory), else to the directory krwmladmin is in.\n";

int Usage(const char* problem) {
    if (problem) fprintf(stderr, "krwmladmin: %s\n", problem);
    fputs(kUsage, stderr);
    return 2;
}

// Prints the failure with the diagnostic trail, which names the failing step. The trail
// holds each line hex-encoded (CR LF between lines); it is decoded for the reader.
int Fail(const char* what, int32_t code) {
    fprintf(stderr, "krwmladmin: %s failed [%d]\n", what, code);
    const char* trail = GetTrail();
    for (const char* p = trail; p && *p; ++p) {
        unsigned int byte = 0;
        if (*p == '\r' || *p == '\n') {
            if (*p == '\n') fputc('\n', stderr);
        } else if (p[1] && sscanf(p, "%2x", &byte) == 1) {
            fputc(static_cast<int>(byte), stderr);
            ++p;
        }
    }
    return 1;
}

std::string OwnDirectory(const char* argv0) {
    char path[PATH_MAX];
    const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    std::string self = n > 0 ? std::string(path, static_cast<size_t>(n)) : argv0;
    const size_t slash = self.rfind('/');
    return slash == std::string::npos ? "." : self.substr(0, slash);
}

// The installation data lives beside the sources in a build tree, or below the installed
// share directory.
std::string DistDirectory(const std::string& ownDir) {
    const std::string installed = ownDir + "/../share/krwml/dist";
    struct stat st;
    if (stat((installed + "/db/krwmlcom.sql").c_str(), &st) == 0) return installed;
    return KRWML_DIST_DIR;
}

bool IsDirectory(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

int32_t MakeDirectory(const std::string& dir) {
    if (IsDirectory(dir)) return CMS_OK;
    // CgiMakeDirs creates the directory part of a file path, so name a file inside.
    return CgiMakeDirs((dir + "/x").c_str());
}

// Creates one store from its schema text: a file of the database directory, or a schema on the
// server. `where` names it for the reader.
int32_t CreateStore(const std::string& schemaPath, const std::string& storeName, std::string* where,
                    std::string* error) {
    if (IsServerConfigured()) {
        *where = "schema " + PgSchemaOfStore(storeName) + " of server database " + GetDbName();
        return CreateServerStoreFromSchema(ConfiguredServerLogin(), schemaPath.c_str(), storeName,
                                           error);
    }
    *where = std::string(GetDbDir()) + storeName;
    return CreateDatabaseFromSchema(schemaPath.c_str(), where->c_str(), error);
}

int Init(const std::string& dir, const std::string& dist) {
    if (MakeDirectory(dir) != CMS_OK) return Fail(("creating " + dir).c_str(), NU_ERR_FILE);
    // Read-only data: copied only where missing, so a second init keeps local changes.
    for (const char* part : {"krwmldata", "krwmlpage", "krwmllocal"}) {
        const std::string target = dir + "/" + part;
        if (IsDirectory(target)) continue;
        if (CgiMirrorTree((dist + "/" + part).c_str(), target.c_str()) != 0) {
            return Fail(("copying " + std::string(part)).c_str(), NU_ERR_FILE);
        }
    }
    int32_t ret = ReadAppConfig(dir.c_str());
    if (ret != CMS_OK) return Fail("reading the configuration", ret);
    for (const char* sub : {"", "db", "tmp", "session", "user"}) {
        if (MakeDirectory(std::string(GetShareDir()) + sub) != CMS_OK) {
            return Fail(("creating the share directory " + std::string(sub)).c_str(), NU_ERR_FILE);
        }
    }
    // The share directory's own settings ("deflang"), unless it has them already.
    const std::string deflang = std::string(GetShareDir()) + "deflang";
    struct stat st;
    if (stat(deflang.c_str(), &st) != 0 &&
        CgiCopyFile((dist + "/krwmldata/share/deflang").c_str(), deflang.c_str(), true) != 0) {
        return Fail("copying deflang", NU_ERR_FILE);
    }
    if (MakeDirectory(GetDbDir()) != CMS_OK || MakeDirectory(GetFileDir()) != CMS_OK) {
        return Fail("creating the database and file directories", NU_ERR_FILE);
    }
    const std::string stores[][2] = {{dist + "/db/krwmlcom.sql", GetCommonDbName()},
                                     {dist + "/db/krwmlpri.sql", TemplateStoreName()}};
    for (const auto& [schema, store] : stores) {
        std::string where;
        std::string error;
        ret = CreateStore(schema, store, &where, &error);
        if (ret == DB_ERR_OPEN && error == "exists") {
            printf("kept %s\n", where.c_str());
            continue;
        }
        if (ret != CMS_OK) {
            fprintf(stderr, "krwmladmin: %s: %s\n", where.c_str(), error.c_str());
            return Fail("creating a database", ret);
        }
        printf("created %s\n", where.c_str());
    }
    printf("installation ready in %s (share directory %s)\n", dir.c_str(), GetShareDir());
    return 0;
}

// The configured connection, opened on the common store; null after reporting the failure.
std::unique_ptr<CMSdbConnect> OpenDatabase() {
    int32_t ret = CMS_OK;
    std::unique_ptr<CMSdbConnect> conn = CreateConfiguredConnection(&ret);
    if (conn && (ret = conn->Open(GetDbDir(), GetFileDir(), GetCommonTableMap(), GetDbTimeout())) ==
                    CMS_OK) {
        return conn;
    }
    if (conn) fprintf(stderr, "krwmladmin: %s\n", conn->ErrorMessage());
    Fail("opening the database", ret);
    return nullptr;
}

int UserAdd(const char* login, const char* address, const char* name) {
    std::unique_ptr<CMSdbConnect> conn = OpenDatabase();
    if (!conn) return 1;
    int32_t ret = CMS_OK;
    CMSdbUser user;
    if ((ret = user.SetColumn("COL000000002", login)) != CMS_OK) return Fail("login name", ret);
    if ((ret = user.SetColumn("COL000000004", address)) != CMS_OK) return Fail("address", ret);
    if ((ret = user.SetColumn("COL000000001", name)) != CMS_OK) return Fail("name", ret);
    char id[16] = {};
    ret = user.InsertRecord(conn.get(), kUserTableId, false, id, nullptr);
    if (ret == DB_ERR_CONSTRAINT && GetLastErrorCode() == CMS_ERR_LOGIN_USED) {
        fprintf(stderr, "krwmladmin: the login name %s is already used\n", login);
        return 1;
    }
    if (ret != CMS_OK) return Fail("adding the user", ret);
    // The user's private store: the server makes it from the template inside this transaction;
    // a database file is copied from its template once the user is committed.
    ret = conn->Attach(GetPrivateTableMap(id), true);
    const bool copyFile = ret == DB_ERR_FILE_MISSING;
    if (ret != CMS_OK && !copyFile) return Fail("creating the private database", ret);
    if ((ret = conn->Commit()) != CMS_OK) return Fail("committing", ret);
    if (copyFile && (ret = CMSdbUser::CreatePrivateDatabase(id)) != CMS_OK) {
        return Fail("creating the private database", ret);
    }
    printf("%s\n", id);
    return 0;
}

int Session(const char* userId, const char* password) {
    std::unique_ptr<CMSdbConnect> conn = OpenDatabase();
    if (!conn) return 1;
    CMSdbUser user;
    int32_t ret = user.SelectById(conn.get(), userId);
    if (ret != CMS_OK) return Fail("looking the user up", ret);
    if (user.RowCount() < 1) {
        fprintf(stderr, "krwmladmin: no user with the id %s\n", userId);
        return 1;
    }
    char scrambled[kScrambledMax + 1];
    if ((ret = ScrambleText(password, scrambled, sizeof scrambled)) < 0) {
        return Fail("scrambling the password", ret);
    }
    CMSioObjSession session;
    if ((ret = session.CreateSession(kSessionDaysToKeep)) != CMS_OK) {
        return Fail("creating the session", ret);
    }
    if ((ret = session.StoreEntry("userid", userId, "")) != CMS_OK ||
        (ret = session.StoreEntry("pwd", scrambled, "")) != CMS_OK) {
        return Fail("storing the session entries", ret);
    }
    NUFileIO io;
    if ((ret = io.FileOutValue(&session)) != CMS_OK) return Fail("writing the session", ret);
    printf("%s\n", session.SessionKey());
    return 0;
}

int Sweep(const char* daysText) {
    char* end = nullptr;
    const long days = strtol(daysText, &end, 10);
    if (*daysText == '\0' || *end != '\0' || days < 0 || days > 36500) {
        return Usage("DAYS must be a whole number of days from 0 to 36500");
    }
    char today[9];
    GetToday(today);
    char cutOff[9];
    // A directory of exactly DAYS days ago is kept; the one before it goes.
    int32_t ret = AddDays(today, static_cast<int32_t>(-days - 1), cutOff);
    if (ret != CMS_OK) return Fail("computing the cut-off date", ret);
    CMSioObjSession session;
    if ((ret = session.RemoveOldSessions(cutOff)) != CMS_OK) return Fail("sweeping", ret);
    printf("removed session directories up to %s\n", cutOff);
    const int copies = RemoveAbandonedPrivateDbCopies(kAbandonedCopyIdleSeconds);
    if (copies < 0) {
        fprintf(stderr, "krwmladmin: sweeping %s failed: %s\n", GetDbDir(), strerror(errno));
        return 1;
    }
    printf("removed %d abandoned private database copies\n", copies);
    return 0;
}

// The private database files of the database directory ("krwmlpri<id>.db"), sorted; the
// template itself and temporary copies ("krwmlpri<id>.db.XXXXXX") are not among them. A name
// that cannot become a schema is listed too, so that the migration refuses it instead of
// leaving its data behind.
std::vector<std::string> PrivateDatabaseFiles(const std::string& templateName) {
    const std::string prefix = templateName.substr(0, templateName.rfind(".db"));
    std::vector<std::string> names;
    DIR* dir = opendir(GetDbDir());
    while (dir != nullptr) {
        const dirent* entry = readdir(dir);
        if (entry == nullptr) break;
        const std::string name = entry->d_name;
        if (name != templateName && name.rfind(prefix, 0) == 0 && name.size() > 3 &&
            name.compare(name.size() - 3, 3, ".db") == 0) {
            names.push_back(name);
        }
    }
    if (dir != nullptr) closedir(dir);
    std::sort(names.begin(), names.end());
    return names;
}

int Migrate(const std::string& dist) {
    if (!IsServerConfigured()) {
        fprintf(stderr,
                "krwmladmin: migrate copies to a database server: set dbtype=pgsql and the "
                "server's dbhost, dbport, dbname, dbuser and dbpwd in krwmldata/app first\n");
        return 1;
    }
    const std::string dbDir = GetDbDir();
    const std::string templateName = TemplateStoreName();
    std::vector<MigrationSource> sources = {
        {GetCommonDbName(), dbDir + GetCommonDbName(), dist + "/db/krwmlcom.sql"},
        {templateName, dbDir + templateName, dist + "/db/krwmlpri.sql"}};
    for (const std::string& name : PrivateDatabaseFiles(templateName)) {
        sources.push_back({name, dbDir + name, dist + "/db/krwmlpri.sql"});
    }
    std::vector<MigratedTable> copied;
    std::string error;
    const int32_t ret =
        MigrateToServer(ConfiguredServerLogin(), sources, GetDbTimeout(), &copied, &error);
    if (ret != CMS_OK) {
        fprintf(stderr, "krwmladmin: %s\n", error.c_str());
        fprintf(stderr, "krwmladmin: migrate failed [%d]; the server is left as it was\n", ret);
        return 1;
    }
    int64_t rows = 0;
    for (const MigratedTable& table : copied) {
        printf("%s %s: %lld rows copied, contents identical\n", table.storeName.c_str(),
               table.table.c_str(), static_cast<long long>(table.rows));
        rows += table.rows;
    }
    printf(
        "migrated %zu database files (%zu tables, %lld rows) to server database %s; the "
        "files in %s are unchanged\n",
        sources.size(), copied.size(), static_cast<long long>(rows), GetDbName(), dbDir.c_str());
    return 0;
}

// The program's directory: beside krwmladmin, or where the installation puts it.
std::string DefaultProgramDirectory(const std::string& ownDir) {
    const std::string installed = ownDir + "/../lib/krwml/cgi-bin";
    return IsDirectory(installed + "/krwmldata") ? installed : ownDir;
}

int Run(int argc, char** argv) {
    const std::string ownDir = OwnDirectory(argv[0]);
    std::string dir = DefaultProgramDirectory(ownDir);
    int i = 1;
    if (i < argc && (!strcmp(argv[i], "--help") || !strcmp(argv[i], "-h"))) {
        fputs(kUsage, stdout);
        return 0;
    }
    if (i + 1 < argc && !strcmp(argv[i], "--dir")) {
        dir = argv[i + 1];
        i += 2;
    }
    if (i >= argc) return Usage("no command given");
    const std::string command = argv[i++];
    const int rest = argc - i;
    char** args = argv + i;

    if (command == "init") {
        if (rest != 1) return Usage("init takes the directory to lay out");
        return Init(args[0], DistDirectory(ownDir));
    }
    if (command != "useradd" && command != "session" && command != "sweep" &&
        command != "migrate") {
        return Usage(("unknown command " + command).c_str());
    }
    const int32_t ret = ReadAppConfig(dir.c_str());
    if (ret != CMS_OK) return Fail(("reading the configuration of " + dir).c_str(), ret);
    if (!IsDirectory(GetDbDir())) {
        fprintf(stderr, "krwmladmin: %s is not an installation (no %s); run init first\n",
                dir.c_str(), GetDbDir());
        return 1;
    }
    if (command == "useradd") {
        if (rest != 2 && rest != 3) return Usage("useradd takes LOGIN ADDRESS [NAME]");
        return UserAdd(args[0], args[1], rest == 3 ? args[2] : args[0]);
    }
    if (command == "sweep") {
        if (rest != 1) return Usage("sweep takes DAYS");
        return Sweep(args[0]);
    }
    if (command == "migrate") {
        if (rest != 0) return Usage("migrate takes no arguments");
        return Migrate(DistDirectory(ownDir));
    }
    if (rest != 2) return Usage("session takes USERID PASSWORD");
    return Session(args[0], args[1]);
}

}  // namespace

int main(int argc, char** argv) {
    const int status = Run(argc, argv);
    DeleteEnvironment();
    return status;
}
