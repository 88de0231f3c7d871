#pragma once
// Attribute handling inside one tag of a template line, by plain text matching, for the
// tag handlers of the template engine (tmcom/comCgiTemplate.h). Internal to the library.
//
// A tag runs from its "<" to just after its first ">", or to the end of the line. An
// attribute name is written with its "=" where it takes a value ("NAME=", "VALUE=") and
// without for flags ("CHECKED", "SELECTED"). Positions are byte offsets into the line.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace cgitemplate {

// Longest attribute value the engine accepts.
constexpr size_t kMaxAttributeValue = 5119;

// True when `text` holds `word` at `at`, ASCII case ignored.
bool StartsNoCase(std::string_view text, size_t at, std::string_view word);

// Position of the first `word` in `text` at or after `from`, ASCII case ignored; npos when
// there is none.
size_t FindNoCase(std::string_view text, size_t from, std::string_view word);

// True when the two texts are equal ignoring ASCII case.
bool EqualNoCase(std::string_view a, std::string_view b);

// End of the tag that starts at `tagStart`: just after its first ">" outside a quoted value,
// else the line's end.
size_t TagEnd(std::string_view line, size_t tagStart);

struct Attribute {
    bool found = false;
    size_t nameAt = 0;       // start of the attribute name
    size_t valueAt = 0;      // start of the value (after its opening double quote)
    size_t valueLength = 0;  // see FindAttribute for where the value ends
    size_t end = 0;          // just after the whole attribute, its closing quote included

    std::string_view Value(std::string_view line) const {
        return line.substr(valueAt, valueLength);
    }
};

// Looks for attribute `name` from `from` up to the first ">" of the line outside a quoted
// value. A match inside a quoted value, or directly after "=", lies inside another
// attribute's value and is passed over; a name at the very end of the line counts as not
// found. A flag name (without "=") directly followed by "=" takes the value after it.
// A value opened by a double quote right after the "=" runs to its closing quote on the line,
// blanks and ">" included; any other value (also one whose quote is never closed) ends at
// the next double quote, ">", blank or the line end.
// Returns 0 (see attribute.found), or CGI_ERR_MARKER when the value is longer than
// kMaxAttributeValue.
int32_t FindAttribute(std::string_view line, size_t from, std::string_view name,
                      Attribute& attribute);

// Sets `out` to the tag [tagStart, tagEnd) of `line` with attribute `name` replaced by
// `newText` (the old attribute being its name and its whole value, quotes included), or,
// when the tag has no such attribute, with " " and `newText` put in place of
// the tag's last character and followed by ">".
// Returns 0 or CGI_ERR_MARKER (value too long). Throws std::bad_alloc.
int32_t RewriteAttribute(std::string_view line, size_t tagStart, size_t tagEnd,
                         std::string_view name, std::string_view newText, std::string& out);

// Sets `out` to the tag with flag attribute `flag` ("CHECKED", "SELECTED") switched:
//   present, on   kept; with `spaceWhenKept` a space is added before the closing ">";
//   present, off  removed;
//   absent,  on   added as " FLAG" before ">";
//   absent,  off  a lone space added before ">".
// Returns 0 or CGI_ERR_MARKER. Throws std::bad_alloc.
int32_t SwitchFlagAttribute(std::string_view line, size_t tagStart, size_t tagEnd,
                            std::string_view flag, bool on, bool spaceWhenKept, std::string& out);

// `tag` with " disabled" added before its closing ">" (at its end when it has none).
std::string WithDisabled(std::string_view tag);

// The decimal number at the start of `value` as the C library's atol reads it; 0 for a
// null value or no number. Never overflows.
long ParseDecimal(const char* value);

}  // namespace cgitemplate
