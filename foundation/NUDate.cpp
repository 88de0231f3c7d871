#include "foundation/NUDate.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "cmsapp/CMSResult.h"
#include "platform/PlatformTime.h"

namespace {

constexpr int32_t kDateCapacity = 9;       // YYYYMMDD + NUL
constexpr int32_t kDateTimeCapacity = 15;  // YYYYMMDDhhmmss + NUL

int32_t g_lastErrorCode = 0;

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// The integer value of `count` bytes at `offset`, as atoi reads them; 0 when the text ends
// before the field.
int32_t FieldValue(const char* text, size_t offset, size_t count) {
    if (text == nullptr || strnlen(text, offset + 1) <= offset) return 0;
    char field[8] = {};
    strncpy(field, text + offset, count);
    return atoi(field);
}

// An optional "-" and one or more digits, trailing blanks ignored.
bool IsIntegerIgnoringTrailingBlanks(const char* text) {
    if (text == nullptr) return false;
    size_t end = strlen(text);
    while (end > 0 && IsBlank(text[end - 1])) --end;
    size_t i = 0;
    if (i < end && text[i] == '-') ++i;
    if (i == end) return false;
    for (; i < end; ++i) {
        if (text[i] < '0' || text[i] > '9') return false;
    }
    return true;
}

int32_t DaysInMonth(int32_t year, int32_t month) {
    static const int32_t kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (month == 2 && IsLeapYear(year)) return 29;
    return kDays[month - 1];
}

// Days since 1970-01-01 of a proleptic Gregorian date, and back (Howard Hinnant's civil
// calendar algorithms); exact for any year and free of time-zone effects.
int64_t DaysFromCivil(int64_t y, int64_t m, int64_t d) {
    y -= m <= 2;
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const int64_t yoe = y - era * 400;
    const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

void CivilFromDays(int64_t z, int64_t* y, int64_t* m, int64_t* d) {
    z += 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const int64_t doe = z - era * 146097;
    const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const int64_t mp = (5 * doy + 2) / 153;
    *d = doy - (153 * mp + 2) / 5 + 1;
    *m = mp < 10 ? mp + 3 : mp - 9;
    *y = yoe + era * 400 + (*m <= 2);
}

// Writes the local date (and time) as digits into `out` of `size` bytes. The years of a
// struct tm may in theory need more digits than the callers' buffers hold, so the text is
// built in a larger buffer and cut to fit.
void FormatLocalNow(char* out, size_t size, bool withTime) {
    struct tm now {};
    PlatformLocalTime(time(nullptr), &now);
    char text[96];
    if (withTime) {
        snprintf(text, sizeof text, "%04d%02d%02d%02d%02d%02d", now.tm_year + 1900,
                 now.tm_mon + 1, now.tm_mday, now.tm_hour, now.tm_min, now.tm_sec);
    } else {
        snprintf(text, sizeof text, "%04d%02d%02d", now.tm_year + 1900, now.tm_mon + 1,
                 now.tm_mday);
    }
    snprintf(out, size, "%.*s", static_cast<int>(size - 1), text);
}

}  // namespace

void GetToday(char* out) {
    if (out != nullptr) FormatLocalNow(out, kDateCapacity, false);
}

void GetNow(char* out) {
    if (out != nullptr) FormatLocalNow(out, kDateTimeCapacity, true);
}

bool IsLeapYear(int32_t year) { return year % 400 == 0 || (year % 4 == 0 && year % 100 != 0); }

int32_t CheckMonthDay(const char* month, const char* day) {
    if (month == nullptr || day == nullptr) return NU_ERR_DATE_REFUSED;
    const int32_t m = atoi(month);
    const int32_t d = atoi(day);
    if (m < 1 || m > 12 || d < 1 || d > DaysInMonth(2000, m)) return NU_ERR_DATE_REFUSED;
    return 0;
}

int32_t CheckDate(const char* year, const char* month, const char* day) {
    if (year == nullptr || CheckMonthDay(month, day) != 0) return NU_ERR_DATE_REFUSED;
    if (atoi(month) == 2 && atoi(day) == 29 && !IsLeapYear(atoi(year))) {
        return NU_ERR_DATE_REFUSED;
    }
    return 0;
}

int32_t CheckDateText(const char* date) {
    if (date == nullptr || strnlen(date, 8) < 8) return NU_ERR_DATE_REFUSED;
    char year[5] = {};
    char month[3] = {};
    char day[3] = {};
    memcpy(year, date, 4);
    memcpy(month, date + 4, 2);
    memcpy(day, date + 6, 2);
    // A signed year is refused even when it reads as 0 ("-000"): date texts are digits only.
    if (year[0] == '-' || atoi(year) < 0) return NU_ERR_DATE_REFUSED;
    return CheckDate(year, month, day);
}

int32_t CheckTimeText(const char* time) {
    if (!IsIntegerIgnoringTrailingBlanks(time)) return NU_ERR_DATE_REFUSED;
    const int32_t hour = TimeHour(time);
    const int32_t minute = TimeMinute(time);
    if (hour < 0 || hour > 24 || minute < 0 || minute > 59) return NU_ERR_DATE_REFUSED;
    return 0;
}

int32_t DateYear(const char* date) { return FieldValue(date, 0, 4); }
int32_t DateMonth(const char* date) {
    return date != nullptr && strnlen(date, 5) >= 5 ? FieldValue(date, 4, 2) : 0;
}
int32_t DateDay(const char* date) {
    return date != nullptr && strnlen(date, 7) >= 7 ? FieldValue(date, 6, 2) : 0;
}
int32_t TimeHour(const char* time) { return FieldValue(time, 0, 2); }
int32_t TimeMinute(const char* time) { return FieldValue(time, 2, 2); }
int32_t TimeSecond(const char* time) { return FieldValue(time, 4, 2); }

int32_t AddDays(const char* date, int32_t days, char* out, int32_t* weekday) {
    if (date == nullptr) return NU_ERR_NULL;
    if (strnlen(date, 8) < 8) return -1;
    char head[9] = {};
    memcpy(head, date, 8);
    if (!IsIntegerIgnoringTrailingBlanks(head)) return -2;
    if (CheckDateText(head) != 0) return -3;

    const int64_t number = atol(head);
    const int64_t shifted = DaysFromCivil(number / 10000, number / 100 % 100, number % 100) + days;
    int64_t y = 0;
    int64_t m = 0;
    int64_t d = 0;
    CivilFromDays(shifted, &y, &m, &d);
    // Years outside 0..9999 would not fit the 9-byte output the callers provide.
    if (y < 0 || y > 9999) return -3;
    if (out != nullptr) {
        snprintf(out, kDateCapacity, "%d", static_cast<int>(y * 10000 + m * 100 + d));
    }
    if (weekday != nullptr) {
        // 1970-01-01 was a Thursday (4).
        *weekday = static_cast<int32_t>(((shifted % 7) + 7 + 4) % 7);
    }
    return 0;
}

NUDate::NUDate() : NUString(kDateCapacity) {}

NUDate::NUDate(int32_t capacity) : NUString(capacity) {}

int32_t NUDate::SetValue(const char* text) {
    if (text == nullptr || *text == '\0') {
        Clear();
        return 0;
    }
    char converted[64];
    const char* candidate = text;
    const size_t length = strnlen(text, 12);
    const char* pattern = nullptr;
    if (length < 12) {
        if (strchr(text, '/') != nullptr) {
            pattern = "%d/%d/%d";
        } else if (strchr(text, '-') != nullptr) {
            pattern = "%d-%d-%d";
        }
    }
    if (pattern != nullptr) {
        int year = 0;
        int month = 0;
        int day = 0;
        if (sscanf(text, pattern, &year, &month, &day) != 3) {
            Clear();
            return NU_ERR_INVALID_TEXT;
        }
        snprintf(converted, sizeof converted, "%04d%02d%02d", year, month, day);
        candidate = converted;
    }
    if (CheckDateText(candidate) != 0) {
        Clear();
        return IsIntegerIgnoringTrailingBlanks(candidate) ? NU_ERR_INVALID_DATE
                                                          : NU_ERR_INVALID_TEXT;
    }
    if (SetDigits(candidate) != 0) return NU_ERR_INVALID_TEXT;
    return 0;
}

int32_t NUDate::SetYMD(const char* year, const char* month, const char* day) {
    auto empty = [](const char* t) { return t == nullptr || *t == '\0'; };
    if (empty(year) && empty(month) && empty(day)) return 0;
    if (empty(year) || empty(month) || empty(day)) return NU_ERR_INVALID_DATE;
    if (strlen(year) > 4 || strlen(month) > 2 || strlen(day) > 2) return NU_ERR_TOO_LONG;
    if (!IsIntegerIgnoringTrailingBlanks(year) || !IsIntegerIgnoringTrailingBlanks(month) ||
        !IsIntegerIgnoringTrailingBlanks(day)) {
        return NU_ERR_INVALID_DATE;
    }
    char text[64];
    snprintf(text, sizeof text, "%04d%02d%02d", atoi(year), atoi(month), atoi(day));
    return SetValue(text);
}

int32_t NUDate::Year() const { return IsEmpty() ? -1 : DateYear(GetValue()); }
int32_t NUDate::Month() const { return IsEmpty() ? -1 : DateMonth(GetValue()); }
int32_t NUDate::Day() const { return IsEmpty() ? -1 : DateDay(GetValue()); }

NUDateTime::NUDateTime() : NUDate(kDateTimeCapacity) {}

int32_t NUDateTime::SetValue(const char* text) {
    const int32_t ret = SetDigits(text);
    if (ret != 0) return ret;
    if (IsEmpty()) return 0;
    const char* value = GetValue();
    if (CheckDateText(value) != 0 || CheckTimeText(value + 8) != 0 ||
        TimeSecond(value + 8) > 59) {
        Clear();
        return NU_ERR_INVALID_DIGITS;
    }
    return 0;
}

int32_t NUDateTime::Minute() const { return IsEmpty() ? -1 : TimeMinute(GetValue() + 8); }

int32_t SetLastErrorCode(int32_t code) {
    g_lastErrorCode = code;
    return code;
}

int32_t GetLastErrorCode() { return g_lastErrorCode; }

void ResetLastErrorCode() { g_lastErrorCode = 0; }
