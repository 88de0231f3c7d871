#include "foundation/NULog.h"

#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <new>
#include <vector>

#include "cmsapp/CMSResult.h"
#include "platform/PlatformTime.h"

namespace {

constexpr size_t kPathSize = 512;      // paths are cut at 511 bytes
constexpr size_t kMessageSize = 8192;  // messages are cut at 8191 bytes

struct LogFileEntry {
    int32_t id;
    char path[kPathSize];
};

char g_currentPath[kPathSize] = "";
bool g_currentOn = false;
std::vector<LogFileEntry> g_registry;

void CopyCut(char* dest, size_t size, const char* source) {
    snprintf(dest, size, "%s", source != nullptr ? source : "");
}

void WriteAll(int fd, const char* data, size_t length) {
    while (length > 0) {
        ssize_t n = write(fd, data, length);
        if (n < 0) {
            if (errno == EINTR) continue;
            return;
        }
        data += n;
        length -= static_cast<size_t>(n);
    }
}

// Appends one time-stamped line to `path` with a single open-append-close cycle, so that
// processes sharing the file interleave whole lines. Every line feed is written as CR LF, the
// way a text-mode stream writes it on the suite's original platform.
void AppendLine(const char* path, const char* format, va_list args) {
    if (path == nullptr || *path == '\0') return;
    char message[kMessageSize];
    if (vsnprintf(message, sizeof message, format, args) < 0) message[0] = '\0';

    // Every LF may double, so the converted text needs at most twice the room.
    char converted[kMessageSize * 2];
    size_t length = 0;
    for (const char* p = message; *p != '\0'; ++p) {
        if (*p == '\n') converted[length++] = '\r';
        converted[length++] = *p;
    }

    struct tm now {};
    PlatformLocalTime(time(nullptr), &now);
    char stamp[64];
    const int stampLength =
        snprintf(stamp, sizeof stamp, "%02d/%02d/%02d %02d:%02d:%02d ", now.tm_year + 1900,
                 now.tm_mon + 1, now.tm_mday, now.tm_hour, now.tm_min, now.tm_sec);

    const int fd = open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOCTTY, 0600);
    if (fd < 0) return;  // logging never fails its caller
    WriteAll(fd, stamp, static_cast<size_t>(stampLength));
    WriteAll(fd, converted, length);
    close(fd);
}

}  // namespace

void SetLogFile(const char* path, char* previous, size_t previousSize) {
    if (previous != nullptr && previousSize > 0) {
        CopyCut(previous, previousSize, g_currentOn ? g_currentPath : "");
    }
    if (path != nullptr && *path != '\0') {
        CopyCut(g_currentPath, sizeof g_currentPath, path);
        g_currentOn = true;
    } else {
        g_currentPath[0] = '\0';
        g_currentOn = false;
    }
}

void WriteLog(const char* format, ...) {
    if (!g_currentOn || format == nullptr) return;
    va_list args;
    va_start(args, format);
    AppendLine(g_currentPath, format, args);
    va_end(args);
}

int32_t RegisterLogFile(const char* path, int32_t id) {
    if (path == nullptr) return NU_ERR_NULL;
    for (LogFileEntry& entry : g_registry) {
        if (entry.id == id) {
            CopyCut(entry.path, sizeof entry.path, path);
            return 0;
        }
    }
    try {
        LogFileEntry entry{id, {}};
        CopyCut(entry.path, sizeof entry.path, path);
        g_registry.push_back(entry);
    } catch (const std::bad_alloc&) {
        return NU_ERR_LOG_NO_MEMORY;
    }
    return 0;
}

int32_t ClearLogFiles() {
    g_registry.clear();
    return 0;
}

void WriteLogTo(int32_t id, const char* format, ...) {
    if (format == nullptr) return;
    for (const LogFileEntry& entry : g_registry) {
        if (entry.id != id) continue;
        va_list args;
        va_start(args, format);
        AppendLine(entry.path, format, args);
        va_end(args);
        return;
    }
}

void ResetLogState() {
    SetLogFile(nullptr);
    g_registry.clear();
    g_registry.shrink_to_fit();
}
