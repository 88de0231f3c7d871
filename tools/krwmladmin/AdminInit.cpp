// init: lays out an installation. Without --new it works only on a directory that holds the
// program as the installation left it, so that a mistyped directory gets nothing; with --new
// it copies the installation data into the directory first. A second run keeps everything
// that exists (local changes, complete databases).
#include <errno.h>
#include <libpq-fe.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "cmsapp/CMSResult.h"
#include "cmsbase/CMSAppConfig.h"
#include "cmsbase/CMSLayout.h"
#include "cmsdb/CMSdbFactory.h"
#include "cmsdb/pgsql/CMSdbPgDialect.h"
#include "cmsdb/pgsql/CMSdbPgSchema.h"
#include "cmsdb/sqlite/CMSdbSchema.h"
#include "tmcom/comCgiFile.h"
#include "tools/krwmladmin/AdminCommands.h"
#include "tools/krwmladmin/AdminInstallation.h"
#include "tools/krwmladmin/AdminPaths.h"
#include "tools/krwmladmin/AdminReport.h"
#include "tools/krwmladmin/AdminWiden.h"

namespace {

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

std::string StoreRemedy(int32_t ret) {
    if (ret == DB_ERR_ARGUMENT) return "Reinstall the installation data (the schema files)";
    if (IsServerConfigured()) {
        return "Check the server's settings (" + ServerSettings() +
               ") and that the account may create schemas; a store of other content must be "
               "moved aside by hand";
    }
    return "Move the file aside (it is not a database of this installation) or free what is in "
           "the way, then run init again";
}

// Copies the read-only installation data where it is missing, so a second run keeps local
// changes.
int CopyInstallationData(const AdminContext& context) {
    if (MakeDirectory(context.programDir, "program directory") != 0) return 1;
    for (const char* part : {"krwmldata", "krwmlpage", "krwmllocal"}) {
        const std::string target = context.programDir + "/" + part;
        if (IsDirectory(target)) continue;
        const std::string source = context.distDir + "/" + part;
        if (CgiMirrorTree(source.c_str(), target.c_str()) != 0) {
            return Report("copying " + source + " to " + target, strerror(errno),
                          "Remove the cause, then run init again");
        }
    }
    return 0;
}

int CreateShareDirectory(const AdminContext& context) {
    const std::string share = GetShareDir();
    for (const char* sub : {"", "db", "tmp", "session", "user"}) {
        if (MakeDirectory(share + sub, *sub ? "share directory's part" : "share directory") != 0) {
            return 1;
        }
    }
    // The share directory's own settings ("deflang"), unless it has them already.
    const std::string deflang = share + "deflang";
    const std::string source = context.distDir + "/krwmldata/share/deflang";
    struct stat st;
    if (stat(deflang.c_str(), &st) != 0 && CgiCopyFile(source.c_str(), deflang.c_str(), true) != 0) {
        return Report("copying " + source + " to " + deflang, strerror(errno),
                      "Remove the cause, then run init again");
    }
    if (MakeDirectory(GetDbDir(), "database directory") != 0) return 1;
    return MakeDirectory(GetFileDir(), "stored-file directory");
}

// Init leaves complete stores as they are, so it only says when they need widening.
void NoteNarrowIntegers() {
    std::string cause;
    PGconn* conn = ConnectServer(ConfiguredServerLogin(), &cause);
    if (conn == nullptr) return;  // the stores were just reached: nothing new to say
    const std::string narrow = NarrowIntegerStores(conn, &cause);
    PQfinish(conn);
    if (!narrow.empty()) {
        printf("server database %s: %s. %s\n", GetDbName(), narrow.c_str(), kWidenRemedy);
    }
}

}  // namespace

int Init(const AdminContext& context) {
    if (context.newTree) {
        if (CopyInstallationData(context) != 0) return 1;
    } else {
        const std::vector<std::string> missing = MissingProgramParts(context.programDir);
        if (!missing.empty()) {
            return Report(context.programDir + " is not an installed program directory",
                          "it lacks " + Joined(missing),
                          "Name the directory cmake --install made (PREFIX/lib/krwml/cgi-bin), "
                          "or lay out a new directory with krwmladmin init --new " +
                              ShellQuoted(context.programDir));
        }
    }
    if (LoadConfiguration(context) != 0 || RefuseUnknownDbType() != 0 ||
        RefuseForeignOwner(context) != 0 || CreateShareDirectory(context) != 0) {
        return 1;
    }
    const std::string& dist = context.distDir;
    const std::string stores[][2] = {{dist + "/db/krwmlcom.sql", GetCommonDbName()},
                                     {dist + "/db/krwmlpri.sql", TemplateStoreName()}};
    for (const auto& [schema, store] : stores) {
        std::string where;
        std::string error;
        const int32_t ret = CreateStore(schema, store, &where, &error);
        if (ret == DB_ERR_OPEN && error == "exists") {
            printf("kept %s\n", where.c_str());
            continue;
        }
        if (ret != CMS_OK) {
            return Report("creating the database " + where, ResultSentence(ret) + ": " + error,
                          StoreRemedy(ret), ret);
        }
        printf("created %s\n", where.c_str());
    }
    if (IsServerConfigured()) NoteNarrowIntegers();
    printf("installation ready in %s (share directory %s)\n", context.programDir.c_str(),
           GetShareDir());
    return 0;
}
