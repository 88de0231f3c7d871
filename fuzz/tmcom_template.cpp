// Fuzzes the form-rewriting template engine, CgiRenderTemplate, with hostile template text
// and hostile entries, rendering into a captured response.
//
// Input layout:
//   byte 0   bit 0 escape flags given, bit 1 read-only flags given, bit 2 a Netscape 4 user
//            agent (read-only elements as plain text)
//   byte 1   first line (value - 1, so 0 stands for "negative")
//   byte 2   last line (value - 1, so 0 stands for "no limit")
//   text     the template, up to a NUL
//   entries  repeated: one flag byte, the name up to a NUL, the value up to a NUL. Flag bit 0
//            escape flag, bit 1 read-only flag, bit 2 no value; bits 4-7 the argument of a
//            callback entry (a name beginning with "func", which gets a real callback).
//
// Rendering into a string must give the same bytes and the same result as rendering to the
// response, since pages built in memory and pages written out share the engine.
#include <strings.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "foundation/NUDate.h"
#include "foundation/NULog.h"
#include "fuzz/FuzzSupport.h"
#include "tmcom/comCgiOutput.h"
#include "tmcom/comCgiTemplate.h"

using fuzzsupport::Fail;

namespace {

constexpr size_t kMaxEntries = 64;

// A callback that reports an odd argument back as its result, so both a quiet callback and
// one that changes the rendering's result are reached.
int32_t EchoOddArgument(int32_t argument) { return (argument & 1) != 0 ? argument : 0; }

struct Fixture {
    fuzzsupport::ScratchDir scratch;
    std::string templatePath = scratch.path() + "/page.html";
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Fixture fixture;
    fuzzsupport::FuzzInput in(data, size);
    const uint8_t flags = in.Byte();
    const int32_t firstLine = static_cast<int32_t>(in.Byte()) - 1;
    const int32_t lastLine = static_cast<int32_t>(in.Byte()) - 1;
    fuzzsupport::WriteWholeFile(fixture.templatePath, in.Field('\0'));

    std::vector<std::string> names;
    std::vector<std::string> values;
    std::vector<int32_t> escapeFlags;
    std::vector<int32_t> readOnlyFlags;
    std::vector<bool> hasValue;
    while (!in.Empty() && names.size() < kMaxEntries) {
        const uint8_t entryFlags = in.Byte();
        names.push_back(in.Field('\0'));
        values.push_back(in.Field('\0'));
        const bool callback = strncasecmp(names.back().c_str(), "func", 4) == 0;
        escapeFlags.push_back(callback ? entryFlags >> 4 : entryFlags & 1);
        readOnlyFlags.push_back((entryFlags >> 1) & 1);
        hasValue.push_back(callback || (entryFlags & 4) == 0);
    }
    std::vector<const char*> namePointers;
    std::vector<const char*> valuePointers;
    for (size_t i = 0; i < names.size(); ++i) {
        namePointers.push_back(names[i].c_str());
        const bool callback = strncasecmp(names[i].c_str(), "func", 4) == 0;
        valuePointers.push_back(callback      ? CgiTemplateCallbackValue(EchoOddArgument)
                                : hasValue[i] ? values[i].c_str()
                                              : nullptr);
    }

    if ((flags & 4) != 0) {
        setenv("HTTP_USER_AGENT", "Mozilla/4.78 [ja] (Windows NT 5.0; U)", 1);
    } else {
        setenv("HTTP_USER_AGENT", "Mozilla/5.0 (X11; Linux x86_64) Firefox/115.0", 1);
    }
    const int32_t* escapes = (flags & 1) != 0 ? escapeFlags.data() : nullptr;
    const int32_t* readOnly = (flags & 2) != 0 ? readOnlyFlags.data() : nullptr;
    const int32_t count = static_cast<int32_t>(names.size());
    {
        CgiCaptureOutput capture;
        const int32_t written =
            CgiRenderTemplate(fixture.templatePath.c_str(), namePointers.data(),
                              valuePointers.data(), escapes, count, firstLine, lastLine, readOnly);
        std::string page;
        const int32_t built = CgiRenderTemplateToString(
            page, fixture.templatePath.c_str(), namePointers.data(), valuePointers.data(), escapes,
            count, firstLine, lastLine, readOnly);
        if (built != written) Fail("rendering into a string gave another result");
        if (page != capture.text()) Fail("rendering into a string gave other bytes");
    }

    CgiResetOutputState();
    ResetLogState();
    ResetLastErrorCode();
    return 0;
}
