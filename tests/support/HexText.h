#pragma once
// Text as the diagnostic trail writes a message: every byte as two lower-case hex digits.
#include <string>

namespace testsupport {

inline std::string HexText(const std::string& text) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : text) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

}  // namespace testsupport
