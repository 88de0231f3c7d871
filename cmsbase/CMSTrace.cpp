#include "cmsbase/CMSTrace.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "cmsapp/CMSResult.h"
#include "cmsbase/CMSEnvironment.h"
#include "cmsbase/CMSioObjApp.h"

namespace {

constexpr size_t kMessageSize = 8192;  // at most 8191 characters per line
constexpr char kHexDigits[] = "0123456789abcdef";

// Line feed -> CR LF, CR dropped, every other byte as two lower-case hex digits: the trail
// stays printable whatever the message holds, and its lines stay lines.
size_t EncodeTrailLine(const char* message, char* out) {
    size_t at = 0;
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(message); *p; ++p) {
        if (*p == '\n') {
            out[at++] = '\r';
            out[at++] = '\n';
        } else if (*p != '\r') {
            out[at++] = kHexDigits[*p >> 4];
            out[at++] = kHexDigits[*p & 0x0f];
        }
    }
    out[at] = '\0';
    return at;
}

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// One encoded line (no CR LF) back to its bytes.
std::string DecodeTrailLine(const char* begin, const char* end) {
    std::string line;
    const char* p = begin;
    for (; end - p >= 2; p += 2) {
        const int high = HexValue(p[0]);
        const int low = HexValue(p[1]);
        if (high < 0 || low < 0) {
            line.append(p, 2);
        } else {
            line.push_back(static_cast<char>(high << 4 | low));
        }
    }
    line.append(p, end);
    return line;
}

}  // namespace

std::vector<std::string> DecodeTrail(const char* trail) {
    std::vector<std::string> lines;
    if (trail == nullptr) return lines;
    for (const char* p = trail; *p;) {
        const char* end = std::strstr(p, "\r\n");
        if (end == nullptr) end = p + std::strlen(p);
        if (end > p) lines.push_back(DecodeTrailLine(p, end));
        p = *end ? end + 2 : end;
    }
    return lines;
}

int32_t TraceMessage(const char* format, ...) {
    CMSioObjApp* env = CreateEnvironment();
    if (env == nullptr) return CMS_ERR_NO_MEMORY;

    char message[kMessageSize];
    va_list args;
    va_start(args, format);
    std::vsnprintf(message, sizeof message, format != nullptr ? format : "", args);
    va_end(args);

    char encoded[2 * kMessageSize];
    EncodeTrailLine(message, encoded);
    int32_t ret = env->trail.AddValue(encoded);
    if (ret != CMS_OK) return ret;
    if (!env->trail.IsEmpty()) ret = env->trail.AddValue("\r\n");
    return ret;
}

const char* GetTrail() {
    CMSioObjApp* env = GetEnvironment();
    return env != nullptr ? env->trail.GetValue() : nullptr;
}

void ClearTrail() {
    CMSioObjApp* env = GetEnvironment();
    if (env != nullptr) env->trail.Clear();
}
