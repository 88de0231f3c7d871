#include "cmsbase/CMSTrace.h"

#include <cstdarg>
#include <cstdio>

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

}  // namespace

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
