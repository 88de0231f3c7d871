#include "platform/PlatformTime.h"

#include <errno.h>
#include <time.h>
#include <unistd.h>

uint32_t PlatformGetTickCount() {
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    const uint64_t ms = static_cast<uint64_t>(now.tv_sec) * 1000u +
                        static_cast<uint64_t>(now.tv_nsec) / 1000000u;
    return static_cast<uint32_t>(ms);  // wraps like the 32-bit Windows counter
}

void PlatformSleepSeconds(int32_t seconds) {
    if (seconds <= 0) return;
    struct timespec left;
    left.tv_sec = seconds;
    left.tv_nsec = 0;
    while (nanosleep(&left, &left) != 0 && errno == EINTR) {
    }
}

int32_t PlatformProcessId() { return static_cast<int32_t>(getpid()); }

bool PlatformLocalTime(time_t when, struct tm* out) {
    return out != nullptr && localtime_r(&when, out) != nullptr;
}
