// Fuzzes the cookie lookup, CgiGetCookie, on a hostile HTTP_COOKIE header.
//
// Input layout: the cookie name to look for (up to "\n"), then the header. An input without
// "\n" leaves HTTP_COOKIE unset.
//
// The values handed out must be exactly those of a small reference reading of the header:
// the lookup neither decodes nor invents text, and misses nothing.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/NUDate.h"
#include "foundation/NULog.h"
#include "fuzz/FuzzSupport.h"
#include "tmcom/comCgiInput.h"

using fuzzsupport::Fail;

namespace {

// The values of the cookies called `name`, in header order. Cookies are the pieces between
// semicolons; a piece is "<name>=<value>" or just "<name>" (empty value), and its name counts
// after the one space that browsers put after each semicolon (the first piece matches as if it
// had one too). Nothing is decoded or trimmed.
std::vector<std::string> ReferenceValues(const std::string& header, const std::string& name) {
    std::vector<std::string> values;
    const std::string pieces = " " + header;
    size_t start = 0;
    for (;;) {
        const size_t end = pieces.find(';', start);
        const std::string piece = pieces.substr(start, end - start);
        const size_t equals = piece.find('=');
        if (piece.compare(0, equals, " " + name) == 0) {
            values.push_back(equals == std::string::npos ? "" : piece.substr(equals + 1));
        }
        if (end == std::string::npos) return values;
        start = end + 1;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const bool hasHeader = std::memchr(data, '\n', size) != nullptr;
    fuzzsupport::FuzzInput in(data, size);
    const std::string name = in.Field('\n');
    const std::string header = in.Rest();
    if (hasHeader) {
        setenv("HTTP_COOKIE", header.c_str(), 1);
    } else {
        unsetenv("HTTP_COOKIE");
    }

    char** values = nullptr;
    static char* sentinel[1] = {nullptr};
    char** second = sentinel;  // the lookup must overwrite it with null
    const int32_t count = CgiGetCookie(&values, &second, name.c_str());
    if (second != nullptr) Fail("the second list was not cleared");
    if (count < 0 && values != nullptr) Fail("a failed lookup handed out a list");
    if (count > 0 && values == nullptr) Fail("values counted but no list");
    if (count > 0 && !hasHeader) Fail("values found without a header");
    const char* cookies = getenv("HTTP_COOKIE");
    const std::vector<std::string> expected =
        cookies != nullptr ? ReferenceValues(cookies, name.c_str()) : std::vector<std::string>();
    if (count != static_cast<int32_t>(expected.size())) {
        Fail("not as many values as the header has");
    }
    for (int32_t i = 0; i < count; ++i) {
        if (values[i] == nullptr) Fail("a null cookie value");
        if (expected[i] != values[i]) Fail("a cookie value that differs from the header's");
    }
    CgiFreeInput(count > 0 ? count : 0, values, nullptr, nullptr, nullptr);

    ResetLogState();
    ResetLastErrorCode();
    return 0;
}
