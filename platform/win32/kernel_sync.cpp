// Critical sections, events, handles and waits of the stand-in platform layer.
#include "platform/control/platform_control.h"
#include "platform/win32/kernel.h"
#include "platform/win32/kobject.h"

#include <chrono>
#include <new>
#include <pthread.h>

// --- Critical sections -------------------------------------------------------

static_assert(sizeof(pthread_mutex_t) <= sizeof(CRITICAL_SECTION::opaque),
              "the host mutex must fit the critical-section record");
static_assert(alignof(pthread_mutex_t) <= alignof(CRITICAL_SECTION),
              "the critical-section record must align the host mutex");

// The host mutex lives in the record's opaque bytes, so the record must stay at one address from
// InitializeCriticalSection to DeleteCriticalSection.
static pthread_mutex_t *SectionMutex(CRITICAL_SECTION *section) {
    return reinterpret_cast<pthread_mutex_t *>(section->opaque);
}

// The recursive type lets the owning thread enter again without blocking itself; others get in
// only after as many leaves as enters. The attributes matter during pthread_mutex_init alone, so
// they can be destroyed right after it.
void InitializeCriticalSection(CRITICAL_SECTION *section) {
    pthread_mutexattr_t attr;
    pthread_mutexattr_init(&attr);
    pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
    pthread_mutex_init(SectionMutex(section), &attr);
    pthread_mutexattr_destroy(&attr);
}

void EnterCriticalSection(CRITICAL_SECTION *section) {
    pthread_mutex_lock(SectionMutex(section));
}

void LeaveCriticalSection(CRITICAL_SECTION *section) {
    pthread_mutex_unlock(SectionMutex(section));
}

void DeleteCriticalSection(CRITICAL_SECTION *section) {
    pthread_mutex_destroy(SectionMutex(section));
}

// --- Handles and waits -------------------------------------------------------

std::mutex g_kWaitLock;

// One condition serves waits on events and threads alike, so wakers here use notify_all and a
// waiter rechecks its own object. Placement new into static storage means no destructor runs at
// exit, when threads may still be blocked on it.
std::condition_variable &KWaitCond() {
    alignas(std::condition_variable) static unsigned char space[sizeof(std::condition_variable)];
    static std::condition_variable *cond = new (space) std::condition_variable;
    return *cond;
}

std::atomic<uint32_t> g_kObjectsAlive;

namespace {
// Counts only waits that found nothing to take and had a nonzero timeout; a poll is not counted. A
// counted waiter gives up the lock only inside the condition wait, so whoever reads the count
// knows its ticket is already registered.
uint32_t s_waitingThreads; // under g_kWaitLock
}

uint32_t PlatformKernelObjectsAlive() {
    return g_kObjectsAlive.load();
}

uint32_t PlatformWaitingThreads() {
    std::lock_guard<std::mutex> guard(g_kWaitLock);
    return s_waitingThreads;
}

// On success the caller owns an added reference and must pair it with KObjectRelease. The pseudo
// handle of GetCurrentThread is rejected before magic is read, because it is a constant and not
// the address of an object.
KObject *KObjectFromHandle(HANDLE handle) {
    KObject *object = static_cast<KObject *>(handle);
    if (!object || object == GetCurrentThread() || object->magic != KOBJECT_MAGIC) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    object->refs.fetch_add(1);
    return object;
}

void KObjectRelease(KObject *object) {
    if (object->refs.fetch_sub(1) == 1)
        delete object;
}

BOOL CloseHandle(HANDLE handle) {
    KObject *object = KObjectFromHandle(handle);
    if (!object)
        return FALSE;
    KObjectRelease(object); // the reference just taken
    KObjectRelease(object); // the handle's
    return TRUE;
}

DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds) {
    KObject *object = KObjectFromHandle(handle);
    if (!object)
        return WAIT_FAILED;
    bool acquired;
    {
        std::unique_lock<std::mutex> lock(g_kWaitLock);
        // The ticket is taken under the same lock as the first try and the condition wait, so a
        // set cannot slip in between unnoticed.
        uint64_t ticket = object->WaitEnter();
        acquired = object->WaitTry(ticket);
        bool blocked = !acquired && milliseconds != 0;
        if (blocked)
            ++s_waitingThreads;
        if (milliseconds == INFINITE) {
            while (!acquired) {
                KWaitCond().wait(lock);
                acquired = object->WaitTry(ticket);
            }
        } else if (!acquired && milliseconds != 0) {
            auto deadline =
                std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
            while (!acquired) {
                bool timedOut = KWaitCond().wait_until(lock, deadline) == std::cv_status::timeout;
                // Tried once more even after a timeout, so a set that arrived right at the
                // deadline still counts.
                acquired = object->WaitTry(ticket);
                if (timedOut)
                    break;
            }
        }
        if (blocked)
            --s_waitingThreads;
        // A successful WaitTry has already ended the wait in the object's own counts, so only a
        // failed wait has to leave.
        if (!acquired)
            object->WaitLeave(ticket);
    }
    DWORD result = acquired ? WAIT_OBJECT_0 : WAIT_TIMEOUT;
    KObjectRelease(object);
    return result;
}

// Waits for any one of the objects; waiting for all is refused with ERROR_NOT_SUPPORTED. The
// result carries the index: with four handles and the third taken, it is WAIT_OBJECT_0 + 2.
DWORD WaitForMultipleObjects(DWORD count, const HANDLE *handles, BOOL waitAll,
                             DWORD milliseconds) {
    if (waitAll || count == 0 || count > MAXIMUM_WAIT_OBJECTS || !handles) {
        SetLastError(waitAll ? ERROR_NOT_SUPPORTED : ERROR_INVALID_PARAMETER);
        return WAIT_FAILED;
    }
    KObject *objects[MAXIMUM_WAIT_OBJECTS];
    for (DWORD i = 0; i < count; ++i) {
        objects[i] = KObjectFromHandle(handles[i]);
        if (!objects[i]) {
            // Gives back the references taken so far: a bad handle at index 2 releases 1, then 0.
            while (i--)
                KObjectRelease(objects[i]);
            SetLastError(ERROR_INVALID_HANDLE);
            return WAIT_FAILED;
        }
    }
    DWORD acquired = count; // index of the object taken; count while none
    {
        std::unique_lock<std::mutex> lock(g_kWaitLock);
        uint64_t tickets[MAXIMUM_WAIT_OBJECTS];
        for (DWORD i = 0; i < count; ++i)
            tickets[i] = objects[i]->WaitEnter();
        // Lowest index first, so the earliest signalled object wins.
        auto tryAll = [&] {
            // Stops at the first success, because a successful WaitTry may consume an auto-reset
            // event; going on could consume several for one wait.
            for (DWORD i = 0; i < count; ++i) {
                if (objects[i]->WaitTry(tickets[i]))
                    return i;
            }
            return count;
        };
        acquired = tryAll();
        bool blocked = acquired == count && milliseconds != 0;
        if (blocked) {
            ++s_waitingThreads;
            auto deadline =
                std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
            while (acquired == count) {
                bool timedOut = false;
                if (milliseconds == INFINITE)
                    KWaitCond().wait(lock);
                else
                    timedOut = KWaitCond().wait_until(lock, deadline) == std::cv_status::timeout;
                acquired = tryAll();
                if (timedOut)
                    break;
            }
            --s_waitingThreads;
        }
        for (DWORD i = 0; i < count; ++i) {
            if (i != acquired)
                objects[i]->WaitLeave(tickets[i]);
        }
    }
    for (DWORD i = 0; i < count; ++i)
        KObjectRelease(objects[i]);
    return acquired == count ? WAIT_TIMEOUT : WAIT_OBJECT_0 + acquired;
}

// --- Events ------------------------------------------------------------------

namespace {

// A manual event releases the waits in progress together, an auto event hands one set to one wait.
// For auto events grants never exceeds waiters: Set grants only while some wait has no grant,
// WaitTry lowers both, and WaitLeave turns a surplus grant back into signalled. Two waits in
// progress and three sets give grants 2 and signalled true. The methods rely on the caller holding
// g_kWaitLock.
struct KEvent final : KObject {
    bool manualReset;
    bool signalled;
    uint64_t generation = 0; // manual: counts sets, so a wait sees a set it was there for
    uint32_t waiters = 0;    // auto: waits in progress
    uint32_t grants = 0;     // auto: sets handed to waits in progress

    KEvent(bool manual, bool initial) : manualReset(manual), signalled(initial) {}

    uint64_t WaitEnter() override {
        if (manualReset)
            return generation;
        ++waiters;
        return 0;
    }

    bool WaitTry(uint64_t ticket) override {
        // A set followed at once by ResetEvent still releases a wait: it entered at generation 4,
        // say, and now finds 5 although signalled is false again.
        if (manualReset)
            return signalled || generation != ticket;
        if (grants) {
            --grants;
            --waiters;
            return true;
        }
        if (signalled) {
            signalled = false;
            --waiters;
            return true;
        }
        return false;
    }

    void WaitLeave(uint64_t) override {
        if (manualReset)
            return;
        --waiters;
        // Happens when WaitForMultipleObjects took another object: from waiters 1 and grants 1,
        // waiters falls to 0, the grant is withdrawn and signalled keeps the set for a later wait.
        if (grants > waiters) { // a set granted to a wait that gave up stays with the event
            --grants;
            signalled = true;
        }
    }

    void Set() {
        if (manualReset) {
            signalled = true;
            ++generation;
        } else if (waiters > grants) {
            ++grants;
        } else {
            signalled = true;
        }
    }
};

HANDLE EventCreate(BOOL manualReset, BOOL initialState, bool named, const char *call) {
    if (named) {
        SetLastError(ERROR_NOT_SUPPORTED);
        return nullptr;
    }
    if (PlatformFaultHit(call)) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    // Converted to KObject first, since KObjectFromHandle casts the untyped handle straight back
    // to KObject.
    return static_cast<KObject *>(new KEvent(manualReset != FALSE, initialState != FALSE));
}

KEvent *EventFromHandle(HANDLE handle) {
    KObject *object = KObjectFromHandle(handle);
    if (!object)
        return nullptr;
    // A valid handle of another kind, such as a thread's, fails here, and the reference just added
    // is given back.
    KEvent *event = dynamic_cast<KEvent *>(object);
    if (!event) {
        KObjectRelease(object);
        SetLastError(ERROR_INVALID_HANDLE);
    }
    return event;
}

} // namespace

HANDLE CreateEventW(LPSECURITY_ATTRIBUTES, BOOL manualReset, BOOL initialState, LPCWSTR name) {
    return EventCreate(manualReset, initialState, name != nullptr, "CreateEventW");
}

HANDLE CreateEventA(LPSECURITY_ATTRIBUTES, BOOL manualReset, BOOL initialState, LPCSTR name) {
    return EventCreate(manualReset, initialState, name != nullptr, "CreateEventA");
}

BOOL SetEvent(HANDLE handle) {
    KEvent *event = EventFromHandle(handle);
    if (!event)
        return FALSE;
    {
        std::lock_guard<std::mutex> guard(g_kWaitLock);
        event->Set();
    }
    KWaitCond().notify_all();
    KObjectRelease(event);
    return TRUE;
}

BOOL ResetEvent(HANDLE handle) {
    KEvent *event = EventFromHandle(handle);
    if (!event)
        return FALSE;
    {
        std::lock_guard<std::mutex> guard(g_kWaitLock);
        // Only signalled is cleared; grants and generation stay, so waits already released by an
        // earlier set still succeed.
        event->signalled = false;
    }
    KObjectRelease(event);
    return TRUE;
}
