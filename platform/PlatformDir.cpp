#include "platform/PlatformDir.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <new>

namespace {

// Closes the directory stream on every return.
struct DirCloser {
    DIR* dir;
    ~DirCloser() {
        if (dir != nullptr) closedir(dir);
    }
};

}  // namespace

int PlatformListDir(const char* path, std::vector<PlatformDirEntry>* entries) {
    if (path == nullptr || entries == nullptr) {
        errno = ENOENT;
        return -1;
    }
    DirCloser stream{opendir(path)};
    if (stream.dir == nullptr) return -1;
    const int dirFd = dirfd(stream.dir);
    try {
        entries->clear();
        for (;;) {
            errno = 0;
            struct dirent* ent = readdir(stream.dir);
            if (ent == nullptr) {
                if (errno != 0) return -1;
                return 0;
            }
            const char* name = ent->d_name;
            if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'))) {
                continue;
            }
            PlatformDirEntry entry{name, false, 0};
            struct stat st;
            if (fstatat(dirFd, name, &st, AT_SYMLINK_NOFOLLOW) == 0) {
                entry.isDirectory = S_ISDIR(st.st_mode);
                entry.size = entry.isDirectory ? 0 : static_cast<int64_t>(st.st_size);
            } else if (errno != ENOENT) {
                return -1;
            } else {
                continue;  // removed by another process while we listed
            }
            entries->push_back(std::move(entry));
        }
    } catch (const std::bad_alloc&) {
        errno = ENOMEM;
        return -1;
    }
}
