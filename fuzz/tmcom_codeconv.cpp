// Fuzzes the Japanese code conversions with hostile text: UTF-8 to ISO-2022-JP, ISO-2022-JP
// to Shift_JIS (both on the first conversion's output and on raw input) and cutting UTF-8
// without splitting a character. Every output buffer has exactly the size the header asks
// for, so a write past it is caught by the address sanitizer. The conversions keep no
// process-wide state (their lookup index is built once and never changes), so there is
// nothing to reset between runs.
//
// Input layout: byte 0 bit 0 the clamp flag of the cut; bytes 1-2 the cut length; the rest,
// up to the first NUL, the text.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz/FuzzSupport.h"
#include "tmcom/comCgiCode.h"

using fuzzsupport::Fail;

namespace {

// Whether the mode escape the conversion writes starts at jis[i]: ESC $ B (double-byte),
// ESC ( B (Roman) or ESC ( I (kana).
bool ModeEscapeAt(const char* jis, int32_t i, int32_t length) {
    return i + 2 < length && jis[i] == 0x1B &&
           ((jis[i + 1] == '$' && jis[i + 2] == 'B') ||
            (jis[i + 1] == '(' && (jis[i + 2] == 'B' || jis[i + 2] == 'I')));
}

// The JIS output is 7-bit with one exception: the IBM extension codes, which the table keeps
// in JIS form with a first byte from 0x93 to 0x97 (U+9321 takes its IBM extension code). So a
// byte of 0x80 or more may only be the first byte of a double-byte code, after ESC $ B, in that
// range. ASCII text is copied as it stands, ESC bytes included, and may switch this reader's
// mode too; but the conversion writes its own ESC $ B before every double-byte run, so the
// reader is in double-byte mode, at the start of a code, wherever an 8-bit byte is written.
void CheckJisBytes(const char* jis, int32_t length) {
    bool doubleByte = false;
    int32_t i = 0;
    while (i < length) {
        const auto byte = static_cast<unsigned char>(jis[i]);
        if (ModeEscapeAt(jis, i, length)) {
            doubleByte = jis[i + 1] == '$';
            i += 3;
        } else if (doubleByte) {
            if (byte >= 0x80 && (byte < 0x93 || byte > 0x97)) {
                Fail("JIS double-byte code with a first byte outside 7-bit and 0x93-0x97");
            }
            if (i + 1 < length && static_cast<unsigned char>(jis[i + 1]) >= 0x80) {
                Fail("JIS double-byte code with a second byte that is not 7-bit");
            }
            i += 2;
        } else {
            if (byte >= 0x80) Fail("JIS single-byte output that is not 7-bit");
            ++i;
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzsupport::FuzzInput in(data, size);
    const bool clamp = (in.Byte() & 1) != 0;
    const int32_t cut = static_cast<int16_t>((in.Byte() << 8) | in.Byte());
    const std::string rest = in.Rest();
    const std::string text(rest.c_str());  // the functions take C texts

    // UTF-8 to JIS: 4 bytes per input byte plus 8.
    std::vector<char> jis(text.size() * 4 + 8);
    const int32_t jisLength = CgiUtf8ToJis(text.c_str(), jis.data());
    if (jisLength < 0 || static_cast<size_t>(jisLength) != std::strlen(jis.data())) {
        Fail("the JIS length does not match the text written");
    }
    CheckJisBytes(jis.data(), jisLength);

    // JIS to Shift_JIS: as many bytes as the input plus one.
    std::vector<char> sjis(static_cast<size_t>(jisLength) + 1);
    const int32_t sjisLength = CgiJisToSjis(jis.data(), sjis.data());
    if (sjisLength < 0 || sjisLength > jisLength) Fail("Shift_JIS output longer than its input");

    std::vector<char> raw(text.size() + 1);
    const int32_t rawLength = CgiJisToSjis(text.c_str(), raw.data());
    if (rawLength < 0 || static_cast<size_t>(rawLength) > text.size()) {
        Fail("Shift_JIS output of raw text longer than its input");
    }

    // Cutting works in place on a buffer of exactly the text's size.
    std::vector<char> cutText(text.c_str(), text.c_str() + text.size() + 1);
    CgiCutUtf8(cutText.data(), cut, clamp);
    const size_t cutLength = std::strlen(cutText.data());
    if (cutLength > text.size() || (cut <= 0 && cutLength != 0) ||
        (cut > 0 && cutLength > static_cast<size_t>(cut))) {
        Fail("a cut text longer than asked");
    }
    if (std::memcmp(cutText.data(), text.data(), cutLength) != 0)
        Fail("cutting changed the kept bytes");
    return 0;
}
