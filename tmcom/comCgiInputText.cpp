// Text helpers of the input side: URL decoding and encoding, value trimming, splitting.
#include "tmcom/comCgiInput.h"

#include <cstdlib>
#include <cstring>

namespace {

// Reads one character of a "%XY" escape as a hex digit without checking that it is one,
// as the suite always has: letters from "A" up count from 10 whatever their case.
int LenientHexValue(unsigned char c) {
    if (c >= 0x41) return (c & ~0x20) - 0x37;
    return c - 0x30;
}

bool IsAsciiAlnum(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

}  // namespace

void CgiUrlDecode(char* text) {
    if (text == nullptr) return;
    char* out = text;
    for (const char* in = text; *in != '\0'; ++out) {
        if (*in == '+') {
            *out = ' ';
            ++in;
        } else if (*in == '%' && in[1] != '\0' && in[2] != '\0') {
            int value = LenientHexValue(static_cast<unsigned char>(in[1])) * 16 +
                        LenientHexValue(static_cast<unsigned char>(in[2]));
            *out = static_cast<char>(value & 0xFF);
            in += 3;
        } else {
            // Also a "%" too close to the end to carry two digits: kept as it is.
            *out = *in++;
        }
    }
    *out = '\0';
}

char* CgiUrlEncode(const char* text) {
    if (text == nullptr) return nullptr;
    size_t length = std::strlen(text);
    char* encoded = static_cast<char*>(std::malloc(length * 3 + 1));
    if (encoded == nullptr) return nullptr;
    static constexpr char kHex[] = "0123456789ABCDEF";
    char* out = encoded;
    for (const unsigned char* in = reinterpret_cast<const unsigned char*>(text); *in; ++in) {
        if (IsAsciiAlnum(*in)) {
            *out++ = static_cast<char>(*in);
        } else if (*in == ' ') {
            *out++ = '+';
        } else {
            *out++ = '%';
            *out++ = kHex[*in >> 4];
            *out++ = kHex[*in & 0x0F];
        }
    }
    *out = '\0';
    return encoded;
}

void CgiTrimValue(char* text, bool shiftJis, bool clearBlank) {
    if (text == nullptr) return;
    size_t length = std::strlen(text);
    while (length > 0 &&
           (text[length - 1] == '\r' || text[length - 1] == '\n' || text[length - 1] == ' ')) {
        --length;
    }
    text[length] = '\0';
    if (!clearBlank || length == 0) return;
    // A value typed as nothing but full-width blanks counts as empty, like one of spaces.
    const char* blank = shiftJis ? "\x81\x40" : "\xE3\x80\x80";
    size_t blankLength = std::strlen(blank);
    if (length % blankLength != 0) return;
    for (size_t i = 0; i < length; i += blankLength) {
        if (std::memcmp(text + i, blank, blankLength) != 0) return;
    }
    text[0] = '\0';
}

int32_t CgiSplitAt(char* piece, size_t pieceSize, char* text, char delimiter) {
    if (text == nullptr) {
        if (piece != nullptr && pieceSize > 0) piece[0] = '\0';
        return 0;
    }
    // strchr would find the terminator itself for a NUL delimiter.
    char* found = delimiter != '\0' ? std::strchr(text, delimiter) : nullptr;
    size_t frontLength = found ? static_cast<size_t>(found - text) : std::strlen(text);
    if (piece != nullptr && pieceSize > 0) {
        size_t copied = frontLength < pieceSize - 1 ? frontLength : pieceSize - 1;
        std::memcpy(piece, text, copied);
        piece[copied] = '\0';
    }
    if (found == nullptr) {
        text[0] = '\0';
        return 0;
    }
    std::memmove(text, found + 1, std::strlen(found + 1) + 1);
    return 1;
}
