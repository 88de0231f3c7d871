// UTF-8 -> ISO-2022-JP -> Shift_JIS, the table lookups and the UTF-8 cutting rules.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tmcom/comCgiCode.h"

namespace {

std::string ToJis(const std::string& utf8) {
    std::vector<char> out(utf8.size() * 4 + 8, 'x');
    int32_t n = CgiUtf8ToJis(utf8.c_str(), out.data());
    EXPECT_EQ(out[n], '\0');
    return std::string(out.data(), n);
}

std::string ToSjis(const std::string& jis) {
    std::vector<char> out(jis.size() * 4 + 8, 'x');
    int32_t n = CgiJisToSjis(jis.c_str(), out.data());
    EXPECT_EQ(out[n], '\0');
    return std::string(out.data(), n);
}

#define ESC "\x1b"

TEST(CodeConversion, Utf8ToJisAndOnToShiftJis) {
    struct Case {
        const char* name;
        std::string utf8, jis, sjis;
    } cases[] = {
        {"hiragana between letters",
         "a\xE3\x81\x82"
         "b",
         "a" ESC "$B\x24\x22" ESC "(Bb",
         "a\x82\xA0"
         "b"},
        {"half-width katakana", "\xEF\xBD\xB1", ESC "(I\x31" ESC "(B", "\xB1"},
        {"yen sign is Roman 0x5C", "\xC2\xA5", "\x5C", "\x5C"},
        {"overline is Roman 0x7E", "\xE2\x80\xBE", "\x7E", "\x7E"},
        {"not in either table", "x\xC3\xA9y", "xy", "xy"},
        {"four-byte sequence",
         "a\xF0\x9F\x98\x80"
         "b",
         "ab", "ab"},
        {"small roman numeral one", "\xE2\x85\xB0", ESC "$B\x7C\x71" ESC "(B", "\xFA\x40"},
        {"not sign takes the code of U+FFE2", "\xC2\xAC", ESC "$B\x22\x4C" ESC "(B", "\x81\xCA"},
        {"wave dash takes the code of U+FF5E", "\xE3\x80\x9C", ESC "$B\x21\x41" ESC "(B",
         "\x81\x60"},
        {"NEC row before IBM extension", "\xE2\x85\xA0", ESC "$B\x2D\x35" ESC "(B", "\x87\x54"},
        {"U+9321 takes the IBM extension code", "\xE9\x8C\xA1", ESC "$B\x96\x5A" ESC "(B",
         "\xFB\xD8"},
        {"modes switch only when needed", "\xE3\x81\x82\xE3\x81\x84\xEF\xBD\xB1\xEF\xBD\xB2z",
         ESC "$B\x24\x22\x24\x24" ESC "(I\x31\x32" ESC "(Bz", "\x82\xA0\x82\xA2\xB1\xB2z"},
        {"empty", "", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string jis = ToJis(c.utf8);
        EXPECT_EQ(jis, c.jis);
        EXPECT_EQ(ToSjis(jis), c.sjis);
    }
}

TEST(CodeConversion, MalformedUtf8IsDroppedWithoutReadingPastTheEnd) {
    struct Case {
        const char* name;
        std::string utf8, jis;
    } cases[] = {
        {"stray continuation byte",
         "\x80"
         "a\xBF",
         "a"},
        {"two-byte sequence cut by the end", "a\xC2", "a"},
        {"three-byte sequence cut by the end", "a\xE3\x81", "a"},
        {"three-byte sequence cut by a letter",
         "\xE3\x81"
         "b",
         "b"},
        {"overlong slash", "\xC0\xAF\xE0\x80\xAF", ""},
        {"never a lead byte",
         "\xFE\xFF"
         "c",
         "c"},
        {"long sequence cut by the end", "d\xF8\x88", "d"},
        {"long sequence cut by a letter",
         "\xFC\x80"
         "e",
         "e"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Exact-size heap copies let the sanitizer see any read past the terminator.
        std::vector<char> in(c.utf8.begin(), c.utf8.end());
        in.push_back('\0');
        std::vector<char> out(in.size() * 4 + 8);
        int32_t n = CgiUtf8ToJis(in.data(), out.data());
        EXPECT_EQ(std::string(out.data(), n), c.jis);
    }
}

TEST(CodeConversion, JisToSjisEscapesShiftsAndExtensionRows) {
    struct Case {
        const char* name;
        std::string jis, sjis;
    } cases[] = {
        {"old JIS escape", ESC "$@\x30\x21" ESC "(J!", "\x88\x9F!"},
        {"JIS X 0208-1990 escape", ESC "&@" ESC "$B\x30\x21" ESC "(H!", "\x88\x9F!"},
        {"four-byte escape", ESC "$(D\x24\x22", "\x82\xA0"},
        {"kana escape with shift out and in", ESC "(I\x0E\x31\x0Fz", "\xB1z"},
        {"shift out alone",
         "\x0E\x31\x32\x0F"
         "a",
         "\xB1\xB2"
         "a"},
        {"shift in without shift out is a kana byte", ESC "(I\x0F", "\x8F"},
        {"unknown escape is copied", ESC "x", ESC "x"},
        {"escape cut by the end", "a" ESC "$", "a" ESC "$"},
        {"half a pair at the end", ESC "$B\x24\x22\x24", "\x82\xA0"},
        {"row 0x79 low", ESC "$B\x79\x21", "\xFA\x5C"},
        {"row 0x79 high", ESC "$B\x79\x44", "\xFA\x80"},
        {"row 0x7A wraps", ESC "$B\x7A\x62", "\xFA\xFC"},
        {"row 0x7A to 0xFB", ESC "$B\x7A\x63", "\xFB\x40"},
        {"row 0x7B", ESC "$B\x7B\x43\x7B\x7E", "\xFB\x7E\xFB\xBA"},
        {"row 0x7C to 0xFC", ESC "$B\x7C\x6E", "\xFC\x4B"},
        {"row 0x7C roman numerals", ESC "$B\x7C\x7A", "\xFA\x49"},
        {"row 0x7C signs", ESC "$B\x7C\x7C", "\xFA\x55"},
        {"row 0x7C gap takes the arithmetic", ESC "$B\x7C\x6F", "\xEE\xED"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<char> in(c.jis.begin(), c.jis.end());
        in.push_back('\0');
        std::vector<char> out(in.size() * 4 + 8);
        int32_t n = CgiJisToSjis(in.data(), out.data());
        EXPECT_EQ(std::string(out.data(), n), c.sjis);
    }
}

TEST(CodeConversion, NullArgumentsGiveEmptyResults) {
    char out[8] = "xxxxxxx";
    EXPECT_EQ(CgiUtf8ToJis(nullptr, out), 0);
    EXPECT_STREQ(out, "");
    strcpy(out, "xxxxxxx");
    EXPECT_EQ(CgiJisToSjis(nullptr, out), 0);
    EXPECT_STREQ(out, "");
    EXPECT_EQ(CgiUtf8ToJis("a", nullptr), 0);
    EXPECT_EQ(CgiJisToSjis("a", nullptr), 0);
}

TEST(CodeLookup, TablesReportTheirSetAndClearOnMiss) {
    struct Case {
        unsigned cp;
        int32_t doubleResult;
        unsigned jis;
        int32_t singleResult;
        unsigned byte;
    } cases[] = {
        {0x3042, 1, 0x2422, -1, 0},  // hiragana a
        {0xFFE2, 1, 0x224C, -1, 0},  // fullwidth not sign: JIS X 0208 before the extensions
        {0x0041, -1, 0, 1, 0x41},    // Roman letter
        {0x00A5, -1, 0, 1, 0x5C},    // yen sign
        {0x005C, -1, 0, -1, 0},      // backslash: 0x5C stands for the yen sign
        {0xFF61, -1, 0, 2, 0x21},    // first half-width katakana
        {0xFF9F, -1, 0, 2, 0x5F},    // last half-width katakana
        {0x00E9, -1, 0, -1, 0},      // e acute: neither
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "U+" << std::hex << c.cp);
        const unsigned char cp[2] = {static_cast<unsigned char>(c.cp >> 8),
                                     static_cast<unsigned char>(c.cp & 0xFF)};
        unsigned char out[3] = {0xAA, 0xAA, 0xAA};
        EXPECT_EQ(CgiUnicodeToJis(cp, out), c.doubleResult);
        EXPECT_EQ((out[0] << 8) | out[1], static_cast<int>(c.jis));
        EXPECT_EQ(out[2], 0);
        unsigned char roman[2] = {0xAA, 0xAA};
        EXPECT_EQ(CgiUnicodeToJisRoman(cp, roman), c.singleResult);
        EXPECT_EQ(roman[0], c.byte);
        EXPECT_EQ(roman[1], 0);
    }
    unsigned char out[3];
    EXPECT_EQ(CgiUnicodeToJis(nullptr, out), -1);
    EXPECT_EQ(CgiUnicodeToJisRoman(nullptr, out), -1);
}

TEST(CodeUtf8, SequenceLengthFromTheFirstByte) {
    struct Case {
        unsigned byte;
        int32_t length;
    } cases[] = {{0x00, 1}, {0x7F, 1}, {0x80, -1}, {0xBF, -1}, {0xC0, -1}, {0xC1, -1}, {0xC2, 2},
                 {0xDF, 2}, {0xE0, 3}, {0xEF, 3},  {0xF0, 4},  {0xF4, 4},  {0xF5, -1}, {0xF7, -1},
                 {0xF8, 5}, {0xFB, 5}, {0xFC, 6},  {0xFD, 6},  {0xFE, -1}, {0xFF, -1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.byte);
        EXPECT_EQ(CgiUtf8Length(static_cast<unsigned char>(c.byte)), c.length);
    }
}

TEST(CodeUtf8, CutNeverSplitsACharacter) {
    const std::string three = "\xE3\x81\x82\xE3\x81\x84\xE3\x81\x86";  // three hiragana
    struct Case {
        const char* name;
        std::string text;
        int32_t n;
        bool clamp;
        std::string want;
    } cases[] = {
        {"inside the third character", three, 7, false, three.substr(0, 6)},
        {"at the end of the second", three, 6, false, three.substr(0, 6)},
        {"one byte short of the end", three, 8, false, three.substr(0, 6)},
        {"whole text fits", three, 9, false, three},
        {"ASCII before the cut", "abcdef", 3, false, "abc"},
        {"zero empties", three, 0, false, ""},
        {"negative empties", "abc", -4, false, ""},
        {"only continuation bytes", "\x80\x80\x80\x80", 2, false, ""},
        {"lead byte right before the cut", "a\xE3\x81\x82", 2, false, "a"},
        {"two-byte character complete", "\xC2\xA5\xC2\xA5", 2, false, "\xC2\xA5"},
        {"short incomplete text left alone", "a\xE3\x81", 10, false, "a\xE3\x81"},
        {"clamp drops an incomplete end", "a\xE3\x81", 10, true, "a"},
        {"clamp keeps a complete end", three, 100, true, three},
        {"clamp on an empty text", "", 5, true, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<char> text(c.text.begin(), c.text.end());
        text.push_back('\0');
        CgiCutUtf8(text.data(), c.n, c.clamp);
        EXPECT_EQ(std::string(text.data()), c.want);
    }
    CgiCutUtf8(nullptr, 3, true);  // a null text is left alone
}

}  // namespace
