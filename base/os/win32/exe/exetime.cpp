// The layer's clocks.
#include "base/os/win32/exe/exetime.h"

#include "base/os/win32/exe/errdump/ederror.h"
#include "platform/win32/kernel.h"
#include "platform/win32/mmsystem.h"

#include <atomic>

namespace {

constexpr u32 EXE_CLOCK_AGREE_MS = 100; // larger gaps resynchronise
constexpr u32 EXE_CLOCK_REBASE_MS = 1000;

// 0 until chosen; odd once chosen.
std::atomic<u32> s_msOffset;

u32 OffsetGet(u32 now) {
    u32 offset = s_msOffset.load(std::memory_order_relaxed);
    if (!offset) {
        u32 expected = 0;
        offset = ExeTimeComputeOffset(now);
        if (!s_msOffset.compare_exchange_strong(expected, offset))
            offset = expected;
    }
    return offset;
}

} // namespace

u32 ExeTimeComputeOffset(u32 now) {
    // The first reading gets high half 0xFFFF when bit 7 of `now` is clear
    // and 0x7FFF when it is set, keeping the low half of `now`.
    u32 start = (~(now << 24) & 0xFFFF0000u) | (now & 0xFFFFu) | 0x7FFF0000u;
    return (start - now) | 1;
}

void ExeTimeInitOffset() {
    OffsetGet(timeGetTime());
}

u32 ExeTimeGetMs() {
    u32 now = timeGetTime();
    return now + OffsetGet(now);
}

u64 ExeTimeGetFileTime() {
    FILETIME time;
    GetSystemTimeAsFileTime(&time);
    return static_cast<u64>(time.dwHighDateTime) << 32 | time.dwLowDateTime;
}

void ExeClockInit(ExeClock *clock) {
    LARGE_INTEGER value;
    BOOL result = QueryPerformanceFrequency(&value);
    ASSERT(result);
    clock->m_frequency = static_cast<u64>(value.QuadPart);
    result = QueryPerformanceCounter(&value);
    ASSERT(result);
    clock->m_baseCounter = static_cast<u64>(value.QuadPart);
    clock->m_baseMs = clock->m_lastResult = ExeTimeGetMs();
}

u32 ExeClockGetMs(ExeClock *clock) {
    LARGE_INTEGER value;
    BOOL result = QueryPerformanceCounter(&value);
    ASSERT(result);
    u64 counter = static_cast<u64>(value.QuadPart);
    u32 now = ExeTimeGetMs();

    // Milliseconds since the base by either clock.
    u32 counterMs = static_cast<u32>((counter - clock->m_baseCounter) * 1000 / clock->m_frequency);
    u32 clockMs = now - clock->m_baseMs;
    if (counterMs - clockMs <= EXE_CLOCK_AGREE_MS || clockMs - counterMs <= EXE_CLOCK_AGREE_MS) {
        u32 ms = clock->m_baseMs + counterMs;
        clock->m_lastResult = ms;
        if (counterMs > EXE_CLOCK_REBASE_MS && clockMs > EXE_CLOCK_REBASE_MS) {
            clock->m_baseCounter += clock->m_frequency;
            clock->m_baseMs += EXE_CLOCK_REBASE_MS;
        }
        return ms;
    }

    // The clocks disagree: restart from here, never going back.
    u32 ms = clock->m_lastResult - now < 0x7FFFFFFFu ? clock->m_lastResult : now;
    clock->m_baseCounter = counter;
    clock->m_baseMs = clock->m_lastResult = ms;
    return ms;
}
