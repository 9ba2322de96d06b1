// Threads, thread-local storage, errors and process exit of the stand-in
// platform layer.
#include "platform/control/platform_control.h"
#include "platform/win32/kernel.h"
#include "platform/win32/kobject.h"

#include <cerrno>
#include <climits>
#include <ctime>
#include <pthread.h>
#include <sched.h>
#include <unistd.h>

namespace {

constexpr DWORD ERROR_NO_MORE_ITEMS = 259;
constexpr size_t THREAD_NAME_BYTES = 15; // the host's limit, terminator not counted

// Owned jointly by the handle and the running thread, so it outlives whichever goes first. Waits
// test done, which is never cleared or consumed: any number of waits on an ended thread succeed,
// and tickets carry no meaning.
struct KThread final : KObject {
    unsigned (*start)(void *);
    void *arg;
    pthread_t host{};              // under the wait lock, valid once hostKnown
    bool hostKnown = false;        // under the wait lock
    pid_t tid = 0;                 // under the wait lock
    bool done = false;             // under the wait lock
    DWORD exitCode = STILL_ACTIVE; // under the wait lock
    DWORD suspendCount = 0;        // under the wait lock
    int priority = THREAD_PRIORITY_NORMAL; // under the wait lock

    uint64_t WaitEnter() override { return 0; }
    bool WaitTry(uint64_t) override { return done; }
    void WaitLeave(uint64_t) override {}
};

// Set by ThreadMain, so it is null in threads that _beginthreadex did not start, such as the main
// thread. It adds no reference of its own; the running thread's reference covers it.
thread_local KThread *t_thread; // the calling thread's object, when it has one
thread_local DWORD t_lastError;
thread_local pid_t t_tid;
thread_local int t_priority = THREAD_PRIORITY_NORMAL; // threads without an object

// Constant-initialised, so registration from any static initialiser works.
void (*s_exitProcs[KTHREAD_EXIT_PROCS])();
std::atomic<int> s_exitProcCount;

// Marks the thread ended however it ends: by returning, or by
// TerminateThread, which unwinds the thread's stack.
struct ThreadFinish {
    KThread *thread;
    ~ThreadFinish() {
        // The exit procedures run on the ending thread before done is set, so a wait that succeeds
        // on this thread knows they have finished.
        int procs = s_exitProcCount.load();
        for (int i = 0; i < procs; ++i)
            s_exitProcs[i]();
        {
            std::lock_guard<std::mutex> guard(g_kWaitLock);
            thread->done = true;
        }
        KWaitCond().notify_all();
        // Must come last: if the handle is already closed, this frees the object.
        KObjectRelease(thread);
    }
};

void *ThreadMain(void *param) {
    KThread *thread = static_cast<KThread *>(param);
    t_thread = thread;
    {
        std::unique_lock<std::mutex> lock(g_kWaitLock);
        // Published before the suspension wait, because _beginthreadex blocks until tid is
        // nonzero; the other order would hang the creator of a suspended thread.
        thread->tid = static_cast<pid_t>(GetCurrentThreadId());
        KWaitCond().notify_all();
        // A thread started suspended runs from its first ResumeThread on.
        KWaitCond().wait(lock, [thread] { return thread->suspendCount == 0; });
    }
    // Declared before the guard below, so it is destroyed after it. The destructor locks
    // g_kWaitLock again, which would deadlock if the guard were still holding it.
    ThreadFinish finish{thread};
    unsigned code = thread->start(thread->arg);
    std::lock_guard<std::mutex> guard(g_kWaitLock);
    // Stored before done is set, so whoever has waited for the thread reads the final code.
    thread->exitCode = code;
    return nullptr;
}

} // namespace

// Read and store of the count are separate steps, so registrations must not overlap. The slot is
// filled before the count grows, so an ending thread never calls an empty one. A full table aborts
// the process.
void KThreadAddExitProc(void (*proc)()) {
    int index = s_exitProcCount.load();
    if (index >= KTHREAD_EXIT_PROCS)
        abort();
    s_exitProcs[index] = proc;
    s_exitProcCount.store(index + 1);
}

namespace {

// Null in a thread without an object; the priority functions handle that case before calling this.
HANDLE SelfHandle() {
    return static_cast<HANDLE>(static_cast<KObject *>(t_thread));
}

// Accepts the pseudo handle and the thread's own real handle. It compares addresses only, so it
// neither reads the object nor adds a reference.
bool IsSelf(HANDLE handle) {
    return handle == GetCurrentThread() ||
           (t_thread && handle == static_cast<HANDLE>(static_cast<KObject *>(t_thread)));
}

// The thread object of a real handle with one reference added, or null with
// the last error set.
KThread *ThreadFromHandle(HANDLE handle) {
    KObject *object = KObjectFromHandle(handle);
    if (!object)
        return nullptr;
    KThread *thread = dynamic_cast<KThread *>(object);
    // Tells threads from other kernel objects: an event's handle passes the magic check but ends
    // here.
    if (!thread) {
        KObjectRelease(object);
        SetLastError(ERROR_INVALID_HANDLE);
    }
    return thread;
}

bool PriorityIsValid(int priority) {
    switch (priority) {
    case THREAD_PRIORITY_IDLE:
    case THREAD_PRIORITY_LOWEST:
    case THREAD_PRIORITY_BELOW_NORMAL:
    case THREAD_PRIORITY_NORMAL:
    case THREAD_PRIORITY_ABOVE_NORMAL:
    case THREAD_PRIORITY_HIGHEST:
    case THREAD_PRIORITY_TIME_CRITICAL:
        return true;
    default:
        return false;
    }
}

// UTF-16 to UTF-8 within `limit` bytes, never cutting a character; unpaired
// surrogates become U+FFFD. Returns the bytes written; dest gets a terminator.
size_t NameToUtf8(const char16_t *text, char *dest, size_t limit) {
    size_t used = 0;
    while (*text) {
        uint32_t cp = *text++;
        // A pair is joined into one code point: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 =
        // 0x1F600. Looking at the next unit stays within the text, since at worst it is the
        // terminator, which fails the range test.
        if (cp >= 0xD800 && cp <= 0xDBFF && *text >= 0xDC00 && *text <= 0xDFFF)
            cp = 0x10000 + ((cp - 0xD800) << 10) + (*text++ - 0xDC00);
        else if (cp >= 0xD800 && cp <= 0xDFFF)
            cp = 0xFFFD;
        size_t len = cp < 0x80 ? 1 : cp < 0x800 ? 2 : cp < 0x10000 ? 3 : 4;
        // Checked before anything is written, so a character goes in whole or not at all: with 14
        // of 15 bytes used, a two-byte character ends the copy at 14. The terminator is extra, so
        // dest needs limit + 1 bytes.
        if (used + len > limit)
            break;
        if (len == 1) {
            dest[used] = static_cast<char>(cp);
        } else {
            static const unsigned char LEAD[5] = {0, 0, 0xC0, 0xE0, 0xF0};
            // Fills the trailing bytes from the last back, six bits each, leaving the top bits for
            // the lead byte. U+00E9 gives 0xA9 here, then 0xC0 | 3 = 0xC3 in front.
            for (size_t k = len - 1; k > 0; --k) {
                dest[used + k] = static_cast<char>(0x80 | (cp & 0x3F));
                cp >>= 6;
            }
            dest[used] = static_cast<char>(LEAD[len] | cp);
        }
        used += len;
    }
    dest[used] = 0;
    return used;
}

} // namespace

// Returns a handle the caller must close, or 0 with both errno and the last error set.
// CREATE_SUSPENDED is the only flag accepted.
uintptr_t _beginthreadex(void *, unsigned stackSize, unsigned (*start)(void *), void *arg,
                         unsigned initFlag, unsigned *threadId) {
    if ((initFlag != 0 && initFlag != CREATE_SUSPENDED) || !start) {
        errno = EINVAL;
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    if (PlatformFaultHit("_beginthreadex")) {
        errno = EAGAIN;
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return 0;
    }
    KThread *thread = new KThread;
    thread->start = start;
    thread->arg = arg;
    thread->suspendCount = initFlag == CREATE_SUSPENDED ? 1 : 0;
    thread->refs.store(2); // the handle's and the running thread's

    pthread_attr_t attr;
    pthread_attr_init(&attr);
    // Nobody joins the host thread; waits go through done instead, so the host can reclaim it as
    // soon as it ends.
    pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
    if (stackSize)
        pthread_attr_setstacksize(&attr, stackSize < PTHREAD_STACK_MIN ? PTHREAD_STACK_MIN : stackSize);
    pthread_t host;
    int error = pthread_create(&host, &attr, ThreadMain, thread);
    pthread_attr_destroy(&attr);
    if (error) {
        // No thread started, so neither of the two references has an owner and the object is
        // deleted directly.
        delete thread;
        errno = error;
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return 0;
    }

    // The new thread may already have finished by now; the handle's reference keeps the object
    // valid.
    std::unique_lock<std::mutex> lock(g_kWaitLock);
    thread->host = host;
    thread->hostKnown = true;
    KWaitCond().wait(lock, [thread] { return thread->tid != 0; });
    if (threadId)
        *threadId = static_cast<unsigned>(thread->tid);
    return reinterpret_cast<uintptr_t>(static_cast<KObject *>(thread));
}

// Returns the suspend count from before the call, or -1 for a bad handle. A thread created
// suspended gives 1 and starts; a second call gives 0 and changes nothing.
DWORD ResumeThread(HANDLE handle) {
    if (handle == GetCurrentThread())
        return 0; // the calling thread runs
    KThread *thread = ThreadFromHandle(handle);
    if (!thread)
        return static_cast<DWORD>(-1);
    DWORD previous;
    {
        std::lock_guard<std::mutex> guard(g_kWaitLock);
        previous = thread->suspendCount;
        if (previous)
            --thread->suspendCount;
    }
    // Only the step from 1 to 0 changes what ThreadMain waits for.
    if (previous == 1)
        KWaitCond().notify_all();
    KObjectRelease(thread);
    return previous;
}

DWORD GetThreadId(HANDLE handle) {
    if (IsSelf(handle))
        return GetCurrentThreadId();
    KThread *thread = ThreadFromHandle(handle);
    if (!thread)
        return 0;
    DWORD id;
    {
        std::lock_guard<std::mutex> guard(g_kWaitLock);
        id = static_cast<DWORD>(thread->tid);
    }
    KObjectRelease(thread);
    return id;
}

// Yields STILL_ACTIVE until the start routine returns or the thread ends itself through
// TerminateThread.
BOOL GetExitCodeThread(HANDLE handle, DWORD *exitCode) {
    if (handle == GetCurrentThread()) {
        *exitCode = STILL_ACTIVE;
        return TRUE;
    }
    KThread *thread = ThreadFromHandle(handle);
    if (!thread)
        return FALSE;
    {
        std::lock_guard<std::mutex> guard(g_kWaitLock);
        *exitCode = thread->exitCode;
    }
    KObjectRelease(thread);
    return TRUE;
}

// The priority is only recorded for GetThreadPriority and not passed to the host scheduler.
// Threads without an object keep it in t_priority.
BOOL SetThreadPriority(HANDLE handle, int priority) {
    if (!PriorityIsValid(priority)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (handle == GetCurrentThread() && !t_thread) {
        t_priority = priority;
        return TRUE;
    }
    // The pseudo handle is swapped for the real one, because KObjectFromHandle rejects it.
    KThread *thread = ThreadFromHandle(handle == GetCurrentThread() ? SelfHandle() : handle);
    if (!thread)
        return FALSE;
    {
        std::lock_guard<std::mutex> guard(g_kWaitLock);
        thread->priority = priority;
    }
    KObjectRelease(thread);
    return TRUE;
}

int GetThreadPriority(HANDLE handle) {
    if (handle == GetCurrentThread() && !t_thread)
        return t_priority;
    KThread *thread = ThreadFromHandle(handle == GetCurrentThread() ? SelfHandle() : handle);
    if (!thread)
        return THREAD_PRIORITY_ERROR_RETURN;
    int priority;
    {
        std::lock_guard<std::mutex> guard(g_kWaitLock);
        priority = thread->priority;
    }
    KObjectRelease(thread);
    return priority;
}

HRESULT SetThreadDescription(HANDLE handle, LPCWSTR description) {
    constexpr HRESULT E_INVALIDARG = static_cast<HRESULT>(0x80070057);
    if (!description)
        return E_INVALIDARG;
    // The text is cut to the host's limit, since pthread_setname_np refuses a longer name instead
    // of shortening it.
    char name[THREAD_NAME_BYTES + 4 + 1];
    NameToUtf8(description, name, THREAD_NAME_BYTES);
    if (IsSelf(handle))
        return pthread_setname_np(pthread_self(), name) == 0 ? 0 : E_INVALIDARG;
    KThread *thread = ThreadFromHandle(handle);
    if (!thread)
        return E_INVALIDARG;
    int error = ESRCH;
    {
        // While the thread has not marked itself done it has not left its
        // start routine, so its host thread still exists.
        std::lock_guard<std::mutex> guard(g_kWaitLock);
        if (thread->hostKnown && !thread->done)
            error = pthread_setname_np(thread->host, name);
    }
    KObjectRelease(thread);
    return error == 0 ? 0 : E_INVALIDARG;
}

// Asks the host once per thread and caches the answer; 0 means not asked yet.
DWORD GetCurrentThreadId() {
    if (!t_tid)
        t_tid = gettid();
    return static_cast<DWORD>(t_tid);
}

HANDLE GetCurrentThread() {
    return reinterpret_cast<HANDLE>(static_cast<intptr_t>(-2));
}

// A thread can end only itself. For a thread with an object, pthread_exit unwinds through
// ThreadMain and runs ThreadFinish, while the assignment of the start routine's result is skipped,
// so the code stored here stays.
BOOL TerminateThread(HANDLE handle, DWORD exitCode) {
    if (!IsSelf(handle)) {
        SetLastError(ERROR_NOT_SUPPORTED);
        return FALSE;
    }
    if (t_thread) {
        // Scoped to this block so that the lock is free again before ThreadFinish takes it during
        // the unwinding.
        std::lock_guard<std::mutex> guard(g_kWaitLock);
        t_thread->exitCode = exitCode;
    }
    pthread_exit(nullptr);
}

DWORD GetCurrentProcessId() {
    return static_cast<DWORD>(getpid());
}

// _exit skips atexit handlers, static destructors and the flushing of stdio buffers. The host
// reports only the low 8 bits, so 256 is seen as 0.
void ExitProcess(UINT exitCode) {
    _exit(static_cast<int>(exitCode));
}

// The host key itself serves as the index. It has no destructor, so values still stored when a
// thread ends are not freed.
DWORD TlsAlloc() {
    pthread_key_t key;
    if (PlatformFaultHit("TlsAlloc") || pthread_key_create(&key, nullptr) != 0) {
        SetLastError(ERROR_NO_MORE_ITEMS);
        return TLS_OUT_OF_INDEXES;
    }
    static_assert(sizeof(pthread_key_t) <= sizeof(DWORD), "a key must fit an index");
    return static_cast<DWORD>(key);
}

BOOL TlsFree(DWORD index) {
    if (index == TLS_OUT_OF_INDEXES || pthread_key_delete(static_cast<pthread_key_t>(index)) != 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    return TRUE;
}

LPVOID TlsGetValue(DWORD index) {
    // Null is also a legitimate stored value, so the last error is cleared to keep an older error
    // from being taken for this call's.
    SetLastError(ERROR_SUCCESS);
    return pthread_getspecific(static_cast<pthread_key_t>(index));
}

BOOL TlsSetValue(DWORD index, LPVOID value) {
    if (pthread_setspecific(static_cast<pthread_key_t>(index), value) != 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    return TRUE;
}

void Sleep(DWORD milliseconds) {
    // When PlatformSleepTake returns true the call ends without a host sleep. Zero and INFINITE
    // are not offered to it.
    if (milliseconds != 0 && milliseconds != INFINITE && PlatformSleepTake(milliseconds))
        return;
    if (milliseconds == 0) {
        sched_yield();
        return;
    }
    // 1500 ms becomes 1 s and 500000000 ns.
    timespec left{static_cast<time_t>(milliseconds / 1000),
                  static_cast<long>(milliseconds % 1000) * 1000000};
    // A signal cuts nanosleep short and leaves the rest in left, so the loop sleeps only what
    // remains.
    while (nanosleep(&left, &left) != 0 && errno == EINTR) {
    }
}

DWORD GetLastError() {
    return t_lastError;
}

void SetLastError(DWORD error) {
    t_lastError = error;
}
