#pragma once
// Renders a template text written to a temporary file, for the template engine tests.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/TempDir.h"
#include "tmcom/comCgiTemplate.h"

namespace templatetest {

struct Entry {
    const char* name;
    const char* value;       // null: an entry without a value
    int32_t escapeFlag = 0;  // 0: text, escaped when escape flags are passed
    int32_t readOnlyFlag = 1;
};

struct Options {
    bool escapeFlags = true;     // pass the entries' escape flags
    bool readOnlyFlags = false;  // pass the entries' read-only flags
    int32_t firstLine = -1;
    int32_t lastLine = -1;
};

struct Rendered {
    int32_t result;
    std::string text;
};

inline Rendered Render(const std::string& templateText, const std::vector<Entry>& entries,
                       const Options& options = Options()) {
    testsupport::TempDir dir;
    std::string path = dir.at("page.html");
    testsupport::WriteFileOrFail(path, templateText);
    std::vector<const char*> names, values;
    std::vector<int32_t> escape, readOnly;
    for (const Entry& entry : entries) {
        names.push_back(entry.name);
        values.push_back(entry.value);
        escape.push_back(entry.escapeFlag);
        readOnly.push_back(entry.readOnlyFlag);
    }
    Rendered rendered{0, ""};
    rendered.result = CgiRenderTemplateToString(
        rendered.text, path.c_str(), names.data(), values.data(),
        options.escapeFlags ? escape.data() : nullptr, static_cast<int32_t>(entries.size()),
        options.firstLine, options.lastLine, options.readOnlyFlags ? readOnly.data() : nullptr);
    return rendered;
}

constexpr const char* kNetscape4 = "Mozilla/4.7 [ja] (WinNT; U)";
constexpr const char* kFirefox = "Mozilla/5.0 (X11; Linux x86_64; rv:120.0) Gecko Firefox/120.0";

}  // namespace templatetest
