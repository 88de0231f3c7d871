#pragma once
// The retrying lock-file opens and the directory creation under them. Settings files
// (NUFileIO) and the CGI library's file functions (tmcom/comCgiFile.h, which callers above
// foundation use) share this one implementation.
//
// A lock open tries up to `attempts` times, pausing `pauseSeconds` whole seconds between two
// tries (never after the last), so it may block for (attempts-1)*pauseSeconds. When every
// try failed because the file is held elsewhere (or attempts <= 0: nothing is tried) it
// writes to numbered log file 1, the lock log:
//   "RETRY[attempts] SLEEPTIME[pause] LOCKMODE[mode] ERRNO[13] WINERRNO[code]\n"
//   "                    FILE[path]\n"
// sets errno to EACCES and returns kInvalidHandle. Handles returned are owned by the caller.
#include <cstddef>
#include <cstdint>

#include "platform/PlatformFile.h"

// How a lock file is opened.
enum class NULockKind {
    // Existing file only, read access, coexisting with other shared holders. A missing file or
    // directory fails at once with ENOENT (no pause, no RETRY line). Lock mode 1, or 3 when
    // the caller also shares writes.
    SharedExisting,
    // Created if missing (with a missing directory chain), read and write access, excluding
    // every other holder. Lock mode 0.
    Exclusive,
    // Created if missing (with a missing directory chain), the caller's access, coexisting
    // with other shared holders. Lock mode 1.
    SharedCreate,
};

// Opens the lock file `path` as `kind` says, retrying while another process holds it. For
// the creating kinds a missing directory chain is created (NUMakeDirs; a failure other than
// "exists already" gives kInvalidHandle at once) and the open is tried again without a pause;
// that try counts as an attempt unless it was the last. Any other error than a busy file
// gives kInvalidHandle at once with errno set. `lockMode` is the number the RETRY line shows.
PlatformHandle NUOpenLockFile(const char* path, int32_t attempts, int32_t pauseSeconds,
                              NULockKind kind, uint32_t access, int32_t lockMode);

// Copies into `dir` (of `size` bytes) the directory part of `path`: the text before its last
// "\" or "/"; when the last separator is a ":" (a drive letter) the text up to and including
// it, and a part ending in ":" becomes empty; empty with no separator. Returns 0, or -1 when
// the part does not fit in `size` - 1 bytes (then `dir` is empty).
int32_t NUDirectoryPart(const char* path, char* dir, size_t size);

// Creates one directory (mode 0700). 0, or -1 with errno set after logging
// "_mkdir[dir] errno=[errno]" to the current log file.
int32_t NUMakeDir(const char* dir);

// Creates the directory part of the file path `path` with its missing parents, at any depth;
// separators ending that part ("a/b//x" names "a/b") are dropped. 0, or -1 with
// errno set when the part is empty (ENOENT), longer than 511 bytes (ENAMETOOLONG), already
// exists (EEXIST) or cannot be created.
int32_t NUMakeDirs(const char* path);
