#include "foundation/NUFileIOLock.h"

#include <errno.h>

#include <cstring>

#include "cmsapp/CMSResult.h"
#include "foundation/NULog.h"
#include "platform/PlatformTime.h"

namespace {

// Numbered log file that receives the RETRY lines: the per-user lock log.
constexpr int32_t kLockLogId = 1;

// Longest directory part NUMakeDirs works with, terminator included.
constexpr size_t kDirectorySize = 512;

bool IsSeparator(char c) { return c == '\\' || c == '/' || c == ':'; }

// Another holder's lock, or permissions, refuse the open: worth waiting for.
bool IsBusy(int err) { return err == EAGAIN || err == EACCES; }

bool IsPathMissing(int err) { return err == ENOENT || err == ENOTDIR; }

}  // namespace

PlatformHandle NUOpenLockFile(const char* path, int32_t attempts, int32_t pauseSeconds,
                              NULockKind kind, uint32_t access, int32_t lockMode) {
    const bool creates = kind != NULockKind::SharedExisting;
    const PlatformShare share = kind == NULockKind::Exclusive ? PlatformShare::None
                                                              : PlatformShare::Read;
    const PlatformDisposition disposition =
        creates ? PlatformDisposition::OpenAlways : PlatformDisposition::OpenExisting;
    if (kind == NULockKind::Exclusive) access = PLATFORM_ACCESS_READ | PLATFORM_ACCESS_WRITE;
    if (kind == NULockKind::SharedExisting) access = PLATFORM_ACCESS_READ;

    int32_t lastSystemError = 0;
    bool madeDirectories = false;
    for (int32_t attempt = 1; attempt <= attempts; ++attempt) {
        PlatformHandle handle = PlatformOpenLocked(path, access, share, disposition);
        if (handle != kInvalidHandle) return handle;
        const int err = errno;
        lastSystemError = PlatformLastError();

        if (IsPathMissing(err) && creates && !madeDirectories) {
            // Another process may create the same directories at the same moment; a chain
            // that exists by now is as good as one we made.
            if (NUMakeDirs(path) != 0 && errno != EEXIST) return kInvalidHandle;
            madeDirectories = true;
            if (attempt == attempts) ++attempts;  // the last try still gets its retry
            continue;                             // without a pause
        }
        if (!IsBusy(err)) {
            errno = err;
            return kInvalidHandle;
        }
        if (attempt < attempts) PlatformSleepSeconds(pauseSeconds);
    }
    WriteLogTo(kLockLogId,
               "RETRY[%d] SLEEPTIME[%d] LOCKMODE[%d] ERRNO[%d] WINERRNO[%d]\n"
               "                    FILE[%s]\n",
               attempts, pauseSeconds, lockMode, EACCES, lastSystemError,
               path != nullptr ? path : "");
    errno = EACCES;
    return kInvalidHandle;
}

int32_t NUDirectoryPart(const char* path, char* dir, size_t size) {
    if (dir == nullptr || size == 0) return NU_ERR_FILE;
    dir[0] = '\0';
    if (path == nullptr) return 0;
    const char* last = nullptr;
    for (const char* p = path; *p != '\0'; ++p) {
        if (IsSeparator(*p)) last = p;
    }
    if (last == nullptr) return 0;
    // A drive letter ("C:") keeps its colon, and such a part counts as empty.
    size_t length = static_cast<size_t>(last - path) + (*last == ':' ? 1 : 0);
    if (length > 0 && path[length - 1] == ':') length = 0;
    if (length >= size) return NU_ERR_FILE;
    memcpy(dir, path, length);
    dir[length] = '\0';
    return 0;
}

int32_t NUMakeDir(const char* dir) {
    if (PlatformMakeDir(dir) == 0) return 0;
    const int err = errno;
    WriteLog("_mkdir[%s] errno=[%d]\n", dir != nullptr ? dir : "", err);
    errno = err;
    return NU_ERR_FILE;
}

int32_t NUMakeDirs(const char* path) {
    char dir[kDirectorySize];
    if (NUDirectoryPart(path, dir, sizeof dir) != 0) {
        errno = ENAMETOOLONG;
        return NU_ERR_FILE;
    }
    // "a/b/" names the directory "a/b": created with its separator, a parent made on the way
    // up would already be the directory itself and fail the last step as existing.
    size_t length = strlen(dir);
    while (length > 1 && (dir[length - 1] == '/' || dir[length - 1] == '\\')) dir[--length] = '\0';
    if (dir[0] == '\0') {
        errno = ENOENT;
        return NU_ERR_FILE;
    }
    if (NUMakeDir(dir) == 0) return 0;
    if (errno != ENOENT) return NU_ERR_FILE;
    // The parent is missing too: build the chain above (its own result does not matter, a
    // parent that appeared meanwhile is fine) and try this directory once more.
    NUMakeDirs(dir);
    return NUMakeDir(dir) == 0 ? 0 : NU_ERR_FILE;
}
