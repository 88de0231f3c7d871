// NUHtmlConv: form filling (INPUT, SELECT/OPTION, TEXTAREA) and the whole-text pass.
#include <strings.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <string_view>

#include "cmsapp/CMSResult.h"
#include "foundation/NUHtmlConv.h"
#include "foundation/NUParamList.h"

namespace {

constexpr std::string_view kTextareaEnd = "</TEXTAREA>";

bool StartsWith(const char* p, std::string_view prefix) {
    return strncmp(p, prefix.data(), prefix.size()) == 0;
}

// The attribute's value as a string; empty when the tag lacks it.
std::string AttributeValue(NUHtmlConv& conv, const std::string& tag, const char* name) {
    const char* start = nullptr;
    const char* end = nullptr;
    conv.FindAttribute(tag.c_str(), name, &start, &end);
    return start != nullptr ? std::string(start, static_cast<size_t>(end - start)) : std::string();
}

// The integer an option position is written as; 0 (no position) for text that is none.
long OptionPosition(const char* text) {
    char* end = nullptr;
    long value = strtol(text, &end, 10);
    return end == text ? 0 : value;
}

}  // namespace

int32_t NUHtmlConv::FindAttribute(const char* tag, const char* name, const char** valueStart,
                                  const char** valueEnd) {
    if (tag == nullptr || name == nullptr || valueStart == nullptr || valueEnd == nullptr) {
        return HTML_ERR_ARGUMENT;
    }
    *valueStart = nullptr;
    *valueEnd = nullptr;
    try {
        std::string pattern = std::string(name) + "=";
        const char* found = strstr(tag, pattern.c_str());
        const char* close = strchr(tag, '>');
        const char* limit = close != nullptr ? close : tag + strlen(tag);
        if (found == nullptr || found > limit) return 0;
        const char* start = found + pattern.size();
        char stop = ' ';
        if (start < limit && *start == '"') {
            ++start;
            stop = '"';
        }
        if (start > limit) start = limit;
        const char* end = start;
        while (end < limit && *end != stop) ++end;
        *valueStart = start;
        *valueEnd = end;
    } catch (const std::bad_alloc&) {
        return HTML_ERR_NO_MEMORY;
    }
    return 0;
}

int32_t NUHtmlConv::LookupAttributeVariable(const char* tag, const char* name, const char** value) {
    if (tag == nullptr || name == nullptr || value == nullptr) return HTML_ERR_ARGUMENT;
    *value = nullptr;
    if (variables_ == nullptr) return HTML_ERR_NO_MEMORY;
    const char* start = nullptr;
    const char* end = nullptr;
    int32_t r = FindAttribute(tag, name, &start, &end);
    if (r != 0 || start == nullptr) return r;
    try {
        std::string variable(start, static_cast<size_t>(end - start));
        char* found = nullptr;
        r = variables_->Find(variable.c_str(), &found);
        if (r < 0) return r;
        if (r == 1) *value = found;
    } catch (const std::bad_alloc&) {
        return HTML_ERR_NO_MEMORY;
    }
    return 0;
}

int32_t NUHtmlConv::HandleSelect(char** buffer, int32_t* size, const char* tag, int32_t tagLength) {
    if (tag == nullptr || tagLength < 0) return HTML_ERR_ARGUMENT;
    ResetSelection();
    int32_t r = AppendBytes(buffer, size, tag, tagLength);
    if (r != 0) return r;
    try {
        const char* value = nullptr;
        r = LookupAttributeVariable(std::string(tag, static_cast<size_t>(tagLength)).c_str(),
                                    "NAME", &value);
        if (r == 0 && value != nullptr) {
            snprintf(selectedOption_, sizeof selectedOption_, "%s", value);
        }
    } catch (const std::bad_alloc&) {
        return HTML_ERR_NO_MEMORY;
    }
    return r;
}

int32_t NUHtmlConv::HandleTextarea(char** buffer, int32_t* size, const char* tag,
                                   int32_t tagLength) {
    if (tag == nullptr || tagLength < 0) return HTML_ERR_ARGUMENT;
    int32_t r = AppendBytes(buffer, size, tag, tagLength);
    if (r != 0) return r;
    const char* value = nullptr;
    try {
        r = LookupAttributeVariable(std::string(tag, static_cast<size_t>(tagLength)).c_str(),
                                    "NAME", &value);
    } catch (const std::bad_alloc&) {
        return HTML_ERR_NO_MEMORY;
    }
    if (r != 0 || value == nullptr) return r;
    r = AppendBytes(buffer, size, "\n", 1);
    if (r == 0) r = AppendBytes(buffer, size, value, static_cast<int32_t>(strlen(value)));
    return r == 0 ? 1 : r;
}

// Appends `rest` (the tag after its name) with `flag` (" CHECKED", " SELECTED") present
// right after the name when `on`, or with its first occurrence removed when not.
int32_t NUHtmlConv::AppendWithFlag(char** buffer, int32_t* size, std::string_view rest,
                                   std::string_view flag, bool on) {
    size_t at = rest.find(flag);
    int32_t r = 0;
    if (on) {
        if (at == std::string_view::npos) {
            r = AppendBytes(buffer, size, flag.data(), static_cast<int32_t>(flag.size()));
        }
        if (r == 0) r = AppendBytes(buffer, size, rest.data(), static_cast<int32_t>(rest.size()));
        return r;
    }
    if (at == std::string_view::npos) {
        return AppendBytes(buffer, size, rest.data(), static_cast<int32_t>(rest.size()));
    }
    r = AppendBytes(buffer, size, rest.data(), static_cast<int32_t>(at));
    std::string_view after = rest.substr(at + flag.size());
    if (r == 0) r = AppendBytes(buffer, size, after.data(), static_cast<int32_t>(after.size()));
    return r;
}

int32_t NUHtmlConv::HandleOption(char** buffer, int32_t* size, const char* tag, int32_t tagLength) {
    static constexpr std::string_view kName = "<OPTION";
    if (tag == nullptr || tagLength < static_cast<int32_t>(kName.size())) return HTML_ERR_ARGUMENT;
    int32_t r = AppendBytes(buffer, size, kName.data(), static_cast<int32_t>(kName.size()));
    if (r != 0) return r;
    std::string_view rest(tag + kName.size(), static_cast<size_t>(tagLength) - kName.size());
    if (optionCounter_ == OptionPosition(selectedOption_)) {
        r = AppendWithFlag(buffer, size, rest, " SELECTED", true);
    } else if (strcmp(selectedOption_, "-") == 0) {
        r = AppendBytes(buffer, size, rest.data(), static_cast<int32_t>(rest.size()));
    } else {
        r = AppendWithFlag(buffer, size, rest, " SELECTED", false);
    }
    if (optionCounter_ < INT32_MAX) ++optionCounter_;
    return r;
}

int32_t NUHtmlConv::HandleInput(char** buffer, int32_t* size, const char* tag, int32_t tagLength) {
    static constexpr std::string_view kName = "<INPUT";
    static constexpr std::string_view kValue = " VALUE=";
    if (tag == nullptr || tagLength < static_cast<int32_t>(kName.size())) return HTML_ERR_ARGUMENT;
    int32_t r = AppendBytes(buffer, size, kName.data(), static_cast<int32_t>(kName.size()));
    if (r != 0) return r;
    std::string_view rest(tag + kName.size(), static_cast<size_t>(tagLength) - kName.size());
    try {
        const std::string whole(tag, static_cast<size_t>(tagLength));
        const char* value = nullptr;
        r = LookupAttributeVariable(whole.c_str(), "NAME", &value);
        if (r != 0) return r;
        if (value == nullptr) {
            return AppendBytes(buffer, size, rest.data(), static_cast<int32_t>(rest.size()));
        }
        std::string type = AttributeValue(*this, whole, "TYPE");
        if (strcasecmp(type.c_str(), "CHECKBOX") == 0) {
            return AppendWithFlag(buffer, size, rest, " CHECKED", strcmp(value, "1") == 0);
        }
        if (strcasecmp(type.c_str(), "RADIO") == 0) {
            const char* start = nullptr;
            const char* end = nullptr;
            FindAttribute(whole.c_str(), "VALUE", &start, &end);
            bool same = start != nullptr &&
                        std::string_view(start, static_cast<size_t>(end - start)) == value;
            return AppendWithFlag(buffer, size, rest, " CHECKED", same);
        }
        // Text-like: the variable's value replaces the old VALUE, or is inserted as one.
        size_t at = rest.find(kValue);
        std::string filled(at == std::string_view::npos ? kValue : std::string_view());
        filled.append("\"").append(value).append("\" ");
        std::string_view before = rest.substr(0, 0);
        std::string_view after = rest;
        if (at != std::string_view::npos) {
            before = rest.substr(0, at + kValue.size());
            std::string_view old = rest.substr(at + kValue.size());
            size_t skip;
            if (!old.empty() && old[0] == '"') {
                size_t quote = old.find('"', 1);
                skip = quote != std::string_view::npos ? quote + 1 : old.size();
            } else {
                size_t blank = old.find(' ');
                skip = blank != std::string_view::npos ? blank : old.empty() ? 0 : old.size() - 1;
            }
            after = old.substr(skip);
        }
        r = AppendBytes(buffer, size, before.data(), static_cast<int32_t>(before.size()));
        if (r == 0)
            r = AppendBytes(buffer, size, filled.data(), static_cast<int32_t>(filled.size()));
        if (r == 0) r = AppendBytes(buffer, size, after.data(), static_cast<int32_t>(after.size()));
    } catch (const std::bad_alloc&) {
        return HTML_ERR_NO_MEMORY;
    }
    return r;
}

int32_t NUHtmlConv::ProcessHtml(const char* text, char** out) {
    if (text == nullptr || out == nullptr) return HTML_ERR_ARGUMENT;
    *out = nullptr;
    if (*text == 0) return 0;
    ResetSelection();
    char* source = nullptr;
    int32_t r = Substitute(text, &source);
    if (r != 0) return r;
    if (!keepCase) UppercaseTags(source);
    size_t sourceLength = strlen(source);
    if (sourceLength > INT32_MAX / 2 - 1) {
        free(source);
        return HTML_ERR_NO_MEMORY;
    }
    int32_t size = static_cast<int32_t>(sourceLength) * 2 + 1;
    char* buffer = static_cast<char*>(calloc(static_cast<size_t>(size), 1));
    if (buffer == nullptr) {
        free(source);
        return HTML_ERR_NO_MEMORY;
    }
    const char* copied = source;  // first byte not yet written
    const char* p = source;
    bool filledTextarea = false;
    while (r == 0) {
        const char* open = FindChar(p, '<');
        if (open == nullptr) break;
        if (StartsWith(open, kTextareaEnd)) {
            // A filled TEXTAREA drops the template's content: only the end tag goes out.
            const char* from = filledTextarea ? open : copied;
            const char* to = open + kTextareaEnd.size();
            r = AppendBytes(&buffer, &size, from, static_cast<int32_t>(to - from));
            filledTextarea = false;
            copied = p = to;
            continue;
        }
        if (filledTextarea) {
            p = open + 1;
            continue;
        }
        r = AppendBytes(&buffer, &size, copied, static_cast<int32_t>(open - copied));
        if (r != 0) break;
        const char* close = FindChar(open, '>');
        const char* tagEnd = close != nullptr ? close + 1 : nullptr;
        if (tagEnd == nullptr) {
            const char* feed = FindChar(open, '\n');
            tagEnd = feed != nullptr ? feed : open + strlen(open);
        }
        int32_t tagLength = static_cast<int32_t>(tagEnd - open);
        if (StartsWith(open, "<TEXTAREA")) {
            r = HandleTextarea(&buffer, &size, open, tagLength);
            if (r == 1) {
                filledTextarea = true;
                r = 0;
            }
        } else if (StartsWith(open, "<INPUT")) {
            r = HandleInput(&buffer, &size, open, tagLength);
        } else if (StartsWith(open, "<SELECT")) {
            r = HandleSelect(&buffer, &size, open, tagLength);
        } else if (StartsWith(open, "<OPTION")) {
            r = HandleOption(&buffer, &size, open, tagLength);
        } else {
            r = AppendBytes(&buffer, &size, open, tagLength);
        }
        copied = p = tagEnd;
    }
    if (r == 0) r = AppendBytes(&buffer, &size, copied, static_cast<int32_t>(strlen(copied)));
    free(source);
    if (r != 0) {
        free(buffer);
        return r;
    }
    *out = buffer;
    return 0;
}
