// Test controls of the stand-in platform layer and the services they steer:
// fault injection, the multimedia timer, the manual clock, Windows Sockets.
#include "platform/control/platform_control.h"
#include "platform/win32/kernel.h"
#include "platform/win32/keyboard.h"
#include "platform/win32/mmsystem.h"
#include "platform/win32/winsock.h"

#include <gtest/gtest.h>

namespace {

// Each case arms a control, calls the Windows function it steers and checks the result. The
// controls act on state of the whole process, so the fixture puts back faults, timer limits,
// clocks and keys after each case. A table of small calls lets one loop try a fault on each
// function against the others. The last test stands outside the fixture and restores the clock and
// sleep itself.
class Control : public testing::Test {
protected:
    void SetUp() override { PlatformTimerCallsClear(); }
    // Runs after a failed ASSERT too, so a case that ends early leaves no fault armed and no clock
    // stopped for the next one.
    void TearDown() override {
        PlatformFaultReset();
        PlatformTimerCapsReset();
        PlatformTimerCallsClear();
        PlatformClockLive();
        PlatformKeysReset();
    }
};

// Calls each stand-in that honours a fault once; true when it failed.
struct FaultCase {
    const char *call;
    bool (*fails)();
};

// A null handle counts as the failure; a real one is closed, so repeated probes leak nothing.
bool CloseIfMade(HANDLE handle) {
    if (!handle)
        return true;
    CloseHandle(handle);
    return false;
}

unsigned ThreadNothing(void *) {
    return 0;
}

const FaultCase FAULT_CASES[] = {
    {"CreateEventW", [] { return CloseIfMade(CreateEventW(nullptr, TRUE, FALSE, nullptr)); }},
    {"CreateEventA", [] { return CloseIfMade(CreateEventA(nullptr, FALSE, FALSE, nullptr)); }},
    {"_beginthreadex",
     [] {
         HANDLE thread = reinterpret_cast<HANDLE>(
             _beginthreadex(nullptr, 0, ThreadNothing, nullptr, 0, nullptr));
         // The thread is waited for before its handle is closed, so none is still running when the
         // probe returns.
         if (thread)
             WaitForSingleObject(thread, INFINITE);
         return CloseIfMade(thread);
     }},
    {"TlsAlloc",
     [] {
         DWORD index = TlsAlloc();
         if (index == TLS_OUT_OF_INDEXES)
             return true;
         TlsFree(index);
         return false;
     }},
    {"timeGetDevCaps",
     [] {
         TIMECAPS caps;
         return timeGetDevCaps(&caps, sizeof(caps)) != TIMERR_NOERROR;
     }},
    {"timeBeginPeriod",
     [] {
         if (timeBeginPeriod(1) != TIMERR_NOERROR)
             return true;
         timeEndPeriod(1);
         return false;
     }},
    {"QueryPerformanceCounter",
     [] {
         LARGE_INTEGER counter;
         return !QueryPerformanceCounter(&counter);
     }},
    {"WSAStartup",
     [] {
         WSADATA data;
         if (WSAStartup(0x0101, &data) != 0)
             return true;
         WSACleanup();
         return false;
     }},
};

TEST_F(Control, FaultFailsTheNextCallsOfThatCallOnly) {
    for (const FaultCase &c : FAULT_CASES) {
        SCOPED_TRACE(c.call);
        EXPECT_FALSE(c.fails());
        // A count of 2 fails the next two calls, and the third succeeds again. The seven other
        // functions are called in between and must neither fail nor use up the count.
        PlatformFaultSet(c.call, 2);
        // Other calls are not affected.
        for (const FaultCase &other : FAULT_CASES) {
            // Both loops walk the same array by reference, so the address tells the armed entry
            // from the rest.
            if (&other != &c) {
                EXPECT_FALSE(other.fails()) << other.call;
            }
        }
        EXPECT_TRUE(c.fails());
        EXPECT_TRUE(c.fails());
        EXPECT_FALSE(c.fails());
    }
}

TEST_F(Control, FaultAlwaysUntilReset) {
    PlatformFaultSet("CreateEventW", PLATFORM_FAULT_ALWAYS);
    PlatformFaultSet("TlsAlloc", PLATFORM_FAULT_ALWAYS);
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(CreateEventW(nullptr, TRUE, FALSE, nullptr), nullptr);
        EXPECT_EQ(TlsAlloc(), TLS_OUT_OF_INDEXES);
    }
    // A count of 0 replaces PLATFORM_FAULT_ALWAYS for this name only; CreateEventW goes on failing
    // until the reset.
    PlatformFaultSet("TlsAlloc", 0); // disarms one call
    DWORD index = TlsAlloc();
    EXPECT_NE(index, TLS_OUT_OF_INDEXES);
    TlsFree(index);
    EXPECT_EQ(CreateEventW(nullptr, TRUE, FALSE, nullptr), nullptr);
    PlatformFaultReset();
    HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    EXPECT_NE(event, nullptr);
    CloseHandle(event);
}

TEST_F(Control, TimerPeriodsAreCheckedAndRecorded) {
    PlatformTimerCapsSet(2, 50);
    TIMECAPS caps;
    EXPECT_EQ(timeGetDevCaps(&caps, 4), TIMERR_NOCANDO); // wrong record size
    ASSERT_EQ(timeGetDevCaps(&caps, sizeof(caps)), TIMERR_NOERROR);
    EXPECT_EQ(caps.wPeriodMin, 2u);
    EXPECT_EQ(caps.wPeriodMax, 50u);

    EXPECT_EQ(timeBeginPeriod(1), TIMERR_NOCANDO);  // below the minimum
    EXPECT_EQ(timeBeginPeriod(51), TIMERR_NOCANDO); // above the maximum
    EXPECT_EQ(timeBeginPeriod(2), TIMERR_NOERROR);
    EXPECT_EQ(timeEndPeriod(3), TIMERR_NOCANDO); // never begun
    EXPECT_EQ(timeEndPeriod(2), TIMERR_NOERROR);
    EXPECT_EQ(timeEndPeriod(2), TIMERR_NOCANDO); // already ended

    // Refused calls are recorded as well as accepted ones, in call order and with their results.
    // The two timeGetDevCaps calls leave no entry, which makes six.
    const PlatformTimerCall expected[] = {
        {true, 1, TIMERR_NOCANDO},  {true, 51, TIMERR_NOCANDO}, {true, 2, TIMERR_NOERROR},
        {false, 3, TIMERR_NOCANDO}, {false, 2, TIMERR_NOERROR}, {false, 2, TIMERR_NOCANDO},
    };
    ASSERT_EQ(PlatformTimerCallCount(), 6u);
    for (uint32_t i = 0; i < 6; ++i) {
        PlatformTimerCall call = PlatformTimerCallGet(i);
        EXPECT_EQ(call.begin, expected[i].begin) << i;
        EXPECT_EQ(call.period, expected[i].period) << i;
        EXPECT_EQ(call.result, expected[i].result) << i;
    }
}

TEST_F(Control, ManualClockMovesOnlyWhenTold) {
    // Starts 16 ms before the 32-bit millisecond clock wraps: 0xFFFFFFF0 + 0x20 keeps only 0x10.
    PlatformClockManual(0xFFFFFFF0u, 1000);
    LARGE_INTEGER counter;
    EXPECT_EQ(timeGetTime(), 0xFFFFFFF0u);
    ASSERT_TRUE(QueryPerformanceCounter(&counter));
    EXPECT_EQ(counter.QuadPart, 1000);

    PlatformClockAdvance(0x20); // the multimedia clock wraps
    EXPECT_EQ(timeGetTime(), 0x10u);
    QueryPerformanceCounter(&counter);
    // The counter runs in nanoseconds and is 64 bits wide, so 32 ms add 32,000,000 to the 1000 and
    // nothing wraps.
    EXPECT_EQ(counter.QuadPart, 1000 + 0x20 * 1000000);

    PlatformClockSetMs(5); // one clock alone
    EXPECT_EQ(timeGetTime(), 5u);
    QueryPerformanceCounter(&counter);
    EXPECT_EQ(counter.QuadPart, 1000 + 0x20 * 1000000);

    PlatformClockLive();
    LARGE_INTEGER frequency, later;
    ASSERT_TRUE(QueryPerformanceFrequency(&frequency));
    EXPECT_EQ(frequency.QuadPart, 1000000000);
    QueryPerformanceCounter(&counter);
    QueryPerformanceCounter(&later);
    EXPECT_GE(later.QuadPart, counter.QuadPart);
}

TEST_F(Control, KeysReadAsSet) {
    EXPECT_EQ(GetAsyncKeyState('D'), 0);
    PlatformKeySet('D', true);
    // Down, and pressed since the last query, which that query forgets.
    EXPECT_EQ(static_cast<uint16_t>(GetAsyncKeyState('D')), 0x8001u);
    // The high bit stays while the key is down; the low bit went with the query before.
    EXPECT_EQ(static_cast<uint16_t>(GetAsyncKeyState('D')), 0x8000u);
    EXPECT_EQ(GetAsyncKeyState('L'), 0);
    // A press that is already over still shows once.
    PlatformKeySet(VK_MENU, true);
    PlatformKeySet(VK_MENU, false);
    EXPECT_EQ(GetAsyncKeyState(VK_MENU), 1);
    EXPECT_EQ(GetAsyncKeyState(VK_MENU), 0);
    PlatformKeySet(300, true); // out of range: ignored
    EXPECT_EQ(GetAsyncKeyState(300), 0);
    EXPECT_EQ(GetAsyncKeyState(-1), 0);
    // 'D' has been down since the start of the case, so this shows that the reset lets go of held
    // keys.
    PlatformKeysReset();
    EXPECT_EQ(GetAsyncKeyState('D'), 0);
}

TEST_F(Control, WinsockVersionsAndCleanup) {
    // The low byte of a version is the major number and the high byte the minor: 0x0101 is 1.1,
    // and 0x0100 is 0.1.
    WSADATA data;
    ASSERT_EQ(WSAStartup(0x0101, &data), 0);
    EXPECT_EQ(data.wVersion, 0x0101);
    EXPECT_EQ(data.wHighVersion, 0x0202);
    ASSERT_EQ(WSAStartup(0x0303, &data), 0); // above the highest: given the highest
    EXPECT_EQ(data.wVersion, 0x0202);
    EXPECT_EQ(WSAStartup(0x0100, &data), WSAVERNOTSUPPORTED); // major 0
    EXPECT_EQ(WSAGetLastError(), WSAVERNOTSUPPORTED);

    // The count runs on across tests, so only its growth is checked. Two startups succeeded and
    // the refused one needs no cleanup, hence two.
    uint32_t cleanups = PlatformWinsockCleanupCount();
    EXPECT_EQ(WSACleanup(), 0);
    EXPECT_EQ(WSACleanup(), 0);
    EXPECT_EQ(PlatformWinsockCleanupCount(), cleanups + 2);
}

} // namespace

TEST(PlatformClock, ManualSystemTimeAndSleep) {
    PlatformClockManual(1000, 0);
    PlatformClockManualSystemTime(130000000000000000ull);
    PlatformSleepManual(true);
    FILETIME time;
    GetSystemTimeAsFileTime(&time);
    EXPECT_EQ((uint64_t)time.dwHighDateTime << 32 | time.dwLowDateTime, 130000000000000000ull);
    Sleep(25); // returns at once and moves the clocks
    Sleep(0);
    EXPECT_EQ(PlatformSleptMs(), 25u);
    EXPECT_EQ(timeGetTime(), 1025u);
    GetSystemTimeAsFileTime(&time);
    // System time counts steps of 100 ns, so 25 ms are 250,000 of them.
    EXPECT_EQ((uint64_t)time.dwHighDateTime << 32 | time.dwLowDateTime, 130000000000000000ull + 250000);
    PlatformSleepManual(false);
    PlatformClockLive();
    // The manual time lies in December 2012, so the host's own clock must read later.
    GetSystemTimeAsFileTime(&time);
    EXPECT_GT((uint64_t)time.dwHighDateTime << 32 | time.dwLowDateTime, 130000000000000000ull + 250000);
}
