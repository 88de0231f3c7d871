#include "cmsdb/CMSdbFactory.h"

#include <cstring>
#include <new>

#include "cmsapp/CMSResult.h"
#include "cmsbase/CMSAppConfig.h"
#include "cmsbase/CMSLayout.h"
#include "cmsdb/CMSdbPgsql.h"
#include "cmsdb/CMSdbSQLite.h"

namespace {

std::string Setting(const char* value) { return value != nullptr ? value : ""; }

// File name of the private-database template ("krwmlpri.db"), the last part of its path.
std::string TemplateStoreName() {
    char path[1024] = {};
    if (GetPrivateDbTemplatePath(path, sizeof path) != CMS_OK) return "";
    const char* slash = strrchr(path, '/');
    return slash != nullptr ? slash + 1 : path;
}

}  // namespace

std::unique_ptr<CMSdbConnect> CreateConfiguredConnection(int32_t* error) {
    *error = CMS_OK;
    const std::string type = Setting(GetDbType());
    try {
        if (type.empty() || type == "sqlite") {
            std::unique_ptr<CMSdbConnect> conn(new (std::nothrow) CMSdbSQLite());
            if (!conn) *error = DB_ERR_NO_MEMORY;
            return conn;
        }
        if (type == "pgsql") {
            CMSdbPgsql::Login login{Setting(GetDbHost()), Setting(GetDbPort()),
                                    Setting(GetDbName()), Setting(GetDbUser()),
                                    Setting(GetDbPassword())};
            std::unique_ptr<CMSdbConnect> conn(
                new (std::nothrow) CMSdbPgsql(std::move(login), TemplateStoreName()));
            if (!conn) *error = DB_ERR_NO_MEMORY;
            return conn;
        }
    } catch (const std::bad_alloc&) {
        *error = DB_ERR_NO_MEMORY;
        return nullptr;
    }
    *error = DB_ERR_ARGUMENT;
    return nullptr;
}
