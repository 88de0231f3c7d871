#include "foundation/NUFileCache.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <new>

namespace {

bool g_enabled = false;

// A change lands at the file system's clock tick, so a change just after a read may carry
// the same change time as the one before it. Linux ticks are at most 10 ms apart; a file
// system that keeps whole seconds (its times have no nanoseconds) gets 2 s, as FAT needs.
constexpr long kFineWindowNs = 10 * 1000 * 1000;
constexpr time_t kCoarseWindowSeconds = 2;

bool Before(const timespec& a, const timespec& b) {
    return a.tv_sec < b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_nsec < b.tv_nsec);
}

bool StampFromStat(const struct stat& status, NUFileStamp* stamp) {
    if (!S_ISREG(status.st_mode)) return false;
    stamp->device = status.st_dev;
    stamp->inode = status.st_ino;
    stamp->size = status.st_size;
    stamp->modified = status.st_mtim;
    stamp->changed = status.st_ctim;
    return true;
}

// Reads the rest of `fd` into `bytes`; false on a read error or when the file reaches
// INT_MAX bytes (the template readers refuse such files themselves).
bool ReadAll(int fd, std::string* bytes) {
    char buffer[16384];
    for (;;) {
        const ssize_t got = read(fd, buffer, sizeof buffer);
        if (got == 0) return true;
        if (got < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (bytes->size() + static_cast<size_t>(got) >= static_cast<size_t>(INT_MAX)) return false;
        bytes->append(buffer, static_cast<size_t>(got));
    }
}

NUFileCache<std::string>& ByteCache() {
    static NUFileCache<std::string> cache;
    return cache;
}

}  // namespace

bool NUFileCacheEnabled() { return g_enabled; }

void NUFileCacheEnable(bool on) { g_enabled = on; }

bool operator==(const NUFileStamp& a, const NUFileStamp& b) {
    return a.device == b.device && a.inode == b.inode && a.size == b.size &&
           a.modified.tv_sec == b.modified.tv_sec && a.modified.tv_nsec == b.modified.tv_nsec &&
           a.changed.tv_sec == b.changed.tv_sec && a.changed.tv_nsec == b.changed.tv_nsec;
}

bool NUFileStampOf(int fd, NUFileStamp* stamp) {
    struct stat status;
    return fstat(fd, &status) == 0 && StampFromStat(status, stamp);
}

bool NUFileStampOf(const char* path, NUFileStamp* stamp) {
    struct stat status;
    return path != nullptr && stat(path, &status) == 0 && StampFromStat(status, stamp);
}

bool NUFileStampSettled(const NUFileStamp& stamp, const timespec& readStart) {
    timespec limit = readStart;
    if (stamp.changed.tv_nsec == 0) {
        limit.tv_sec -= kCoarseWindowSeconds;
    } else if (limit.tv_nsec >= kFineWindowNs) {
        limit.tv_nsec -= kFineWindowNs;
    } else {
        limit.tv_sec -= 1;
        limit.tv_nsec += 1000000000L - kFineWindowNs;
    }
    return Before(stamp.changed, limit);
}

std::shared_ptr<const std::string> NUCachedFileBytes(const char* path) {
    if (!g_enabled || path == nullptr) return nullptr;
    try {
        NUFileStamp stamp;
        if (!NUFileStampOf(path, &stamp)) return nullptr;
        const std::string key(path);
        if (auto kept = ByteCache().Find(key, stamp)) return kept;

        const int fd = open(path, O_RDONLY | O_CLOEXEC | O_NOCTTY);
        if (fd < 0) return nullptr;
        timespec readStart;
        clock_gettime(CLOCK_REALTIME, &readStart);
        auto bytes = std::make_shared<std::string>();
        const bool read = NUFileStampOf(fd, &stamp) && ReadAll(fd, bytes.get());
        close(fd);
        if (!read) return nullptr;
        ByteCache().Keep(key, stamp, readStart, bytes);
        return bytes;
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}
