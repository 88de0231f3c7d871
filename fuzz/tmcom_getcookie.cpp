// Fuzzes the cookie lookup, CgiGetCookie, on a hostile HTTP_COOKIE header.
//
// Input layout: the cookie name to look for (up to "\n"), then the header. An input without
// "\n" leaves HTTP_COOKIE unset.
//
// Every value handed out must be a copy of bytes of the header: the lookup neither decodes
// nor invents text.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "foundation/NUDate.h"
#include "foundation/NULog.h"
#include "fuzz/FuzzSupport.h"
#include "tmcom/comCgiInput.h"

using fuzzsupport::Fail;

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
    for (int32_t i = 0; i < count; ++i) {
        if (values[i] == nullptr) Fail("a null cookie value");
        if (cookies == nullptr || std::strstr(cookies, values[i]) == nullptr) {
            Fail("a cookie value that the header does not hold");
        }
    }
    CgiFreeInput(count > 0 ? count : 0, values, nullptr, nullptr, nullptr);

    ResetLogState();
    ResetLastErrorCode();
    return 0;
}
