#include "tmcom/comCgiRequest.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <new>
#include <string>

namespace {

CgiRequestChannel* g_channel = nullptr;

}  // namespace

void CgiBindRequest(CgiRequestChannel* channel) { g_channel = channel; }

const char* CgiGetEnv(const char* name) {
    if (name == nullptr) return nullptr;
    return g_channel != nullptr ? g_channel->Variable(name) : std::getenv(name);
}

int CgiSetEnv(const char* name, const char* value) {
    if (name == nullptr || value == nullptr) return -1;
    return g_channel != nullptr ? g_channel->SetVariable(name, value) : setenv(name, value, 1);
}

ssize_t CgiReadStdin(char* buffer, size_t size) {
    if (g_channel != nullptr) return g_channel->ReadBody(buffer, size);
    for (;;) {
        ssize_t got = ::read(STDIN_FILENO, buffer, size);
        if (got >= 0 || errno != EINTR) return got;
    }
}

namespace {

void WriteAll(int fd, const char* data, size_t length) {
    while (length > 0) {
        ssize_t written = ::write(fd, data, length);
        if (written < 0) {
            if (errno == EINTR) continue;
            return;  // a closed or broken pipe: the reader is gone, nobody is left to tell
        }
        data += written;
        length -= static_cast<size_t>(written);
    }
}

}  // namespace

void CgiWriteResponse(const char* data, size_t length) {
    if (g_channel != nullptr) {
        g_channel->WriteResponse(data, length);
        return;
    }
    WriteAll(STDOUT_FILENO, data, length);
}

void CgiWriteErrorLine(const char* line) {
    if (line == nullptr) return;
    try {
        const std::string text = std::string(line) + "\n";
        if (g_channel != nullptr) {
            g_channel->WriteError(text.data(), text.size());
        } else {
            WriteAll(STDERR_FILENO, text.data(), text.size());
        }
    } catch (const std::bad_alloc&) {
        // Without memory for the copy the line is lost; the response is not.
    }
}
