// Fuzzes the HTML converter, NUHtmlConv, with hostile template text and hostile variables:
// marker substitution, tag upper-casing, form filling and value conversion at every level.
//
// Input layout:
//   byte 0   bit 0 keepCase, bit 1 select the part by marker lines (else by line numbers),
//            bit 2 render a second time with the template reloaded
//   byte 1   start line (value - 1)       byte 2   last line (value - 1)
//   text     start marker up to a NUL     text     end marker up to a NUL
//   text     the template, up to a NUL
//   entries  repeated: one level byte (signed), the name up to a NUL, the value up to a NUL
//
// The writer must receive only complete, non-empty results, and nothing from a failed
// rendering.
#include <cstdint>
#include <string>

#include "foundation/NUDate.h"
#include "foundation/NUHtmlConv.h"
#include "foundation/NULog.h"
#include "fuzz/FuzzSupport.h"

using fuzzsupport::Fail;

namespace {

constexpr int kMaxVariables = 64;

void Collect(void* context, const char* bytes, size_t length) {
    if (bytes == nullptr || length == 0) Fail("the writer got an empty result");
    static_cast<std::string*>(context)->append(bytes, length);
}

// Renders once; a failed rendering must not have written anything.
void RenderChecked(NUHtmlConv& converter, const std::string& output) {
    const size_t before = output.size();
    if (converter.Render() != 0 && output.size() != before) Fail("a failed rendering wrote output");
}

struct Fixture {
    fuzzsupport::ScratchDir scratch;
    std::string templatePath = scratch.path() + "/page.html";
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Fixture fixture;
    fuzzsupport::FuzzInput in(data, size);
    const uint8_t flags = in.Byte();
    const int32_t startLine = static_cast<int32_t>(in.Byte()) - 1;
    const int32_t lastLine = static_cast<int32_t>(in.Byte()) - 1;
    const std::string startMarker = in.Field('\0');
    const std::string endMarker = in.Field('\0');
    fuzzsupport::WriteWholeFile(fixture.templatePath, in.Field('\0'));

    std::string output;
    NUHtmlConv converter;
    converter.SetOutput(Collect, &output);
    converter.keepCase = (flags & 1) != 0;
    converter.SetTemplate(fixture.templatePath.c_str());
    if ((flags & 2) != 0) {
        converter.SetStartMarker(startMarker.c_str());
        converter.SetEndMarker(endMarker.c_str());
    } else {
        converter.SetStartLine(startLine);
        converter.SetLastLine(lastLine);
    }
    for (int i = 0; i < kMaxVariables && !in.Empty(); ++i) {
        const int32_t level = static_cast<int8_t>(in.Byte());
        const std::string name = in.Field('\0');
        const std::string value = in.Field('\0');
        converter.SetVariable(name.c_str(), value.c_str(), level);
    }
    RenderChecked(converter, output);
    if ((flags & 4) != 0) {
        converter.SetTemplate(fixture.templatePath.c_str());
        converter.RemoveVariable(nullptr);
        RenderChecked(converter, output);
    }

    ResetLogState();
    ResetLastErrorCode();
    return 0;
}
