// Calendar conversion and the locale's clock format of the stand-in platform
// layer.
#include "platform/win32/timeconv.h"

#include <clocale>
#include <ctime>
#include <langinfo.h>
#include <mutex>
#include <string>

#include "platform/control/platform_control.h"
#include "platform/win32/stringapi.h"

namespace {

// Converts between 100 ns file times and calendar fields, shifts file times to local time, and
// turns a strftime time format into a system time picture. Both calendar directions go through a
// day count from 1601-01-01, worked out on years that begin in March. The clock format travels
// from TimeFormatGet through PictureFromStrftime and Utf8ToWide into GetLocaleInfoW's buffer. The
// format override is the one piece of changing state, and a mutex guards it.
constexpr uint64_t UNITS_PER_MS = 10000;
constexpr uint64_t UNITS_PER_SECOND = 10000000;
constexpr uint64_t SECONDS_PER_DAY = 86400;
constexpr uint64_t FILETIME_LIMIT = 0x8000000000000000ull;
constexpr int64_t FILETIME_UNIX_EPOCH_SECONDS = 11644473600; // 1970-01-01 in seconds since 1601

constexpr WORD YEAR_FIRST = 1601;
constexpr WORD YEAR_LAST = 30827;

// Days since 1601-01-01 of a proleptic Gregorian date (month 1..12).
int64_t DaysFromCivil(int64_t year, unsigned month, unsigned day) {
    // January and February count as months 10 and 11 of the year before, which puts the leap day
    // at the very end of a year.
    year -= month <= 2;
    int64_t era = (year >= 0 ? year : year - 399) / 400;
    unsigned yearOfEra = static_cast<unsigned>(year - era * 400);
    // With March as month 0, (153 * m + 2) / 5 is the number of days before month m: 0 for March,
    // 31 for April, 306 for January.
    unsigned dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    unsigned dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    int64_t sinceEpoch0 = era * 146097 + static_cast<int64_t>(dayOfEra); // days since 0000-03-01
    return sinceEpoch0 - 584694; // 1601-01-01 is day 584694 of that count
}

void CivilFromDays(int64_t days, int64_t *year, unsigned *month, unsigned *day) {
    days += 584694;
    int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    unsigned dayOfEra = static_cast<unsigned>(days - era * 146097);
    // Takes out the leap days before dividing by 365. The last day of an era, 146096, gives
    // (146096 - 100 + 4 - 1) / 365 = 399; without the final term it would give 400, one year too
    // many.
    unsigned yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    unsigned dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    unsigned mp = (5 * dayOfYear + 2) / 153;
    *day = dayOfYear - (153 * mp + 2) / 5 + 1;
    *month = mp < 10 ? mp + 3 : mp - 9;
    *year = static_cast<int64_t>(yearOfEra) + era * 400 + (*month <= 2);
}

bool IsLeapYear(unsigned year) {
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

// The month must be 1..12, as it indexes the table. SystemTimeToFileTime tests the month before it
// calls this, in the same short-circuit condition.
unsigned DaysInMonth(unsigned year, unsigned month) {
    static const unsigned days[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && IsLeapYear(year) ? 29 : days[month - 1];
}

uint64_t FileTimeUnits(const FILETIME *time) {
    return (static_cast<uint64_t>(time->dwHighDateTime) << 32) | time->dwLowDateTime;
}

void FileTimeStore(uint64_t units, FILETIME *time) {
    time->dwLowDateTime = static_cast<DWORD>(units);
    time->dwHighDateTime = static_cast<DWORD>(units >> 32);
}

BOOL Fail(DWORD error) {
    SetLastError(error);
    return FALSE;
}

std::mutex s_formatLock;
bool s_formatOverride;
std::string s_format;

// The C library's time format under the user's LC_TIME (or the override).
std::string TimeFormatGet() {
    {
        // The scope ends before the locale is read, so the lock covers just the override and its
        // text.
        std::lock_guard<std::mutex> hold(s_formatLock);
        if (s_formatOverride)
            return s_format;
    }
    std::string format = "%H:%M:%S";
    if (locale_t user = newlocale(LC_TIME_MASK, "", static_cast<locale_t>(0))) {
        // The text belongs to the locale object, so it is copied into the string before
        // freelocale. If either call yields nothing, the 24-hour default above stays.
        if (const char *text = nl_langinfo_l(T_FMT, user))
            format = text;
        freelocale(user);
    }
    return format;
}

// Appends literal text, quoted when it holds letters or quotes, which the
// picture would otherwise take for fields.
void PictureAppendLiteral(std::string &picture, const std::string &literal) {
    bool quote = false;
    for (char c : literal) {
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '\'')
            quote = true;
    }
    if (!quote) {
        picture += literal;
        return;
    }
    // A quote inside quoted text is written twice: o'clock becomes 'o''clock'.
    picture += '\'';
    for (char c : literal) {
        if (c == '\'')
            picture += '\'';
        picture += c;
    }
    picture += '\'';
}

// Literal text is gathered until the next field and flushed in one piece, so neighbouring literal
// characters share one pair of quotes. "%Hh%M" becomes HH'h'mm.
std::string PictureFromStrftime(const char *format) {
    std::string picture;
    std::string literal;
    for (const char *p = format; *p; ++p) {
        if (*p != '%') {
            literal += *p;
            continue;
        }
        ++p;
        // glibc flags: '-' and '_' drop the zero padding.
        bool unpadded = false;
        while (*p == '-' || *p == '_' || *p == '0' || *p == '^' || *p == '#') {
            unpadded |= *p == '-' || *p == '_';
            ++p;
        }
        while (*p >= '0' && *p <= '9') // field width
            ++p;
        if (*p == 'E' || *p == 'O')
            ++p;
        // A format that ends inside a conversion stops here; otherwise the loop's own step would
        // move past the terminator.
        if (!*p)
            break;
        const char *field = nullptr;
        switch (*p) {
            case 'H': field = unpadded ? "H" : "HH"; break;
            case 'k': field = "H"; break;
            case 'I': field = unpadded ? "h" : "hh"; break;
            case 'l': field = "h"; break;
            case 'M': field = unpadded ? "m" : "mm"; break;
            case 'S': field = unpadded ? "s" : "ss"; break;
            case 'p':
            case 'P': field = "tt"; break;
            case 'R': field = "HH:mm"; break;
            case 'T':
            case 'X': field = "HH:mm:ss"; break;
            case 'r': field = "hh:mm:ss tt"; break;
            case '%': literal += '%'; break;
            case 'n':
            case 't': literal += ' '; break;
            // The pending literal is kept, so text on both sides of a dropped conversion joins up.
            // "%H %Z" gives "HH" and a trailing space.
            default: break; // no picture equivalent
        }
        if (field) {
            PictureAppendLiteral(picture, literal);
            literal.clear();
            picture += field;
        }
    }
    PictureAppendLiteral(picture, literal);
    return picture;
}

std::u16string Utf8ToWide(const std::string &text) {
    // A length of -1 makes the count include the terminator, which is cut off again after the
    // second call.
    int chars = MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, nullptr, 0);
    if (chars <= 0)
        return std::u16string();
    std::u16string wide(static_cast<size_t>(chars), u'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, wide.data(), chars);
    wide.resize(static_cast<size_t>(chars) - 1);
    return wide;
}

} // namespace

BOOL FileTimeToSystemTime(const FILETIME *fileTime, SYSTEMTIME *systemTime) {
    if (PlatformFaultHit("FileTimeToSystemTime"))
        return Fail(ERROR_INVALID_PARAMETER);
    uint64_t units = FileTimeUnits(fileTime);
    if (units >= FILETIME_LIMIT)
        return Fail(ERROR_INVALID_PARAMETER);
    uint64_t seconds = units / UNITS_PER_SECOND;
    uint64_t days = seconds / SECONDS_PER_DAY;
    uint64_t secondOfDay = seconds % SECONDS_PER_DAY;
    int64_t year;
    unsigned month, day;
    CivilFromDays(static_cast<int64_t>(days), &year, &month, &day);
    systemTime->wYear = static_cast<WORD>(year);
    systemTime->wMonth = static_cast<WORD>(month);
    // Day 0 gives (0 + 1) % 7 = 1, Monday in a week that starts with Sunday as 0.
    systemTime->wDayOfWeek = static_cast<WORD>((days + 1) % 7); // 1601-01-01 was a Monday
    systemTime->wDay = static_cast<WORD>(day);
    systemTime->wHour = static_cast<WORD>(secondOfDay / 3600);
    systemTime->wMinute = static_cast<WORD>(secondOfDay / 60 % 60);
    systemTime->wSecond = static_cast<WORD>(secondOfDay % 60);
    systemTime->wMilliseconds = static_cast<WORD>(units / UNITS_PER_MS % 1000);
    return TRUE;
}

BOOL FileTimeToLocalFileTime(const FILETIME *fileTime, FILETIME *localFileTime) {
    if (PlatformFaultHit("FileTimeToLocalFileTime"))
        return Fail(ERROR_INVALID_PARAMETER);
    uint64_t units = FileTimeUnits(fileTime);
    if (units >= FILETIME_LIMIT)
        return Fail(ERROR_INVALID_PARAMETER);
    // Signed arithmetic, because instants before 1970 give negative Unix seconds.
    time_t unixSeconds =
        static_cast<time_t>(static_cast<int64_t>(units / UNITS_PER_SECOND) - FILETIME_UNIX_EPOCH_SECONDS);
    tm local;
    if (!localtime_r(&unixSeconds, &local))
        return Fail(ERROR_INVALID_PARAMETER);
    // The offset is added to the full unit count, so the part below a second survives. One hour
    // east adds 36,000,000,000 units.
    int64_t result = static_cast<int64_t>(units) + static_cast<int64_t>(local.tm_gmtoff) *
                                                       static_cast<int64_t>(UNITS_PER_SECOND);
    // A zone west of UTC can pull a time in the first hours of 1601 below zero.
    if (result < 0)
        return Fail(ERROR_INVALID_PARAMETER);
    FileTimeStore(static_cast<uint64_t>(result), localFileTime);
    return TRUE;
}

BOOL SystemTimeToFileTime(const SYSTEMTIME *systemTime, FILETIME *fileTime) {
    if (PlatformFaultHit("SystemTimeToFileTime"))
        return Fail(ERROR_INVALID_PARAMETER);
    const SYSTEMTIME &t = *systemTime;
    // The order matters: the month is checked before DaysInMonth uses it. The lower year bound
    // also keeps the day count from going negative ahead of the unsigned cast.
    if (t.wYear < YEAR_FIRST || t.wYear > YEAR_LAST || t.wMonth < 1 || t.wMonth > 12 ||
        t.wDay < 1 || t.wDay > DaysInMonth(t.wYear, t.wMonth) || t.wHour > 23 || t.wMinute > 59 ||
        t.wSecond > 59 || t.wMilliseconds > 999)
        return Fail(ERROR_INVALID_PARAMETER);
    uint64_t days = static_cast<uint64_t>(DaysFromCivil(t.wYear, t.wMonth, t.wDay));
    // 1970-01-01 is day 134774, and 134774 * 86400 = 11644473600 seconds, which matches the epoch
    // constant above.
    uint64_t seconds = days * SECONDS_PER_DAY + t.wHour * 3600u + t.wMinute * 60u + t.wSecond;
    FileTimeStore(seconds * UNITS_PER_SECOND + t.wMilliseconds * UNITS_PER_MS, fileTime);
    return TRUE;
}

int GetLocaleInfoW(LCID locale, LCTYPE type, LPWSTR data, int chars) {
    if (PlatformFaultHit("GetLocaleInfoW")) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    if (type != LOCALE_STIMEFORMAT) {
        SetLastError(ERROR_INVALID_FLAGS);
        return 0;
    }
    if (chars < 0 || (chars > 0 && !data)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    std::u16string picture = Utf8ToWide(PictureFromStrftime(TimeFormatGet().c_str()));
    // The terminator counts: "HH:mm:ss" needs 9. A buffer that is too small is left untouched.
    int needed = static_cast<int>(picture.size()) + 1;
    if (chars == 0)
        return needed;
    if (chars < needed) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    picture.copy(data, picture.size());
    data[picture.size()] = 0;
    return needed;
}

void PlatformLocaleTimeFormatSet(const char *strftimeFormat) {
    // The text is copied, so the caller's string need not outlive the call. Calls to
    // GetLocaleInfoW that start afterwards see the change.
    std::lock_guard<std::mutex> hold(s_formatLock);
    s_formatOverride = strftimeFormat != nullptr;
    s_format = strftimeFormat ? strftimeFormat : "";
}

void PlatformTimePictureFromStrftime(const char *format, WCHAR *dest, int chars) {
    if (chars <= 0)
        return;
    std::u16string picture = Utf8ToWide(PictureFromStrftime(format));
    // Cuts the picture to fit instead of failing as GetLocaleInfoW does. With 6 characters
    // "HH:mm:ss" becomes "HH:mm".
    size_t count = picture.size() < static_cast<size_t>(chars - 1) ? picture.size()
                                                                    : static_cast<size_t>(chars - 1);
    picture.copy(dest, count);
    dest[count] = 0;
}
