#pragma once
// NUFileIO: reads an I/O object's entries from its settings file and writes them back,
// guarded by a companion lock file.
//
// For the data file P:
//   P      the settings file: lines "name=value"; a line starting with a tab continues the
//          previous value; ";" starts a comment in the first column, after a blank or tab
//          before the first "=", or after a tab inside a value; other lines are ignored.
//          Lines end with CR LF when written; LF or CR LF are read.
//   P.lk   the lock file: a write lock is an exclusive open of it (created on the first
//          write lock and left on disk; only FileRemove deletes it), a read lock a shared
//          open of the existing file. Lock opens are retried `attempts` times with `pause`
//          whole seconds between tries (3 and 2 by default), so a busy lock can block the
//          caller for (attempts-1)*pause seconds.
//   P.bk   the temporary file FileOutValue writes and then renames onto P, so readers see
//          either the old or the new complete file, and a failed or killed writer leaves P
//          as it was.
// Paths are at most CMS_PATH_SIZE bytes including the ".lk"/".bk" suffix.
//
// Objects are short-lived (on the stack); the destructor releases a held lock. Files are
// created with mode 0600, directories with 0700.
//
// Result codes (cmsapp/CMSResult.h): 0 success; NU_ERR_FILEIO_NULL (-2) null object;
// NU_ERR_FILEIO_OPEN (-10) data file exists but cannot be opened / temporary file cannot be
// created; NU_ERR_FILEIO_WRITE (-12); NU_ERR_FILEIO_RENAME (-13); NU_ERR_FILEIO_READ_LOCK
// (-14); NU_ERR_FILEIO_WRITE_LOCK (-15); NU_ERR_FILEIO_MISSING (-16) the data file, the lock
// file or a directory on the path is missing; NU_ERR_FILEIO_LOCKED (-17) the lock is held
// elsewhere after all attempts (or the rename target cannot be replaced); and the object's
// own codes from GetPath, StoreEntry and AppendToLast, passed through.
#include <cstdint>

#include "foundation/CMSioBase.h"
#include "platform/PlatformFile.h"

class NUFileIO {
  public:
    static constexpr int32_t kDefaultAttempts = 3;
    static constexpr int32_t kDefaultPauseSeconds = 2;

    NUFileIO();
    // Releases a held lock (the lock file stays on disk).
    virtual ~NUFileIO();
    NUFileIO(const NUFileIO&) = delete;
    NUFileIO& operator=(const NUFileIO&) = delete;

    // Reads the object's file and stores each entry through `object`->StoreEntry (and
    // continuation text through AppendToLast). Unless SetNoLock is set, holds a read lock
    // while reading; with `force` the lock is tried once without pause (and stays so for this
    // object) and a busy lock does not stop the read, which then returns -17 after reading.
    // Returns 0, -2, -10, -14, -16, -17, or the object's code. Lock and file are released
    // on every return.
    virtual int32_t FileInValue(CMSioBase* object, bool force = false);

    // Writes the object's entries to P.bk and renames it onto P under the write lock. With
    // `keepLock` a lock this object already holds is used and kept afterwards; otherwise the
    // lock is taken and released here. Returns 0, -2, -10, -12, -13, -15, -17, or the
    // object's GetPath code. P is never damaged by a failure.
    virtual int32_t FileOutValue(CMSioBase* object, bool keepLock = false);

    // LockFileWrite_ / LockFileRead_ for the object's path (-2 null object, GetPath codes).
    virtual int32_t LockFileWrite(CMSioBase* object);
    virtual int32_t LockFileRead(CMSioBase* object);

    // Deletes P under the write lock (a failed delete is not reported). With `keepLock` the
    // lock (held already or taken here) is kept and P.lk stays; otherwise the lock is
    // released and P.lk deleted. Returns 0, -2, GetPath codes, -15, -17.
    virtual int32_t FileRemove(CMSioBase* object, bool keepLock = false);

    // When set, FileInValue neither takes nor releases a lock.
    void SetNoLock(bool noLock) { noLock_ = noLock; }

    // Marks the file as one no program writes (configuration, catalogues). While the read-only
    // file cache is on (foundation/NUFileCache.h), a read without lock then hands the object the
    // entries kept from the file's last reading as long as the file is unchanged, with the same
    // results a reading of the file gives. Never set it for a file the programs write.
    void SetCacheable(bool cacheable) { cacheable_ = cacheable; }

    // How often a lock open is tried and the whole seconds between tries.
    void SetRetry(int32_t attempts, int32_t pauseSeconds) {
        attempts_ = attempts;
        pause_ = pauseSeconds;
    }

    // Takes the write lock of data file `path` (exclusive open of path.lk, created with any
    // missing directories), releasing any lock held before. 0; -17 held elsewhere after all
    // attempts (logged to the current log file); -15 any other failure (also a path too long).
    int32_t LockFileWrite_(const char* path);

    // Takes a read lock of data file `path` (shared open of the existing path.lk), releasing
    // any lock held before. 0; -16 lock file or directory missing; -17 held elsewhere after
    // all attempts; -14 any other failure (also a path too long).
    int32_t LockFileRead_(const char* path);

    // Releases the lock if one is held.
    void UnlockFile();

    // True while this object holds a lock.
    bool HoldsLock() const { return lock_.IsValid(); }

  private:
    // Writes the entries to `tempPath` and renames it onto `path`; removes the temporary
    // file again on failure. 0, -10, -12, -13, -17.
    int32_t WriteAndReplace(CMSioBase* object, const char* path, const char* tempPath);

    // FileInValue through the read-only file cache. kNotCached when the cache cannot answer
    // (no regular file there, a read error, no memory): the caller reads the file itself, which
    // reports what went wrong exactly as without cache.
    static constexpr int32_t kNotCached = 1;
    int32_t FileInCached(CMSioBase* object, const char* path);

    int32_t attempts_ = kDefaultAttempts;
    int32_t pause_ = kDefaultPauseSeconds;
    PlatformFile lock_;
    bool noLock_ = false;
    bool cacheable_ = false;
};
