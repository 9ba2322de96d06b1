// The operating-system function table's wrappers, its set-up and shut-down,
// the per-thread record, the wait guard, the layer's counters and ExeFatal.
#include "base/os/win32/exe/exeapi.h"

#include "base/os/win32/exe/errdump/ederror.h"
#include "base/os/win32/exe/exeaddr.h"
#include "base/os/win32/exe/exelock.h"
#include "base/os/win32/exe/exeops.h"
#include "base/os/win32/exe/exethread.h"
#include "base/os/win32/exe/exetimer.h"
#include "base/rtl/str.h"
#include "platform/win32/kernel.h"
#include "platform/win32/winsock.h"

#include <atomic>
#include <cstdarg>
#include <cstdlib>
#include <new>

namespace {

// The per-thread record; the layer uses its property-context pointer.
struct ExeThreadRecord {
    PropContext *propContext;
};

constexpr WORD EXE_WINSOCK_VERSION = 0x0101; // 1.1
constexpr u32 EXE_FATAL_CHARS = 256;

thread_local ExeThreadRecord s_threadRecord;

ExeApiOps s_api;
// (DWORD)-1 means no slot is held. ExeApiInit asserts it on entry, and both teardown paths put it
// back.
DWORD s_tlsFailWaitCall = (DWORD)-1;
// Holds 1 until the first ExeApiEnsureInit swaps in 0. Nothing sets it back, so the exit handler
// is registered once per process.
std::atomic<u32> s_shutdownUnregistered{1};
std::atomic<u32> s_counters[NUM_IOPERF_COUNTERS];

// Raw storage, so the lock is constructed when ExeApiLockCreate runs and not during static
// initialisation.
alignas(CCritSect) u8 s_lazyInitLockSpace[sizeof(CCritSect)];
CCritSect *s_lazyInitLock;

} // namespace

// --- Set-up and shut-down ----------------------------------------------------

void ExeApiInit() {
    ASSERT(s_tlsFailWaitCall == (DWORD) -1);
    s_tlsFailWaitCall = TlsAlloc();
    ASSERT(s_tlsFailWaitCall != (DWORD) -1);

    WSADATA data;
    if (WSAStartup(EXE_WINSOCK_VERSION, &data))
        ExeFatal("WSAStartup %#x", WSAGetLastError());
    // WSAStartup can succeed yet settle on another version than the one requested, so the version
    // it reports is checked separately.
    if (data.wVersion != EXE_WINSOCK_VERSION)
        ExeFatal("WSA version %#x", data.wVersion);

    ASSERT(!s_api.initialize);
    ExeOpsInit(&s_api);
}

// Teardown of ExeApiInit for a run that never used the table lazily, whose
// exit therefore ran no ExeApiShutdown.
void ExeApiRelease() {
    // ExeApiShutdown also leaves (DWORD)-1 here, so after it this returns early and WSACleanup is
    // not run a second time for the one WSAStartup.
    if (s_tlsFailWaitCall == (DWORD)-1)
        return;
    WSACleanup();
    TlsFree(s_tlsFailWaitCall);
    s_tlsFailWaitCall = (DWORD)-1;
}

void ExeApiLockCreate() {
    s_lazyInitLock = new (s_lazyInitLockSpace) CCritSect;
}

void ExeApiLockDestroy() {
    s_lazyInitLock->~CCritSect();
    s_lazyInitLock = nullptr;
}

CCritSect *ExeApiLazyInitLock() {
    return s_lazyInitLock;
}

const ExeApiOps *ExeApiGetOps() {
    return &s_api;
}

void ExeApiEnsureInit() {
    // The exchange is atomic: of several threads arriving together, one reads 1 and registers the
    // handler, the others read 0.
    if (s_shutdownUnregistered.exchange(0) == 1)
        atexit(ExeApiShutdown);
    s_lazyInitLock->Enter();
    // Runs on every call, not just the first, so the operation has to tolerate repeats; the lock
    // admits one caller at a time.
    s_api.initialize();
    s_lazyInitLock->Leave();
}

void ExeApiShutdown() {
    // The order matters: the look-up thread cancels its pending requests through Winsock while
    // ExeLookupStop waits for it, so WSACleanup must come after.
    s_api.destroy(INFINITE);
    ExeTimerShutdown(INFINITE);
    ExeLookupStop(INFINITE);
    WatchdogStop(INFINITE);
    WSACleanup();
    TlsFree(s_tlsFailWaitCall);
    s_tlsFailWaitCall = (DWORD)-1;
}

// --- Wrappers ----------------------------------------------------------------

void ExeSleep(u32 ms) {
    s_api.sleep(ms);
}

void ExeWake() {
    s_api.wake();
}

void ExeRun() {
    s_api.park();
}

u32 ExeIoWait(void *ignored, u32 id, u32 waitMs) {
    return s_api.ioWait(ignored, id, waitMs);
}

// --- Per-thread record and wait guard ----------------------------------------

PropContext *PropContextGet() {
    return s_threadRecord.propContext;
}

void PropContextSet(PropContext *context) {
    s_threadRecord.propContext = context;
}

void ExeWaitGuardSet(u32 value) {
    // The value is stored, not counted: after two nonzero sets, a single 0 lifts the guard for
    // this thread.
    TlsSetValue(s_tlsFailWaitCall, reinterpret_cast<void *>(static_cast<unsigned_ptr>(value)));
}

void AssertCanWait() {
    if (TlsGetValue(s_tlsFailWaitCall))
        AssertFail("AssertCanWait", __FILE__, __LINE__);
}

// --- Counters ----------------------------------------------------------------

u32 ExeCounterGet(u32 id) {
    ASSERT(id < NUM_IOPERF_COUNTERS);
    // Relaxed order suffices for a lone number, but the result says nothing about other memory the
    // counting threads wrote.
    return s_counters[id].load(std::memory_order_relaxed);
}

void ExeCounterIncrement(u32 id) {
    ASSERT(id < NUM_IOPERF_COUNTERS);
    s_counters[id].fetch_add(1);
}

void ExeCounterDecrement(u32 id) {
    ASSERT(id < NUM_IOPERF_COUNTERS);
    // Unsigned, so a decrement without its increment wraps 0 to 0xFFFFFFFF. For example,
    // ExeAddrLookup raises the pending count and ExeLookupComplete lowers it.
    s_counters[id].fetch_sub(1);
}

// --- Fatal set-up failures ---------------------------------------------------

void ExeFatal(const char *format, ...) {
    char text[EXE_FATAL_CHARS];
    va_list args;
    va_start(args, format);
    StrVPrintf(text, EXE_FATAL_CHARS, format, args);
    va_end(args);
    AssertFail(text, nullptr, 0);
}
