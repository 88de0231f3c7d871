#pragma once
// The diagnostic trail: an in-memory text of the global environment with one encoded line per
// reported failure. It travels with the error (message page, error log file) and is never
// written on its own.
#include <cstdint>
#include <string>
#include <vector>

// Formats the message (cut at 8191 bytes), encodes it (line feed -> CR LF, CR dropped, every
// other byte as two lower-case hex digits) and appends it, then CR LF when the trail is
// non-empty. Creates the global environment on first use. Returns 0, -10002 when the global
// environment cannot be created, or the append's failure; callers ignore the result.
int32_t TraceMessage(const char* format, ...) __attribute__((format(printf, 1, 2)));

// The trail text, or null when there is no global environment.
const char* GetTrail();

// The messages of an encoded trail, one entry per line (a message that held line feeds
// gives several), empty lines left out: the inverse of TraceMessage's encoding. A pair that
// is not two hexadecimal digits is kept as it stands. May throw std::bad_alloc.
std::vector<std::string> DecodeTrail(const char* trail);

// Empties the trail (nothing without a global environment).
void ClearTrail();

// Every failure line starts with "[source:line]". Each .cpp defines CMS_SOURCE_NAME, e.g.
//   #define CMS_SOURCE_NAME "cmsbase/CMSioObjApp"
// and reports a failure with CMS_TRACE(" ret=[%d]", ret).
#define CMS_TRACE(fmt, ...) \
    TraceMessage("[%s:%d]" fmt, CMS_SOURCE_NAME, __LINE__ __VA_OPT__(, ) __VA_ARGS__)
