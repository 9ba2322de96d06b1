// Kernel services of the stand-in platform layer: critical sections, events,
// threads, thread-local storage, interlocked operations, errors, the command
// line, the version, the clocks and the memory status, over POSIX.
//
// Events never lose a set. A manual-reset event releases every thread that
// was waiting when it was set, even when it is reset again before those
// threads run. An auto-reset event set while threads wait hands the set to
// exactly one of them at once (the event stays non-signalled), so a reset
// that follows cannot swallow it; set with no waiter, it stays signalled until
// one wait consumes it or a reset clears it.
#pragma once

#include "platform/win32/wintypes.h"

// Recursive lock. The record is opaque; its size is that of the host mutex.
struct CRITICAL_SECTION {
    alignas(8) unsigned char opaque[40];
};

void InitializeCriticalSection(CRITICAL_SECTION *section);
void EnterCriticalSection(CRITICAL_SECTION *section);
void LeaveCriticalSection(CRITICAL_SECTION *section);
void DeleteCriticalSection(CRITICAL_SECTION *section);

struct SECURITY_ATTRIBUTES;
typedef SECURITY_ATTRIBUTES *LPSECURITY_ATTRIBUTES;

// Unnamed events only: a name fails with ERROR_NOT_SUPPORTED.
HANDLE CreateEventW(LPSECURITY_ATTRIBUTES attributes, BOOL manualReset, BOOL initialState,
                    LPCWSTR name);
HANDLE CreateEventA(LPSECURITY_ATTRIBUTES attributes, BOOL manualReset, BOOL initialState,
                    LPCSTR name);
BOOL SetEvent(HANDLE event);
BOOL ResetEvent(HANDLE event);

// Waits on an event or a thread (signalled once it has ended).
DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds);
BOOL CloseHandle(HANDLE handle);

// The runtime's thread start. Only initFlag 0 (run at once) is served.
uintptr_t _beginthreadex(void *security, unsigned stackSize, unsigned (*start)(void *), void *arg,
                         unsigned initFlag, unsigned *threadId);
DWORD GetCurrentThreadId();
// A pseudo-handle that stands for the calling thread.
HANDLE GetCurrentThread();
// Ends the calling thread at once with the exit code; any other thread
// fails with ERROR_NOT_SUPPORTED.
BOOL TerminateThread(HANDLE thread, DWORD exitCode);
// Ends the process at once, without exit-time functions or destructors.
[[noreturn]] void ExitProcess(UINT exitCode);

constexpr DWORD TLS_OUT_OF_INDEXES = 0xFFFFFFFF;
DWORD TlsAlloc();
BOOL TlsFree(DWORD index);
LPVOID TlsGetValue(DWORD index);
BOOL TlsSetValue(DWORD index, LPVOID value);

// Each returns the new value, except Exchange and CompareExchange, which
// return the previous one. All are full barriers.
inline LONG InterlockedIncrement(LONG volatile *target) {
    return __atomic_add_fetch(target, 1, __ATOMIC_SEQ_CST);
}
inline LONG InterlockedDecrement(LONG volatile *target) {
    return __atomic_sub_fetch(target, 1, __ATOMIC_SEQ_CST);
}
inline LONG InterlockedExchange(LONG volatile *target, LONG value) {
    return __atomic_exchange_n(target, value, __ATOMIC_SEQ_CST);
}
inline LONG InterlockedCompareExchange(LONG volatile *target, LONG exchange, LONG comparand) {
    __atomic_compare_exchange_n(target, &comparand, exchange, false, __ATOMIC_SEQ_CST,
                                __ATOMIC_SEQ_CST);
    return comparand;
}

void Sleep(DWORD milliseconds);

DWORD GetLastError();
void SetLastError(DWORD error);

// The process's command line, from the host's argument vector: arguments
// separated by one blank, those holding blanks, tabs or quotes (or empty)
// quoted, with the usual backslash escapes. The A form is UTF-8.
LPWSTR GetCommandLineW();
LPSTR GetCommandLineA();

// Version word: low byte major, next byte minor, high word build. The top bit
// is clear (an NT system).
DWORD GetVersion();

union LARGE_INTEGER {
    LONGLONG QuadPart;
};

BOOL QueryPerformanceCounter(LARGE_INTEGER *counter);
BOOL QueryPerformanceFrequency(LARGE_INTEGER *frequency);

struct FILETIME {
    DWORD dwLowDateTime;
    DWORD dwHighDateTime;
};

// 100 ns units since 1601-01-01 UTC.
void GetSystemTimeAsFileTime(FILETIME *time);

struct MEMORYSTATUS {
    DWORD dwLength;
    DWORD dwMemoryLoad;
    SIZE_T dwTotalPhys;
    SIZE_T dwAvailPhys;
    SIZE_T dwTotalPageFile;
    SIZE_T dwAvailPageFile;
    SIZE_T dwTotalVirtual;
    SIZE_T dwAvailVirtual;
};

void GlobalMemoryStatus(MEMORYSTATUS *status);
