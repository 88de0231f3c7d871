// Date texts that once passed as valid although they are no date: texts one digit short but
// padded with a trailing blank to the full length (the length was checked before the blank
// was removed, so a 13-digit date-time or a 7-digit date was stored), and texts whose year is
// "-000" (a signed year that reads as 0).
#include <gtest/gtest.h>

#include <string>

#include "cmsapp/CMSResult.h"
#include "foundation/NUDate.h"

namespace {

TEST(DateRegressionTest, DateTimeRefusesAShortTextPaddedWithABlank) {
    struct Case {
        const char* text;
        int32_t want;
        const char* stored;
    } cases[] = {
        {"1010052004110\r", NU_ERR_INVALID_DIGITS, ""},  // the input the fuzzer found
        {"2024010203040 ", NU_ERR_INVALID_DIGITS, ""},
        {"2024010203040\t", NU_ERR_INVALID_DIGITS, ""},
        {"2024010203040\n", NU_ERR_INVALID_DIGITS, ""},
        {"-0000530182743", NU_ERR_INVALID_DIGITS, ""},  // found by the fuzzer too
        {"20240102030405", 0, "20240102030405"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(std::string(c.text)));
        NUDateTime dateTime;
        ASSERT_EQ(dateTime.SetValue("19991231000000"), 0);
        EXPECT_EQ(dateTime.SetValue(c.text), c.want);
        EXPECT_STREQ(dateTime.GetValue(), c.stored);
    }
}

TEST(DateRegressionTest, DateRefusesAShortTextPaddedWithABlank) {
    struct Case {
        const char* text;
        int32_t want;
        const char* stored;
    } cases[] = {
        {"2024013 ", NU_ERR_INVALID_TEXT, ""},
        {"2024013\r", NU_ERR_INVALID_TEXT, ""},
        {"-0000530", NU_ERR_INVALID_TEXT, ""},  // read as year-month-day, which it is not
        {"20240103", 0, "20240103"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(std::string(c.text)));
        NUDate date;
        ASSERT_EQ(date.SetValue("19991231"), 0);
        EXPECT_EQ(date.SetValue(c.text), c.want);
        EXPECT_STREQ(date.GetValue(), c.stored);
    }
}

TEST(DateRegressionTest, CheckDateTextRefusesASignedYear) {
    EXPECT_EQ(CheckDateText("-0000530"), NU_ERR_DATE_REFUSED);
    EXPECT_EQ(CheckDateText("00000530"), 0);
}

}  // namespace
