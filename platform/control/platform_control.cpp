// Test controls of the stand-in platform layer.
#include "platform/control/platform_control.h"

#include <condition_variable>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

// --- Fault injection ---------------------------------------------------------

// Starts nonzero so that the first check reads the environment once.
std::atomic<uint32_t> g_platformFaultsArmed{1};

namespace {

// An entry whose count has run down to 0 is disarmed but keeps its name and slot, so arming the
// same call again reuses it.
struct PlatformFault {
    char call[48];
    uint32_t count;
};

constexpr size_t FAULTS_MAX = 32;

// Guards the table, its size and the environment flag below; g_platformFaultsArmed is only a
// summary of the table that callers read without the lock.
std::mutex s_faultLock;
PlatformFault s_platformFaults[FAULTS_MAX];
size_t s_faultCount;
bool s_faultEnvRead;

// Under s_faultLock.
void FaultStore(const char *call, size_t len, uint32_t count) {
    // The name has to fit with its terminator, so 1 to 47 bytes are accepted. Other lengths are
    // dropped silently, which also skips empty entries in the environment list such as the middle
    // one of "a,,b".
    if (len == 0 || len >= sizeof(s_platformFaults[0].call))
        return;
    PlatformFault *slot = nullptr;
    for (size_t i = 0; i < s_faultCount; ++i) {
        // `call` may point into the middle of the environment list and need not end at `len`.
        // Comparing length as well as bytes keeps a name from matching an entry it is merely a
        // prefix of.
        if (strlen(s_platformFaults[i].call) == len && !memcmp(s_platformFaults[i].call, call, len))
            slot = &s_platformFaults[i];
    }
    if (!slot) {
        // Disarming a name that was never armed takes no slot, and a new name is ignored once the
        // table is full.
        if (count == 0 || s_faultCount == FAULTS_MAX)
            return;
        slot = &s_platformFaults[s_faultCount++];
        memcpy(slot->call, call, len);
        slot->call[len] = 0;
    }
    slot->count = count;
}

// Under s_faultLock.
void FaultRecount() {
    // Counts armed entries, not remaining failures. At 0 the inline PlatformFaultHit returns
    // without taking the lock, so every change to a count must be followed by this.
    uint32_t armed = 0;
    for (size_t i = 0; i < s_faultCount; ++i)
        armed += s_platformFaults[i].count != 0;
    g_platformFaultsArmed.store(armed, std::memory_order_relaxed);
}

// Under s_faultLock: reads VX_PLATFORM_FAULTS once.
void FaultReadEnv() {
    if (s_faultEnvRead)
        return;
    s_faultEnvRead = true;
    const char *list = getenv("VX_PLATFORM_FAULTS");
    while (list && *list) {
        const char *end = strchr(list, ',');
        if (!end)
            end = list + strlen(list);
        // The search stops at the end of this entry, so a colon belonging to a later one is not
        // picked up. In "WSAStartup:1,timeBeginPeriod" the first entry gets count 1 and the
        // second, having no colon, gets PLATFORM_FAULT_ALWAYS.
        const char *colon = static_cast<const char *>(memchr(list, ':', end - list));
        uint32_t count = PLATFORM_FAULT_ALWAYS;
        if (colon)
            count = static_cast<uint32_t>(strtoul(colon + 1, nullptr, 10));
        FaultStore(list, (colon ? colon : end) - list, count);
        // Steps over the comma, or stays on the terminator so that the loop ends.
        list = *end ? end + 1 : end;
    }
}

} // namespace

void PlatformFaultSet(const char *call, uint32_t count) {
    std::lock_guard<std::mutex> guard(s_faultLock);
    // The environment is read before the new value is stored; read later, it would overwrite what
    // the caller set here.
    FaultReadEnv();
    FaultStore(call, strlen(call), count);
    FaultRecount();
}

void PlatformFaultReset() {
    std::lock_guard<std::mutex> guard(s_faultLock);
    // Marks the environment as read even if it never was, so that its faults cannot arm themselves
    // after the reset.
    s_faultEnvRead = true;
    s_faultCount = 0;
    FaultRecount();
}

bool PlatformFaultHitSlow(const char *call) {
    std::lock_guard<std::mutex> guard(s_faultLock);
    FaultReadEnv();
    bool hit = false;
    for (size_t i = 0; i < s_faultCount; ++i) {
        PlatformFault &fault = s_platformFaults[i];
        if (fault.count != 0 && !strcmp(fault.call, call)) {
            // PLATFORM_FAULT_ALWAYS is never counted down. With a count of 2, two calls hit (2 to
            // 1, then 1 to 0) and the third passes.
            if (fault.count != PLATFORM_FAULT_ALWAYS)
                --fault.count;
            hit = true;
            break;
        }
    }
    // Needed on a miss too: the first check replaces the initial 1 with the true number, which
    // lets later calls skip the lock when nothing is armed.
    FaultRecount();
    return hit;
}

// --- Holds -------------------------------------------------------------------

// Starts nonzero so that the first hold point reads the environment once.
std::atomic<uint32_t> g_platformHoldsArmed{1};

namespace {

// Waiting threads keep a pointer to their entry while the lock is released, so entries are never
// moved or removed, only disarmed.
struct Hold {
    char call[48];
    bool armed;
    bool fromEnv;   // stops the process instead of waiting
    uint32_t pass;  // calls still let through
    uint32_t held;  // calls waiting now
    uint64_t round; // moves on each release, ending the waits of the round before
    std::thread::id setter;
};

constexpr size_t HOLDS_MAX = 16;

std::mutex s_platformHoldLock;
// Shared by the holds of all names. A release wakes every waiter, and those whose own round has
// not moved go back to waiting.
std::condition_variable s_platformHoldReleased;
Hold s_holds[HOLDS_MAX];
size_t s_holdCount;
bool s_holdEnvRead;

// Under s_platformHoldLock.
Hold *HoldFind(const char *call, size_t len, bool add) {
    if (len == 0 || len >= sizeof(s_holds[0].call))
        return nullptr;
    for (size_t i = 0; i < s_holdCount; ++i) {
        if (strlen(s_holds[i].call) == len && !memcmp(s_holds[i].call, call, len))
            return &s_holds[i];
    }
    // Queries and releases pass `add` false, so asking about an unknown name does not use up a
    // slot.
    if (!add || s_holdCount == HOLDS_MAX)
        return nullptr;
    Hold *hold = &s_holds[s_holdCount++];
    *hold = Hold{};
    memcpy(hold->call, call, len);
    hold->call[len] = 0;
    return hold;
}

// Under s_platformHoldLock.
void HoldRecount() {
    uint32_t armed = 0;
    for (size_t i = 0; i < s_holdCount; ++i)
        armed += s_holds[i].armed;
    g_platformHoldsArmed.store(armed, std::memory_order_relaxed);
}

// Under s_platformHoldLock: reads VX_PLATFORM_HOLDS once.
void HoldReadEnv() {
    if (s_holdEnvRead)
        return;
    s_holdEnvRead = true;
    const char *list = getenv("VX_PLATFORM_HOLDS");
    while (list && *list) {
        const char *end = strchr(list, ',');
        if (!end)
            end = list + strlen(list);
        const char *colon = static_cast<const char *>(memchr(list, ':', end - list));
        if (Hold *hold = HoldFind(list, (colon ? colon : end) - list, true)) {
            hold->armed = true;
            hold->fromEnv = true;
            // Without a number no call is let through, so the first one is held; "WriteFile:57"
            // lets 57 pass.
            hold->pass = colon ? static_cast<uint32_t>(strtoul(colon + 1, nullptr, 10)) : 0;
        }
        list = *end ? end + 1 : end;
    }
}

// Under s_platformHoldLock.
void HoldRelease(Hold *hold) {
    hold->armed = false;
    // Waiters watch the round rather than `armed`. If the hold is set again before they wake, the
    // round has still moved and they go on.
    ++hold->round;
    s_platformHoldReleased.notify_all();
}

} // namespace

void PlatformHoldSet(const char *call, uint32_t pass) {
    std::lock_guard<std::mutex> guard(s_platformHoldLock);
    HoldReadEnv();
    // Setting a hold again leaves its round alone, so threads already waiting in it stay there
    // until a release. The calling thread becomes the exempt one.
    if (Hold *hold = HoldFind(call, strlen(call), true)) {
        hold->armed = true;
        hold->fromEnv = false;
        hold->pass = pass;
        hold->setter = std::this_thread::get_id();
    }
    HoldRecount();
}

void PlatformHoldRelease(const char *call) {
    std::lock_guard<std::mutex> guard(s_platformHoldLock);
    if (Hold *hold = HoldFind(call, strlen(call), false))
        HoldRelease(hold);
    HoldRecount();
}

uint32_t PlatformHeldCalls(const char *call) {
    std::lock_guard<std::mutex> guard(s_platformHoldLock);
    Hold *hold = HoldFind(call, strlen(call), false);
    // Each waiter lowers the count itself once it has woken, so the number may stay above 0 for a
    // moment after a release.
    return hold ? hold->held : 0;
}

void PlatformHoldReset() {
    std::lock_guard<std::mutex> guard(s_platformHoldLock);
    s_holdEnvRead = true;
    // The entries stay in the table, since threads just released still have to read their round
    // and lower `held` in them.
    for (size_t i = 0; i < s_holdCount; ++i)
        HoldRelease(&s_holds[i]);
    HoldRecount();
}

void PlatformHoldPointSlow(const char *call) {
    std::unique_lock<std::mutex> guard(s_platformHoldLock);
    HoldReadEnv();
    // Replaces the initial nonzero value, so that without armed holds later calls stop at the
    // inline test.
    HoldRecount();
    Hold *hold = HoldFind(call, strlen(call), false);
    // The setter's exemption comes before the pass count, so its calls use up none of it. A hold
    // from the environment has no setter and applies to every thread.
    if (!hold || !hold->armed || (!hold->fromEnv && hold->setter == std::this_thread::get_id()))
        return;
    // With `pass` at 2, two calls go through (2 to 1, then 1 to 0) and the third is held.
    if (hold->pass) {
        --hold->pass;
        return;
    }
    if (hold->fromEnv) {
        // Spent before the stop, so that a SIGCONT lets the process go on.
        hold->armed = false;
        HoldRecount();
        // The lock is given up before the stop, so it is not held across it.
        guard.unlock();
        raise(SIGSTOP);
        return;
    }
    // Read under the same lock that a release takes, so no release can slip in between this and
    // the wait.
    const uint64_t round = hold->round;
    // Raised before the wait gives up the lock, so a thread that sees the count in
    // PlatformHeldCalls knows this call is already waiting.
    ++hold->held;
    s_platformHoldReleased.wait(guard, [&] { return hold->round != round; });
    --hold->held;
}

// --- Keyboard ----------------------------------------------------------------

namespace {

constexpr int KEY_COUNT = 256;
constexpr uint8_t KEY_DOWN = 0x1;
constexpr uint8_t KEY_PRESSED = 0x2; // went down since the last query

std::atomic<uint8_t> s_keys[KEY_COUNT];

} // namespace

void PlatformKeySet(int virtualKey, bool down) {
    if (virtualKey < 0 || virtualKey >= KEY_COUNT)
        return;
    if (down)
        s_keys[virtualKey].fetch_or(KEY_DOWN | KEY_PRESSED);
    else
        s_keys[virtualKey].fetch_and(static_cast<uint8_t>(~KEY_DOWN));
}

void PlatformKeysReset() {
    for (std::atomic<uint8_t> &key : s_keys)
        key.store(0);
}

bool PlatformKeyQuery(int virtualKey, bool *pressedSince) {
    if (virtualKey < 0 || virtualKey >= KEY_COUNT) {
        *pressedSince = false;
        return false;
    }
    // fetch_and returns the value from before the clearing, so reading and forgetting the press is
    // one step. A press that arrives just after it is kept for the next query.
    uint8_t state = s_keys[virtualKey].fetch_and(static_cast<uint8_t>(~KEY_PRESSED));
    *pressedSince = (state & KEY_PRESSED) != 0;
    return (state & KEY_DOWN) != 0;
}

// --- Multimedia timer --------------------------------------------------------

namespace {

constexpr uint32_t TIMER_PERIOD_MIN = 1;
constexpr uint32_t TIMER_PERIOD_MAX = 1000000;

// Guards the capabilities as a pair and the call record.
std::mutex s_timerLock;
uint32_t s_periodMin = TIMER_PERIOD_MIN;
uint32_t s_periodMax = TIMER_PERIOD_MAX;
std::vector<PlatformTimerCall> s_timerCalls;

} // namespace

void PlatformTimerCapsSet(uint32_t periodMin, uint32_t periodMax) {
    std::lock_guard<std::mutex> guard(s_timerLock);
    s_periodMin = periodMin;
    s_periodMax = periodMax;
}

void PlatformTimerCapsReset() {
    // The lock is taken inside PlatformTimerCapsSet; std::mutex is not recursive, so it must not
    // be held here already.
    PlatformTimerCapsSet(TIMER_PERIOD_MIN, TIMER_PERIOD_MAX);
}

void PlatformTimerCapsGet(uint32_t *periodMin, uint32_t *periodMax) {
    std::lock_guard<std::mutex> guard(s_timerLock);
    *periodMin = s_periodMin;
    *periodMax = s_periodMax;
}

void PlatformTimerCallNote(bool begin, uint32_t period, uint32_t result) {
    std::lock_guard<std::mutex> guard(s_timerLock);
    s_timerCalls.push_back({begin, period, result});
}

uint32_t PlatformTimerCallCount() {
    std::lock_guard<std::mutex> guard(s_timerLock);
    return static_cast<uint32_t>(s_timerCalls.size());
}

PlatformTimerCall PlatformTimerCallGet(uint32_t index) {
    std::lock_guard<std::mutex> guard(s_timerLock);
    // An index past the end gives a zeroed record (begin false, period 0, result 0) instead of
    // failing.
    return index < s_timerCalls.size() ? s_timerCalls[index] : PlatformTimerCall{};
}

void PlatformTimerCallsClear() {
    {
        // The inner scope frees the lock before the outstanding periods are forgotten, so that
        // call does not run under s_timerLock.
        std::lock_guard<std::mutex> guard(s_timerLock);
        s_timerCalls.clear();
    }
    PlatformTimerPeriodsForget();
}

// --- Clocks ------------------------------------------------------------------

namespace {

std::atomic<bool> s_clockManual;
std::atomic<uint32_t> s_clockMs;
std::atomic<int64_t> s_clockCounter;
std::atomic<bool> s_systemTimeManual;
std::atomic<uint64_t> s_systemTimeBase; // 100 ns units at s_systemTimeMs
std::atomic<uint32_t> s_systemTimeMs;
std::atomic<bool> s_sleepManual;
std::atomic<uint64_t> s_sleptMs;

} // namespace

void PlatformClockManual(uint32_t ms, int64_t counter) {
    s_clockMs.store(ms);
    s_clockCounter.store(counter);
    s_clockManual.store(true);
}

void PlatformClockSetMs(uint32_t ms) {
    s_clockMs.store(ms);
}

void PlatformClockSetCounter(int64_t counter) {
    s_clockCounter.store(counter);
}

void PlatformClockAdvance(uint32_t ms) {
    // Milliseconds wrap at 32 bits while the counter moves in nanoseconds: advancing by 5 adds 5
    // to the first and 5000000 to the second.
    s_clockMs.fetch_add(ms);
    s_clockCounter.fetch_add(static_cast<int64_t>(ms) * 1000000);
}

void PlatformClockLive() {
    // Manual sleep has its own switch and is not changed here.
    s_clockManual.store(false);
    s_systemTimeManual.store(false);
}

void PlatformClockManualSystemTime(uint64_t units) {
    s_systemTimeBase.store(units);
    // Remembers the manual millisecond value that `units` belongs to. Switch the manual clock on
    // first: a later PlatformClockManual with another start value shifts the system time by the
    // difference.
    s_systemTimeMs.store(s_clockMs.load());
    s_systemTimeManual.store(true);
}

bool PlatformClockManualSystemTimeGet(uint64_t *units) {
    // Both switches must be on; otherwise *units is left untouched and the caller has to use its
    // own time source.
    if (!s_clockManual.load(std::memory_order_relaxed) || !s_systemTimeManual.load(std::memory_order_relaxed))
        return false;
    // The unsigned difference stays right when the millisecond clock wraps: from 0xFFFFFFF0 to
    // 0x10 is 32 ms, which adds 320000 units of 100 ns.
    uint32_t elapsed = s_clockMs.load() - s_systemTimeMs.load();
    *units = s_systemTimeBase.load() + static_cast<uint64_t>(elapsed) * 10000;
    return true;
}

void PlatformSleepManual(bool manual) {
    s_sleepManual.store(manual);
    // The total restarts on every call, also when manual sleep is switched off, so read
    // PlatformSleptMs first.
    s_sleptMs.store(0);
}

uint64_t PlatformSleptMs() {
    return s_sleptMs.load();
}

bool PlatformSleepTake(uint32_t ms) {
    if (!s_sleepManual.load(std::memory_order_relaxed))
        return false;
    s_sleptMs.fetch_add(ms);
    // The slept time is added up even with live clocks; only the manual ones are moved.
    if (s_clockManual.load())
        PlatformClockAdvance(ms);
    return true;
}

bool PlatformClockManualMs(uint32_t *ms) {
    if (!s_clockManual.load(std::memory_order_relaxed))
        return false;
    *ms = s_clockMs.load();
    return true;
}

bool PlatformClockManualCounter(int64_t *counter) {
    if (!s_clockManual.load(std::memory_order_relaxed))
        return false;
    *counter = s_clockCounter.load();
    return true;
}

// --- Windows Sockets ---------------------------------------------------------

namespace {
std::atomic<uint32_t> s_winsockCleanups;
}

uint32_t PlatformWinsockCleanupCount() {
    return s_winsockCleanups.load();
}

void PlatformWinsockCleanupNote() {
    s_winsockCleanups.fetch_add(1);
}

// --- Memory ------------------------------------------------------------------

namespace {
std::atomic<uint64_t> s_memoryTotal;
}

void PlatformMemoryTotalSet(uint64_t bytes) {
    s_memoryTotal.store(bytes);
}

uint64_t PlatformMemoryTotalGet() {
    return s_memoryTotal.load();
}
