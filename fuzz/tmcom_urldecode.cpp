// Fuzzes URL decoding and encoding: CgiUrlDecode on hostile text, and the round trip
// CgiUrlDecode(CgiUrlEncode(text)) == text.
//
// The decoder works in place on a buffer of exactly the text's size, so a read or write past
// the terminator (a "%" at the very end, say) is caught by the address sanitizer. Both
// functions keep no process-wide state, so there is nothing to reset between runs.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "fuzz/FuzzSupport.h"
#include "tmcom/comCgiInput.h"

using fuzzsupport::Fail;

namespace {

using HeapText = std::unique_ptr<char, decltype(&std::free)>;

HeapText CopyText(const std::string& text) {
    HeapText copy(static_cast<char*>(std::malloc(text.size() + 1)), &std::free);
    if (!copy) Fail("out of memory");
    std::memcpy(copy.get(), text.c_str(), text.size() + 1);
    return copy;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The functions take C texts: the fuzz bytes up to the first NUL.
    const std::string text(reinterpret_cast<const char*>(data),
                           strnlen(reinterpret_cast<const char*>(data), size));

    HeapText decoded = CopyText(text);
    CgiUrlDecode(decoded.get());
    if (std::strlen(decoded.get()) > text.size()) Fail("decoding made the text longer");

    HeapText encoded(CgiUrlEncode(text.c_str()), &std::free);
    if (!encoded) Fail("encoding failed");
    for (const char* p = encoded.get(); *p != '\0'; ++p) {
        const bool safe = (*p >= 'A' && *p <= 'Z') || (*p >= 'a' && *p <= 'z') ||
                          (*p >= '0' && *p <= '9') || *p == '+' || *p == '%';
        if (!safe) Fail("the encoded text holds a byte that needs encoding");
    }
    CgiUrlDecode(encoded.get());
    if (text != encoded.get()) Fail("decoding the encoded text did not give the text back");
    return 0;
}
