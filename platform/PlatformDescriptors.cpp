#include "platform/PlatformDescriptors.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <unistd.h>

int PlatformCloseOnExecFrom(int first) {
    if (close_range(static_cast<unsigned>(first), UINT_MAX, CLOSE_RANGE_CLOEXEC) == 0) return 0;
    DIR* open = opendir("/proc/self/fd");
    if (open == nullptr) return -1;
    const int listing = dirfd(open);
    int failure = 0;
    while (const dirent* entry = readdir(open)) {
        char* end = nullptr;
        const long fd = strtol(entry->d_name, &end, 10);
        if (end == entry->d_name || *end != '\0' || fd < first || fd == listing) continue;
        const int flags = fcntl(static_cast<int>(fd), F_GETFD);
        if (flags < 0 || fcntl(static_cast<int>(fd), F_SETFD, flags | FD_CLOEXEC) != 0) {
            failure = errno;
        }
    }
    closedir(open);
    if (failure != 0) {
        errno = failure;
        return -1;
    }
    return 0;
}
