// Multimedia timer of the stand-in platform layer. The host's timers need no
// resolution change, so the periods are only checked and recorded.
#include "platform/win32/mmsystem.h"

#include "platform/control/platform_control.h"

#include <ctime>
#include <mutex>
#include <vector>

namespace {
// Answers the multimedia timer calls from settings held by the control layer and keeps a list of
// the periods now in force. timeBeginPeriod adds to the list and timeEndPeriod takes a matching
// entry out. Both report their outcome to the control layer, refusals included.
std::mutex s_periodLock;
// Holds duplicates on purpose: each successful begin needs its own end.
std::vector<UINT> s_periods; // outstanding timeBeginPeriod periods
} // namespace

void PlatformTimerPeriodsForget() {
    std::lock_guard<std::mutex> guard(s_periodLock);
    s_periods.clear();
}

MMRESULT timeGetDevCaps(TIMECAPS *caps, UINT size) {
    if (!caps || size != sizeof(TIMECAPS) || PlatformFaultHit("timeGetDevCaps"))
        return TIMERR_NOCANDO;
    uint32_t periodMin, periodMax;
    PlatformTimerCapsGet(&periodMin, &periodMax);
    caps->wPeriodMin = periodMin;
    caps->wPeriodMax = periodMax;
    return TIMERR_NOERROR;
}

MMRESULT timeBeginPeriod(UINT period) {
    uint32_t periodMin, periodMax;
    PlatformTimerCapsGet(&periodMin, &periodMax);
    MMRESULT result = TIMERR_NOCANDO;
    // Zero is refused even if the lower bound is 0. The fault is consulted only for a period in
    // range.
    if (period != 0 && period >= periodMin && period <= periodMax &&
        !PlatformFaultHit("timeBeginPeriod")) {
        std::lock_guard<std::mutex> guard(s_periodLock);
        s_periods.push_back(period);
        result = TIMERR_NOERROR;
    }
    PlatformTimerCallNote(true, period, result);
    return result;
}

MMRESULT timeEndPeriod(UINT period) {
    MMRESULT result = TIMERR_NOCANDO;
    {
        std::lock_guard<std::mutex> guard(s_periodLock);
        for (size_t i = 0; i < s_periods.size(); ++i) {
            // Removes one entry per call, so after two begins of 5 one end leaves a 5 outstanding.
            if (s_periods[i] == period) {
                s_periods.erase(s_periods.begin() + static_cast<ptrdiff_t>(i));
                result = TIMERR_NOERROR;
                break;
            }
        }
    }
    PlatformTimerCallNote(false, period, result);
    return result;
}

DWORD timeGetTime() {
    uint32_t manual;
    // A manual clock, when set, replaces the host's.
    if (PlatformClockManualMs(&manual))
        return manual;
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    // Computed in 64 bits, then cut: 4294968 seconds are 4294968000 ms, returned as 704.
    return static_cast<DWORD>(static_cast<uint64_t>(now.tv_sec) * 1000 +
                              static_cast<uint64_t>(now.tv_nsec) / 1000000);
}
