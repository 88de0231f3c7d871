#include "platform/PlatformFile.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Kept per process like the Windows thread error value; the program is single-threaded.
int32_t g_lastError = PLATFORM_ERROR_NONE;

constexpr mode_t kFileMode = 0600;

// Records the Windows-style code that matches errno after a failed open or create and
// returns kInvalidHandle. With O_CREAT a missing file is created, so ENOENT then means that a
// directory on the path is missing.
PlatformHandle FailOpen(int err, bool fileMayBeMissing) {
    if (err == EPERM) err = EACCES;
    if (err == EWOULDBLOCK) err = EAGAIN;
    int32_t code = PlatformErrorFromErrno(err);
    if (err == ENOENT && !fileMayBeMissing) code = PLATFORM_ERROR_PATH_NOT_FOUND;
    g_lastError = code;
    errno = err;
    return kInvalidHandle;
}

// True when the descriptor still refers to the file that `path` names now. A lock taken on a
// file that another process unlinked (or renamed over) in the meantime guards nothing.
bool StillNamedBy(int fd, const char* path) {
    struct stat byFd;
    struct stat byPath;
    if (fstat(fd, &byFd) != 0 || stat(path, &byPath) != 0) return false;
    return byFd.st_dev == byPath.st_dev && byFd.st_ino == byPath.st_ino;
}

}  // namespace

int32_t PlatformLastError() { return g_lastError; }

void PlatformSetLastError(int32_t code) { g_lastError = code; }

int32_t PlatformErrorFromErrno(int err) {
    switch (err) {
        case 0:
            return PLATFORM_ERROR_NONE;
        case ENOENT:
            return PLATFORM_ERROR_FILE_NOT_FOUND;
        case ENOTDIR:
            return PLATFORM_ERROR_PATH_NOT_FOUND;
        case EACCES:
        case EPERM:
            return PLATFORM_ERROR_ACCESS_DENIED;
        case EAGAIN:
            return PLATFORM_ERROR_SHARING_VIOLATION;
        case EEXIST:
            return PLATFORM_ERROR_FILE_EXISTS;
        case ENOSPC:
        case EDQUOT:
            return PLATFORM_ERROR_DISK_FULL;
        default:
            return PLATFORM_ERROR_OTHER;
    }
}

PlatformHandle PlatformOpenLocked(const char* path, uint32_t access, PlatformShare share,
                                  PlatformDisposition disposition) {
    if (path == nullptr || *path == '\0') return FailOpen(ENOENT, true);
    int flags = O_CLOEXEC | O_NOCTTY;
    const bool read = (access & PLATFORM_ACCESS_READ) != 0;
    const bool write = (access & PLATFORM_ACCESS_WRITE) != 0;
    flags |= write ? (read ? O_RDWR : O_WRONLY) : O_RDONLY;
    if (disposition == PlatformDisposition::OpenAlways) flags |= O_CREAT;
    const int operation = (share == PlatformShare::None ? LOCK_EX : LOCK_SH) | LOCK_NB;

    // A file replaced between open and lock is opened again; a path that keeps changing under
    // us this often is as good as busy.
    for (int reopen = 0; reopen < 100; ++reopen) {
        int fd = open(path, flags, kFileMode);
        if (fd < 0) {
            return FailOpen(errno, disposition == PlatformDisposition::OpenExisting);
        }
        if (flock(fd, operation) != 0) {
            int err = errno;
            close(fd);
            return FailOpen(err, false);
        }
        if (StillNamedBy(fd, path)) {
            g_lastError = PLATFORM_ERROR_NONE;
            return fd;
        }
        // The file was removed or replaced between our open and our lock: the lock protects
        // a file nobody can reach any more. Open the current one instead.
        close(fd);
        if (disposition == PlatformDisposition::OpenExisting && ::access(path, F_OK) != 0) {
            return FailOpen(errno, true);
        }
    }
    return FailOpen(EAGAIN, false);
}

PlatformHandle PlatformCreateNew(const char* path) {
    if (path == nullptr || *path == '\0') return FailOpen(ENOENT, false);
    int fd = open(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY,
                  kFileMode);
    if (fd < 0) return FailOpen(errno, false);
    g_lastError = PLATFORM_ERROR_NONE;
    return fd;
}

void PlatformClose(PlatformHandle handle) {
    if (handle != kInvalidHandle) close(handle);
}

FILE* PlatformCreateStream(const char* path) {
    if (path == nullptr || *path == '\0') {
        errno = ENOENT;
        return nullptr;
    }
    const int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOCTTY, kFileMode);
    if (fd < 0) return nullptr;
    FILE* stream = fdopen(fd, "wb");
    if (stream == nullptr) {
        const int err = errno;
        close(fd);
        errno = err;
    }
    return stream;
}

int PlatformCommitStream(FILE* stream) {
    if (stream == nullptr) {
        errno = EBADF;
        return -1;
    }
    int err = 0;
    if (fflush(stream) != 0 || fsync(fileno(stream)) != 0) err = errno;
    if (fclose(stream) != 0 && err == 0) err = errno;
    if (err != 0) {
        errno = err;
        return -1;
    }
    return 0;
}

int PlatformMakeDir(const char* path) {
    if (path == nullptr || *path == '\0') {
        errno = ENOENT;
        return -1;
    }
    return mkdir(path, 0700) == 0 ? 0 : -1;
}

int PlatformDeleteFile(const char* path) {
    if (path == nullptr) {
        errno = ENOENT;
        return -1;
    }
    return unlink(path) == 0 ? 0 : -1;
}

int PlatformRemoveDir(const char* path) {
    if (path == nullptr) {
        errno = ENOENT;
        return -1;
    }
    return rmdir(path) == 0 ? 0 : -1;
}

int PlatformStat(const char* path, PlatformKind* kind, int64_t* size, bool followLinks) {
    struct stat st;
    if (path == nullptr || (followLinks ? stat(path, &st) : lstat(path, &st)) != 0) {
        if (path == nullptr) errno = ENOENT;
        if (kind != nullptr) *kind = PlatformKind::Missing;
        return -1;
    }
    if (kind != nullptr) {
        if (S_ISREG(st.st_mode)) {
            *kind = PlatformKind::File;
        } else if (S_ISDIR(st.st_mode)) {
            *kind = PlatformKind::Directory;
        } else {
            *kind = PlatformKind::Other;
        }
    }
    if (size != nullptr) *size = static_cast<int64_t>(st.st_size);
    return 0;
}
