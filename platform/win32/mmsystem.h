// Multimedia timer services of the stand-in platform layer.
#pragma once

#include "platform/win32/wintypes.h"

typedef UINT MMRESULT;

constexpr MMRESULT TIMERR_NOERROR = 0;
constexpr MMRESULT TIMERR_NOCANDO = 97;

struct TIMECAPS {
    UINT wPeriodMin;
    UINT wPeriodMax;
};
static_assert(sizeof(TIMECAPS) == 8, "TIMECAPS is an 8-byte record");

// Fails unless size is that of the record.
MMRESULT timeGetDevCaps(TIMECAPS *caps, UINT size);
// Accepts a period between the capabilities' bounds.
MMRESULT timeBeginPeriod(UINT period);
// Accepts a period with an outstanding timeBeginPeriod.
MMRESULT timeEndPeriod(UINT period);
// Milliseconds of a monotonic clock, wrapping at 32 bits.
DWORD timeGetTime();
