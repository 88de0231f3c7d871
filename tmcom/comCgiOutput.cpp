#include "tmcom/comCgiOutput.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "tmcom/comCgiRequest.h"

namespace {

// Response bytes wait here until the buffer is full, an explicit flush, or exit: a page is
// written by many small CgiPrint calls and should leave in few writes.
constexpr size_t kStdoutBufferSize = 64 * 1024;

struct OutputState {
    char buffer[kStdoutBufferSize];
    size_t used = 0;
    std::string* sink = nullptr;
    bool headerWritten = false;
    bool flushAtExitRegistered = false;
};

// Plain static storage without a destructor, so the exit-time flush never meets a destroyed
// object whatever the order of static destruction.
OutputState& State() {
    static OutputState* state = new OutputState;
    return *state;
}

void FlushAtExit() { CgiFlushOutput(); }

void AppendToStdout(const char* data, size_t length) {
    OutputState& state = State();
    if (!state.flushAtExitRegistered) {
        state.flushAtExitRegistered = true;
        std::atexit(FlushAtExit);
    }
    if (state.used + length > kStdoutBufferSize) {
        CgiFlushOutput();
        if (length >= kStdoutBufferSize) {
            CgiWriteResponse(data, length);
            return;
        }
    }
    std::memcpy(state.buffer + state.used, data, length);
    state.used += length;
}

}  // namespace

int32_t CgiWrite(const char* data, size_t length) {
    if (data == nullptr || length == 0) return 0;
    OutputState& state = State();
    if (state.sink != nullptr) {
        try {
            state.sink->append(data, length);
        } catch (const std::bad_alloc&) {
            // The capture string cannot grow; the bytes are lost like on a broken pipe.
        }
        return 0;
    }
    AppendToStdout(data, length);
    return 0;
}

int32_t CgiPrint(const char* format, ...) {
    if (format == nullptr) return 0;
    char small[1024];
    va_list args;
    va_start(args, format);
    va_list again;
    va_copy(again, args);
    int length = std::vsnprintf(small, sizeof small, format, args);
    va_end(args);
    if (length < 0) {
        va_end(again);
        return 0;
    }
    if (static_cast<size_t>(length) < sizeof small) {
        va_end(again);
        return CgiWrite(small, static_cast<size_t>(length));
    }
    try {
        std::vector<char> large(static_cast<size_t>(length) + 1);
        std::vsnprintf(large.data(), large.size(), format, again);
        va_end(again);
        return CgiWrite(large.data(), static_cast<size_t>(length));
    } catch (const std::bad_alloc&) {
        va_end(again);
        // Without memory for the whole text, the part that was formatted still goes out.
        return CgiWrite(small, sizeof small - 1);
    }
}

void CgiFlushOutput() {
    OutputState& state = State();
    if (state.used == 0) return;
    size_t used = state.used;
    state.used = 0;
    CgiWriteResponse(state.buffer, used);
}

void CgiSetOutputSink(std::string* sink) {
    CgiFlushOutput();
    State().sink = sink;
}

void CgiResetOutputState() {
    CgiFlushOutput();
    OutputState& state = State();
    state.sink = nullptr;
    state.headerWritten = false;
}

bool CgiWriteHeaderBlock(const char* block) {
    OutputState& state = State();
    if (state.headerWritten || block == nullptr) return false;
    state.headerWritten = true;
    CgiWrite(block, std::strlen(block));
    return true;
}

bool CgiHeaderWritten() { return State().headerWritten; }
