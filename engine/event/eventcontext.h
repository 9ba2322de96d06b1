// The event context record and the event system's internal calls, shared by
// its files.
#pragma once

#include "base/os/win32/exe/exelock.h"
#include "base/rtl/bitarray.h"
#include "base/rtl/priq.h"
#include "base/rtl/types.h"
#include "engine/event/event.h"
#include "engine/event/eventdispatch.h"
#include "engine/event/eventqueue.h"
#include "engine/event/eventrecord.h"

struct PropContext;
struct ErrReport;

// One pending context timer.
struct EventTimer {
    EventHandler m_handler;
    u32 m_parameter;
    u32 m_setTime; // simulated time when added
    CPriQLink m_link; // m_priority: due time
};

typedef CPriQDecl<EventTimer, &EventTimer::m_link> EventTimerQueue;

struct EventContext {
    u32 m_flags;
    PropContext *m_property;
    CEventDispatch m_handlers;
    CEventQueue m_queue;
    EventTimerQueue m_timers;
    // Scheduler link: m_priority is the next run (ms), m_key2 the stamp of
    // the last requeue or wake. Guarded by the scheduler's lock.
    CPriQLinkKey m_schedule;
    u32 m_renderCheck[2];
    u32 m_lastRun;
    u32 m_start;
    u32 m_simTime;
    u32 m_simStart;
    u64 m_lastFrameStart; // performance counter at the start of the last paced frame
    u32 m_mapId;
    u32 m_boundThread; // worker running an interactive context; 0 until its first run
    // Set once at creation and read by posting threads, which must not read
    // the flags word that the running context changes.
    bool m_isPlayback;
    // Recording: the record and its file name (empty: not recording).
    EventRecord m_record;
    char16_t m_recordFilename[EVENT_RECORD_NAME_CHARS];
    // Set while a field whose characters must not be kept has the focus.
    bool m_secretInput;
    // Playback: recorded events waiting to be played, the reader that feeds
    // them, and the signals that came live (guarded by m_signalLock, from
    // any thread). m_signalLock is also held by a signalling thread until it
    // has woken the context, and taken once more before the context is freed.
    CEventQueue m_stream;
    CEventStream *m_reader;
    CCritSect m_signalLock;
    CBitArray m_signals;
    u32 m_awaitedSignal;
    u32 m_awaitSince; // run time when the wait for the awaited signal began
    bool m_awaiting;  // a recorded signal is awaited (any number, 0 included)
};

// Creates a context (flags: EVENT_CONTEXT_*), not yet queued.
EventContext *IEventContextCreate(u32 flags, EventHandler startHandler, u32 payloadBytes,
                                  const void *payload, CEventStream *reader,
                                  const char16_t *recordFilename);
// One pass of a context: 1 to keep it, 0 when it has ended (and is destroyed).
u32 IEventContextRun(EventContext *context, u32 now);
// Raises one event: notes its input state, applies its side effects and
// dispatches it (ids below EVENTS).
void IEventContextDispatch(EventContext *context, u32 id, u32 bytes, const void *data,
                           bool replayed, bool source);
// Raises every event of the main queue in order.
void IEventContextDrainQueue(EventContext *context, bool replayed);
// Makes the context due at once.
void IEventContextWake(EventContext *context);
// Queues the context in the scheduler unless quit-all is set; false when it
// was not queued.
bool IEventContextQueue(EventContext *context);
// The next value of the run counter.
u32 IEventTakeStamp();
bool IEventQuitAllIsSet();
// Every queued context is due at `time` (under the scheduler's lock).
void EventWakeAll(u32 time);
// The context's section of a crash report on the thread that runs it.
void EventCrashInfo(ErrReport *report, void *context);

// Runs the due timers of the context at simulated time `now`.
void IEventTimersRun(EventContext *context, u32 now);
void IEventTimersDestroy(EventContext *context);

// Input translation (one translator, on the thread of the interactive context).
struct OsMsg;
void EventPumpOsInput(CEventQueue *queue);
void EventTranslateOsInput(const OsMsg *record, CEventQueue *queue);
// Updates the dispatched input state from an event about to be dispatched.
void EventNoteInput(u32 id, const void *data);
void IEventInputReset();

// Elapsed milliseconds of a run: below 1 gives 0, above 599999 gives 600000.
u32 IEventClampElapsed(u32 now, u32 lastRun);
// The frame period for a limit: 1000000 / fps microseconds, 0 without one.
u64 IEventFramePeriod(u32 framesPerSecond);
