// The mapping tables against the C library's Windows-31J converter, and the lookup index
// against plain scans of the tables.
#include <gtest/gtest.h>
#include <iconv.h>

#include <set>
#include <string>
#include <vector>

#include "tmcom/comCgiCode.h"
#include "tmcom/comCgiCodeTable.h"

namespace {

std::string Utf8Of(uint32_t cp) {
    std::string s;
    if (cp < 0x80) {
        s += static_cast<char>(cp);
    } else if (cp < 0x800) {
        s += static_cast<char>(0xC0 | (cp >> 6));
        s += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        s += static_cast<char>(0xE0 | (cp >> 12));
        s += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        s += static_cast<char>(0x80 | (cp & 0x3F));
    }
    return s;
}

// UTF-8 -> CP932 through iconv; false when iconv cannot convert the text.
bool IconvToCp932(const std::string& utf8, std::string* out) {
    iconv_t cd = iconv_open("CP932", "UTF-8");
    if (cd == reinterpret_cast<iconv_t>(-1)) return false;
    std::string in = utf8;
    char buffer[64];
    char* inPtr = in.data();
    size_t inLeft = in.size();
    char* outPtr = buffer;
    size_t outLeft = sizeof buffer;
    size_t r = iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft);
    iconv_close(cd);
    if (r == static_cast<size_t>(-1)) return false;
    out->assign(buffer, sizeof buffer - outLeft);
    return true;
}

std::string ToSjisThroughJis(const std::string& utf8) {
    std::vector<char> jis(utf8.size() * 4 + 8, 0);
    std::vector<char> sjis(utf8.size() * 4 + 8, 0);
    CgiUtf8ToJis(utf8.c_str(), jis.data());
    CgiJisToSjis(jis.data(), sjis.data());
    return sjis.data();
}

std::string Hex(const std::string& bytes) {
    std::string s;
    char b[4];
    for (unsigned char c : bytes) {
        snprintf(b, sizeof b, "%02X", c);
        s += b;
    }
    return s;
}

TEST(CodeTable, EveryTabledCharacterConvertsAsTheSystemConverterDoes) {
    std::set<uint32_t> codePoints;
    for (int32_t i = 0; i < kCgiJisDoubleCount; ++i) {
        const unsigned char* e = kCgiJisDoubleTable + i * 4;
        codePoints.insert((e[2] << 8) | e[3]);
    }
    ASSERT_GT(codePoints.size(), 7000u);
    int compared = 0;
    for (uint32_t cp : codePoints) {
        std::string want;
        std::string utf8 = Utf8Of(cp);
        if (!IconvToCp932(utf8, &want)) {
            ADD_FAILURE() << "the converter cannot encode U+" << std::hex << cp;
            continue;
        }
        SCOPED_TRACE(testing::Message() << "U+" << std::hex << cp);
        EXPECT_EQ(Hex(ToSjisThroughJis(utf8)), Hex(want));
        ++compared;
    }
    EXPECT_EQ(compared, static_cast<int>(codePoints.size()));
}

TEST(CodeTable, EveryDoubleByteCodeTheConverterEncodesIsReached) {
    // Besides the characters it decodes to, the converter encodes a few that text typed on
    // other systems holds in place of their full-width forms (U+301C for U+FF5E, ...); the
    // table holds them too. U+2014 is the one left out: encoders disagree on it.
    std::vector<std::string> differing;
    for (uint32_t cp = 0x80; cp <= 0xFFFF; ++cp) {
        if (cp >= 0xD800 && cp <= 0xDFFF) continue;
        std::string want;
        const std::string utf8 = Utf8Of(cp);
        if (!IconvToCp932(utf8, &want) || want.size() != 2) continue;
        const unsigned char lead = static_cast<unsigned char>(want[0]);
        if (lead >= 0xF0 && lead <= 0xF9) continue;  // the user-defined area is not tabled
        if (ToSjisThroughJis(utf8) != want) {
            char name[16];
            snprintf(name, sizeof name, "U+%04X", cp);
            differing.push_back(name);
        }
    }
    EXPECT_EQ(differing, std::vector<std::string>{"U+2014"});
}

TEST(CodeTable, EndsWithItsEndMarks) {
    const unsigned char* end = kCgiJisDoubleTable + kCgiJisDoubleCount * 4;
    EXPECT_EQ(end[0], 0);
    EXPECT_EQ(end[1], 0);
    EXPECT_EQ(kCgiJisSingleTable[kCgiJisSingleCount * 3], 0);
}

// The code point iconv decodes from one byte of `charset`; 0 when it refuses the byte.
uint32_t IconvCodePoint(const char* charset, unsigned char byte) {
    iconv_t cd = iconv_open("UTF-16BE", charset);
    if (cd == reinterpret_cast<iconv_t>(-1)) return 0;
    char in[1] = {static_cast<char>(byte)};
    unsigned char out[4] = {};
    char* inPtr = in;
    char* outPtr = reinterpret_cast<char*>(out);
    size_t inLeft = 1;
    size_t outLeft = sizeof out;
    size_t r = iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft);
    iconv_close(cd);
    return r == static_cast<size_t>(-1) || outLeft != 2 ? 0 : (out[0] << 8) | out[1];
}

// "byte:code point" in hex, for a readable difference between two tables.
std::string SingleEntry(unsigned byte, uint32_t codePoint) {
    char text[16];
    snprintf(text, sizeof text, "%02X:%04X", byte, codePoint);
    return text;
}

TEST(CodeTable, SingleByteTableIsTheSystemConvertersRomanThenKatakanaSet) {
    // The Roman set as ISO646-JP reads 0x20-0x7E, then the Katakana set, which Shift_JIS
    // carries at 0xA1-0xDF and the table stores as 7-bit bytes.
    std::vector<std::string> want;
    for (unsigned byte = 0x20; byte <= 0x7E; ++byte) {
        want.push_back(SingleEntry(byte, IconvCodePoint("ISO646-JP", byte)));
    }
    for (unsigned byte = 0xA1; byte <= 0xDF; ++byte) {
        want.push_back(SingleEntry(byte - 0x80, IconvCodePoint("SHIFT_JIS", byte)));
    }
    std::vector<std::string> tabled;
    for (int32_t i = 0; i < kCgiJisSingleCount; ++i) {
        const unsigned char* e = kCgiJisSingleTable + i * 3;
        tabled.push_back(SingleEntry(e[0], (e[1] << 8) | e[2]));
    }
    EXPECT_EQ(tabled, want);
}

TEST(CodeTable, IndexGivesTheFirstTableEntryForEveryCodePoint) {
    for (uint32_t cp = 0; cp <= 0xFFFF; ++cp) {
        const unsigned char bytes[2] = {static_cast<unsigned char>(cp >> 8),
                                        static_cast<unsigned char>(cp & 0xFF)};
        unsigned char scanned[3] = {0xEE, 0xEE, 0xEE};
        unsigned char indexed[3] = {0xDD, 0xDD, 0xDD};
        int32_t want = CgiScanJisDouble(cp, scanned);
        int32_t got = CgiUnicodeToJis(bytes, indexed);
        if (want != got || memcmp(scanned, indexed, 3) != 0) {
            ADD_FAILURE() << "double-byte U+" << std::hex << cp;
            return;
        }
        want = CgiScanJisSingle(cp, scanned);
        got = CgiUnicodeToJisRoman(bytes, indexed);
        if (want != got || memcmp(scanned, indexed, 2) != 0) {
            ADD_FAILURE() << "single-byte U+" << std::hex << cp;
            return;
        }
    }
}

TEST(CodeTable, ScanningConversionMatchesIndexedConversion) {
    std::string text;
    for (uint32_t cp = 0x20; cp <= 0xFFFF; cp += 7) {
        if (cp >= 0xD800 && cp <= 0xDFFF) continue;
        text += Utf8Of(cp);
    }
    std::vector<char> indexed(text.size() * 4 + 8), scanned(text.size() * 4 + 8);
    int32_t n = CgiUtf8ToJis(text.c_str(), indexed.data());
    EXPECT_EQ(CgiUtf8ToJisScanning(text.c_str(), scanned.data()), n);
    EXPECT_EQ(std::string(indexed.data(), n), std::string(scanned.data(), n));
}

}  // namespace
