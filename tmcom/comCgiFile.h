#pragma once
// The file side of the CGI library: lock files opened with sharing rules and retried while
// another process holds them, exclusive creation, directory creation, a rename that replaces
// its target, copying, and the removal, measuring and mirroring of directory trees; plus a
// few small string helpers.
//
// Many processes of the suite work on the same tree at once; these functions are the only
// coordination between them. Failures are reported through the result and errno (ENOENT,
// EACCES, EEXIST, ENOTDIR, EISDIR, ENOSPC, ENOTEMPTY, ENAMETOOLONG); some also write a fixed
// line to the current log file or the lock log (numbered log file 1), as said below. Nothing
// here writes to the diagnostic trail or stops the program. Files created here get mode
// 0600, directories 0700. A path built by a tree walk that would reach PATH_MAX bytes is
// refused with ENAMETOOLONG, never cut or overrun.
#include <cstddef>
#include <cstdint>
#include <functional>

#include "platform/PlatformDir.h"
#include "platform/PlatformFile.h"

// An open lock file; holding it is holding the lock. Release with CgiCloseHandle (or hand it
// to a PlatformFile).
using CgiHandle = PlatformHandle;
constexpr CgiHandle CGI_INVALID_HANDLE = kInvalidHandle;

// Access rights for CgiOpenShareRead.
constexpr uint32_t CGI_ACCESS_READ = PLATFORM_ACCESS_READ;
constexpr uint32_t CGI_ACCESS_WRITE = PLATFORM_ACCESS_WRITE;

// Lock modes as written to the RETRY line of the lock log.
constexpr int32_t CGI_LOCKMODE_EXCLUSIVE = 0;
constexpr int32_t CGI_LOCKMODE_SHARE_READ = 1;
constexpr int32_t CGI_LOCKMODE_SHARE_READ_WRITE = 3;

// ---- Retrying lock-file opens ----
// Each tries up to `attempts` opens, pausing `pauseSeconds` whole seconds between two tries
// (never after the last), so it may block for (attempts-1)*pauseSeconds. When every try
// failed because the file is held elsewhere (or attempts <= 0, in which case nothing is
// tried) it writes to the lock log
//   "RETRY[attempts] SLEEPTIME[pause] LOCKMODE[mode] ERRNO[13] WINERRNO[code]\n"
//   "                    FILE[path]\n"
// sets errno to EACCES and returns CGI_INVALID_HANDLE. The handle returned on success is owned
// by the caller.

// Opens the existing file for reading, coexisting with other shared holders; fails while an
// exclusive holder exists. A missing file or directory gives ENOENT at once, without a pause
// and without a RETRY line. Lock mode 1, or 3 with `shareWrites`.
CgiHandle CgiOpenShared(const char* path, int32_t attempts, int32_t pauseSeconds,
                        bool shareWrites);

// Opens for reading and writing, creating the file if missing, excluding every other holder.
// A missing directory chain is created (CgiMakeDirs; failure: invalid at once) and the open
// tried again without a pause; that try counts as an attempt unless it was the last. Other
// errors than a busy file: invalid at once with errno set. Lock mode 0.
CgiHandle CgiOpenExclusive(const char* path, int32_t attempts, int32_t pauseSeconds);

// Opens with `access` (CGI_ACCESS_READ / CGI_ACCESS_WRITE bits), creating the file if
// missing, coexisting with other shared holders. Otherwise as CgiOpenExclusive. Lock mode 1.
CgiHandle CgiOpenShareRead(const char* path, int32_t attempts, int32_t pauseSeconds,
                           uint32_t access);

// Closes a handle from the opens above, releasing the lock. CGI_INVALID_HANDLE is ignored.
void CgiCloseHandle(CgiHandle handle);

// ---- Creation ----

// Creates `path` exclusively (never through a symbolic link) and closes it at once: exactly
// one of several racing processes succeeds. 0, or -1 with errno ENOENT (a directory is
// missing), EEXIST (the name is taken) or another cause; failures log
// "CreateFile[path] errno=[code]" (Windows-style code) to the current log file.
int32_t CgiCreateNew(const char* path);

// Creates the directory part of the file path `path` (text before the last "\" or "/"; see
// CgiDirectoryPart), with its missing parents. 0, or -1 with errno set when the directory
// part is empty (ENOENT), longer than 511 bytes (ENAMETOOLONG), already exists (EEXIST), or
// cannot be created; failed creations are logged as by CgiMakeDir.
int32_t CgiMakeDirs(const char* path);

// Creates one directory (mode 0700). 0, or -1 with errno set after logging
// "_mkdir[dir] errno=[errno]" to the current log file.
int32_t CgiMakeDir(const char* dir);

// Copies into `dir` (of `size` bytes) the directory part of `path`: the text before its
// last "\" or "/"; when the last separator is a ":" (a drive letter) the text up to and
// including it, and a part ending in ":" becomes empty; empty with no separator. Returns 0,
// or -1 when the part does not fit in `size` - 1 bytes (then `dir` is empty). (The same
// rule as NUDirectoryPart of foundation/NUFileIOLock.h.)
int32_t CgiDirectoryPart(const char* path, char* dir, size_t size);

// The file-name part of `path`: the text after its last "\", "/" or ":" (a pointer into
// `path`; the empty text for null).
const char* CgiFileNamePart(const char* path);

// ---- Rename, copy, remove ----

// Renames `source` to `target`. If the target is in the way (EEXIST, EISDIR, ENOTEMPTY) it
// is deleted (a file; else the whole tree, unless the target is "" or "/") and the rename
// tried once more. 0, or -1 with errno set; failures log "rename unlink[...]" and
// "rename[src->dst] errno=[...]" to the current log file.
int32_t CgiRenameReplace(const char* source, const char* target);

// Copies a file, overwriting the target unless `failIfExists`. 1 copied, 0 failed with errno
// ENOENT (source or target directory missing), EACCES, EEXIST or ENOSPC (anything else).
int32_t CgiCopyFileRaw(const char* source, const char* target, bool failIfExists);

// CgiCopyFileRaw, creating a missing target directory chain and trying once more. A source
// that no longer exists is no error: 0 without creating anything. 0, or -1 with errno set.
int32_t CgiCopyFile(const char* source, const char* target, bool failIfExists);

// Decides for one directory entry whether CgiRemoveTree removes it: called with the entry's
// name, true for a file / false for a directory, and the listing record.
using CgiRemoveFilter =
    std::function<bool(const char* name, bool isFile, const PlatformDirEntry& entry)>;

// Removes `path`: a file is deleted; a directory has its entries removed (only those the
// filter accepts, when one is given; accepted directories go with everything in them) and
// is then removed itself when it is empty. Symbolic links are removed, never followed.
// 0 also for a missing path, and for a directory the filter left non-empty; -1 with errno
// set on the first failure.
int32_t CgiRemoveTree(const char* path, const CgiRemoveFilter& filter = nullptr);

// Size of the file `path` in bytes (a trailing "/" is tried without), or -1.
int64_t CgiFileSize(const char* path);

// Sum of the sizes of every file below `path` (each counting its low 32 bits), leaving out at
// every level the entries whose name is in `skipNames` (a null-terminated array, or null). A
// file path gives its own size, a missing path 0; -1 on any other error.
double CgiTreeSize(const char* path, const char* const* skipNames = nullptr);

// Decides for one entry of the source directory whether CgiMirrorTree copies it: called
// with the source directory, the target directory and the entry.
using CgiMirrorFilter = std::function<bool(const char* sourceDir, const char* targetDir,
                                           const PlatformDirEntry& entry)>;

// Makes `target` a copy of `source` (recursively, entries the filter accepts). Unless
// `keepExtra`, entries of the target without a namesake in the source are removed first.
// A source that is a file (or missing) replaces the target as a file (a missing source
// gives 0 and removes the target). 0, or -1 with errno set on the first failure.
int32_t CgiMirrorTree(const char* source, const char* target,
                      const CgiMirrorFilter& filter = nullptr, bool keepExtra = false);

// ---- Small string helpers ----

// Removes trailing tabs, line feeds, carriage returns and spaces in place; returns the last
// character left, or 0 for a text that became empty or null.
char CgiTrimRight(char* text);

// Trims `text` with CgiTrimRight, then true when the rest is an optional "-" followed by one
// or more decimal digits and nothing else (a leading blank makes it false).
bool CgiIsInteger(char* text);

// Copies at most `n` bytes of `source` (null: none) into `dest` and puts a NUL at `dest`[n]
// (and after the copied bytes); `dest` must hold n + 1 bytes. Null `dest` or negative `n`:
// nothing.
void CgiCopyN(char* dest, const char* source, int32_t n);
