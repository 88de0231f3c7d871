#include "foundation/NUString.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "cmsapp/CMSResult.h"

namespace {

// A fixed-capacity text, as the date types make them.
class FixedText : public NUString {
public:
    explicit FixedText(int32_t capacity) : NUString(capacity) {}
};

TEST(NUStringTest, NewAndNullValuesReadEmpty) {
    NUString text;
    ASSERT_NE(text.GetValue(), nullptr);
    EXPECT_STREQ(text.GetValue(), "");
    EXPECT_TRUE(text.IsEmpty());
    EXPECT_EQ(text.Compare(""), 0);
    EXPECT_EQ(text.Compare(nullptr), 0);

    for (const char* empty : {static_cast<const char*>(nullptr), ""}) {
        EXPECT_EQ(text.SetValue(empty), 0);
        EXPECT_STREQ(text.GetValue(), "");
        EXPECT_TRUE(text.IsEmpty());
    }
}

TEST(NUStringTest, ShorterAssignmentReusesTheBuffer) {
    NUString text;
    ASSERT_EQ(text.SetValue("abcdef"), 0);
    const char* buffer = text.GetValue();
    ASSERT_EQ(text.SetValue("xy"), 0);
    EXPECT_EQ(text.GetValue(), buffer);
    EXPECT_STREQ(text.GetValue(), "xy");

    ASSERT_EQ(text.SetValueLen("abcdef", 3), 0);
    EXPECT_STREQ(text.GetValue(), "abc");
    // A length beyond the text copies the text and zero-fills up to the length.
    ASSERT_EQ(text.SetValueLen("ab", 10), 0);
    EXPECT_STREQ(text.GetValue(), "ab");
    EXPECT_EQ(std::memcmp(text.GetValue(), "ab\0\0\0\0\0\0\0\0\0", 11), 0);
}

TEST(NUStringTest, AssigningFromItsOwnTextIsSafe) {
    NUString text;
    ASSERT_EQ(text.SetValue("abc"), 0);
    ASSERT_EQ(text.SetValueLen(text.GetValue(), 50), 0);  // grows: new buffer filled first
    EXPECT_STREQ(text.GetValue(), "abc");
    ASSERT_EQ(text.SetValue(text.GetValue() + 1), 0);
    EXPECT_STREQ(text.GetValue(), "bc");
}

TEST(NUStringTest, FixedCapacityRefusesLongTextsAndClearsToZeros) {
    FixedText text(9);
    EXPECT_EQ(text.SetValue("12345678"), 0);
    EXPECT_EQ(text.SetValue("123456789"), NU_ERR_TOO_LONG);
    EXPECT_STREQ(text.GetValue(), "12345678");
    EXPECT_EQ(text.SetValueLen("123456789", 8), 0);  // only the first 8 bytes are stored
    EXPECT_STREQ(text.GetValue(), "12345678");

    const char* buffer = text.GetValue();
    text.Clear();
    EXPECT_EQ(text.GetValue(), buffer);  // stays allocated
    EXPECT_EQ(std::memcmp(buffer, "\0\0\0\0\0\0\0\0\0", 9), 0);
    EXPECT_TRUE(text.IsEmpty());

    // Appending and formatting keep the fixed buffer and its limit.
    EXPECT_EQ(text.AddValue("1234"), 0);
    EXPECT_EQ(text.AddValue("5678"), 0);
    EXPECT_EQ(text.AddValue("9"), NU_ERR_TOO_LONG);
    EXPECT_STREQ(text.GetValue(), "12345678");
    text.Format("%s", "far too long for nine");
    EXPECT_STREQ(text.GetValue(), "");
    text.Format("%d", 42);
    EXPECT_STREQ(text.GetValue(), "42");
}

TEST(NUStringTest, AddValueAppends) {
    NUString text;
    EXPECT_EQ(text.AddValue("x"), 0);
    EXPECT_STREQ(text.GetValue(), "x");
    ASSERT_EQ(text.SetValue("a"), 0);
    EXPECT_EQ(text.AddValue(nullptr), 0);
    EXPECT_EQ(text.AddValue(""), 0);
    EXPECT_STREQ(text.GetValue(), "a");
    EXPECT_EQ(text.AddValue("b"), 0);
    EXPECT_STREQ(text.GetValue(), "ab");
}

TEST(NUStringTest, FormatCutsAtTheBound) {
    NUString text;
    text.Format("%d-%s", 7, "x");
    EXPECT_STREQ(text.GetValue(), "7-x");

    const std::string longArg(20000, 'q');
    text.Format("%s", longArg.c_str());
    EXPECT_EQ(std::strlen(text.GetValue()), std::strlen("%s") + 8191);
}

TEST(NUStringTest, CompareIsBytewiseUnsigned) {
    struct Case {
        const char* value;
        const char* other;
        int32_t want;
    } cases[] = {
        {"a", "b", -1}, {"b", "a", 1}, {"a", "a", 0},          {"a", "", 1},
        {"", "a", -1},  {"\x80", "z", 1}, {"abc", "abd", -1}, {"ab", "abc", -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.value) + " vs " + c.other);
        NUString text;
        ASSERT_EQ(text.SetValue(c.value), 0);
        EXPECT_EQ(text.Compare(c.other), c.want);
    }
}

TEST(NUStringTest, SetDigitsDemandsAFullInteger) {
    struct Case {
        const char* text;
        int32_t want;
        const char* stored;
    } cases[] = {
        {"20240131", 0, "20240131"},
        {"2024013", NU_ERR_INVALID_DIGITS, ""},   // one byte short
        {"2024O131", NU_ERR_INVALID_DIGITS, ""},  // a letter
        {"-1234567", 0, "-1234567"},
        {"1234567 ", NU_ERR_INVALID_DIGITS, ""},  // a trailing blank is no digit
        {" 1234567", NU_ERR_INVALID_DIGITS, ""},  // leading blank is not an integer
        {"", 0, ""},
        {"123456789", NU_ERR_TOO_LONG, "11111111"},  // previous value stays
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        FixedText text(9);
        ASSERT_EQ(text.SetValue("11111111"), 0);
        EXPECT_EQ(text.SetDigits(c.text), c.want);
        EXPECT_STREQ(text.GetValue(), c.stored);
    }
}

}  // namespace
