// Replacing rename and file copies.
#include "tmcom/comCgiFile.h"

#include <errno.h>

#include <cstdio>
#include <cstring>

#include "cmsapp/CMSResult.h"
#include "foundation/NULog.h"

int32_t CgiRenameReplace(const char* source, const char* target) {
    if (source == nullptr || target == nullptr) {
        errno = ENOENT;
        return NU_ERR_FILE;
    }
    if (rename(source, target) == 0) return 0;
    const int err = errno;
    // rename(2) replaces a file by a file and an empty directory by a directory by itself; it
    // fails when the target is a non-empty directory (ENOTEMPTY, EEXIST) or of the other kind
    // (EISDIR, ENOTDIR). Then the target is cleared and the rename tried once more.
    if (err != EEXIST && err != EISDIR && err != ENOTEMPTY && err != ENOTDIR) return NU_ERR_FILE;

    if (PlatformDeleteFile(target) != 0) {
        const int removeErr = errno;
        WriteLog("rename unlink[%s] errno=[%d]\n", target, removeErr);
        if (*target == '\0' || strcmp(target, "/") == 0) {
            errno = removeErr;
            return NU_ERR_FILE;
        }
        CgiRemoveTree(target);
    }
    if (rename(source, target) == 0) return 0;
    const int retryErr = errno;
    WriteLog("rename[%s->%s] errno=[%d]\n", source, target, retryErr);
    errno = retryErr;
    return NU_ERR_FILE;
}

int32_t CgiCopyFileRaw(const char* source, const char* target, bool failIfExists) {
    if (PlatformCopyFile(source, target, failIfExists)) return 1;
    switch (PlatformLastError()) {
        case PLATFORM_ERROR_FILE_NOT_FOUND:
        case PLATFORM_ERROR_PATH_NOT_FOUND:
            errno = ENOENT;
            break;
        case PLATFORM_ERROR_ACCESS_DENIED:
        case PLATFORM_ERROR_SHARING_VIOLATION:
            errno = EACCES;
            break;
        case PLATFORM_ERROR_FILE_EXISTS:
            errno = EEXIST;
            break;
        default:
            errno = ENOSPC;
            break;
    }
    return 0;
}

int32_t CgiCopyFile(const char* source, const char* target, bool failIfExists) {
    if (CgiCopyFileRaw(source, target, failIfExists) == 1) return 0;
    if (errno != ENOENT && errno != ENOTDIR) return NU_ERR_FILE;
    if (CgiFileSize(source) < 0) {
        // The source went away (another process removed it): nothing to copy.
        return errno == ENOENT ? 0 : NU_ERR_FILE;
    }
    // The source is there, so the target's directory is what is missing.
    if (CgiMakeDirs(target) != 0) return NU_ERR_FILE;
    return CgiCopyFileRaw(source, target, failIfExists) == 1 ? 0 : NU_ERR_FILE;
}
