#include <gtest/gtest.h>

#include <cstring>
#include <ctime>
#include <string>

#include "cmsapp/CMSResult.h"
#include "foundation/NUDate.h"

namespace {

TEST(DateHelpersTest, CheckDateText) {
    struct Case {
        const char* text;
        int32_t want;
    } cases[] = {
        {"20000229", 0},  {"20040229", 0},  {"19000229", -1},      {"20050229", -1},
        {"20051301", -1}, {"20050100", -1}, {"2005010", -1},       {"20050131", 0},
        {"20050430", 0},  {"20050431", -1}, {"20050101123456", 0},  // only 8 bytes count
        {"-0010101", -1},                                           // negative year
        {"abcdefgh", -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(CheckDateText(c.text), c.want);
    }
    EXPECT_EQ(CheckDateText(nullptr), -1);
    EXPECT_EQ(CheckMonthDay("2", "29"), 0);  // without a year February may have 29 days
    EXPECT_EQ(CheckDate("2005", "2", "29"), -1);
}

TEST(DateHelpersTest, CheckTimeText) {
    struct Case {
        const char* text;
        int32_t want;
    } cases[] = {
        {"2400", 0},  {"2459", 0},  {"2300", 0},     {"2359", 0},  {"2500", -1},
        {"1260", -1}, {"12a0", -1}, {"1200\r\n", 0}, {"-100", -1}, {"", -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(CheckTimeText(c.text), c.want);
    }
}

TEST(DateHelpersTest, FieldsOfShortAndNullTexts) {
    EXPECT_EQ(DateYear(nullptr), 0);
    EXPECT_EQ(DateMonth("2024"), 0);
    EXPECT_EQ(DateDay("202401"), 0);
    EXPECT_EQ(DateYear("20240315"), 2024);
    EXPECT_EQ(DateMonth("20240315"), 3);
    EXPECT_EQ(DateDay("20240315"), 15);
    EXPECT_EQ(TimeHour("123456"), 12);
    EXPECT_EQ(TimeMinute("123456"), 34);
    EXPECT_EQ(TimeSecond("1234"), 0);
}

TEST(DateHelpersTest, AddDaysAcrossBoundaries) {
    struct Case {
        const char* date;
        int32_t days;
        const char* want;
        int32_t weekday;
    } cases[] = {
        {"20050228", 1, "20050301", 2},      {"20040228", 1, "20040229", 0},
        {"20050101", -1, "20041231", 5},     {"20041231", 1, "20050101", 6},
        {"20000228", 1, "20000229", 2},      {"19000228", 1, "19000301", 4},
        {"20240131", 30, "20240301", 5},     {"20240301", -1, "20240229", 4},
        {"20240315", 0, "20240315", 5},      {"20240315", 366, "20250316", 0},
        {"20240315", -36525, "19240315", 6}, {"20240315123456", 1, "20240316", 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.date) + " + " + std::to_string(c.days));
        char out[9] = {};
        int32_t weekday = -1;
        ASSERT_EQ(AddDays(c.date, c.days, out, &weekday), 0);
        EXPECT_STREQ(out, c.want);
        EXPECT_EQ(weekday, c.weekday);
    }
}

TEST(DateHelpersTest, AddDaysRefusals) {
    char out[9] = "keep";
    EXPECT_EQ(AddDays(nullptr, 1, out), NU_ERR_NULL);
    EXPECT_EQ(AddDays("2005011", 1, out), -1);
    EXPECT_EQ(AddDays("2005O101", 1, out), -2);
    EXPECT_EQ(AddDays("20050230", 1, out), -3);
    // A shift past the year 9999 would not fit the 9-byte output.
    EXPECT_EQ(AddDays("99991231", 1, out), -3);
    EXPECT_EQ(AddDays("20240101", 2147483647, out), -3);
    EXPECT_STREQ(out, "keep");
    EXPECT_EQ(AddDays("20240101", 1), 0);  // no outputs wanted
}

// The local time of t as "YYYYMMDDhhmmss", as the program reads the clock.
std::string LocalStamp(time_t t) {
    struct tm local {};
    localtime_r(&t, &local);
    char text[32];
    strftime(text, sizeof text, "%Y%m%d%H%M%S", &local);
    return text;
}

TEST(DateHelpersTest, TodayAndNowMatchTheClock) {
    // The clock is read before and after: both values lie between, whichever second, day or
    // year ends meanwhile. A clock set back in between (daylight saving) reads again.
    char today[9] = {};
    char now[15] = {};
    std::string before, after;
    do {
        before = LocalStamp(time(nullptr));
        GetToday(today);
        GetNow(now);
        after = LocalStamp(time(nullptr));
    } while (after < before);
    EXPECT_EQ(std::strlen(today), 8u);
    EXPECT_EQ(std::strlen(now), 14u);
    EXPECT_EQ(CheckDateText(today), 0);
    EXPECT_EQ(CheckTimeText(now + 8), 0);
    EXPECT_GE(std::string(today), before.substr(0, 8));
    EXPECT_LE(std::string(today), after.substr(0, 8));
    EXPECT_GE(std::string(now), before);
    EXPECT_LE(std::string(now), after);
}

TEST(NUDateTest, SetValueForms) {
    struct Case {
        const char* text;
        int32_t want;
        const char* stored;
    } cases[] = {
        {"20040229", 0, "20040229"},
        {"2004/2/29", 0, "20040229"},
        {"2004-02-29", 0, "20040229"},
        {"2005/2/29", NU_ERR_INVALID_DATE, ""},
        {"20050230", NU_ERR_INVALID_DATE, ""},
        {"200401011", NU_ERR_INVALID_TEXT, "19991231"},  // too long: previous value stays
        {"hello", NU_ERR_INVALID_TEXT, ""},
        {"2004/x/1", NU_ERR_INVALID_TEXT, ""},
        {"", 0, ""},
        {nullptr, 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text != nullptr ? c.text : "(null)");
        NUDate date;
        ASSERT_EQ(date.SetValue("19991231"), 0);
        EXPECT_EQ(date.SetValue(c.text), c.want);
        EXPECT_STREQ(date.GetValue(), c.stored);
    }
}

TEST(NUDateTest, SetYMD) {
    struct Case {
        const char* y;
        const char* m;
        const char* d;
        int32_t want;
        const char* stored;
    } cases[] = {
        {"2024", "3", "5", 0, "20240305"},
        {"2024", "", "5", NU_ERR_INVALID_DATE, "19991231"},
        {"20245", "3", "5", NU_ERR_TOO_LONG, "19991231"},
        {"2024", "x", "5", NU_ERR_INVALID_DATE, "19991231"},
        {"2023", "2", "29", NU_ERR_INVALID_DATE, ""},
        {nullptr, "", nullptr, 0, "19991231"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.y ? c.y : "-") + "/" + (c.m ? c.m : "-"));
        NUDate date;
        ASSERT_EQ(date.SetValue("19991231"), 0);
        EXPECT_EQ(date.SetYMD(c.y, c.m, c.d), c.want);
        EXPECT_STREQ(date.GetValue(), c.stored);
    }
}

TEST(NUDateTimeTest, SetValueForms) {
    struct Case {
        const char* text;
        int32_t want;
        const char* stored;
    } cases[] = {
        {"20240315235959", 0, "20240315235959"},
        {"20240315240000", 0, "20240315240000"},
        {"20240315126000", NU_ERR_INVALID_DIGITS, ""},
        {"20240315125960", NU_ERR_INVALID_DIGITS, ""},
        {"20240230120000", NU_ERR_INVALID_DIGITS, ""},
        {"20240315", NU_ERR_INVALID_DIGITS, ""},
        {"202403151200000", NU_ERR_TOO_LONG, "19991231000000"},
        {"", 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        NUDateTime stamp;
        ASSERT_EQ(stamp.SetValue("19991231000000"), 0);
        EXPECT_EQ(stamp.SetValue(c.text), c.want);
        EXPECT_STREQ(stamp.GetValue(), c.stored);
    }
}

TEST(NUDateTimeTest, Accessors) {
    NUDateTime stamp;
    EXPECT_EQ(stamp.Year(), -1);
    EXPECT_EQ(stamp.Month(), -1);
    EXPECT_EQ(stamp.Day(), -1);
    EXPECT_EQ(stamp.Minute(), -1);
    ASSERT_EQ(stamp.SetValue("20080315123456"), 0);
    EXPECT_EQ(stamp.Year(), 2008);
    EXPECT_EQ(stamp.Month(), 3);
    EXPECT_EQ(stamp.Day(), 15);
    EXPECT_EQ(stamp.Minute(), 34);
    // A date handed to a date-time's SetYMD is 8 digits, which a date-time never accepts.
    EXPECT_EQ(stamp.SetYMD("2008", "3", "15"), NU_ERR_INVALID_DIGITS);
}

TEST(LastErrorCodeTest, StoresAndResets) {
    EXPECT_EQ(GetLastErrorCode(), 0);
    EXPECT_EQ(SetLastErrorCode(-1106), -1106);
    EXPECT_EQ(GetLastErrorCode(), -1106);
    ResetLastErrorCode();
    EXPECT_EQ(GetLastErrorCode(), 0);
}

}  // namespace
