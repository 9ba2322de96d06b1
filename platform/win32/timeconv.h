// Calendar conversion and the locale's clock format of the stand-in platform
// layer.
//
// File times count 100 ns units since 1601-01-01 00:00 UTC; the conversions
// serve the proleptic Gregorian calendar from 1601 to 30827, file times below
// 2^63, as the system does. Local time is the host's time zone (TZ) with the
// offset in effect at the converted instant.
//
// The locale's clock format is derived from the C library's time format
// (nl_langinfo(T_FMT) under the user's LC_TIME) and given as a system time
// picture: "%H:%M:%S" becomes "HH:mm:ss", "%I:%M:%S %p" "hh:mm:ss tt".
#pragma once

#include "platform/win32/kernel.h"
#include "platform/win32/wintypes.h"

struct SYSTEMTIME {
    WORD wYear;
    WORD wMonth;
    WORD wDayOfWeek; // 0 is Sunday
    WORD wDay;
    WORD wHour;
    WORD wMinute;
    WORD wSecond;
    WORD wMilliseconds;
};
static_assert(sizeof(SYSTEMTIME) == 16, "SYSTEMTIME is a 16-byte record");

// Fail with ERROR_INVALID_PARAMETER for file times of 2^63 and above (and, for
// SystemTimeToFileTime, for fields out of range; the day of the week is
// ignored there). The local conversion also fails when the result would fall
// outside the served range.
BOOL FileTimeToSystemTime(const FILETIME *fileTime, SYSTEMTIME *systemTime);
BOOL FileTimeToLocalFileTime(const FILETIME *fileTime, FILETIME *localFileTime);
BOOL SystemTimeToFileTime(const SYSTEMTIME *systemTime, FILETIME *fileTime);

typedef DWORD LCID;
typedef DWORD LCTYPE;

constexpr LCID LOCALE_NEUTRAL = 0x0000;
constexpr LCID LOCALE_USER_DEFAULT = 0x0400;
constexpr LCID LOCALE_SYSTEM_DEFAULT = 0x0800;
constexpr LCTYPE LOCALE_STIMEFORMAT = 0x1003;

// Only LOCALE_STIMEFORMAT is served, for any locale id (all mean the user's).
// Returns the characters written with the terminator; a size of 0 asks for
// the size needed. Too small a buffer fails with ERROR_INSUFFICIENT_BUFFER,
// other types with ERROR_INVALID_FLAGS.
int GetLocaleInfoW(LCID locale, LCTYPE type, LPWSTR data, int chars);

// --- Test controls ---------------------------------------------------------------

// Replaces the C library's time format (a strftime format) as the source of
// the clock format; null goes back to the user's locale.
void PlatformLocaleTimeFormatSet(const char *strftimeFormat);

// The system time picture for a strftime time format, into `chars`
// characters (always terminated when chars > 0); conversions without a
// picture equivalent are left out, literal text is quoted where it holds
// letters.
void PlatformTimePictureFromStrftime(const char *format, WCHAR *dest, int chars);
