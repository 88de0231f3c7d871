#pragma once
// The small POSIX layer that stands in for the Windows file calls the suite was written
// against: opening lock files with sharing rules, exclusive creation, copying, renaming,
// removing and file status. Everything at the level of <fcntl.h> stays inside platform/.
//
// Sharing rules are built on flock(2) held on the one descriptor the caller keeps:
//   - an exclusive open takes LOCK_EX, so it fails while anybody else holds the file;
//   - a shared open takes LOCK_SH, so it coexists with other shared opens and fails while an
//     exclusive holder exists.
// flock locks belong to the open file description, not to the process, so two opens in one
// process exclude each other just as two processes do; and closing an unrelated descriptor of
// the same file does not drop the lock (the pitfall of fcntl locks). Closing the handle
// releases the lock. No call here blocks: a busy file is reported at once and the caller
// decides whether to retry.
//
// Every call sets errno on failure and, where the suite reports one, a Windows-style system
// error code (PlatformLastError) so that log lines keep their meaning.
#include <sys/types.h>

#include <cstdint>
#include <cstdio>

// An open file: a POSIX file descriptor. kInvalidHandle marks "no file".
using PlatformHandle = int;
constexpr PlatformHandle kInvalidHandle = -1;

// The separator put between a directory and an entry name when a path is built.
constexpr char kPathSeparator = '/';

// Windows-style system error codes, as written to log lines ("WINERRNO", "CreateFile").
constexpr int32_t PLATFORM_ERROR_NONE = 0;
constexpr int32_t PLATFORM_ERROR_FILE_NOT_FOUND = 2;      // the file itself is missing
constexpr int32_t PLATFORM_ERROR_PATH_NOT_FOUND = 3;      // a directory on the path is missing
constexpr int32_t PLATFORM_ERROR_ACCESS_DENIED = 5;       // permissions refuse the access
constexpr int32_t PLATFORM_ERROR_SHARING_VIOLATION = 32;  // another holder's lock excludes us
constexpr int32_t PLATFORM_ERROR_FILE_EXISTS = 80;        // exclusive creation found the file
constexpr int32_t PLATFORM_ERROR_DISK_FULL = 112;         // no space left while writing
constexpr int32_t PLATFORM_ERROR_OTHER = 31;              // any other failure

// The system error code of the last call of this layer in this process (NONE after a
// success).
int32_t PlatformLastError();

// Records `code` as the last error of this layer.
void PlatformSetLastError(int32_t code);

// The Windows-style code for a POSIX error number (ENOENT gives FILE_NOT_FOUND, ENOTDIR
// PATH_NOT_FOUND, EACCES/EPERM ACCESS_DENIED, EAGAIN SHARING_VIOLATION, EEXIST FILE_EXISTS,
// ENOSPC/EDQUOT DISK_FULL, anything else OTHER).
int32_t PlatformErrorFromErrno(int err);

// How a lock-file open treats other holders of the same file.
enum class PlatformShare {
    None,  // exclusive: fails while anybody else holds the file
    Read,  // shared: coexists with other shared holders, fails while an exclusive one exists
};

// What an open does when the file is missing.
enum class PlatformDisposition {
    OpenExisting,  // missing file: fails with ENOENT / PLATFORM_ERROR_FILE_NOT_FOUND
    OpenAlways,    // missing file: created with mode 0600
};

// Access asked for by PlatformOpenLocked (bit set).
constexpr uint32_t PLATFORM_ACCESS_READ = 1;
constexpr uint32_t PLATFORM_ACCESS_WRITE = 2;

// Opens `path` with `access`, creating it (mode 0600) when `disposition` says so, and takes
// the lock `share` asks for without waiting. Returns the handle (owned by the caller, release
// with PlatformClose) or kInvalidHandle with errno and PlatformLastError set:
//   ENOENT  + FILE_NOT_FOUND       OpenExisting and the file is missing
//   ENOENT  + PATH_NOT_FOUND       a directory on the path is missing (also ENOTDIR)
//   EACCES  + ACCESS_DENIED        permissions refuse the access
//   EAGAIN  + SHARING_VIOLATION    another holder's lock excludes this open
//   other   + OTHER                anything else
// If the file is unlinked or replaced by another process between the open and the lock, the
// open is repeated on the new file, so a held lock always belongs to the file at `path`.
PlatformHandle PlatformOpenLocked(const char* path, uint32_t access, PlatformShare share,
                                  PlatformDisposition disposition);

// Creates `path` exclusively for writing (mode 0600), never through a symbolic link, and
// returns the handle (caller closes). Fails with EEXIST + FILE_EXISTS when anything already
// has that name (exactly one of several racing processes wins), ENOENT + PATH_NOT_FOUND when
// a directory is missing, otherwise as PlatformOpenLocked.
PlatformHandle PlatformCreateNew(const char* path);

// Closes a handle (and so releases its lock). kInvalidHandle is ignored.
void PlatformClose(PlatformHandle handle);

// Copies the regular file `source` to `target` (created with mode 0600, or truncated when it
// exists and `failIfExists` is false). Returns true when copied. On failure errno and
// PlatformLastError tell: FILE_NOT_FOUND / PATH_NOT_FOUND (ENOENT or ENOTDIR), ACCESS_DENIED
// (EACCES), FILE_EXISTS (EEXIST, failIfExists and the target exists), DISK_FULL or OTHER.
// A partly written new target is removed again. With `failIfExists` the target appears
// whole or not at all, even when the process is killed mid-copy: the copy is written and
// synced under a temporary name beside it ("<target>.XXXXXX", left behind only by a killed
// process) and then linked to `target`; of several processes creating one target, the first
// wins and the others fail with FILE_EXISTS.
bool PlatformCopyFile(const char* source, const char* target, bool failIfExists);

// Removes from directory `dir` the temporary files that copies with `failIfExists` left when
// their process was killed mid-copy: regular files named "<target>.XXXXXX" whose <target>
// starts with `targetPrefix` and ends with `targetSuffix`, last written more than
// `idleSeconds` ago. A live copy writes its temporary without pause and removes it before it
// returns, so a file idle that long is abandoned; a copier merely stopped that long finds its
// temporary gone when it links it and fails like any other failed copy. Safe beside copies
// running in other processes or on other hosts sharing the directory (the age comes from the
// file's own time stamp). Returns the number of files removed, or -1 with errno set when the
// directory cannot be read.
int PlatformRemoveAbandonedCopies(const char* dir, const char* targetPrefix,
                                  const char* targetSuffix, int64_t idleSeconds);

// Creates `path` with mode 0600 (or truncates the existing file) and returns a stdio stream
// for writing, owned by the caller (close it with PlatformCommitStream or fclose), or null with
// errno set.
FILE* PlatformCreateStream(const char* path);

// Flushes `stream`, forces its data to the disk and closes it, so that a later rename never
// publishes a file whose content is still in flight. 0, or -1 with errno set; the stream is
// closed either way.
int PlatformCommitStream(FILE* stream);

// Creates one directory with mode 0700. Returns 0, or -1 with errno set.
int PlatformMakeDir(const char* path);

// Deletes a file (or a symbolic link, never what it points to). Returns 0, or -1 with errno
// set (EISDIR for a directory, ENOENT when missing).
int PlatformDeleteFile(const char* path);

// Removes an empty directory. Returns 0, or -1 with errno set (ENOTEMPTY when it holds
// entries, ENOENT when missing).
int PlatformRemoveDir(const char* path);

// What a path names, without following a final symbolic link.
enum class PlatformKind { Missing, File, Directory, Other };

// Status of `path`: of the link itself (lstat), or of what it points to when `followLinks`
// (stat). Returns 0 and fills the outputs (either may be null), or -1 with errno set (ENOENT
// for a missing path).
int PlatformStat(const char* path, PlatformKind* kind, int64_t* size, bool followLinks = false);

// RAII owner of one handle: closes it (releasing its lock) when it goes away.
class PlatformFile {
  public:
    PlatformFile() = default;
    explicit PlatformFile(PlatformHandle handle) : handle_(handle) {}
    ~PlatformFile() { Reset(); }
    PlatformFile(const PlatformFile&) = delete;
    PlatformFile& operator=(const PlatformFile&) = delete;
    PlatformFile(PlatformFile&& other) noexcept : handle_(other.Release()) {}
    PlatformFile& operator=(PlatformFile&& other) noexcept {
        if (this != &other) Reset(other.Release());
        return *this;
    }

    bool IsValid() const { return handle_ != kInvalidHandle; }
    PlatformHandle Get() const { return handle_; }
    // Gives the handle up without closing it.
    PlatformHandle Release() {
        PlatformHandle handle = handle_;
        handle_ = kInvalidHandle;
        return handle;
    }
    // Closes the current handle (if any) and takes `handle`.
    void Reset(PlatformHandle handle = kInvalidHandle) {
        if (handle_ != kInvalidHandle) PlatformClose(handle_);
        handle_ = handle;
    }

  private:
    PlatformHandle handle_ = kInvalidHandle;
};
