// Test controls of the stand-in platform layer: fault injection, holds, the
// multimedia timer's capabilities and period record, and a manual clock.
//
// Faults can also be armed before any code runs (for static initialisers)
// through the environment variable VX_PLATFORM_FAULTS: a comma-separated list
// of call names, each optionally followed by ":count", for example
// "TlsAlloc" or "WSAStartup:1,timeBeginPeriod".
#pragma once

#include <atomic>
#include <cstdint>

// --- Fault injection ---------------------------------------------------------

constexpr uint32_t PLATFORM_FAULT_ALWAYS = 0xFFFFFFFF;

// The next `count` calls of the named stand-in fail (every call with
// PLATFORM_FAULT_ALWAYS); a count of 0 disarms that call.
void PlatformFaultSet(const char *call, uint32_t count);
// Disarms every fault.
void PlatformFaultReset();

// For the stand-ins: true when this call of `call` must fail. The test costs
// one relaxed load while no fault is armed.
extern std::atomic<uint32_t> g_platformFaultsArmed; // nonzero: armed, or not yet read from the environment
bool PlatformFaultHitSlow(const char *call);
inline bool PlatformFaultHit(const char *call) {
    return g_platformFaultsArmed.load(std::memory_order_relaxed) != 0 && PlatformFaultHitSlow(call);
}

// --- Holds -------------------------------------------------------------------

// A hold stops the stand-in's calls of one name at their start (ReadFile,
// WriteFile and FlushFileBuffers honour it), so that a test can act while a
// worker is known not to have got past that call. Once `pass` further calls
// have gone through, every later call of `call` waits at its start until the
// hold is released. Calls of the thread that set the hold are neither held nor
// counted: that thread is the one that lets go.
void PlatformHoldSet(const char *call, uint32_t pass);
// Lets the held calls of that name go on; later calls pass.
void PlatformHoldRelease(const char *call);
// Calls of that name waiting in the hold right now.
uint32_t PlatformHeldCalls(const char *call);
// Releases every hold.
void PlatformHoldReset();

// Holds can also be armed before any code runs through the environment
// variable VX_PLATFORM_HOLDS, in the form of VX_PLATFORM_FAULTS
// ("WriteFile:57": the 58th call is held). Nobody in such a process can
// release it, so the held call stops the whole process (SIGSTOP) for its
// parent, which sees it stopped with waitpid(WUNTRACED) and can kill it right
// there; a SIGCONT lets it go on, the hold spent.

// For the stand-ins: holds the call when a hold is armed for it. Costs one
// relaxed load while no hold is armed.
extern std::atomic<uint32_t> g_platformHoldsArmed; // nonzero: armed, or not yet read from the environment
void PlatformHoldPointSlow(const char *call);
inline void PlatformHoldPoint(const char *call) {
    if (g_platformHoldsArmed.load(std::memory_order_relaxed) != 0)
        PlatformHoldPointSlow(call);
}

// --- Waits -------------------------------------------------------------------

// Threads blocked in a wait right now; lets tests know that a thread has
// reached its wait before they act on the object.
uint32_t PlatformWaitingThreads();
// Kernel objects (events, threads, mutexes...) alive now: a handle closed
// by everyone who held it is gone, so tests can see a handle leak.
uint32_t PlatformKernelObjectsAlive();

// --- Keyboard ----------------------------------------------------------------

// Holds a key (virtual-key code 0..255) down or lets it up, as
// GetAsyncKeyState reports it.
void PlatformKeySet(int virtualKey, bool down);
// Every key up, no press remembered.
void PlatformKeysReset();
// For the stand-in: whether the key is down now; *pressedSince tells whether
// it went down since the previous query, which this query forgets.
bool PlatformKeyQuery(int virtualKey, bool *pressedSince);

// --- Multimedia timer --------------------------------------------------------

// Capabilities reported by timeGetDevCaps; by default 1 to 1000000 ms.
void PlatformTimerCapsSet(uint32_t periodMin, uint32_t periodMax);
void PlatformTimerCapsReset();
void PlatformTimerCapsGet(uint32_t *periodMin, uint32_t *periodMax);

// Every timeBeginPeriod and timeEndPeriod call, in order, with its result.
struct PlatformTimerCall {
    bool begin;      // timeBeginPeriod, else timeEndPeriod
    uint32_t period; // the period passed
    uint32_t result; // the MMRESULT returned
};
uint32_t PlatformTimerCallCount();
PlatformTimerCall PlatformTimerCallGet(uint32_t index);
// Clears the record and forgets outstanding periods.
void PlatformTimerCallsClear();

// For the stand-in: records one call; forgets the outstanding periods.
void PlatformTimerCallNote(bool begin, uint32_t period, uint32_t result);
void PlatformTimerPeriodsForget();

// --- Clocks ------------------------------------------------------------------

// Switches timeGetTime and QueryPerformanceCounter to a manual clock that
// starts at the given values and moves only when told. The manual
// performance counter counts nanoseconds, like the live one.
void PlatformClockManual(uint32_t ms, int64_t counter);
// Sets one of the two manual clocks alone, so that they can disagree.
void PlatformClockSetMs(uint32_t ms);
void PlatformClockSetCounter(int64_t counter);
// Moves both manual clocks forward together.
void PlatformClockAdvance(uint32_t ms);
// Back to the host's clocks (the system time too).
void PlatformClockLive();
// While the manual clock is on, GetSystemTimeAsFileTime reads `units` (100 ns
// since 1601) now and moves with the manual millisecond clock.
void PlatformClockManualSystemTime(uint64_t units);
// Sleep returns at once while set, moving the manual clocks (when on) by the
// time asked for; PlatformSleptMs adds up those times since the last set.
void PlatformSleepManual(bool manual);
uint64_t PlatformSleptMs();

// For the stand-ins: the manual values, when the manual clock is on.
bool PlatformClockManualMs(uint32_t *ms);
bool PlatformClockManualCounter(int64_t *counter);
bool PlatformClockManualSystemTimeGet(uint64_t *units);
// For Sleep: true when the sleep is taken over by the manual clock.
bool PlatformSleepTake(uint32_t ms);

// --- Windows Sockets ---------------------------------------------------------

// Calls of WSACleanup since the process started, successful or not.
uint32_t PlatformWinsockCleanupCount();
// For the stand-in: counts one call.
void PlatformWinsockCleanupNote();

// --- Memory ------------------------------------------------------------------

// Makes GlobalMemoryStatus report `bytes` of physical memory, no more of it
// available (0: the machine's own again).
void PlatformMemoryTotalSet(uint64_t bytes);
// For the stand-in: the reported total, 0 when none is set.
uint64_t PlatformMemoryTotalGet();
