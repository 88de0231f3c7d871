#include "cmsdb/pgsql/CMSdbPgDialect.h"

#include <strings.h>

#include <cctype>
#include <cstring>

#include "cmsapp/CMSResult.h"

namespace {

// Type oids of the server's built-in number and boolean types.
constexpr uint32_t kNumberTypes[] = {16 /*bool*/, 20 /*int8*/,    21 /*int2*/,    23 /*int4*/,
                                     26 /*oid*/,  700 /*float4*/, 701 /*float8*/, 1700 /*numeric*/};

}  // namespace

std::string PgAdaptPlaceholder(const char* sql, bool* marked) {
    *marked = false;
    std::string out;
    if (sql == nullptr) return out;
    out.reserve(strlen(sql) + 1);
    char quote = '\0';  // the quote character of the literal or name being read
    for (const char* p = sql; *p; ++p) {
        if (quote != '\0') {
            // A doubled quote inside stays inside: it closes and reopens at once.
            if (*p == quote) quote = '\0';
        } else if (*p == '\'' || *p == '"') {
            quote = *p;
        } else if (*p == '?' && !*marked) {
            out += "$1";
            *marked = true;
            continue;
        }
        out += *p;
    }
    return out;
}

namespace {

bool IsNameChar(char c) { return isalnum(static_cast<unsigned char>(c)) || c == '_'; }

// Whether the keyword `word` (upper case) starts at `at`, as a whole word.
bool WordAt(const std::string& sql, size_t at, const char* word) {
    const size_t length = strlen(word);
    if (at > 0 && IsNameChar(sql[at - 1])) return false;
    if (sql.size() - at < length || strncasecmp(sql.c_str() + at, word, length) != 0) return false;
    return at + length == sql.size() || !IsNameChar(sql[at + length]);
}

// Position of the word after the blanks that follow position `at`.
size_t AfterBlanks(const std::string& sql, size_t at) {
    while (at < sql.size() && isspace(static_cast<unsigned char>(sql[at]))) ++at;
    return at;
}

}  // namespace

void PgDropCountOrder(std::string& sql) {
    const size_t head = AfterBlanks(sql, 0);
    if (strncasecmp(sql.c_str() + head, "SELECT COUNT(*)", 15) != 0) return;
    char quote = '\0';
    int depth = 0;
    for (size_t at = head + 15; at < sql.size(); ++at) {
        const char c = sql[at];
        if (quote != '\0') {
            if (c == quote) quote = '\0';
        } else if (c == '\'' || c == '"') {
            quote = c;
        } else if (c == '(') {
            ++depth;
        } else if (c == ')') {
            --depth;
        } else if (depth == 0 && WordAt(sql, at, "GROUP")) {
            return;
        } else if (depth == 0 && WordAt(sql, at, "ORDER") &&
                   WordAt(sql, AfterBlanks(sql, at + 5), "BY")) {
            sql.resize(at);
            return;
        }
    }
}

void PgUpperCaseName(char* name) {
    for (char* p = name; *p; ++p) {
        if (*p >= 'a' && *p <= 'z') *p = static_cast<char>(*p - 'a' + 'A');
    }
}

int32_t PgStateNumber(const char* sqlstate) {
    if (sqlstate == nullptr || strlen(sqlstate) != 5) return 0;
    int32_t number = 0;
    for (const char* p = sqlstate; *p; ++p) {
        int digit;
        if (*p >= '0' && *p <= '9') {
            digit = *p - '0';
        } else if (*p >= 'A' && *p <= 'Z') {
            digit = *p - 'A' + 10;
        } else {
            return 0;
        }
        number = number * 36 + digit;
    }
    return number;
}

int32_t PgClassifyState(const char* sqlstate, const char* message) {
    const char* state = sqlstate != nullptr ? sqlstate : "";
    if (strcmp(state, "23503") == 0) return DB_ERR_FOREIGN_KEY;
    // The schema's triggers refuse a missing parent with this wording, as on SQLite.
    if (message != nullptr && strstr(message, "violates foreign key") != nullptr) {
        return DB_ERR_FOREIGN_KEY;
    }
    if (strncmp(state, "23", 2) == 0) return DB_ERR_CONSTRAINT;
    // Lock wait expired (lock_timeout), deadlock detected, serialization failure.
    if (strcmp(state, "55P03") == 0 || strcmp(state, "40P01") == 0 || strcmp(state, "40001") == 0) {
        return DB_ERR_BUSY;
    }
    return DB_ERR_STATEMENT;
}

bool PgIsNumberType(uint32_t typeOid) {
    for (uint32_t oid : kNumberTypes) {
        if (oid == typeOid) return true;
    }
    return false;
}

std::string PgSchemaOfStore(const std::string& storeName) {
    std::string schema = storeName;
    if (schema.size() > 3 && schema.compare(schema.size() - 3, 3, ".db") == 0) {
        schema.resize(schema.size() - 3);
    }
    // The server's names hold at most 63 bytes.
    if (schema.empty() || schema.size() > 63) return "";
    for (char c : schema) {
        bool plain =
            (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
        if (!plain) return "";
    }
    return schema;
}

std::string PgQuotedName(const std::string& schema) { return "\"" + schema + "\""; }
