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

#include <string>

// Recursive lock. The record is opaque; its size is that of the host mutex.
struct CRITICAL_SECTION {
    alignas(8) unsigned char opaque[40];
};

void InitializeCriticalSection(CRITICAL_SECTION *section);
void EnterCriticalSection(CRITICAL_SECTION *section);
void LeaveCriticalSection(CRITICAL_SECTION *section);
void DeleteCriticalSection(CRITICAL_SECTION *section);

// Security attributes: the descriptor is served by CreateFileW only, and only
// PLATFORM_OWNER_ONLY_DESCRIPTOR (a file only its owner may use: a new file
// is created with mode 0600, an existing one is set to it before anything is
// written); every other descriptor is taken as the default.
struct SECURITY_ATTRIBUTES {
    DWORD nLength;
    void *lpSecurityDescriptor;
    BOOL bInheritHandle;
};
typedef SECURITY_ATTRIBUTES *LPSECURITY_ATTRIBUTES;
extern void *const PLATFORM_OWNER_ONLY_DESCRIPTOR;

// Unnamed events only: a name fails with ERROR_NOT_SUPPORTED.
HANDLE CreateEventW(LPSECURITY_ATTRIBUTES attributes, BOOL manualReset, BOOL initialState,
                    LPCWSTR name);
HANDLE CreateEventA(LPSECURITY_ATTRIBUTES attributes, BOOL manualReset, BOOL initialState,
                    LPCSTR name);
BOOL SetEvent(HANDLE event);
BOOL ResetEvent(HANDLE event);

// Waits on an event or a thread (signalled once it has ended).
DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds);

constexpr DWORD MAXIMUM_WAIT_OBJECTS = 64;
// Waits until any one of the objects is signalled and returns WAIT_OBJECT_0
// plus the lowest index of a signalled object; only that object is taken
// (an auto-reset event among the others keeps its state). Waiting for all
// objects at once (waitAll TRUE) fails with ERROR_NOT_SUPPORTED.
DWORD WaitForMultipleObjects(DWORD count, const HANDLE *handles, BOOL waitAll, DWORD milliseconds);
BOOL CloseHandle(HANDLE handle);

constexpr unsigned CREATE_SUSPENDED = 0x4;
constexpr DWORD STILL_ACTIVE = 259;

// The runtime's thread start. initFlag is 0 (run at once) or
// CREATE_SUSPENDED (run from the first ResumeThread); anything else fails.
uintptr_t _beginthreadex(void *security, unsigned stackSize, unsigned (*start)(void *), void *arg,
                         unsigned initFlag, unsigned *threadId);
// Lowers the suspend count of a thread started suspended and lets it run
// when the count reaches 0. Returns the previous count, (DWORD)-1 on failure.
DWORD ResumeThread(HANDLE thread);
DWORD GetCurrentThreadId();
// A pseudo-handle that stands for the calling thread.
HANDLE GetCurrentThread();
// The host thread id of a thread handle (the pseudo-handle included), 0 on
// failure.
DWORD GetThreadId(HANDLE thread);
// STILL_ACTIVE while the thread runs, then the value it returned or the
// code it was ended with.
BOOL GetExitCodeThread(HANDLE thread, DWORD *exitCode);

// Priorities are recorded and reported back; the host scheduler is not
// changed (raising a priority needs privileges this process does not have).
constexpr int THREAD_PRIORITY_IDLE = -15;
constexpr int THREAD_PRIORITY_LOWEST = -2;
constexpr int THREAD_PRIORITY_BELOW_NORMAL = -1;
constexpr int THREAD_PRIORITY_NORMAL = 0;
constexpr int THREAD_PRIORITY_ABOVE_NORMAL = 1;
constexpr int THREAD_PRIORITY_HIGHEST = 2;
constexpr int THREAD_PRIORITY_TIME_CRITICAL = 15;
constexpr int THREAD_PRIORITY_ERROR_RETURN = 0x7FFFFFFF;
BOOL SetThreadPriority(HANDLE thread, int priority);
int GetThreadPriority(HANDLE thread);

typedef LONG HRESULT;
// Names the thread for debuggers and the host's task list. The host keeps
// at most 15 bytes of UTF-8, cut at a character boundary. Returns 0 on
// success, a negative value on failure.
HRESULT SetThreadDescription(HANDLE thread, LPCWSTR description);
// Ends the calling thread at once with the exit code; any other thread
// fails with ERROR_NOT_SUPPORTED.
BOOL TerminateThread(HANDLE thread, DWORD exitCode);
// Ends the process at once, without exit-time functions or destructors.
[[noreturn]] void ExitProcess(UINT exitCode);
// The host's process id.
DWORD GetCurrentProcessId();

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
// Appends one argument to a UTF-8 command line as GetCommandLineA joins them
// (a blank first unless the line is empty).
void PlatformCommandLineAppend(std::string *line, const std::string &arg);

// Version word: low byte major, next byte minor, high word build. The top bit
// is clear (an NT system). 6.2 unless the test controls set another
// (platform/control/sysinfo_control.h).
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
