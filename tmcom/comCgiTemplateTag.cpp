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
    size_t close = line.find('>', tagStart);
    return close == std::string_view::npos ? line.size() : close + 1;
}

int32_t FindAttribute(std::string_view line, size_t from, std::string_view name,
                      Attribute& attribute) {
    attribute = Attribute{};
    for (size_t at = from; at < line.size(); ++at) {
        if (!StartsNoCase(line, at, name)) {
            if (line[at] == '>') return CMS_OK;
            continue;
        }
        bool afterEquals = at >= 1 && line[at - 1] == '=';
        bool afterEqualsQuote = at >= 2 && line[at - 1] == '"' && line[at - 2] == '=';
        if (afterEquals || afterEqualsQuote) continue;  // inside another attribute's value
        size_t valueAt = at + name.size();
        if (valueAt >= line.size()) return CMS_OK;
        attribute.quoted = line[valueAt] == '"';
        if (attribute.quoted) ++valueAt;
        size_t valueEnd = line.find_first_of("\"> ", valueAt);
        if (valueEnd == std::string_view::npos) valueEnd = line.size();
        if (valueEnd - valueAt > kMaxAttributeValue) return CGI_ERR_MARKER;
        attribute.found = true;
        attribute.nameAt = at;
        attribute.valueAt = valueAt;
        attribute.valueLength = valueEnd - valueAt;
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
        size_t oldEnd = old.nameAt + name.size() + old.valueLength + (old.quoted ? 2 : 0);
        if (oldEnd > tagEnd) oldEnd = tagEnd;  // an unterminated quote at the tag's end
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
