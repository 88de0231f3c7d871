// NUHtmlConv: byte-level scans, value conversion, marker substitution and tag upper-casing.
#include <strings.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "cmsapp/CMSResult.h"
#include "foundation/NUHtmlConv.h"
#include "foundation/NUParamList.h"

namespace {

// A heap copy of `text` for the caller to free(); null when memory runs out.
char* HeapCopy(const std::string& text) {
    char* copy = static_cast<char*>(malloc(text.size() + 1));
    if (copy != nullptr) memcpy(copy, text.c_str(), text.size() + 1);
    return copy;
}

bool StartsWithNoCase(const char* p, const char* end, const char* prefix) {
    size_t n = strlen(prefix);
    return static_cast<size_t>(end - p) >= n && strncasecmp(p, prefix, n) == 0;
}

// Bytes that end a web address: controls, blanks, bytes above 0x7E and the characters that
// cannot stand unescaped in one.
bool EndsWebAddress(unsigned char c) {
    return c < 0x21 || c > 0x7E || strchr("<>\"{}|\\^[]`", c) != nullptr;
}

bool InMailAddress(unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '@' ||
           c == '.' || c == '-' || c == '_';
}

// The scans below call this directly instead of the virtual CharLength: they run once per
// byte of every template.
inline int32_t SequenceLength(unsigned char first) {
    if (first < 0xC2) return 1;
    if (first <= 0xDF) return 2;
    if (first <= 0xEF) return 3;
    if (first <= 0xF4) return 4;
    if (first <= 0xF7) return 1;
    if (first <= 0xFB) return 5;
    if (first <= 0xFD) return 6;
    return 1;
}

const char* const kSchemes[] = {"http://", "https://", "ftp://"};

// Appends the bytes from `p` to `end` converted at `level` (>= 1) to `out`. May throw
// std::bad_alloc; the public operations catch it.
void AppendConverted(const char* p, const char* end, int32_t level, std::string& out) {
    while (p < end) {
        unsigned char c = static_cast<unsigned char>(*p);
        int32_t length = SequenceLength(c);
        if (length >= 2) {
            size_t n = std::min<size_t>(static_cast<size_t>(length), static_cast<size_t>(end - p));
            out.append(p, n);
            p += n;
            continue;
        }
        if (level >= 3) {
            const char* scheme = nullptr;
            for (const char* s : kSchemes) {
                if (StartsWithNoCase(p, end, s)) scheme = s;
            }
            if (scheme != nullptr) {
                const char* q = p + strlen(scheme);
                while (q < end && !EndsWebAddress(static_cast<unsigned char>(*q))) ++q;
                out += "<A HREF=\"";
                out.append(p, static_cast<size_t>(q - p));
                out += "\" target=\"new\">";
                AppendConverted(p, q, 1, out);
                out += "</A>";
                p = q;
                continue;
            }
            if (StartsWithNoCase(p, end, "mailto:")) {
                const char* q = p + 7;
                while (q < end && InMailAddress(static_cast<unsigned char>(*q))) ++q;
                std::string address(p, static_cast<size_t>(q - p));
                out += "<A HREF=\"" + address + "\">" + address + "</A>";
                p = q;
                continue;
            }
        }
        if (level >= 2 && (c == '\n' || c == '\r' || c == ' ')) {
            out += c == '\n' ? "<BR>\n" : c == ' ' ? "&nbsp;" : "";
        } else if (c == '&') {
            out += "&amp;";
        } else if (c == '"') {
            out += "&quot;";
        } else if (c == '<') {
            out += "&lt;";
        } else if (c == '>') {
            out += "&gt;";
        } else {
            out += static_cast<char>(c);
        }
        ++p;
    }
}

}  // namespace

int32_t NUHtmlConv::CharLength(unsigned char first) const { return SequenceLength(first); }

const char* NUHtmlConv::FindChar(const char* text, char byte) const {
    if (text == nullptr) return nullptr;
    const char* p = text;
    while (*p != 0) {
        if (*p == byte) return p;
        int32_t length = SequenceLength(static_cast<unsigned char>(*p));
        // Step over the sequence, but never over the terminator of a text cut short.
        for (int32_t i = 0; i < length && *p != 0; ++i) ++p;
    }
    return nullptr;
}

int32_t NUHtmlConv::Convert(const char* start, const char* end, char** out, int32_t level) {
    if (start == nullptr || out == nullptr || level < 1 || (end != nullptr && end < start)) {
        return HTML_ERR_ARGUMENT;
    }
    *out = nullptr;
    if (end == nullptr) end = start + strlen(start);
    try {
        std::string converted;
        converted.reserve(static_cast<size_t>(end - start) + 16);
        AppendConverted(start, end, level, converted);
        *out = HeapCopy(converted);
    } catch (const std::bad_alloc&) {
        return HTML_ERR_NO_MEMORY;
    }
    return *out != nullptr ? 0 : HTML_ERR_NO_MEMORY;
}

int32_t NUHtmlConv::Substitute(const char* text, char** out) {
    if (text == nullptr || out == nullptr) return HTML_ERR_ARGUMENT;
    *out = nullptr;
    if (variables_ == nullptr) return HTML_ERR_NO_MEMORY;
    try {
        std::string result;
        result.reserve(strlen(text) + 256);
        const char* p = text;
        for (;;) {
            const char* open = FindChar(p, '$');
            if (open == nullptr) {
                result += p;
                break;
            }
            result.append(p, static_cast<size_t>(open - p));
            const char* close = FindChar(open + 1, '$');
            if (close == nullptr) {  // a "$" without a partner is dropped
                result += open + 1;
                break;
            }
            std::string name(open + 1, static_cast<size_t>(close - open - 1));
            char* value = nullptr;
            int32_t found = variables_->Find(name.c_str(), &value);
            if (found < 0) return found;
            if (found == 1 && value != nullptr) {
                result += value;
            } else {
                result.append(open, static_cast<size_t>(close + 1 - open));
            }
            p = close + 1;
        }
        *out = HeapCopy(result);
    } catch (const std::bad_alloc&) {
        return HTML_ERR_NO_MEMORY;
    }
    return *out != nullptr ? 0 : HTML_ERR_NO_MEMORY;
}

void NUHtmlConv::UppercaseTags(char* text) {
    if (text == nullptr) return;
    bool inTag = false;
    bool quoted = false;
    bool afterEquals = false;
    char* p = text;
    while (*p != 0) {
        unsigned char c = static_cast<unsigned char>(*p);
        int32_t length = SequenceLength(c);
        if (length >= 2) {
            for (int32_t i = 0; i < length && *p != 0; ++i) ++p;
            continue;
        }
        if (c == '<') {
            inTag = true;
            quoted = false;
            afterEquals = false;
        } else if (c == '>') {
            inTag = false;
        } else if (inTag) {
            if (c == '"') {
                quoted = !quoted;
            } else if (c == '=') {
                afterEquals = true;
            } else if (c == ' ') {
                afterEquals = false;
            } else if (!quoted && !afterEquals && c >= 'a' && c <= 'z') {
                *p = static_cast<char>(c - 'a' + 'A');
            }
        }
        ++p;
    }
}
