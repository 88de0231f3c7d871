#pragma once
// Helpers that put caller values into SQL text safely. Every value written between single
// quotes has its quotes doubled; every value written bare is checked to be a decimal integer;
// ids spliced into conditions are checked for length and quotes first.
#include <cstdint>
#include <string>

// "'" + value with single quotes doubled + "'" (null as ''). "it's" gives 'it''s'.
std::string SqlQuote(const char* value);
// The value with single quotes doubled, without the enclosing quotes (null as "").
std::string SqlEscape(const char* value);
// True for an optional "-" followed by one or more decimal digits, nothing else.
bool SqlIsInteger(const char* text);
// Checks an id (table id, view id, key value) before it is placed between quotes in SQL:
// 0, DB_ERR_ARGUMENT when null or empty, DB_ERR_VALUE_TOO_LONG over 32 bytes,
// DB_ERR_VALUE_QUOTE when it holds a single quote.
int32_t SqlCheckId(const char* id);
// Checks a comma-separated list of decimal integers ("1", "1,4"): 0, DB_ERR_ARGUMENT when null
// or empty, DB_ERR_VALUE_QUOTE when any element is not an integer.
int32_t SqlCheckIntegerList(const char* list);
// True when `text` starts with "select " or "SELECT " (exactly these two forms): such a
// statement reads rows and runs outside a transaction.
bool SqlIsSelect(const char* text);
// Copies `text` into `out` with the contents of every single-quoted string literal replaced
// by spaces (quotes and the statement's length kept; a doubled quote inside a literal belongs
// to it), so that searches for table names and keywords see only the statement itself.
void SqlBlankLiterals(const char* text, std::string& out);
