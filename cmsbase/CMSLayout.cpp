#include "cmsbase/CMSLayout.h"

#include <errno.h>

#include <cstdio>
#include <cstring>
#include <iterator>
#include <string>

#include "cmsapp/CMSResult.h"
#include "cmsbase/CMSEnvironment.h"
#include "cmsbase/CMSTrace.h"
#include "cmsbase/CMSioObjApp.h"
#include "foundation/NUFileIO.h"
#include "foundation/NUParamList.h"
#include "foundation/NUString.h"
#include "platform/PlatformFile.h"

#define CMS_SOURCE_NAME "cmsbase/CMSioObjApp"

namespace {

constexpr char kSharePathFile[] = "krwmlsharepath";
constexpr char kPrivateDbFormat[] = "krwmlpri%s.db";

// Routing keys of the private database file, in map order.
constexpr const char* kPrivateTableKeys[] = {
    "KRWMLTMPR_",           "KRWML_TBL00000000002", "KRWML_TBLATT00000000002",
    "KRWML_TBL00000000003", "KRWML_TBL00000000004",
};
// Routing keys of the common database file, in map order.
constexpr const char* kCommonTableKeys[] = {"KRWMLTM_", "KRWML_TBL00000000001"};

int32_t Join(NUString& out, const char* first, const char* second) {
    int32_t ret = out.SetValue(first);
    if (ret == CMS_OK) ret = out.AddValue(second);
    return ret;
}

// Reads the share-path file of the root directory: a non-empty "share" entry moves the share
// directory and, with it, the file directory.
int32_t ApplySharePathFile(CMSioObjApp& env) {
    CMSioObj file;
    int32_t ret = file.SetPath(kSharePathFile, env.dirs.root.GetValue());
    if (ret == CMS_OK) {
        NUFileIO reader;
        reader.SetNoLock(true);
        reader.SetCacheable(true);
        ret = reader.FileInValue(&file);
    }
    if (ret == NU_ERR_FILEIO_MISSING) return CMS_OK;
    if (ret != CMS_OK) {
        CMS_TRACE(" ret=[%d]", ret);
        return CMS_ERR_SHAREPATH;
    }
    const char* share = file.GetEntryValueOrNull("share");
    if (share == nullptr || share[0] == '\0') return CMS_OK;
    const size_t length = std::strlen(share);
    const bool hasSeparator = share[length - 1] == '/' || share[length - 1] == '\\';
    ret = Join(env.dirs.share, share, hasSeparator ? "" : "/");
    if (ret == CMS_OK) ret = Join(env.dirs.file, env.dirs.share.GetValue(), "krwmlfile/");
    return ret;
}

const char* DirOrNull(NUString CMSLayoutDirs::*dir) {
    CMSioObjApp* env = GetEnvironment();
    return env != nullptr ? (env->dirs.*dir).GetValue() : nullptr;
}

// `out` = base + middle + userId, then "/" when asked for.
void UserPath(const char* base, const char* middle, const char* userId, NUString* out,
              bool trailingSlash) {
    if (userId == nullptr || out == nullptr) return;
    if (base == nullptr) {
        out->Clear();
        return;
    }
    out->Format("%s%s%s%s", base, middle, userId, trailingSlash ? "/" : "");
}

int32_t CopyOut(const NUString& text, char* buffer, size_t size) {
    const char* value = text.GetValue();
    const size_t length = std::strlen(value);
    if (buffer == nullptr || length >= size) return CMS_ERR_NULL_ARGUMENT;
    std::memcpy(buffer, value, length + 1);
    return CMS_OK;
}

}  // namespace

int32_t BuildLayout(const char* programDir) {
    CMSioObjApp* env = CreateEnvironment();
    if (env == nullptr) return CMS_ERR_NO_MEMORY;
    CMSLayoutDirs& dirs = env->dirs;
    int32_t ret = Join(dirs.root, programDir, "/");
    if (ret == CMS_OK) ret = Join(dirs.data, dirs.root.GetValue(), "krwmldata/");
    if (ret == CMS_OK) ret = Join(dirs.share, dirs.data.GetValue(), "share/");
    if (ret == CMS_OK) ret = Join(dirs.file, dirs.root.GetValue(), "krwmlfile/");
    if (ret == CMS_OK) ret = ApplySharePathFile(*env);
    if (ret == CMS_OK) ret = Join(dirs.page, dirs.root.GetValue(), "krwmlpage/");
    return ret;
}

const char* GetRootDir() { return DirOrNull(&CMSLayoutDirs::root); }
const char* GetDataDir() { return DirOrNull(&CMSLayoutDirs::data); }
const char* GetShareDir() { return DirOrNull(&CMSLayoutDirs::share); }
const char* GetPageDir() { return DirOrNull(&CMSLayoutDirs::page); }
const char* GetFileDir() { return DirOrNull(&CMSLayoutDirs::file); }
const char* GetDocRoot() { return DirOrNull(&CMSLayoutDirs::docRoot); }

const char* GetDbDir() {
    CMSioObjApp* env = GetEnvironment();
    if (env == nullptr) return nullptr;
    if (env->dirs.db.IsEmpty()) Join(env->dirs.db, env->dirs.share.GetValue(), "db/");
    return env->dirs.db.GetValue();
}

void GetUserDir(const char* userId, NUString* out, bool trailingSlash) {
    UserPath(GetShareDir(), "user/", userId, out, trailingSlash);
}

void GetUserDataDir(const char* userId, NUString* out, bool trailingSlash) {
    UserPath(GetDataDir(), "user/", userId, out, trailingSlash);
}

void GetTempDir(const char* userId, NUString* out, bool trailingSlash) {
    if (out == nullptr) return;
    const char* share = GetShareDir();
    if (share == nullptr) {
        out->Clear();
        return;
    }
    const char* slash = trailingSlash ? "/" : "";
    if (userId != nullptr && userId[0] != '\0') {
        out->Format("%suser/%s/tmp%s", share, userId, slash);
    } else {
        out->Format("%stmp%s", share, slash);
    }
}

void GetCurrentTempDir(NUString* out, bool trailingSlash) {
    const char* id = nullptr;
    GetTempDir(GetCurrentUserId(&id) == CMS_OK ? id : nullptr, out, trailingSlash);
}

void GetUploadDir(NUString* out) {
    if (out == nullptr) return;
    const char* share = GetShareDir();
    if (share == nullptr) {
        out->Clear();
        return;
    }
    out->Format("%s%s/", share, "tmp");
}

void GetLanguageDir(const char* language, NUString* out) {
    if (out == nullptr) return;
    const char* root = GetRootDir();
    if (root == nullptr) {
        out->Clear();
        return;
    }
    out->Format("%skrwmllocal/%s", root, language != nullptr ? language : "");
}

void GetTemplatePath(const char* language, const char* pageName, NUString* out) {
    if (out == nullptr) return;
    const char* page = GetPageDir();
    if (page == nullptr) {
        out->Clear();
        return;
    }
    out->Format("%s%s/%s", page, language != nullptr ? language : "",
                pageName != nullptr ? pageName : "");
}

int32_t FillTableMap(NUParamList& map, CMSTableMapKind kind, const char* dbName) {
    const bool common = kind == CMSTableMapKind::Common;
    const char* const* keys = common ? kCommonTableKeys : kPrivateTableKeys;
    const size_t keyCount = common ? std::size(kCommonTableKeys) : std::size(kPrivateTableKeys);
    map.Remove(nullptr);
    for (size_t i = 0; i < keyCount; ++i) {
        if (map.AddText(keys[i], dbName) != 0) return NU_ERR_NO_MEMORY;
    }
    return CMS_OK;
}

NUParamList* GetCommonTableMap() {
    CMSioObjApp* env = GetEnvironment();
    if (env == nullptr) return nullptr;
    NUParamList& map = env->dirs.commonTableMap;
    if (FillTableMap(map, CMSTableMapKind::Common, env->dirs.commonDbName.GetValue()) != CMS_OK) {
        return nullptr;
    }
    return &map;
}

NUParamList* GetPrivateTableMap(const char* userId) {
    char dbName[CMSioObj::kPathSize];
    if (GetPrivateDbName(userId, dbName, sizeof dbName) != CMS_OK) return nullptr;
    NUParamList& map = GetEnvironment()->dirs.privateTableMap;
    if (FillTableMap(map, CMSTableMapKind::Private, dbName) != CMS_OK) {
        return nullptr;
    }
    return &map;
}

int32_t GetPrivateDbName(const char* userId, char* buffer, size_t size) {
    if (GetEnvironment() == nullptr) return CMS_ERR_NOT_READY;
    if (userId == nullptr || userId[0] == '\0') {
        const int32_t ret = GetCurrentUserId(&userId);
        if (ret != CMS_OK) return ret;
    }
    if (buffer == nullptr || size == 0) return CMS_ERR_NULL_ARGUMENT;
    const int written = std::snprintf(buffer, size, kPrivateDbFormat, userId);
    if (written < 0 || static_cast<size_t>(written) >= size) {
        buffer[0] = '\0';
        return CMS_ERR_NULL_ARGUMENT;
    }
    return CMS_OK;
}

int32_t GetPrivateDbPath(const char* userId, char* buffer, size_t size) {
    char name[CMSioObj::kPathSize];
    const int32_t ret = GetPrivateDbName(userId, name, sizeof name);
    if (ret != CMS_OK) return ret;
    NUString path;
    if (Join(path, GetDbDir(), name) != CMS_OK) return NU_ERR_NO_MEMORY;
    return CopyOut(path, buffer, size);
}

int RemoveAbandonedPrivateDbCopies(int64_t idleSeconds) {
    const char* dir = GetDbDir();
    if (dir == nullptr) {
        errno = EINVAL;
        return -1;
    }
    // The name's parts around the user id.
    const std::string format = kPrivateDbFormat;
    const size_t id = format.find("%s");
    return PlatformRemoveAbandonedCopies(dir, format.substr(0, id).c_str(),
                                         format.substr(id + 2).c_str(), idleSeconds);
}

int32_t GetPrivateDbTemplatePath(char* buffer, size_t size) {
    if (GetEnvironment() == nullptr) return CMS_ERR_NOT_READY;
    char name[sizeof kPrivateDbFormat];
    std::snprintf(name, sizeof name, kPrivateDbFormat, "");
    NUString path;
    if (Join(path, GetDbDir(), name) != CMS_OK) return NU_ERR_NO_MEMORY;
    return CopyOut(path, buffer, size);
}

const char* GetCommonDbName() { return kCommonDbName; }

int32_t GetRetryCount() {
    CMSioObjApp* env = GetEnvironment();
    return env != nullptr ? env->settings.retryCount : kDefaultRetryCount;
}

int32_t GetRetryTime() {
    CMSioObjApp* env = GetEnvironment();
    return env != nullptr ? env->settings.retryTime : kDefaultRetryTime;
}

int32_t GetDbTimeout() {
    CMSioObjApp* env = GetEnvironment();
    return env != nullptr ? env->settings.dbTimeout : -1;
}

const char* GetTraceFileName() {
    CMSioObjApp* env = GetEnvironment();
    return env != nullptr ? env->settings.traceFileName.GetValue() : nullptr;
}
