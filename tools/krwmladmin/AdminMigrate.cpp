// migrate: copies the SQLite files' data to the configured server.
#include <dirent.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "cmsapp/CMSResult.h"
#include "cmsbase/CMSAppConfig.h"
#include "cmsbase/CMSLayout.h"
#include "cmsdb/CMSdbFactory.h"
#include "cmsdb/pgsql/CMSdbPgMigrate.h"
#include "tools/krwmladmin/AdminCommands.h"
#include "tools/krwmladmin/AdminInstallation.h"
#include "tools/krwmladmin/AdminReport.h"

namespace {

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

}  // namespace

int Migrate(const AdminContext& context) {
    if (!IsServerConfigured()) {
        return Report("migrate copies to a database server", "the configuration " +
                          ConfigurationFile() + " names none (dbtype is not pgsql)",
                      "Set dbtype=pgsql and the server's dbhost, dbport, dbname, dbuser and "
                      "dbpwd there first");
    }
    const std::string& dist = context.distDir;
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
        return Report("migrating " + dbDir + " to server database " + GetDbName(),
                      ResultSentence(ret) + ": " + error,
                      "The server is left as it was: remove the cause and run krwmladmin "
                      "migrate again",
                      ret);
    }
    int64_t rows = 0;
    size_t tables = 0;
    for (const MigratedTable& table : copied) {
        if (table.retired) {
            printf("%s %s: retired table, empty, not copied (this release keeps no such table)\n",
                   table.storeName.c_str(), table.table.c_str());
            continue;
        }
        printf("%s %s: %lld rows copied, contents identical\n", table.storeName.c_str(),
               table.table.c_str(), static_cast<long long>(table.rows));
        rows += table.rows;
        ++tables;
    }
    printf(
        "migrated %zu database files (%zu tables, %lld rows) to server database %s; the "
        "files in %s are unchanged\n",
        sources.size(), tables, static_cast<long long>(rows), GetDbName(), dbDir.c_str());
    return 0;
}
