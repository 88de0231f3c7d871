#include "cmsdb/CMSdbFactory.h"

#include <cstring>
#include <new>

#include "cmsapp/CMSResult.h"
#include "cmsbase/CMSAppConfig.h"
#include "cmsbase/CMSLayout.h"
#include "cmsdb/sqlite/CMSdbSQLite.h"

// Defined with the PostgreSQL backend (CMSdbPgsql.cpp). The reference is weak so that a
// statically linked program, which cannot take libpq, links without the backend; it then
// refuses dbtype=pgsql, and DbTypeRefusal says how to build one that serves it.
extern "C" CMSdbConnect* KrwmlCreatePgsqlConnection(const CMSdbPgsql::Login* login,
                                                    const char* templateStore)
    __attribute__((weak));

namespace {

std::string Setting(const char* value) { return value != nullptr ? value : ""; }

}  // namespace

std::string TemplateStoreName() {
    char path[1024] = {};
    if (GetPrivateDbTemplatePath(path, sizeof path) != CMS_OK) return "";
    const char* slash = strrchr(path, '/');
    return slash != nullptr ? slash + 1 : path;
}

bool IsServerConfigured() { return Setting(GetDbType()) == "pgsql"; }

CMSdbPgsql::Login ConfiguredServerLogin() {
    return {Setting(GetDbHost()),       Setting(GetDbPort()),     Setting(GetDbName()),
            Setting(GetDbUser()),       Setting(GetDbPassword()), Setting(GetDbSslMode()),
            Setting(GetDbSslRootCert()), GetDbConnectTimeout()};
}

std::unique_ptr<CMSdbConnect> CreateConfiguredConnection(int32_t* error) {
    *error = CMS_OK;
    try {
        const std::string type = Setting(GetDbType());
        if (type.empty() || type == "sqlite") {
            std::unique_ptr<CMSdbConnect> conn(new (std::nothrow) CMSdbSQLite());
            if (!conn) *error = DB_ERR_NO_MEMORY;
            return conn;
        }
        if (type == "pgsql" && KrwmlCreatePgsqlConnection != nullptr) {
            const std::string templateStore = TemplateStoreName();
            const CMSdbPgsql::Login login = ConfiguredServerLogin();
            std::unique_ptr<CMSdbConnect> conn(
                KrwmlCreatePgsqlConnection(&login, templateStore.c_str()));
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

const char* DbTypeRefusal() {
    const std::string type = Setting(GetDbType());
    if (type.empty() || type == "sqlite") return "";
    if (type != "pgsql") return "dbtype must be sqlite or pgsql";
    if (KrwmlCreatePgsqlConnection != nullptr) return "";
    return "dbtype=pgsql: this program is statically linked and has no PostgreSQL backend; "
           "build it with cmake -DKRWML_STATIC=OFF";
}
