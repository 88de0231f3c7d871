#pragma once
// NUFileCache: files the programs only read (the configuration, the catalogues, the page
// templates), kept in memory across the requests of a persistent (FastCGI) process.
//
// What is kept for a file (its bytes, or the entries parsed from it) goes with the file's
// stamp: device, inode, size, and modification and change times to the nanosecond. Every use
// stats the path again and takes the kept content only while the stamp is unchanged, so a file
// replaced by rename (new inode), rewritten in place (new times) or removed is read afresh by
// the very next request. A write that lands within the file system's timestamp granularity of
// the read would leave the times unchanged: content read while the file's change time was that
// recent is used once and not kept.
//
// Off by default, so a CGI process reads every file exactly as before; the persistent loop
// turns it on. Only readers of files no program writes ask for it (NUFileIO::SetCacheable,
// the template readers); sessions are never cached. One thread: nothing locks. Content handed
// out stays valid for as long as the caller holds it, whatever the cache does meanwhile.
#include <sys/types.h>
#include <time.h>

#include <cstddef>
#include <memory>
#include <string>
#include <unordered_map>

// Whether the read-only file cache is used (off at start).
bool NUFileCacheEnabled();
// Turns it on or off. Kept files stay (each use checks its stamp anyway).
void NUFileCacheEnable(bool on);

// The identity and version of a file as stat tells them.
struct NUFileStamp {
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    timespec modified = {};
    timespec changed = {};
};

bool operator==(const NUFileStamp& a, const NUFileStamp& b);

// The stamp of the regular file open as `fd`. False when fstat fails or it is not a regular file.
bool NUFileStampOf(int fd, NUFileStamp* stamp);
// The stamp of the regular file `path` (symbolic links followed, as open follows them). False
// when it is missing, cannot be statted or is not a regular file.
bool NUFileStampOf(const char* path, NUFileStamp* stamp);

// True when a file with this stamp, read from a moment at or after `readStart`, cannot have been
// changed since without a new stamp: its change time lies before the granularity window.
bool NUFileStampSettled(const NUFileStamp& stamp, const timespec& readStart);

// Kept content of one kind, by path. At most kMaxFiles paths are kept; one more forgets them
// all (the set of files the programs read is small, so this only bounds a runaway).
template <class Content>
class NUFileCache {
  public:
    static constexpr size_t kMaxFiles = 512;

    // The content kept for `path` when it was read with exactly `stamp`; null otherwise.
    std::shared_ptr<const Content> Find(const std::string& path, const NUFileStamp& stamp) const {
        const auto found = files_.find(path);
        if (found == files_.end() || !(found->second.stamp == stamp)) return nullptr;
        return found->second.content;
    }

    // Keeps `content`, read from the file with `stamp` at or after `readStart`, unless the
    // stamp is too recent to be trusted (NUFileStampSettled); then forgets the path.
    void Keep(const std::string& path, const NUFileStamp& stamp, const timespec& readStart,
              std::shared_ptr<const Content> content) {
        if (!NUFileStampSettled(stamp, readStart)) {
            files_.erase(path);
            return;
        }
        if (files_.size() >= kMaxFiles && files_.find(path) == files_.end()) files_.clear();
        files_[path] = Entry{stamp, std::move(content)};
    }

    void Clear() { files_.clear(); }

  private:
    struct Entry {
        NUFileStamp stamp;
        std::shared_ptr<const Content> content;
    };
    std::unordered_map<std::string, Entry> files_;
};

// The whole bytes of regular file `path` through the byte cache when the cache is on: kept
// bytes while the stamp matches, else the file read now (and kept when settled). Null when the
// cache is off, the file is missing or not a regular file, or reading fails: the caller then
// reads the file as it does without cache, which reports the failure as before.
std::shared_ptr<const std::string> NUCachedFileBytes(const char* path);
