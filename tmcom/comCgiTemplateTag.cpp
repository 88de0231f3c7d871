#include "tmcom/comCgiTemplateTag.h"

#include <cstdlib>

#include "cmsapp/CMSResult.h"

namespace cgitemplate {

namespace {

char LowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// The tag with its last character (its ">") replaced by " ", `text` and ">".
void AppendAttribute(std::string_view line, size_t tagStart, size_t tagEnd, std::string_view text,
                     std::string& out) {
    size_t keep = tagEnd > tagStart ? tagEnd - tagStart - 1 : 0;
    out.append(line.substr(tagStart, keep));
    out.push_back(' ');
    out.append(text);
    out.push_back('>');
}

// When `at` opens a quoted value (a double quote right after "="), the position of its
// closing quote; otherwise `at`. A quote left open on the line opens nothing: the plain
// rules (a value ends at a double quote, ">" or a blank) apply to it.
size_t SkipQuotedValue(std::string_view line, size_t at) {
    if (line[at] != '"' || at == 0 || line[at - 1] != '=') return at;
    size_t close = line.find('"', at + 1);
    return close == std::string_view::npos ? at : close;
}

}  // namespace

bool StartsNoCase(std::string_view text, size_t at, std::string_view word) {
    if (at > text.size() || text.size() - at < word.size()) return false;
    for (size_t i = 0; i < word.size(); ++i) {
        if (LowerAscii(text[at + i]) != LowerAscii(word[i])) return false;
    }
    return true;
}

size_t FindNoCase(std::string_view text, size_t from, std::string_view word) {
    if (word.empty() || from > text.size()) return std::string_view::npos;
    for (size_t i = from; i + word.size() <= text.size(); ++i) {
        if (StartsNoCase(text, i, word)) return i;
    }
    return std::string_view::npos;
}

bool EqualNoCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && StartsNoCase(a, 0, b);
}

size_t TagEnd(std::string_view line, size_t tagStart) {
    for (size_t at = tagStart; at < line.size(); ++at) {
        at = SkipQuotedValue(line, at);
        if (line[at] == '>') return at + 1;
    }
    return line.size();
}

int32_t FindAttribute(std::string_view line, size_t from, std::string_view name,
                      Attribute& attribute) {
    attribute = Attribute{};
    for (size_t at = from; at < line.size(); ++at) {
        if (!StartsNoCase(line, at, name)) {
            if (line[at] == '>') return CMS_OK;
            at = SkipQuotedValue(line, at);  // nothing inside a quoted value is an attribute
            continue;
        }
        bool afterEquals = at >= 1 && line[at - 1] == '=';
        bool afterEqualsQuote = at >= 2 && line[at - 1] == '"' && line[at - 2] == '=';
        if (afterEquals || afterEqualsQuote) continue;  // inside another attribute's value
        size_t valueAt = at + name.size();
        if (valueAt >= line.size()) return CMS_OK;
        // A flag written with a value (selected="selected") owns that value as well.
        if (name.back() != '=' && line[valueAt] == '=') ++valueAt;
        size_t close = valueAt < line.size() ? SkipQuotedValue(line, valueAt) : valueAt;
        size_t valueEnd = std::string_view::npos;
        size_t end = std::string_view::npos;
        if (close != valueAt) {
            // A quoted value runs to its closing quote, blanks and ">" included.
            ++valueAt;
            valueEnd = close;
            end = close + 1;
        } else {
            if (valueAt < line.size() && line[valueAt] == '"') ++valueAt;  // a quote left open
            valueEnd = line.find_first_of("\"> ", valueAt);
            if (valueEnd == std::string_view::npos) valueEnd = line.size();
            end = valueEnd;
        }
        if (valueEnd - valueAt > kMaxAttributeValue) return CGI_ERR_MARKER;
        attribute.found = true;
        attribute.nameAt = at;
        attribute.valueAt = valueAt;
        attribute.valueLength = valueEnd - valueAt;
        attribute.end = end;
        return CMS_OK;
    }
    return CMS_OK;
}

int32_t RewriteAttribute(std::string_view line, size_t tagStart, size_t tagEnd,
                         std::string_view name, std::string_view newText, std::string& out) {
    Attribute old;
    int32_t rc = FindAttribute(line.substr(0, tagEnd), tagStart, name, old);
    if (rc != CMS_OK) return rc;
    out.clear();
    if (old.found) {
        size_t oldEnd = old.end < tagEnd ? old.end : tagEnd;
        out.append(line.substr(tagStart, old.nameAt - tagStart));
        out.append(newText);
        out.append(line.substr(oldEnd, tagEnd - oldEnd));
        return CMS_OK;
    }
    AppendAttribute(line, tagStart, tagEnd, newText, out);
    return CMS_OK;
}

int32_t SwitchFlagAttribute(std::string_view line, size_t tagStart, size_t tagEnd,
                            std::string_view flag, bool on, bool spaceWhenKept, std::string& out) {
    Attribute old;
    int32_t rc = FindAttribute(line.substr(0, tagEnd), tagStart, flag, old);
    if (rc != CMS_OK) return rc;
    if (old.found && on) {
        out.clear();
        if (spaceWhenKept) {
            AppendAttribute(line, tagStart, tagEnd, "", out);  // kept, with a lone space
        } else {
            out.append(line.substr(tagStart, tagEnd - tagStart));
        }
        return CMS_OK;
    }
    return RewriteAttribute(line, tagStart, tagEnd, flag, on ? flag : std::string_view(), out);
}

std::string WithDisabled(std::string_view tag) {
    std::string out(tag);
    if (!out.empty() && out.back() == '>') {
        out.insert(out.size() - 1, " disabled");
    } else {
        out.append(" disabled");
    }
    return out;
}

long ParseDecimal(const char* value) {
    if (value == nullptr) return 0;
    return strtol(value, nullptr, 10);
}

}  // namespace cgitemplate
