#pragma once
// The line a failed request leaves in the web server's error log, so that an operator finds
// the cause there rather than as hexadecimal in the page's source:
//
//   krwmlflash.exe: error -10028: <message> (<detail>); trail: <line> | <line>
//
// The message is the one the visitor's page shows (the installation's message file), the
// detail the page's additional text (left out when empty), the trail the diagnostic trail
// decoded, its lines joined by " | " (left out with "; trail:" when empty).
//
// What the log must never hold is masked: the value after a key that names a password or a
// session key ("pwd", "password", "passwd", "rssid", "krwmlsid", ... also percent-encoded, as
// a query string or cookie carries them, followed by "=" or ":") becomes "***" up to the next
// "&" or ";" or the end of the trail line. Bytes below 0x20 and 0x7f are written as \xNN and a
// backslash as \\, so the line stays one line and request text cannot forge log lines. The
// line is cut at kFailureLineMax bytes (ending in "...").
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

constexpr size_t kFailureLineMax = 16384;

// The line for `program` (its file name), the reported result code, the message text and
// detail (null counts as empty) and the encoded trail (cmsbase/CMSTrace.h; null: none), without
// a line feed. May throw std::bad_alloc.
std::string CMSFailureLine(const char* program, int32_t code, const char* message,
                           const char* detail, const char* trail);

// `text` with the values of secret keys masked and control bytes escaped (above). May throw
// std::bad_alloc.
std::string CMSLogSafeText(std::string_view text);
