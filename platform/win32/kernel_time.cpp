// Performance counter and system time of the stand-in platform layer.
#include "platform/control/platform_control.h"
#include "platform/win32/kernel.h"

#include <ctime>

namespace {
constexpr LONGLONG PERF_FREQUENCY = 1000000000; // the counter counts nanoseconds
constexpr uint64_t FILETIME_UNIX_EPOCH = 116444736000000000ull; // 1970 in 100 ns units since 1601
} // namespace

// A manual counter, when one is set, replaces the host clock. Otherwise seconds and nanoseconds
// are joined: 2 s and 5 ns give 2000000005.
BOOL QueryPerformanceCounter(LARGE_INTEGER *counter) {
    if (PlatformFaultHit("QueryPerformanceCounter")) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    int64_t manual;
    if (PlatformClockManualCounter(&manual)) {
        counter->QuadPart = manual;
        return TRUE;
    }
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    counter->QuadPart = static_cast<LONGLONG>(now.tv_sec) * PERF_FREQUENCY + now.tv_nsec;
    return TRUE;
}

BOOL QueryPerformanceFrequency(LARGE_INTEGER *frequency) {
    if (PlatformFaultHit("QueryPerformanceFrequency")) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // Must stay the factor used in QueryPerformanceCounter, or callers dividing by it get wrong
    // durations.
    frequency->QuadPart = PERF_FREQUENCY;
    return TRUE;
}

// The 64-bit count is split into two 32-bit halves, for a manual time as for the host's.
void GetSystemTimeAsFileTime(FILETIME *time) {
    uint64_t manual;
    if (PlatformClockManualSystemTimeGet(&manual)) {
        time->dwLowDateTime = static_cast<DWORD>(manual);
        time->dwHighDateTime = static_cast<DWORD>(manual >> 32);
        return;
    }
    timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    // Seconds count 10000000 units each, and nanoseconds are cut to whole units: 1 s and 550 ns
    // after 1970 add 10000005.
    uint64_t units = FILETIME_UNIX_EPOCH + static_cast<uint64_t>(now.tv_sec) * 10000000 +
                     static_cast<uint64_t>(now.tv_nsec) / 100;
    time->dwLowDateTime = static_cast<DWORD>(units);
    time->dwHighDateTime = static_cast<DWORD>(units >> 32);
}
