#include "cmsappcgi/CMSFailureLine.h"

#include <charconv>
#include <cstdio>
#include <vector>

#include "cmsbase/CMSTrace.h"

namespace {

constexpr char kMask[] = "***";

// Characters of a key as a query string, a cookie or a trail field writes it.
bool IsKeyCharacter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
           c == '-' || c == '.' || c == '%';
}

// The key as the request parser reads it: percent-decoded, in lower case.
std::string NormalizedKey(std::string_view key) {
    std::string out;
    for (size_t i = 0; i < key.size(); ++i) {
        char c = key[i];
        unsigned byte = 0;
        if (c == '%' && i + 2 < key.size() &&
            std::from_chars(&key[i + 1], &key[i + 3], byte, 16).ptr == &key[i + 3]) {
            c = static_cast<char>(byte);
            i += 2;
        }
        out.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
    }
    return out;
}

// Keys whose values are passwords or session keys (a session key signs its holder in).
bool IsSecretKey(std::string_view key) {
    const std::string k = NormalizedKey(key);
    for (const char* part : {"pwd", "passw", "secret", "token"}) {
        if (k.find(part) != std::string::npos) return true;
    }
    return k == "pass" || k == "rssid" || k == "krwmlsid";
}

void AppendEscaped(std::string& out, char c) {
    const unsigned char byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7f) {
        char escaped[5];
        std::snprintf(escaped, sizeof escaped, "\\x%02x", byte);
        out += escaped;
    } else if (c == '\\') {
        out += "\\\\";
    } else {
        out.push_back(c);
    }
}

}  // namespace

std::string CMSLogSafeText(std::string_view text) {
    std::string out;
    size_t i = 0;
    while (i < text.size()) {
        if (!IsKeyCharacter(text[i])) {
            AppendEscaped(out, text[i++]);
            continue;
        }
        size_t end = i;
        while (end < text.size() && IsKeyCharacter(text[end])) ++end;
        const std::string_view key = text.substr(i, end - i);
        out.append(key);
        i = end;
        if (i < text.size() && (text[i] == '=' || text[i] == ':') && IsSecretKey(key)) {
            out.push_back(text[i]);
            out += kMask;
            i = text.find_first_of("&;", i);
            if (i == std::string_view::npos) i = text.size();
        }
    }
    return out;
}

std::string CMSFailureLine(const char* program, int32_t code, const char* message,
                           const char* detail, const char* trail) {
    std::string line = CMSLogSafeText(program ? program : "");
    line += ": error " + std::to_string(code) + ": " + CMSLogSafeText(message ? message : "");
    if (detail && *detail) line += " (" + CMSLogSafeText(detail) + ")";
    const std::vector<std::string> trailLines = DecodeTrail(trail);
    for (size_t i = 0; i < trailLines.size(); ++i) {
        line += i == 0 ? "; trail: " : " | ";
        line += CMSLogSafeText(trailLines[i]);
    }
    if (line.size() > kFailureLineMax) {
        line.resize(kFailureLineMax - 3);
        line += "...";
    }
    return line;
}
