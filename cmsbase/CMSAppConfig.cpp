#include "cmsbase/CMSAppConfig.h"

#include "cmsapp/CMSResult.h"
#include "cmsbase/CMSEnvironment.h"
#include "cmsbase/CMSLayout.h"
#include "cmsbase/CMSTrace.h"
#include "cmsbase/CMSioObjApp.h"
#include "foundation/NUFileIO.h"
#include "foundation/NUString.h"

#define CMS_SOURCE_NAME "cmsbase/CMSioObjApp"

int32_t ReadAppConfig(const char* programDir) {
    int32_t ret = BuildLayout(programDir);
    if (ret != CMS_OK) return ret;
    CMSioObjApp* env = GetEnvironment();
    NUFileIO reader;
    reader.SetNoLock(true);
    reader.SetCacheable(true);
    ret = reader.FileInValue(env);
    if (ret == NU_ERR_FILEIO_MISSING) return CMS_OK;  // no file: every default applies
    if (ret != CMS_OK) CMS_TRACE(" ret=[%d]", ret);
    return ret;
}

int32_t ReadDefaultLanguage(NUString* language) {
    const char* share = GetShareDir();
    if (language == nullptr || share == nullptr) return -1;
    CMSioObj file;
    if (file.SetPath("deflang", share) != CMS_OK) return -1;
    NUFileIO reader;
    reader.SetNoLock(true);
    reader.SetCacheable(true);
    if (reader.FileInValue(&file) != CMS_OK) return -1;
    const char* value = nullptr;
    // The first entry counts, whatever its name.
    if (file.GetEntry(0, nullptr, &value, nullptr) == CMS_OK) language->SetValue(value);
    return language->IsEmpty() ? -1 : 0;
}

const char* GetErrLogFileName() {
    CMSioObjApp* env = GetEnvironment();
    return env != nullptr ? env->settings.errLogFileName.GetValue() : nullptr;
}

const char* GetLockLogPrefix() {
    CMSioObjApp* env = GetEnvironment();
    return env != nullptr ? env->settings.lockLogPrefix.GetValue() : nullptr;
}

const char* GetImapLogDir() {
    CMSioObjApp* env = GetEnvironment();
    return env != nullptr ? env->settings.imapLogDir.GetValue() : nullptr;
}

const char* GetDbUser() {
    CMSioObjApp* env = GetEnvironment();
    return env != nullptr ? env->settings.dbUser.GetValue() : nullptr;
}

const char* GetDbPassword() {
    CMSioObjApp* env = GetEnvironment();
    return env != nullptr ? env->settings.dbPassword.GetValue() : nullptr;
}

const char* GetDbType() {
    CMSioObjApp* env = GetEnvironment();
    return env != nullptr ? env->settings.dbType.GetValue() : nullptr;
}

const char* GetDbHost() {
    CMSioObjApp* env = GetEnvironment();
    return env != nullptr ? env->settings.dbHost.GetValue() : nullptr;
}

const char* GetDbPort() {
    CMSioObjApp* env = GetEnvironment();
    return env != nullptr ? env->settings.dbPort.GetValue() : nullptr;
}

const char* GetDbName() {
    CMSioObjApp* env = GetEnvironment();
    return env != nullptr ? env->settings.dbName.GetValue() : nullptr;
}

const char* GetDbSslMode() {
    CMSioObjApp* env = GetEnvironment();
    return env != nullptr ? env->settings.dbSslMode.GetValue() : nullptr;
}

const char* GetDbSslRootCert() {
    CMSioObjApp* env = GetEnvironment();
    return env != nullptr ? env->settings.dbSslRootCert.GetValue() : nullptr;
}

bool GetSqlTrace() {
    CMSioObjApp* env = GetEnvironment();
    return env != nullptr && env->settings.sqlTrace;
}

bool GetSqlReadOnly() {
    CMSioObjApp* env = GetEnvironment();
    return env != nullptr && env->settings.sqlReadOnly;
}

int32_t GetTempDelDays() {
    CMSioObjApp* env = GetEnvironment();
    return env != nullptr ? env->settings.tempDelDays : kDefaultTempDelDays;
}

int32_t GetDbConnectTimeout() {
    CMSioObjApp* env = GetEnvironment();
    return env != nullptr ? env->settings.dbConnectTimeout : kDefaultDbConnectTimeout;
}

int32_t GetMaxRequests() {
    CMSioObjApp* env = GetEnvironment();
    return env != nullptr ? env->settings.maxRequests : kDefaultMaxRequests;
}
