#include "cmsbase/CMSioObjApp.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "cmsapp/CMSResult.h"
#include "cmsbase/CMSCurrentUser.h"
#include "cmsbase/CMSTrace.h"
#include "cmsbase/CMSioObjLocal.h"
#include "foundation/NUDate.h"
#include "foundation/NULog.h"
#include "platform/PlatformTime.h"

#define CMS_SOURCE_NAME "cmsbase/CMSioObjApp"

namespace {

// Built-in account name for a database server; only a default of the dbuser setting.
constexpr char kDefaultDbUser[] = "krwmladmin";
constexpr char kDefaultDbType[] = "sqlite";
constexpr char kDefaultDbName[] = "krwml";
constexpr char kDefaultDocRoot[] = "/krwmlroot/";
constexpr char kDefaultLanguage[] = "ja";
// Language codes name a directory below krwmllocal/ and the page directory.
constexpr size_t kLanguageCodeLimit = 6;

// Decimal conversion that stops at the first non-digit; non-numeric gives 0.
int32_t ToInteger(const char* value) {
    long number = std::strtol(value, nullptr, 10);
    if (number > INT32_MAX) return INT32_MAX;
    if (number < INT32_MIN) return INT32_MIN;
    return static_cast<int32_t>(number);
}

bool HoldsToday(const char* value) {
    char today[16];
    GetToday(today);
    return std::strstr(value, today) != nullptr;
}

bool EndsWithSeparator(const char* value) {
    const size_t length = std::strlen(value);
    return length > 0 && (value[length - 1] == '/' || value[length - 1] == '\\');
}

using Applier = int32_t (*)(CMSioObjApp& app, const char* value);

int32_t ApplyErrLogFileName(CMSioObjApp& app, const char* value) {
    int32_t ret = app.settings.errLogFileName.SetValue(value);
    if (ret != CMS_OK || app.settings.errLogFileName.IsEmpty()) return ret;
    // A dated name is today's log; any other is a stale setting and is dropped.
    if (HoldsToday(value)) {
        SetLogFile(app.settings.errLogFileName.GetValue());
    } else {
        app.settings.errLogFileName.Clear();
    }
    return CMS_OK;
}

int32_t ApplyTraceFileName(CMSioObjApp& app, const char* value) {
    int32_t ret = app.settings.traceFileName.SetValue(value);
    if (ret != CMS_OK || app.settings.traceFileName.IsEmpty()) return ret;
    if (!HoldsToday(value)) {
        app.settings.traceFileName.Clear();
        return CMS_OK;
    }
    // One trace file per process: ticks and process id make the name unique.
    app.settings.traceFileName.Format("%s.%u%d.txt", value, PlatformGetTickCount(),
                                      PlatformProcessId());
    return app.settings.traceFileName.IsEmpty() ? NU_ERR_NO_MEMORY : CMS_OK;
}

int32_t ApplyLockLog(CMSioObjApp& app, const char* value) {
    app.settings.lockLogPrefix.SetValue(value);  // a failed assignment only loses the lock log
    return CMS_OK;
}

// A key whose value the settings keep as it stands.
template <NUString CMSAppSettings::*kSetting>
int32_t ApplyText(CMSioObjApp& app, const char* value) {
    return (app.settings.*kSetting).SetValue(value);
}

int32_t ApplyDocRoot(CMSioObjApp& app, const char* value) {
    return app.dirs.docRoot.SetValue(value);
}

int32_t ApplyDbDirData(CMSioObjApp& app, const char* value) {
    if (value[0] == '\0') return CMS_OK;
    if (EndsWithSeparator(value)) return app.dirs.db.SetValue(value);
    app.dirs.db.Format("%s/", value);
    return app.dirs.db.IsEmpty() ? NU_ERR_NO_MEMORY : CMS_OK;
}

int32_t ApplyDbDirFile(CMSioObjApp& app, const char* value) {
    return app.dirs.file.SetValue(value);
}

int32_t ApplySqlTrace(CMSioObjApp& app, const char* value) {
    if (std::strcmp(value, "1") == 0) app.settings.sqlTrace = true;
    return CMS_OK;
}

int32_t ApplySqlReadOnly(CMSioObjApp& app, const char* value) {
    if (std::strcmp(value, "1") == 0) app.settings.sqlReadOnly = true;
    return CMS_OK;
}

int32_t ApplyTempDelDay(CMSioObjApp& app, const char* value) {
    app.settings.tempDelDays = ToInteger(value);
    return CMS_OK;
}

int32_t ApplyRetryCount(CMSioObjApp& app, const char* value) {
    app.settings.retryCount = ToInteger(value);
    return CMS_OK;
}

int32_t ApplyRetryTime(CMSioObjApp& app, const char* value) {
    app.settings.retryTime = ToInteger(value);
    return CMS_OK;
}

int32_t ApplyDbTimeout(CMSioObjApp& app, const char* value) {
    app.settings.dbTimeout = ToInteger(value);
    return CMS_OK;
}

// Reaching the server always has a bound: a value that is not a positive number of seconds
// keeps the default.
int32_t ApplyDbConnectTimeout(CMSioObjApp& app, const char* value) {
    const int32_t seconds = ToInteger(value);
    app.settings.dbConnectTimeout = seconds > 0 ? seconds : kDefaultDbConnectTimeout;
    return CMS_OK;
}

int32_t ApplyMaxRequests(CMSioObjApp& app, const char* value) {
    app.settings.maxRequests = ToInteger(value);
    return CMS_OK;
}

int32_t ApplyLanguage(CMSioObjApp& app, const char* value) {
    const int32_t ret = app.SetLanguageCode(value);
    return ret == CMS_ERR_LANGUAGE ? CMS_OK : ret;  // a refused code keeps the language
}

struct KeyRule {
    const char* key;
    Applier apply;
};

constexpr KeyRule kKeyRules[] = {
    {"errlogfname", ApplyErrLogFileName},
    {"logfname", ApplyTraceFileName},
    {"locklog", ApplyLockLog},
    {"imaplogdir", ApplyText<&CMSAppSettings::imapLogDir>},
    {"docroot", ApplyDocRoot},
    {"dbuser", ApplyText<&CMSAppSettings::dbUser>},
    {"dbpwd", ApplyText<&CMSAppSettings::dbPassword>},
    {"dbtype", ApplyText<&CMSAppSettings::dbType>},
    {"dbhost", ApplyText<&CMSAppSettings::dbHost>},
    {"dbport", ApplyText<&CMSAppSettings::dbPort>},
    {"dbname", ApplyText<&CMSAppSettings::dbName>},
    {"dbsslmode", ApplyText<&CMSAppSettings::dbSslMode>},
    {"dbsslrootcert", ApplyText<&CMSAppSettings::dbSslRootCert>},
    {"dbdirdata", ApplyDbDirData},
    {"dbdirfile", ApplyDbDirFile},
    {"sqltrace", ApplySqlTrace},
    {"sqlreadonly", ApplySqlReadOnly},
    {"tempdelday", ApplyTempDelDay},
    {"retrycnt", ApplyRetryCount},
    {"retrytim", ApplyRetryTime},
    {"dbtimeout", ApplyDbTimeout},
    {"dbconnecttimeout", ApplyDbConnectTimeout},
    {"lang", ApplyLanguage},
    {"maxrequests", ApplyMaxRequests},
};

}  // namespace

CMSioObjApp::CMSioObjApp() : CMSioObjNamed("app") {
    settings.dbUser.SetValue(kDefaultDbUser);
    settings.dbType.SetValue(kDefaultDbType);
    settings.dbName.SetValue(kDefaultDbName);
    dirs.file.SetValue("krwmlfile/");  // the root directory is still empty here
    dirs.docRoot.SetValue(kDefaultDocRoot);
    dirs.commonDbName.SetValue(kCommonDbName);
    language.SetValue(kDefaultLanguage);
}

CMSioObjApp::~CMSioObjApp() {
    currentUser.reset();
    catalogue.reset();
    ClearLogFiles();
}

int32_t CMSioObjApp::StoreEntry(const char* name, const char* value, const char* section) {
    int32_t ret = CMSioObj::StoreEntry(name, value, section);
    if (ret != CMS_OK) {
        CMS_TRACE(" ret=[%d] errno=[%d]", ret, errno);
        return CMS_ERR_CONFIG_STORE;
    }
    for (const KeyRule& rule : kKeyRules) {
        if (std::strcmp(rule.key, name) == 0) return rule.apply(*this, value ? value : "");
    }
    return CMS_OK;
}

int32_t CMSioObjApp::SetLanguageCode(const char* code) {
    if (code == nullptr || code[0] == '\0') return language.SetValue(kDefaultLanguage);
    const char* comma = std::strchr(code, ',');
    const size_t length = comma != nullptr ? static_cast<size_t>(comma - code) : std::strlen(code);
    if (length == 0) return language.SetValue(kDefaultLanguage);
    if (length >= kLanguageCodeLimit) return CMS_ERR_LANGUAGE;
    // The code becomes a directory name: nothing that could leave krwmllocal/ or krwmlpage/.
    for (size_t i = 0; i < length; ++i) {
        if (code[i] == '/' || code[i] == '\\' || code[i] == '.') return CMS_ERR_LANGUAGE;
    }
    return language.SetValueLen(code, static_cast<int32_t>(length));
}
