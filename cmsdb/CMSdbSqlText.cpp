#include "cmsdb/CMSdbSqlText.h"

#include <cstring>

#include "cmsapp/CMSResult.h"

namespace {
// Ids placed into SQL are short keys; anything longer is refused before it reaches a statement.
constexpr size_t kMaxIdLength = 32;
}  // namespace

std::string SqlEscape(const char* value) {
    std::string out;
    if (value == nullptr) return out;
    out.reserve(strlen(value));
    for (const char* p = value; *p; ++p) {
        out += *p;
        if (*p == '\'') out += '\'';
    }
    return out;
}

std::string SqlQuote(const char* value) {
    return "'" + SqlEscape(value) + "'";
}

bool SqlIsInteger(const char* text) {
    if (text == nullptr) return false;
    const char* p = text;
    if (*p == '-') ++p;
    if (*p == '\0') return false;
    for (; *p; ++p) {
        if (*p < '0' || *p > '9') return false;
    }
    return true;
}

int32_t SqlCheckId(const char* id) {
    if (id == nullptr || *id == '\0') return DB_ERR_ARGUMENT;
    if (strlen(id) > kMaxIdLength) return DB_ERR_VALUE_TOO_LONG;
    if (strchr(id, '\'') != nullptr) return DB_ERR_VALUE_QUOTE;
    return CMS_OK;
}

int32_t SqlCheckIntegerList(const char* list) {
    if (list == nullptr || *list == '\0') return DB_ERR_ARGUMENT;
    std::string element;
    for (const char* p = list;; ++p) {
        if (*p == ',' || *p == '\0') {
            if (!SqlIsInteger(element.c_str())) return DB_ERR_VALUE_QUOTE;
            element.clear();
            if (*p == '\0') break;
        } else {
            element += *p;
        }
    }
    return CMS_OK;
}

bool SqlIsSelect(const char* text) {
    return text != nullptr &&
           (strncmp(text, "select ", 7) == 0 || strncmp(text, "SELECT ", 7) == 0);
}

void SqlBlankLiterals(const char* text, std::string& out) {
    out.assign(text);
    bool inLiteral = false;
    for (char& c : out) {
        if (c == '\'') {
            // A doubled quote inside a literal closes it and opens it again at once.
            inLiteral = !inLiteral;
        } else if (inLiteral) {
            c = ' ';
        }
    }
}
