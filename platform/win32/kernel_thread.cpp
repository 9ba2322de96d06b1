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

constexpr DWORD STILL_ACTIVE = 259;
constexpr DWORD ERROR_NO_MORE_ITEMS = 259;

struct KThread final : KObject {
    unsigned (*start)(void *);
    void *arg;
    pid_t tid = 0;               // under the wait lock
    bool done = false;           // under the wait lock
    DWORD exitCode = STILL_ACTIVE; // under the wait lock

    uint64_t WaitEnter() override { return 0; }
    bool WaitTry(uint64_t) override { return done; }
    void WaitLeave(uint64_t) override {}
};

thread_local KThread *t_thread; // the calling thread's object, when it has one
thread_local DWORD t_lastError;
thread_local pid_t t_tid;

// Marks the thread ended however it ends: by returning, or by
// TerminateThread, which unwinds the thread's stack.
struct ThreadFinish {
    KThread *thread;
    ~ThreadFinish() {
        {
            std::lock_guard<std::mutex> guard(g_kWaitLock);
            thread->done = true;
        }
        KWaitCond().notify_all();
        KObjectRelease(thread);
    }
};

void *ThreadMain(void *param) {
    KThread *thread = static_cast<KThread *>(param);
    t_thread = thread;
    {
        std::lock_guard<std::mutex> guard(g_kWaitLock);
        thread->tid = static_cast<pid_t>(GetCurrentThreadId());
    }
    KWaitCond().notify_all();
    ThreadFinish finish{thread};
    unsigned code = thread->start(thread->arg);
    std::lock_guard<std::mutex> guard(g_kWaitLock);
    thread->exitCode = code;
    return nullptr;
}

} // namespace

uintptr_t _beginthreadex(void *, unsigned stackSize, unsigned (*start)(void *), void *arg,
                         unsigned initFlag, unsigned *threadId) {
    if (initFlag != 0 || !start) {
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
    thread->refs.store(2); // the handle's and the running thread's

    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
    if (stackSize)
        pthread_attr_setstacksize(&attr, stackSize < PTHREAD_STACK_MIN ? PTHREAD_STACK_MIN : stackSize);
    pthread_t host;
    int error = pthread_create(&host, &attr, ThreadMain, thread);
    pthread_attr_destroy(&attr);
    if (error) {
        delete thread;
        errno = error;
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return 0;
    }

    std::unique_lock<std::mutex> lock(g_kWaitLock);
    KWaitCond().wait(lock, [thread] { return thread->tid != 0; });
    if (threadId)
        *threadId = static_cast<unsigned>(thread->tid);
    return reinterpret_cast<uintptr_t>(static_cast<KObject *>(thread));
}

DWORD GetCurrentThreadId() {
    if (!t_tid)
        t_tid = gettid();
    return static_cast<DWORD>(t_tid);
}

HANDLE GetCurrentThread() {
    return reinterpret_cast<HANDLE>(static_cast<intptr_t>(-2));
}

BOOL TerminateThread(HANDLE handle, DWORD exitCode) {
    bool self = handle == GetCurrentThread() ||
                (t_thread && handle == static_cast<HANDLE>(static_cast<KObject *>(t_thread)));
    if (!self) {
        SetLastError(ERROR_NOT_SUPPORTED);
        return FALSE;
    }
    if (t_thread) {
        std::lock_guard<std::mutex> guard(g_kWaitLock);
        t_thread->exitCode = exitCode;
    }
    pthread_exit(nullptr);
}

void ExitProcess(UINT exitCode) {
    _exit(static_cast<int>(exitCode));
}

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
    if (milliseconds == 0) {
        sched_yield();
        return;
    }
    timespec left{static_cast<time_t>(milliseconds / 1000),
                  static_cast<long>(milliseconds % 1000) * 1000000};
    while (nanosleep(&left, &left) != 0 && errno == EINTR) {
    }
}

DWORD GetLastError() {
    return t_lastError;
}

void SetLastError(DWORD error) {
    t_lastError = error;
}
