// widen: gives the integer columns of server stores made by an earlier release 64 bits.
#include <cstdio>
#include <string>
#include <vector>

#include "cmsapp/CMSResult.h"
#include "cmsbase/CMSAppConfig.h"
#include "cmsbase/CMSLayout.h"
#include "cmsdb/CMSdbFactory.h"
#include "cmsdb/pgsql/CMSdbPgWiden.h"
#include "tools/krwmladmin/AdminCommands.h"
#include "tools/krwmladmin/AdminInstallation.h"
#include "tools/krwmladmin/AdminReport.h"
#include "tools/krwmladmin/AdminWiden.h"

const char kWidenRemedy[] = "Run krwmladmin widen once, best with the web server stopped";

std::string NarrowIntegerStores(PGconn* conn, std::string* cause) {
    std::vector<WidenedTable> narrow;
    if (!FindNarrowIntegers(conn, {GetCommonDbName(), TemplateStoreName()}, &narrow, cause)) {
        return "";
    }
    cause->clear();
    if (narrow.empty()) return "";
    const WidenedTable& first = narrow.front();
    return std::to_string(narrow.size()) + " tables (" + first.schema + "." + first.table +
           " first) have 32-bit integer columns, laid out by an earlier release; they refuse "
           "values above 2147483647";
}

int Widen() {
    if (!IsServerConfigured()) {
        return Report("widen alters the stores of a database server",
                      "the configuration " + ConfigurationFile() +
                          " names none (dbtype is not pgsql); SQLite's integers hold 64 bits "
                          "already",
                      "Nothing to do here; on an installation that uses a server, set "
                      "dbtype=pgsql and the server's keys first");
    }
    std::vector<WidenedTable> widened;
    std::string error;
    const int32_t ret = WidenServerIntegers(ConfiguredServerLogin(), GetCommonDbName(),
                                            TemplateStoreName(), &widened, &error);
    if (ret != CMS_OK) {
        return Report("widening the integer columns of server database " +
                          std::string(GetDbName()),
                      ResultSentence(ret) + ": " + error,
                      "Nothing was changed: remove the cause and run krwmladmin widen again",
                      ret);
    }
    for (const WidenedTable& table : widened) {
        std::string columns;
        for (const std::string& column : table.columns) {
            columns += (columns.empty() ? "" : ", ") + column;
        }
        printf("%s.%s: %s widened to 64 bits\n", table.schema.c_str(), table.table.c_str(),
               columns.c_str());
    }
    printf("the integer columns of server database %s hold 64 bits (%zu tables altered)\n",
           GetDbName(), widened.size());
    return 0;
}
