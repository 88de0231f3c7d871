// check: settings of the configuration that cannot be right, and the databases they name.
#include <libpq-fe.h>

#include <regex>
#include <string>

#include "cmsapp/CMSResult.h"
#include "cmsbase/CMSAppConfig.h"
#include "cmsbase/CMSLayout.h"
#include "cmsdb/CMSdbFactory.h"
#include "cmsdb/pgsql/CMSdbPgSchema.h"
#include "cmsdb/sqlite/CMSdbSchema.h"
#include "tools/krwmladmin/AdminCheck.h"
#include "tools/krwmladmin/AdminInstallation.h"
#include "tools/krwmladmin/AdminPaths.h"
#include "tools/krwmladmin/AdminReport.h"
#include "tools/krwmladmin/AdminSettingsFile.h"
#include "tools/krwmladmin/AdminWiden.h"

void CheckSettings(Findings& findings) {
    const std::string file = ConfigurationFile();
    const std::string refusal = DbTypeRefusal();
    if (!refusal.empty()) {
        findings.Add("setting dbtype=" + std::string(GetDbType()) + " in " + file, refusal,
                     "Correct it: sqlite (the default) or pgsql");
    }
    // Only a line starting with ";" is a comment: "# ..." after a value is part of the value.
    AdminSettingsFile settings(GetDataDir(), "app");
    if (settings.Read() != CMS_OK) return;
    static const std::regex kTrailingComment("[ \t]+#");
    for (int32_t i = 0; i < settings.EntryCount(); ++i) {
        const char* name = nullptr;
        const char* value = nullptr;
        if (settings.GetEntry(i, &name, &value, nullptr) != CMS_OK || value == nullptr) continue;
        std::cmatch found;
        if (std::regex_search(value, found, kTrailingComment)) {
            findings.Add("setting " + std::string(name) + " in " + file,
                         "its value ends in a comment (\"" + std::string(found[0].first) +
                             "\"), which the programs read as part of the value",
                         "Put the comment on a line of its own starting with \";\"");
        }
    }
}

namespace {

// Stores made by an earlier release keep 32-bit integer columns.
void CheckIntegerWidth(PGconn* conn, Findings& findings) {
    std::string cause;
    const std::string narrow = NarrowIntegerStores(conn, &cause);
    if (!cause.empty()) {
        findings.Add("server database " + std::string(GetDbName()), cause,
                     "Check that dbuser may read the server's catalogue");
    } else if (!narrow.empty()) {
        findings.Add("server database " + std::string(GetDbName()), narrow, kWidenRemedy);
    }
}

}  // namespace

void CheckDatabases(const AdminContext& context, Findings& findings) {
    if (*DbTypeRefusal() != '\0') return;  // no database to look at
    const std::string schemas[][2] = {{context.distDir + "/db/krwmlcom.sql", GetCommonDbName()},
                                      {context.distDir + "/db/krwmlpri.sql", TemplateStoreName()}};
    const std::string layOut = "Create what is missing with krwmladmin init (as the share "
                               "directory's owner); move aside a store of other content first";
    if (IsServerConfigured()) {
        std::string cause;
        PGconn* conn = ConnectServer(ConfiguredServerLogin(), &cause);
        if (conn == nullptr) {
            findings.Add("database server (" + ServerSettings() + ")", cause,
                         "Check that the server runs and lets dbuser in, and the settings "
                         "dbhost, dbport, dbname, dbuser and dbpwd");
            return;
        }
        CheckIntegerWidth(conn, findings);
        PQfinish(conn);
    }
    if (!IsServerConfigured() && !IsDirectory(GetDbDir())) {
        findings.Add("database directory " + std::string(GetDbDir()), "No such directory",
                     "Lay the installation out with krwmladmin init (as the share directory's "
                     "owner)");
        return;
    }
    for (const auto& [schema, store] : schemas) {
        std::string error;
        int32_t ret;
        std::string where;
        if (IsServerConfigured()) {
            ret = CheckServerStore(ConfiguredServerLogin(), schema.c_str(), store, &error);
            where = "store " + store + " of server database " + GetDbName();
        } else {
            where = std::string(GetDbDir()) + store;
            ret = CheckDatabaseFile(schema.c_str(), where.c_str(), &error);
            where = "database " + where;
        }
        if (ret != CMS_OK) findings.Add(where, ResultSentence(ret) + ": " + error, layOut);
    }
}
