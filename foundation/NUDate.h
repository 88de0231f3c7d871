#pragma once
// Dates as the framework passes them around: digit texts in local time, YYYYMMDD for a date
// and YYYYMMDDhhmmss for a date-time. The helpers below check, take apart and shift such
// texts; NUDate and NUDateTime are text values that accept only valid ones. The process-wide
// last error code lives here too.
//
// "The integer value of a field" means what the C conversion to int reads from the field's
// bytes: leading blanks and a sign allowed, 0 when there is no digit.
//
// Result codes (cmsapp/CMSResult.h): NU_ERR_DATE_REFUSED (-1) a check refused its input,
// NU_ERR_TOO_LONG (-30), NU_ERR_INVALID_DIGITS (-31), NU_ERR_INVALID_TEXT (-32),
// NU_ERR_INVALID_DATE (-33), NU_ERR_NULL (-99). No helper keeps state.
#include <cstdint>

#include "foundation/NUString.h"

// Writes today's local date "%04d%02d%02d" into `out` (at least 9 bytes).
void GetToday(char* out);

// Writes the local date and time "%04d%02d%02d%02d%02d%02d" into `out` (at least 15 bytes).
void GetNow(char* out);

// True for years divisible by 400, or by 4 and not by 100.
bool IsLeapYear(int32_t year);

// 0 when 1 <= month <= 12 and 1 <= day <= the month's longest length (February 29), else -1.
// Null texts are refused.
int32_t CheckMonthDay(const char* month, const char* day);

// CheckMonthDay, and -1 also for February 29 outside leap years; else 0.
int32_t CheckDate(const char* year, const char* month, const char* day);

// 0 when `date` has at least 8 bytes, its year (bytes 0-3) has no minus sign and CheckDate
// accepts year, month (bytes 4-5) and day (bytes 6-7); else -1. Later bytes are ignored.
int32_t CheckDateText(const char* date);

// 0 when `time` is an integer (trailing blanks ignored) whose hh (bytes 0-1) is 0..24 and mm
// (bytes 2-3) is 0..59; else -1.
int32_t CheckTimeText(const char* time);

// Fields of a date text: bytes 0-3, 4-5, 6-7. DateYear gives 0 for null; DateMonth and
// DateDay give 0 for null or a text that ends before the field.
int32_t DateYear(const char* date);
int32_t DateMonth(const char* date);
int32_t DateDay(const char* date);

// Fields of a time text hhmmss: bytes 0-1, 2-3, 4-5; 0 when the text ends before them.
int32_t TimeHour(const char* time);
int32_t TimeMinute(const char* time);
int32_t TimeSecond(const char* time);

// Shifts the date in the first 8 bytes of `date` by `days` (negative goes back), carrying
// across months and years like the C library's calendar normalisation. When `out` is given
// (at least 9 bytes) it receives the result as "%d" of year*10000 + month*100 + day; when
// `weekday` is given it receives 0 (Sunday) to 6 (Saturday). Returns 0; -99 null text; -1
// shorter than 8 bytes; -2 not an integer; -3 not a valid date, or a result outside the years
// 0 to 9999 (which would not fit the 9-byte output).
int32_t AddDays(const char* date, int32_t days, char* out = nullptr, int32_t* weekday = nullptr);

// A text value holding nothing or a valid 8-digit date YYYYMMDD.
class NUDate : public NUString {
public:
    NUDate();

    // Accepts "YYYYMMDD", or year/month/day separated by "/" or "-" (texts shorter than 12
    // bytes), stored as the 8-digit text. Null or empty clears. Returns 0; -32 unreadable
    // text (value cleared; a text longer than 8 bytes leaves the previous value); -33 a number
    // that is no valid date (value cleared).
    int32_t SetValue(const char* text) override;

    // Builds the date from year (at most 4 bytes), month and day (at most 2 bytes each) texts
    // and assigns it through SetValue. All three null or empty: 0, nothing changes. Some empty
    // or any not an integer: -33. A field too long: -30. Else SetValue's result. (On a
    // NUDateTime, whose SetValue needs 14 digits, this never succeeds.)
    virtual int32_t SetYMD(const char* year, const char* month, const char* day);

    // Parts of the value; -1 when the value is empty.
    int32_t Year() const;
    int32_t Month() const;
    int32_t Day() const;

protected:
    explicit NUDate(int32_t capacity);
};

// A text value holding nothing or a valid 14-digit date-time YYYYMMDDhhmmss (hh 00 to 24,
// mm and ss 00 to 59).
class NUDateTime : public NUDate {
public:
    NUDateTime();

    // Null or empty clears (0). Returns 0; -30 a text longer than 14 bytes (previous value
    // stays); -31 not a valid 14-digit date-time (value left empty); -3 no memory.
    int32_t SetValue(const char* text) override;

    // The minute (bytes 10-11); -1 when the value is empty.
    int32_t Minute() const;
};

// The process-wide last error code, 0 at start: the detailed failure code recorded by the
// data-access layer for the request flow to report. SetLastErrorCode stores `code` and
// returns it.
int32_t SetLastErrorCode(int32_t code);
int32_t GetLastErrorCode();

// Puts the last error code back to its start value 0 (between tests or requests).
void ResetLastErrorCode();
