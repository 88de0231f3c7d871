#include "cmsbase/CMSEnvironment.h"

#include <cerrno>
#include <cstring>
#include <new>

#include "cmsapp/CMSResult.h"
#include "cmsbase/CMSCurrentUser.h"
#include "cmsbase/CMSScramble.h"
#include "cmsbase/CMSTrace.h"
#include "cmsbase/CMSioObjApp.h"
#include "cmsbase/CMSioObjLocal.h"
#include "foundation/NUFileIO.h"
#include "foundation/NULog.h"

#define CMS_SOURCE_NAME "cmsbase/CMSioObjApp"

namespace {

// Lock log of the current user: numbered log file 1.
constexpr int32_t kLockLogId = 1;

// The one environment of the process.
CMSioObjApp* g_environment = nullptr;

}  // namespace

CMSioObjApp* GetEnvironment() { return g_environment; }

CMSioObjApp* CreateEnvironment() {
    if (g_environment == nullptr) g_environment = new (std::nothrow) CMSioObjApp();
    return g_environment;
}

void DeleteEnvironment() {
    delete g_environment;
    g_environment = nullptr;
}

const char* GetLanguage() {
    if (g_environment == nullptr || g_environment->language.IsEmpty()) return nullptr;
    return g_environment->language.GetValue();
}

int32_t SetLanguage(const char* code) {
    CMSioObjApp* env = CreateEnvironment();
    if (env == nullptr) return CMS_ERR_NO_MEMORY;
    return env->SetLanguageCode(code);
}

int32_t LoadLocalFile(const char* fileName) {
    CMSioObjApp* env = CreateEnvironment();
    if (env == nullptr) return CMS_ERR_NO_MEMORY;
    if (!env->catalogue) {
        env->catalogue.reset(new (std::nothrow) CMSioObjLocal());
        if (!env->catalogue) return CMS_ERR_NO_MEMORY;
    }
    int32_t ret = env->catalogue->SetLocalName(fileName);
    if (ret != CMS_OK) {
        CMS_TRACE(" ret=[%d]", ret);
        return ret;
    }
    NUFileIO reader;
    reader.SetNoLock(true);
    reader.SetCacheable(true);
    ret = reader.FileInValue(env->catalogue.get());
    if (ret == NU_ERR_FILEIO_MISSING) return CMS_OK;  // an absent catalogue adds nothing
    if (ret != CMS_OK) CMS_TRACE(" ret=[%d] local=[%s]", ret, fileName);
    return ret;
}

const char* GetLocalText(const char* key) {
    if (g_environment == nullptr || !g_environment->catalogue) return nullptr;
    return g_environment->catalogue->GetEntryValueOrNull(key);
}

int32_t SetCurrentUser(CMSCurrentUser* user) {
    CMSioObjApp* env = CreateEnvironment();
    if (env == nullptr) {
        delete user;
        return CMS_ERR_NO_MEMORY;
    }
    env->currentUser.reset(user);
    if (env->settings.lockLogPrefix.IsEmpty()) return CMS_OK;
    ClearLogFiles();
    const char* id = nullptr;
    if (GetCurrentUserId(&id) == CMS_OK) {
        NUString path;
        path.Format("%s%s.txt", env->settings.lockLogPrefix.GetValue(), id);
        RegisterLogFile(path.GetValue(), kLockLogId);
    }
    return CMS_OK;
}

int32_t GetCurrentUser(CMSCurrentUser** user) {
    if (g_environment == nullptr || !g_environment->currentUser) return CMS_ERR_NO_SESSION;
    if (user == nullptr) return CMS_ERR_NULL_ARGUMENT;
    *user = g_environment->currentUser.get();
    return CMS_OK;
}

int32_t GetCurrentUserId(const char** id) {
    if (id == nullptr || g_environment == nullptr || !g_environment->currentUser) {
        return CMS_ERR_NO_SESSION;
    }
    const char* value = nullptr;
    // Row 1 is the user; its first column is the id.
    if (g_environment->currentUser->GetValueAt(1, 0, &value) < 0 || value == nullptr ||
        value[0] == '\0') {
        return CMS_ERR_NO_SESSION;
    }
    *id = value;
    return CMS_OK;
}

int32_t SetCurrentPassword(const char* scrambled) {
    CMSioObjApp* env = CreateEnvironment();
    if (env == nullptr) return CMS_ERR_NO_MEMORY;
    char plain[kScramblePlainMax + 1];
    const int32_t length = UnscrambleText(scrambled, plain, sizeof plain);
    if (length < 0) {
        env->currentPassword.Clear();
        CMS_TRACE(" ret=[%d]", length);
        return length;
    }
    return env->currentPassword.SetValueLen(plain, length);
}

const char* GetCurrentPassword() {
    return g_environment != nullptr ? g_environment->currentPassword.GetValue() : nullptr;
}
