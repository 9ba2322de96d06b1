// The scheduler: the context queue under one lock, the contexts' property
// slot, quit-all, frame pacing and the renderer device held for the frame
// system.
//
// Every context the program creates is interactive: it is bound to the
// first worker that runs it, and that worker keeps running its passes back
// to back, paced by the frame period alone. The worker yields while more
// than a short moment of the period remains and spins (yielding) through
// the rest, so frame starts follow the period without a timer.
#include "engine/event/eventcontext.h"

#include <atomic>
#include <new>

#include "base/os/win32/exe/errdump/ederror.h"
#include "base/os/win32/exe/errdump/edreport.h"
#include "base/os/win32/exe/exeapi.h"
#include "base/os/win32/exe/exeheap.h"
#include "base/os/win32/exe/exelock.h"
#include "base/os/win32/exe/w9x/w9xthread.h"
#include "base/os/win32/ostime.h"
#include "base/rtl/clock.h"
#include "base/rtl/initorder.h"
#include "base/rtl/prop.h"

namespace {

// The spin covers at most this much of a frame period.
constexpr i64 EVENT_SPIN_US = 250;
// The spin gives up after this many clock reads, so a clock that stands
// still (or a machine that is stalled) cannot hold the worker.
constexpr u32 EVENT_SPIN_MAX_READS = 4096;
constexpr u32 EVENT_ELAPSED_MAX_MS = 600000;

typedef CPriQDecl<EventContext, &EventContext::m_schedule> EventContextQueue;

// Guards the context queue, every schedule link, the count, quit-all, the
// frame-rate limit and the device release callback; never held while a
// context runs.
CCritSect s_contextLock VX_INIT_PRIORITY(VX_INIT_ENGINE);
EventContextQueue s_contextQueue VX_INIT_PRIORITY(VX_INIT_ENGINE);
std::atomic<u32> s_runCounter;
u32 s_contextCount;
bool s_quitAll;
u32 s_frameRateLimit;
u64 s_framePeriod; // microseconds
bool s_manualScheduler;

void (*s_deviceRelease)();
HGrDevice s_grDevice;

u32 TakeStamp() {
    return s_runCounter.fetch_add(1, std::memory_order_relaxed) + 1;
}

// Microseconds since the context's last paced frame began.
u64 UsSinceFrameStart(const EventContext *context, u64 counter) {
    return OsPerfTicksToUs64(counter - context->m_lastFrameStart);
}

// Under the lock: moves a queued context to its place for a new next run.
void Reposition(EventContext *context, u32 nextRun) {
    context->m_schedule.m_priority = (i32)nextRun;
    if (context->m_schedule.IsLinked()) {
        s_contextQueue.PriQRemove(context);
        s_contextQueue.PriQInsert(context);
    }
}

void *EventContextOnCreate() {
    s_contextLock.Enter();
    if (s_contextCount++ == 0) {
        TimeSetReplay();
        if (!s_manualScheduler)
            ExeIdleProcAdd(EventRunContexts);
    }
    s_contextLock.Leave();
    EventContext *context = new (MEM_ALLOC(sizeof(EventContext), MEM_FLAG_ZERO)) EventContext();
    context->m_lastFrameStart = OsPerfCounterGet();
    return context;
}

void EventReleaseGrDevice() {
    ASSERT(s_grDevice);
    HandleRelease(s_grDevice);
    s_grDevice = nullptr;
}

void EventContextOnDestroy(void *record) {
    EventContext *context = static_cast<EventContext *>(record);
    if (context->m_flags & EVENT_CONTEXT_INTERACTIVE) {
        // Only a context that has run can have bound the device; one that
        // never ran (created after quit-all) leaves it to its holder.
        s_contextLock.Enter();
        void (*release)() = context->m_boundThread ? s_deviceRelease : nullptr;
        if (release)
            s_deviceRelease = nullptr;
        s_contextLock.Leave();
        if (release)
            release();
        // The end of the interactive context ends every other one.
        s_contextLock.Enter();
        if (!s_quitAll) {
            s_quitAll = true;
            EventWakeAll(context->m_lastRun);
        }
        s_contextLock.Leave();
    }
    s_contextLock.Enter();
    if (context->m_schedule.IsLinked())
        s_contextQueue.PriQRemove(context);
    s_contextLock.Leave();
    IEventContextReleaseStream(context);
    IEventTimersDestroy(context);
    // A thread still inside EventSignal holds the signal lock until it has
    // finished waking this context; wait for it before the context goes.
    context->m_signalLock.Enter();
    context->m_signalLock.Leave();
    context->~EventContext();
    MEM_FREE(context);

    s_contextLock.Enter();
    ASSERT(s_contextCount);
    if (--s_contextCount == 0) {
        if (!s_manualScheduler)
            ExeIdleProcRemove(EventRunContexts);
        TimeSetLive();
        ExeWake();
    }
    s_contextLock.Leave();
}

struct EventRegister {
    EventRegister() {
        PropRegisterCreate(PROP_SLOT_EVENT, EventContextOnCreate);
        PropRegisterDestroy(PROP_SLOT_EVENT, EventContextOnDestroy);
    }
};
EventRegister s_eventRegister VX_INIT_PRIORITY(VX_INIT_ENGINE);

// Runs the context with its crash section on this thread.
u32 RunGuarded(EventContext *context, u32 now) {
    ErrSetThreadSection(EventCrashInfo, context);
    u32 keep = IEventContextRun(context, now);
    ErrSetThreadSection(nullptr, nullptr);
    return keep;
}

} // namespace

// --- Clamps ---------------------------------------------------------------------

u32 IEventClampElapsed(u32 now, u32 lastRun) {
    i32 elapsed = (i32)(now - lastRun);
    if (elapsed < 1)
        return 0;
    if (elapsed > (i32)EVENT_ELAPSED_MAX_MS - 1)
        return EVENT_ELAPSED_MAX_MS;
    return (u32)elapsed;
}

u64 IEventFramePeriod(u32 framesPerSecond) {
    return framesPerSecond ? 1000000ull / framesPerSecond : 0;
}

// --- Queueing and waking -----------------------------------------------------------

u32 IEventTakeStamp() {
    return TakeStamp();
}

bool IEventQuitAllIsSet() {
    s_contextLock.Enter();
    bool quitAll = s_quitAll;
    s_contextLock.Leave();
    return quitAll;
}

bool IEventContextQueue(EventContext *context) {
    s_contextLock.Enter();
    bool queued = !s_quitAll;
    if (queued)
        s_contextQueue.PriQInsert(context);
    s_contextLock.Leave();
    return queued;
}

void IEventContextWake(EventContext *context) {
    u32 now = TimeGetSystemMs();
    s_contextLock.Enter();
    if ((i32)(now - (u32)context->m_schedule.m_priority) <= 0) {
        context->m_schedule.m_key2 = TakeStamp();
        Reposition(context, now);
    }
    s_contextLock.Leave();
}

// Under the lock.
void EventWakeAll(u32 time) {
    // Repositioning every element in turn keeps the heap valid; all end up
    // with the same time, ordered by their stamps.
    u32 count = s_contextQueue.m_count;
    EventContext **all = count ? (EventContext **)MEM_ALLOC(count * sizeof(EventContext *), 0)
                               : nullptr;
    for (u32 i = 0; i < count; ++i)
        all[i] = s_contextQueue.m_data[i];
    for (u32 i = 0; i < count; ++i)
        Reposition(all[i], time);
    if (all)
        MEM_FREE(all);
}

void EventContextQuit() {
    EventContext *context = EventContextGetActive();
    ASSERT(context);
    context->m_queue.Push(EVENT_QUIT, 0, nullptr);
    s_contextLock.Enter();
    Reposition(context, context->m_lastRun);
    s_contextLock.Leave();
}

void EventQuitAll() {
    EventContext *active = EventContextGetActive();
    if (active && (active->m_flags & EVENT_CONTEXT_PLAYBACK))
        return;
    u32 now = TimeGetSystemMs();
    s_contextLock.Enter();
    s_quitAll = true;
    if (s_contextCount)
        EventWakeAll(now);
    else
        ExeWake();
    s_contextLock.Leave();
}

void EventContextCreate(EventHandler createHandler, u32 payloadBytes, const void *payload,
                        const char16_t *recordFilename) {
    ASSERT(!PropContextGet());
    ASSERT(createHandler);
    EventContext *context = IEventContextCreate(EVENT_CONTEXT_INTERACTIVE, createHandler,
                                                payloadBytes, payload, nullptr, recordFilename);
    // After quit-all nothing would ever run it: it goes at once, so the
    // scheduler can still be unregistered when the others end.
    if (!IEventContextQueue(context))
        PropContextDestroy(context->m_property);
}

bool EventContextCreatePlayback(EventHandler createHandler, const char16_t *recordFilename) {
    ASSERT(!PropContextGet());
    ASSERT(createHandler);
    ASSERT(recordFilename);
    CEventFileReader *reader =
        new (MEM_ALLOC(sizeof(CEventFileReader), 0)) CEventFileReader(recordFilename);
    EventContext *context = IEventContextCreate(
        EVENT_CONTEXT_INTERACTIVE | EVENT_CONTEXT_PLAYBACK | EVENT_CONTEXT_QUIT_AT_END,
        createHandler, 0, nullptr, reader, nullptr);
    // A refused file (logged by the reader) plays nothing: the context goes
    // at once, as it does after quit-all.
    if (!reader->IsOpen() || !IEventContextQueue(context)) {
        PropContextDestroy(context->m_property);
        return false;
    }
    return true;
}

u32 EventContextGetCount() {
    s_contextLock.Enter();
    u32 count = s_contextCount;
    s_contextLock.Leave();
    return count;
}

void EventSetFrameRateLimit(u32 framesPerSecond) {
    s_contextLock.Enter();
    s_frameRateLimit = framesPerSecond;
    s_framePeriod = IEventFramePeriod(framesPerSecond);
    s_contextLock.Leave();
}

void EventSetGrDevice(HGrDevice device) {
    ASSERT(device);
    ASSERT(!s_grDevice);
    s_grDevice = (HGrDevice)HandleDuplicate(device);
    s_contextLock.Enter();
    s_deviceRelease = EventReleaseGrDevice;
    s_contextLock.Leave();
    if (!GrDeviceValidate(s_grDevice))
        AssertFail("Failed to validate Gr device", __FILE__, __LINE__);
}

// --- The scheduler pass ---------------------------------------------------------------

u32 EventRunContexts(u32 now, u32 threadId) {
    ASSERT(threadId);
    u32 passStamp = TakeStamp();
    u32 sleep = EXE_IDLE_NO_LIMIT;
    bool reachedOwn = false;
    s_contextLock.Enter();
    while (EventContext *context = s_contextQueue.Root()) {
        if (context->m_boundThread && context->m_boundThread != threadId) {
            sleep = 1;
            break;
        }
        reachedOwn = true;
        sleep = 0;

        u32 nextRun = (u32)context->m_schedule.m_priority;
        if ((i32)(context->m_schedule.m_key2 - passStamp) >= 0 || (i32)(now - nextRun) < 0) {
            sleep = (s_frameRateLimit && (i32)(nextRun - now) > 0) ? nextRun - now : 0;
            break;
        }
        // A context belongs to the thread that first runs it, not to one that
        // only looked at it before it was due: that thread may not come back
        // while the context's own thread waits for it for ever.
        context->m_boundThread = threadId;
        // A file playback runs its recorded frames back to back.
        const bool paced = s_framePeriod && !(context->m_flags & EVENT_CONTEXT_FAST_PLAYBACK);
        if (paced) {
            u64 counter = OsPerfCounterGet();
            i64 remaining = (i64)s_framePeriod - (i64)UsSinceFrameStart(context, counter);
            if (remaining > EVENT_SPIN_US) {
                sleep = 1;
                break;
            }
            for (u32 reads = 0; remaining > 0 && reads < EVENT_SPIN_MAX_READS; ++reads) {
                ExeSleep(0);
                counter = OsPerfCounterGet();
                remaining = (i64)s_framePeriod - (i64)UsSinceFrameStart(context, counter);
            }
            context->m_lastFrameStart = counter;
        }

        s_contextQueue.PriQRemove(context);
        s_contextLock.Leave();
        u32 keep = RunGuarded(context, now);
        s_contextLock.Enter();
        if (keep) {
            context->m_schedule.m_key2 = TakeStamp();
            u32 next = context->m_lastRun;
            if (paced) {
                i64 remaining = (i64)s_framePeriod -
                                (i64)UsSinceFrameStart(context, OsPerfCounterGet());
                if (remaining > 0)
                    next += (u32)(remaining / 1000);
            }
            context->m_schedule.m_priority = (i32)next;
            s_contextQueue.PriQInsert(context);
        }
    }
    s_contextLock.Leave();
    PropContextSet(nullptr);

    // The worker that owns the game window never blocks in its I/O wait.
    if (reachedOwn && sleep) {
        ExeSleep(sleep == 1 ? 0 : 1);
        return 0;
    }
    return sleep;
}

// --- Crash report ---------------------------------------------------------------------

void EventCrashInfo(ErrReport *report, void *param) {
    const EventContext *context = static_cast<const EventContext *>(param);
    if (!context || !(context->m_flags & EVENT_CONTEXT_INTERACTIVE))
        return;
    u32 seconds = (context->m_lastRun - context->m_start) / 1000;
    ErrReportPrintf(report, "*--> %s <--*\r\n", "Game Context");
    ErrReportPrintf(report, "MapId: %u\r\nFlags: 0x%x\r\nElapsedTime: %02u:%02u:%02u\r\n\r\n",
                    context->m_mapId, context->m_flags, seconds / 3600, seconds / 60 % 60,
                    seconds % 60);
}

// --- Tests --------------------------------------------------------------------------

void EventTestReset(u32 flags) {
    s_contextLock.Enter();
    ASSERT(!s_contextCount);
    s_quitAll = false;
    s_frameRateLimit = 0;
    s_framePeriod = 0;
    s_manualScheduler = (flags & EVENT_TEST_MANUAL_SCHEDULER) != 0;
    s_contextLock.Leave();
    IEventInputReset();
}
