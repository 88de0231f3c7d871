// Fuzzes date assignment: NUDate and NUDateTime take any text, SetYMD any three fields, and
// AddDays any text and day count. Whatever the input, a date value holds nothing or a valid
// date (and a date-time a valid date and time of day), and a shifted date is a real date.
//
// Input layout: four bytes of day count, then fields separated by "\n": the text assigned to
// both values, and year, month and day for SetYMD.
#include <cstdint>
#include <cstring>
#include <string>

#include "foundation/NUDate.h"
#include "foundation/NULog.h"
#include "fuzz/FuzzSupport.h"

using fuzzsupport::Fail;

namespace {

bool AllDigits(const char* text, size_t length) {
    if (std::strlen(text) != length) return false;
    for (size_t i = 0; i < length; ++i) {
        if (text[i] < '0' || text[i] > '9') return false;
    }
    return true;
}

// The value of an NUDate: empty, or eight digits forming a real date.
void CheckDateValue(const NUDate& date) {
    const char* value = date.GetValue();
    if (value == nullptr) Fail("a date value read as null");
    if (*value == '\0') return;
    if (!AllDigits(value, 8) || CheckDateText(value) != 0) Fail("a date holds an invalid value");
}

// The value of an NUDateTime: empty, or fourteen digits forming a real date and a time of day.
void CheckDateTimeValue(const NUDateTime& dateTime) {
    const char* value = dateTime.GetValue();
    if (value == nullptr) Fail("a date-time value read as null");
    if (*value == '\0') return;
    if (!AllDigits(value, 14) || CheckDateText(value) != 0 || TimeHour(value + 8) > 24 ||
        TimeMinute(value + 8) > 59 || TimeSecond(value + 8) > 59) {
        Fail("a date-time holds an invalid value");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzsupport::FuzzInput in(data, size);
    const int32_t days = in.Int32();
    const std::string text = in.Field('\n');
    const std::string year = in.Field('\n');
    const std::string month = in.Field('\n');
    const std::string day = in.Field('\n');

    NUDate date;
    date.SetValue(text.c_str());
    CheckDateValue(date);
    date.SetYMD(year.c_str(), month.c_str(), day.c_str());
    CheckDateValue(date);
    if (!date.IsEmpty() && (date.Year() < 0 || date.Month() < 1 || date.Day() < 1)) {
        Fail("a date's parts disagree with its value");
    }

    NUDateTime dateTime;
    dateTime.SetValue(text.c_str());
    CheckDateTimeValue(dateTime);
    dateTime.SetYMD(year.c_str(), month.c_str(), day.c_str());
    CheckDateTimeValue(dateTime);

    char shifted[9];
    std::memset(shifted, 'x', sizeof shifted);
    int32_t weekday = -1;
    if (AddDays(text.c_str(), days, shifted, &weekday) == 0) {
        if (std::memchr(shifted, '\0', sizeof shifted) == nullptr) Fail("unterminated shifted date");
        if (weekday < 0 || weekday > 6) Fail("a weekday outside Sunday to Saturday");
        // The output is "%d" of yyyymmdd: pad the year back to four digits and check it.
        char padded[9];
        const size_t length = std::strlen(shifted);
        if (length < 3 || length > 8) Fail("a shifted date of impossible length");
        std::memset(padded, '0', 8);
        std::memcpy(padded + 8 - length, shifted, length);
        padded[8] = '\0';
        if (CheckDateText(padded) != 0) Fail("a shifted date that is no date");
    }

    ResetLogState();
    ResetLastErrorCode();
    return 0;
}
