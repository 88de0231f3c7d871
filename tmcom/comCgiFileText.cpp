// Small in-place text helpers of the file utilities.
#include "tmcom/comCgiFile.h"

#include <cstring>

char CgiTrimRight(char* text) {
    if (text == nullptr) return 0;
    size_t length = strlen(text);
    while (length > 0) {
        const char c = text[length - 1];
        if (c != '\t' && c != '\n' && c != '\r' && c != ' ') break;
        text[--length] = '\0';
    }
    return length > 0 ? text[length - 1] : 0;
}

bool CgiIsInteger(char* text) {
    if (CgiTrimRight(text) == 0) return false;
    const char* p = text;
    if (*p == '-') ++p;
    if (*p == '\0') return false;
    for (; *p != '\0'; ++p) {
        if (*p < '0' || *p > '9') return false;
    }
    return true;
}

void CgiCopyN(char* dest, const char* source, int32_t n) {
    if (dest == nullptr || n < 0) return;
    const size_t length = source != nullptr ? strnlen(source, static_cast<size_t>(n)) : 0;
    if (length > 0) memcpy(dest, source, length);
    dest[length] = '\0';
    dest[n] = '\0';
}
