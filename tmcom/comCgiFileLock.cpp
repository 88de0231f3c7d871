// Retrying lock-file opens, exclusive creation and directory creation. The retry and
// directory logic is shared with settings files and lives in foundation/NUFileIOLock.
#include "tmcom/comCgiFile.h"

#include <errno.h>

#include "cmsapp/CMSResult.h"
#include "foundation/NUFileIOLock.h"
#include "foundation/NULog.h"

CgiHandle CgiOpenShared(const char* path, int32_t attempts, int32_t pauseSeconds,
                        bool shareWrites) {
    return NUOpenLockFile(path, attempts, pauseSeconds, NULockKind::SharedExisting,
                          CGI_ACCESS_READ,
                          shareWrites ? CGI_LOCKMODE_SHARE_READ_WRITE : CGI_LOCKMODE_SHARE_READ);
}

CgiHandle CgiOpenExclusive(const char* path, int32_t attempts, int32_t pauseSeconds) {
    return NUOpenLockFile(path, attempts, pauseSeconds, NULockKind::Exclusive,
                          CGI_ACCESS_READ | CGI_ACCESS_WRITE, CGI_LOCKMODE_EXCLUSIVE);
}

CgiHandle CgiOpenShareRead(const char* path, int32_t attempts, int32_t pauseSeconds,
                           uint32_t access) {
    return NUOpenLockFile(path, attempts, pauseSeconds, NULockKind::SharedCreate, access,
                          CGI_LOCKMODE_SHARE_READ);
}

void CgiCloseHandle(CgiHandle handle) { PlatformClose(handle); }

int32_t CgiCreateNew(const char* path) {
    CgiHandle handle = PlatformCreateNew(path);
    if (handle == CGI_INVALID_HANDLE) {
        const int err = errno;
        WriteLog("CreateFile[%s] errno=[%d]\n", path != nullptr ? path : "", PlatformLastError());
        errno = err;
        return NU_ERR_FILE;
    }
    PlatformClose(handle);
    return 0;
}

int32_t CgiMakeDirs(const char* path) { return NUMakeDirs(path); }

int32_t CgiMakeDir(const char* dir) { return NUMakeDir(dir); }

int32_t CgiDirectoryPart(const char* path, char* dir, size_t size) {
    return NUDirectoryPart(path, dir, size);
}

const char* CgiFileNamePart(const char* path) {
    if (path == nullptr) return "";
    const char* name = path;
    for (const char* p = path; *p != '\0'; ++p) {
        if (*p == '\\' || *p == '/' || *p == ':') name = p + 1;
    }
    return name;
}
