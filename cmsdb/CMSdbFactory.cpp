#include "cmsdb/CMSdbFactory.h"

#include <cstring>
#include <new>

#include "cmsapp/CMSResult.h"
#include "cmsbase/CMSAppConfig.h"
#include "cmsbase/CMSLayout.h"
#include "cmsdb/CMSdbSQLite.h"

// Defined with the PostgreSQL backend (CMSdbPgsql.cpp). The reference is weak so that a
// statically linked program, which cannot take libpq, links without the backend; it then
// refuses dbtype=pgsql like any other unknown type.
extern "C" CMSdbConnect* KrwmlCreatePgsqlConnection(const char* host, const char* port,
                                                    const char* database, const char* user,
                                                    const char* password, const char* templateStore)
    __attribute__((weak));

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
    const std::string type = GetDbType() != nullptr ? GetDbType() : "";
    try {
        if (type.empty() || type == "sqlite") {
            std::unique_ptr<CMSdbConnect> conn(new (std::nothrow) CMSdbSQLite());
            if (!conn) *error = DB_ERR_NO_MEMORY;
            return conn;
        }
        if (type == "pgsql" && KrwmlCreatePgsqlConnection != nullptr) {
            const std::string templateStore = TemplateStoreName();
            std::unique_ptr<CMSdbConnect> conn(
                KrwmlCreatePgsqlConnection(GetDbHost(), GetDbPort(), GetDbName(), GetDbUser(),
                                           GetDbPassword(), templateStore.c_str()));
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
