// Time conversion, the performance counter and machine identity over the
// platform's services.
#include "base/os/win32/ostime.h"

#include <atomic>
#include <cstring>

#include "base/os/win32/exe/errdump/ederror.h"
#include "base/os/win32/osstr.h"
#include "base/rtl/str.h"
#include "platform/win32/kernel.h"
#include "platform/win32/module.h"
#include "platform/win32/ole.h"
#include "platform/win32/sysinfo.h"
#include "platform/win32/timeconv.h"

namespace {

constexpr u32 OS_TIME_FORMAT_CHARS = 80;
// Windows limits a computer name to 15 characters, so 16 leaves room for the terminator.
constexpr u32 OS_COMPUTER_NAME_CHARS = 16;
// A log-on name has at most 256 characters, plus the terminator.
constexpr u32 OS_USER_NAME_CHARS = 257;

// The type the platform declares CoCreateGuid with, which is found by name.
typedef decltype(&CoCreateGuid) CoCreateGuidProc;

// Kept for the life of the process once found. Two first calls at once may
// both look them up; they store the same values.
std::atomic<HMODULE> s_ole32;
// Null means not found yet, so a failed lookup is tried again on the next call. A release store
// paired with an acquire load lets another thread use the pointer without a lock.
std::atomic<CoCreateGuidProc> s_coCreateGuid;

// Both public splitters end here. They differ in whether the time was moved to local time first.
void DescFromSystemTime(const FILETIME &fileTime, TimeDesc *desc) {
    SYSTEMTIME systemTime;
    if (!FileTimeToSystemTime(&fileTime, &systemTime)) {
        memset(desc, 0, sizeof(*desc));
        return;
    }
    desc->year = systemTime.wYear;
    desc->month = systemTime.wMonth;
    desc->day = systemTime.wDay;
    desc->dayOfWeek = systemTime.wDayOfWeek;
    desc->hour = systemTime.wHour;
    desc->minute = systemTime.wMinute;
    desc->second = systemTime.wSecond;
}

// Splits the value into the halves FILETIME wants: 0x0000000100000002 gives high 1 and low 2.
FILETIME FileTimeFrom(u64 realTime) {
    FILETIME fileTime;
    fileTime.dwLowDateTime = (DWORD)realTime;
    fileTime.dwHighDateTime = (DWORD)(realTime >> 32);
    return fileTime;
}

// Counter ticks per second, the divisor of the tick conversions below.
u64 PerfFrequency() {
    LARGE_INTEGER frequency;
    BOOL result = QueryPerformanceFrequency(&frequency);
    ASSERT(result);
    return (u64)frequency.QuadPart;
}

CoCreateGuidProc GuidProcGet() {
    CoCreateGuidProc proc = s_coCreateGuid.load(std::memory_order_acquire);
    if (proc)
        return proc;
    HMODULE module = s_ole32.load(std::memory_order_acquire);
    if (!module) {
        module = LoadLibraryA("ole32.dll");
        if (!module)
            return nullptr;
        s_ole32.store(module, std::memory_order_release);
    }
    // The module is never freed, because the cached pointer points into it. If the name is
    // missing, the module stays cached and the next call repeats just this lookup.
    proc = (CoCreateGuidProc)(void (*)())GetProcAddress(module, "CoCreateGuid");
    if (proc)
        s_coCreateGuid.store(proc, std::memory_order_release);
    return proc;
}

} // namespace

void OsTimeGetDesc(u64 realTime, TimeDesc *desc) {
    ASSERT(desc);
    DescFromSystemTime(FileTimeFrom(realTime), desc);
}

// The shift to local time comes before the split, so it carries into the date and weekday: 23:30
// UTC at two hours ahead becomes 01:30 of the next day.
void OsTimeGetLocalDesc(u64 realTime, TimeDesc *desc) {
    ASSERT(desc);
    FILETIME universal = FileTimeFrom(realTime);
    FILETIME local;
    if (!FileTimeToLocalFileTime(&universal, &local)) {
        memset(desc, 0, sizeof(*desc));
        return;
    }
    DescFromSystemTime(local, desc);
}

u64 OsTimeFromDesc(const TimeDesc *desc) {
    // Fields wider than the system's record would wrap into valid values.
    const u32 fields[] = {desc->year, desc->month, desc->day, desc->hour, desc->minute, desc->second};
    for (u32 field : fields) {
        // For example, a year of 67560 cut to 16 bits would pass as 2024.
        if (field > 0xFFFF)
            return 0;
    }
    SYSTEMTIME systemTime;
    systemTime.wYear = (WORD)desc->year;
    systemTime.wMonth = (WORD)desc->month;
    systemTime.wDayOfWeek = 0;
    systemTime.wDay = (WORD)desc->day;
    systemTime.wHour = (WORD)desc->hour;
    systemTime.wMinute = (WORD)desc->minute;
    systemTime.wSecond = (WORD)desc->second;
    systemTime.wMilliseconds = 0;
    FILETIME fileTime;
    if (!SystemTimeToFileTime(&systemTime, &fileTime))
        return 0;
    // The halves are joined in 64 bits. A result of 0 is also the real time of 1601-01-01 00:00,
    // so callers cannot tell that date from a rejected one.
    return ((u64)fileTime.dwHighDateTime << 32) | fileTime.dwLowDateTime;
}

// Stamp 0x003C0001 is day 1, minute 60: (1 + 109207) days plus 60 minutes, which is 1900-01-02
// 01:00 UTC.
u64 OsTimeFromDayMinutes(u32 stamp) {
    return ((stamp & 0xFFFF) + OS_TIME_DAYS_1601_TO_1900) * OS_TIME_UNITS_PER_DAY +
           (u64)(stamp >> 16) * OS_TIME_UNITS_PER_MINUTE;
}

u32 OsGetTimeFormatFlags() {
    char16_t format[OS_TIME_FORMAT_CHARS];
    // When the query fails, the empty format matches none of the tests below and the result is 0.
    if (!GetLocaleInfoW(0, LOCALE_STIMEFORMAT, format, OS_TIME_FORMAT_CHARS))
        format[0] = 0;
    u32 flags = 0;
    if (StrStrI(format, u"hh"))
        flags |= OS_TIME_FORMAT_TWO_DIGIT_HOUR;
    // A capital H decides for the 24-hour clock even if a t is present. "H:mm" gives 0x1, "h:mm
    // tt" gives 0x2 and "hh:mm tt" gives 0x6.
    if (StrChr(format, u'H'))
        flags |= OS_TIME_FORMAT_24_HOUR;
    else if (StrChr(format, u't'))
        flags |= OS_TIME_FORMAT_AM_PM;
    return flags;
}

u64 OsPerfCounterGet() {
    LARGE_INTEGER counter;
    BOOL result = QueryPerformanceCounter(&counter);
    ASSERT(result);
    return (u64)counter.QuadPart;
}

u32 OsPerfTicksToUs(u64 ticks) {
    u64 frequency = PerfFrequency();
    // Multiplying before dividing keeps fractions of a second: at 10 MHz, 15 ticks give 1.
    return (u32)(ticks * 1000000 / frequency);
}

u64 OsPerfTicksToUs64(u64 ticks) {
    u64 frequency = PerfFrequency();
    // Whole seconds and the remainder are scaled apart, so the full tick count is never multiplied
    // by a million. At 10 MHz, 25000005 ticks give 2 * 1000000 + 500000 = 2500000.
    return ticks / frequency * 1000000 + ticks % frequency * 1000000 / frequency;
}

u64 OsPerfTicksToMs(u64 ticks) {
    u64 frequency = PerfFrequency();
    return ticks * 1000 / frequency;
}

bool OsCreateGuid(u8 guid[16]) {
    static_assert(sizeof(GUID) == 16, "a GUID is 16 bytes");
    GUID made;
    CoCreateGuidProc proc = GuidProcGet();
    // Any status but S_OK counts as failure, including the one for a GUID that is unique on this
    // machine only.
    if (!proc || proc(&made) != S_OK) {
        memset(guid, 0, 16);
        return false;
    }
    memcpy(guid, &made, 16);
    return true;
}

void OsGetComputerName(u32 chars, char16_t *dest) {
    char name[OS_COMPUTER_NAME_CHARS];
    // Holds the buffer's capacity going in and is overwritten by the call.
    DWORD size = OS_COMPUTER_NAME_CHARS;
    if (!GetComputerNameA(name, &size))
        name[0] = 0;
    OsStrToWide(dest, name, chars);
}

void OsGetUserName(u32 chars, char16_t *dest) {
    char name[OS_USER_NAME_CHARS];
    DWORD size = OS_USER_NAME_CHARS;
    // After a failure the buffer's content is undefined, so it is made an empty string before the
    // conversion.
    if (!GetUserNameA(name, &size))
        name[0] = 0;
    OsStrToWide(dest, name, chars);
}
