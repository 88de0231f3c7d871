// Generates tmcom/comCgiCodeTable.cpp, the double-byte table of the Japanese code conversion,
// from the C library's iconv converter for Windows-31J (CP932).
//
// Build and run by hand (tools/gen/regen-code-table.sh does both):
//   g++ -std=c++17 -O2 -Wall -o /tmp/gen_code_table tools/gen/gen_code_table.cpp
//   /tmp/gen_code_table > tmcom/comCgiCodeTable.cpp
// It is deliberately not part of the CMake build: the generated source is checked in, and the
// program needs nothing but iconv.
//
// What it writes: one entry of four bytes per double-byte character of Windows-31J outside the
// user-defined area (Shift_JIS 0xF040 to 0xF9FC): the JIS row/cell code (the Shift_JIS code
// turned back by the standard arithmetic, so the IBM extensions 0xFA40-0xFC4B get first bytes
// 0x93-0x97) and the code point, high byte first. Entries are in code order, which puts JIS
// X 0208 before the NEC special row, the NEC row before the NEC-selected IBM extensions and
// those before the IBM extensions; lookups take the first entry of a code point, so that
// order is the order of preference. Two corrections follow the order: U+9321 takes its IBM
// extension code, so that entry moves ahead of the code point's other entries, and a few
// characters that Windows-31J encodes but never decodes to are added after the decoded
// entries, with the code the converter's encoder gives them: U+00AC (NOT SIGN, the code of
// U+FFE2), and U+301C, U+2016, U+2212, U+00A2 and U+00A3, which text typed on many systems
// holds where Windows text holds their full-width forms. Added last, they change the first
// entry of no other code point.
#include <errno.h>
#include <iconv.h>
#include <stdint.h>
#include <stdio.h>

#include <algorithm>
#include <vector>

namespace {

struct Entry {
    unsigned jis;        // row/cell code, first byte high
    unsigned codePoint;  // BMP code point
};

// The code point Windows-31J gives for the Shift_JIS pair, or 0 when the pair is undefined.
unsigned DecodePair(iconv_t cd, unsigned char lead, unsigned char trail) {
    char in[2] = {static_cast<char>(lead), static_cast<char>(trail)};
    char out[8] = {};
    char* inPtr = in;
    char* outPtr = out;
    size_t inLeft = 2;
    size_t outLeft = sizeof out;
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    if (iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft) == static_cast<size_t>(-1) || inLeft != 0) {
        return 0;
    }
    const unsigned char* u = reinterpret_cast<const unsigned char*>(out);
    size_t n = sizeof out - outLeft;
    if (n == 2 && (u[0] & 0xE0) == 0xC0) return ((u[0] & 0x1Fu) << 6) | (u[1] & 0x3Fu);
    if (n == 3 && (u[0] & 0xF0) == 0xE0) {
        return ((u[0] & 0x0Fu) << 12) | ((u[1] & 0x3Fu) << 6) | (u[2] & 0x3Fu);
    }
    return 0;  // single character outside the BMP or more than one character: not tabled
}

unsigned SjisToJis(unsigned lead, unsigned trail) {
    unsigned first = (lead - (lead >= 0xE0 ? 0xB0u : 0x70u)) * 2;
    if (trail >= 0x9F) return (first << 8) | (trail - 0x7E);
    return ((first - 1) << 8) | (trail - (trail >= 0x80 ? 0x20u : 0x1Fu));
}

bool IsUserDefined(unsigned lead) { return lead >= 0xF0 && lead <= 0xF9; }

// Code points the converter encodes to a double-byte code but never decodes to, added after
// the decoded entries in this order.
constexpr unsigned kEncodedOnly[] = {0x00AC, 0x301C, 0x2016, 0x2212, 0x00A2, 0x00A3};

// The Shift_JIS pair the converter encodes `codePoint` (below U+0800 or a three-byte
// UTF-8 character) to, high byte first; 0 when it gives no pair.
unsigned EncodePair(iconv_t cd, unsigned codePoint) {
    char in[3];
    size_t inLeft = 0;
    if (codePoint < 0x800) {
        in[inLeft++] = static_cast<char>(0xC0 | (codePoint >> 6));
    } else {
        in[inLeft++] = static_cast<char>(0xE0 | (codePoint >> 12));
        in[inLeft++] = static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F));
    }
    in[inLeft++] = static_cast<char>(0x80 | (codePoint & 0x3F));
    unsigned char out[8] = {};
    char* inPtr = in;
    char* outPtr = reinterpret_cast<char*>(out);
    size_t outLeft = sizeof out;
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    if (iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft) == static_cast<size_t>(-1) ||
        sizeof out - outLeft != 2) {
        return 0;
    }
    return (out[0] << 8) | out[1];
}

}  // namespace

int main() {
    iconv_t cd = iconv_open("UTF-8", "CP932");
    if (cd == reinterpret_cast<iconv_t>(-1)) {
        perror("iconv_open CP932");
        return 1;
    }
    std::vector<Entry> table;
    for (unsigned lead = 0x81; lead <= 0xFC; ++lead) {
        if ((lead > 0x9F && lead < 0xE0) || IsUserDefined(lead)) continue;
        for (unsigned trail = 0x40; trail <= 0xFC; ++trail) {
            if (trail == 0x7F) continue;
            unsigned cp =
                DecodePair(cd, static_cast<unsigned char>(lead), static_cast<unsigned char>(trail));
            if (cp != 0) table.push_back({SjisToJis(lead, trail), cp});
        }
    }
    iconv_close(cd);
    size_t decoded = table.size();

    // U+9321: its IBM extension entry (first byte 0x93 and up) goes first.
    auto isIbm9321 = [](const Entry& e) { return e.codePoint == 0x9321 && (e.jis >> 8) >= 0x93; };
    auto ibm = std::find_if(table.begin(), table.end(), isIbm9321);
    auto firstOf9321 = std::find_if(table.begin(), table.end(),
                                    [](const Entry& e) { return e.codePoint == 0x9321; });
    if (ibm == table.end()) {
        fprintf(stderr, "no IBM extension entry for U+9321\n");
        return 1;
    }
    std::rotate(firstOf9321, ibm, ibm + 1);

    iconv_t encoder = iconv_open("CP932", "UTF-8");
    if (encoder == reinterpret_cast<iconv_t>(-1)) {
        perror("iconv_open UTF-8 to CP932");
        return 1;
    }
    for (unsigned codePoint : kEncodedOnly) {
        unsigned pair = EncodePair(encoder, codePoint);
        if (pair == 0) {
            fprintf(stderr, "no double-byte code for U+%04X\n", codePoint);
            return 1;
        }
        table.push_back({SjisToJis(pair >> 8, pair & 0xFF), codePoint});
    }
    iconv_close(encoder);

    printf(
        "// Generated by tools/gen/gen_code_table.cpp from the C library's Windows-31J (CP932)\n");
    printf("// converter; regenerate with tools/gen/regen-code-table.sh, do not edit by hand.\n");
    printf("// %zu decoded double-byte characters, %zu that are only encoded, then the end mark.\n",
           decoded, table.size() - decoded);
    printf("#include \"tmcom/comCgiCodeTable.h\"\n\n");
    printf("const int32_t kCgiJisDoubleCount = %zu;\n\n", table.size());
    printf(
        "// JIS row/cell code (2 bytes), code point (2 bytes, high first); the first entry of\n");
    printf("// a code point is the one chosen.\n");
    printf("const unsigned char kCgiJisDoubleTable[] = {\n");
    for (size_t i = 0; i < table.size(); ++i) {
        const Entry& e = table[i];
        printf("%s0x%02X,0x%02X,0x%02X,0x%02X,", i % 4 == 0 ? "    " : " ", e.jis >> 8,
               e.jis & 0xFF, e.codePoint >> 8, e.codePoint & 0xFF);
        if (i % 4 == 3) printf("\n");
    }
    printf("%s0x00,0x00,0x00,0x00,\n};\n", table.size() % 4 == 0 ? "    " : " ");
    return 0;
}
