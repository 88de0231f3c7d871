#include "cmsbase/CMSRandom.h"

#include <sys/random.h>

#include <cerrno>

bool FillRandom(void* buffer, size_t size) {
    unsigned char* at = static_cast<unsigned char*>(buffer);
    while (size > 0) {
        const ssize_t got = getrandom(at, size, 0);
        if (got < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        at += got;
        size -= static_cast<size_t>(got);
    }
    return true;
}

bool DrawRandomBelow(uint64_t bound, uint64_t* value) {
    if (bound == 0 || value == nullptr) return false;
    // Reject the top remainder of the 64-bit range so every result is equally likely.
    const uint64_t limit = UINT64_MAX - UINT64_MAX % bound;
    uint64_t draw = 0;
    do {
        if (!FillRandom(&draw, sizeof draw)) return false;
    } while (draw >= limit);
    *value = draw % bound;
    return true;
}
