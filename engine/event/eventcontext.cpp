// Event contexts: creation, one run, raising and draining events, handler
// registration, posts from other threads, and the payload table.
#include "engine/event/eventcontext.h"

#include <cstring>

#include "base/os/win32/exe/errdump/ederror.h"
#include "base/os/win32/exe/exetime.h"
#include "base/rtl/clock.h"
#include "base/rtl/log.h"
#include "base/rtl/prop.h"
#include "base/rtl/str.h"

namespace {

// Drives an event context from creation to its end. IEventContextCreate builds it inside a
// property context of its own and, for a live context, queues EVENT_START. IEventContextRun then
// makes that property context current, raises quit, recorded or live events, and tears the context
// down in the pass that sees EVENT_QUIT. Events raised here go through IEventContextDispatch,
// which applies side effects and records the event before calling handlers. Handler registration
// and the context setters find their context through the current property context, whereas
// EventPost is given one.
constexpr u32 VAR = EVENT_SIZE_VARIABLE;

// Payload size of every id, record files included.
const u32 s_sizeof[EVENT_IDS] = {
    4,  4, 4,  12, VAR, 4,  0,  16, 0,  0, // 0..9
    4,  4, 28, 8,  8,   VAR, 0, VAR, 12, 12, // 10..19
    VAR, 0, 12, VAR, 4, 12, 12, 0, 24, 24, // 20..29
    0,  24, 24, 24, 8,  VAR, 0, 8, 0,  8, // 30..39
    4,  8, // 40, 41
};

u32 Word(const void *data, u32 index) {
    // Copying the word out works at any alignment of the payload. The caller must already know
    // that the word lies inside it.
    u32 value;
    memcpy(&value, static_cast<const u8 *>(data) + index * 4, 4);
    return value;
}

// A variable payload: a head of `headBytes` whose word `lengthWord` counts
// the bytes after it.
bool HeadAndLength(u32 bytes, const void *data, u32 headBytes, u32 lengthWord) {
    // The size test comes first, so a payload shorter than its head is refused before Word reads
    // it. The sum is 64 bits wide and cannot wrap into a match: with headBytes 16 and a length
    // word of 5, 21 bytes pass while 20 or 22 do not.
    return bytes >= headBytes && (u64)headBytes + Word(data, lengthWord) == bytes;
}

} // namespace

// Gives EVENT_SIZE_VARIABLE for ids whose size depends on the payload, so test for that value
// before using the result as a byte count.
u32 EventGetPayloadSize(u32 id) {
    ASSERT(id < EVENT_IDS);
    return s_sizeof[id];
}

bool EventPayloadIsValid(u32 id, u32 bytes, const void *data) {
    // Ids past the table are refused before s_sizeof is indexed, and a null pointer passes only
    // with zero bytes.
    if (id >= EVENT_IDS || (bytes && !data))
        return false;
    if (s_sizeof[id] != VAR)
        return bytes == s_sizeof[id];
    switch (id) {
    case EVENT_START:
        return HeadAndLength(bytes, data, sizeof(EventStart), 3);
    case EVENT_NET:
        return HeadAndLength(bytes, data, sizeof(EventNet), 2);
    case EVENT_IME_CANDIDATE_OPEN:
    case EVENT_IME_CANDIDATE_CHANGE:
        return HeadAndLength(bytes, data, sizeof(EventImeList), 7);
    case EVENT_IME_COMPOSITION:
        return HeadAndLength(bytes, data, sizeof(EventImeComposition), 3);
    case EVENT_IME_READING:
        // The two part lengths must also add up to the total. Their sum is taken in 64 bits, so
        // parts of 0xFFFFFFFF and 2 do not pass for a total of 1.
        return HeadAndLength(bytes, data, sizeof(EventImeReading), 8) &&
               (u64)Word(data, 6) + Word(data, 7) == Word(data, 8);
    default:
        ASSERT_NO_VALID_CASE(id);
    }
}

// --- Creation -------------------------------------------------------------------

EventContext *IEventContextCreate(u32 flags, EventHandler startHandler, u32 payloadBytes,
                                  const void *payload, CEventStream *reader,
                                  const char16_t *recordFilename) {
    PropContext *property =
        PropContextCreate((flags & EVENT_CONTEXT_INTERACTIVE) ? (u32)PROP_CONTEXT_INTERACTIVE : 0u);
    ASSERT(property);
    // EventContextGetActive looks in the current property context, so the new one has to be
    // current for the lookup below. The caller's is put back before returning.
    PropContext *previous = PropContextGet();
    PropContextSet(property);
    EventContext *context = EventContextGetActive();
    ASSERT(context);

    bool playback = (flags & EVENT_CONTEXT_PLAYBACK) != 0;
    context->m_flags = flags;
    context->m_isPlayback = playback;
    context->m_property = property;
    context->m_lastRun = context->m_start = TimeGetSystemMs();
    context->m_mapId = 0;
    context->m_queue.SetSourceFlag(!playback);
    context->m_schedule.m_key2 = IEventTakeStamp();
    // The first run is due at the creation time itself.
    context->m_schedule.m_priority = (i32)context->m_lastRun;
    if (recordFilename && recordFilename[0]) {
        StrCopy(context->m_recordFilename, recordFilename, EVENT_RECORD_NAME_CHARS);
        context->m_record.m_limit = EVENT_RECORD_LIMIT;
    }
    if (reader) {
        context->m_reader = reader;
        reader->Attach(context);
    }

    context->m_handlers.Add(EVENT_START, startHandler, 0);
    // A playback context leaves its start event to the recorded stream. For a live one the event
    // only waits in the queue, so startHandler runs during a later pass and not inside this call.
    if (!playback) {
        EventStart start = {ExeTimeGetFileTime(), context->m_lastRun, payloadBytes};
        context->m_queue.Push(EVENT_START, sizeof(start), &start, payloadBytes, payload);
    }
    PropContextSet(previous);
    return context;
}

EventContext *EventContextGetActive() {
    if (!PropContextGet())
        return nullptr;
    return static_cast<EventContext *>(PropContextGetSlot(PROP_SLOT_EVENT));
}

bool EventContextIsPlayback() {
    EventContext *context = EventContextGetActive();
    ASSERT(context);
    return (context->m_flags & EVENT_CONTEXT_PLAYBACK) != 0;
}

void EventContextSetMapId(u32 mapId) {
    EventContext *context = EventContextGetActive();
    ASSERT(context);
    context->m_mapId = mapId;
}

void EventContextSetFastPlayback() {
    EventContext *context = EventContextGetActive();
    ASSERT(context);
    context->m_flags |= EVENT_CONTEXT_FAST_PLAYBACK;
}

// --- Handlers and posts -------------------------------------------------------------

void EventSetHandler(u32 id, EventHandler handler, i32 priority) {
    EventContext *context = EventContextGetActive();
    ASSERT(context);
    ASSERT(id < EVENTS);
    // A timer carries its own handler in EventTimer, so EVENT_TIMER takes none here.
    ASSERT(id != EVENT_TIMER);
    ASSERT(handler);
    context->m_handlers.Add(id, handler, priority);
}

void EventClearHandler(u32 id, EventHandler handler) {
    EventContext *context = EventContextGetActive();
    ASSERT(context);
    ASSERT(id < EVENTS);
    ASSERT(id != EVENT_TIMER);
    ASSERT(handler);
    context->m_handlers.Remove(id, handler);
}

// The result is 0 for a null context, an oversized payload or a failed push. A post without a
// target to a playback context returns 1 although nothing is queued, so 1 does not prove that a
// handler will see the data.
u32 EventPost(EventContext *context, u32 target, u32 kind, const void *data, u32 bytes) {
    if (!context)
        return 0;
    // Notifications about no particular target come from the record instead.
    if (context->m_isPlayback && !target)
        return 1;
    // Network data comes from outside: what an entry cannot hold is dropped.
    if ((u64)sizeof(EventNet) + bytes > EVENT_PAYLOAD_MAX_BYTES) {
        LogMsg(2, "EventPost: %u bytes of kind %u for target %u do not fit an event; dropped\n",
               bytes, kind, target);
        return 0;
    }
    EventQueueBlock block = {data, bytes};
    return context->m_queue.PushNet(kind, target, 1, &block) ? 1 : 0;
}

// --- Raising events -------------------------------------------------------------------

void IEventContextDispatch(EventContext *context, u32 id, u32 bytes, const void *data,
                           bool replayed, bool source) {
    // Played-back bytes come from a file: a malformed entry is dropped here
    // rather than reaching a handler that relies on its size.
    if (replayed && !EventPayloadIsValid(id, bytes, data)) {
        LogMsg(2, "Event %u with a malformed payload of %u bytes dropped\n", id, bytes);
        return;
    }
    // Noted before the handlers run, so that an EVENT_KEY_DOWN handler calling EventIsKeyDown
    // already finds the key down.
    EventNoteInput(id, data);
    void *out = nullptr;
    switch (id) {
    case EVENT_TICK: {
        u32 elapsed;
        memcpy(&elapsed, data, sizeof(elapsed));
        context->m_simTime = TimeAdvance(elapsed);
        break;
    }
    case EVENT_RENDER:
        // Timers run ahead of the render handlers, at the simulated time that the last tick or
        // start event set.
        IEventTimersRun(context, context->m_simTime);
        // Cleared for every frame, because IEventContextRun records both words after the render
        // handlers have had them through the header.
        context->m_renderCheck[0] = context->m_renderCheck[1] = 0;
        out = context->m_renderCheck;
        break;
    case EVENT_START: {
        EventStart start;
        memcpy(&start, data, sizeof(start));
        TimeSetRealTime(start.realTime, start.startMs);
        context->m_flags |= EVENT_CONTEXT_STARTED;
        // Simulated time begins at the value stored in the event, not at the clock, so a replayed
        // start gives the recorded time again.
        context->m_simTime = context->m_simStart = start.startMs;
        break;
    }
    case EVENT_QUIT:
        context->m_flags |= EVENT_CONTEXT_QUITTING;
        break;
    default:
        break;
    }
    // Recording comes before the early return, so ids from EVENTS up still reach it. They have no
    // handler list, and dispatching them would index past m_handler.
    IEventContextRecord(context, id, bytes, data, source);
    if (id >= EVENTS)
        return;
    // m_flags outlives the event, so the marks left by the previous one are cleared before this
    // event's are set.
    context->m_flags &= ~(EVENT_CONTEXT_DISPATCH_REPLAYED | EVENT_CONTEXT_DISPATCH_SOURCE);
    if (replayed)
        context->m_flags |= EVENT_CONTEXT_DISPATCH_REPLAYED;
    if (source)
        context->m_flags |= EVENT_CONTEXT_DISPATCH_SOURCE;
    u32 flags = (replayed ? (u32)EVENT_HDR_REPLAYED : 0u) | (source ? (u32)EVENT_HDR_SOURCE : 0u);
    context->m_handlers.Dispatch(flags, id, bytes, data, out);
}

void IEventContextDrainQueue(EventContext *context, bool replayed) {
    CEventQueueReader reader;
    reader.Begin(&context->m_queue);
    u32 id, bytes;
    bool source;
    const void *data;
    while (reader.Pop(&id, &bytes, &source, &data))
        IEventContextDispatch(context, id, bytes, data, replayed, source);
    reader.End();
}

u32 IEventContextRun(EventContext *context, u32 now) {
    // Has to be computed before m_lastRun is overwritten, or the difference would be lost. A run
    // 16 ms after the last gives 16, while a stall of an hour is cut to 600000.
    u32 elapsed = IEventClampElapsed(now, context->m_lastRun);
    context->m_lastRun = now;
    // Handlers reach this context through EventContextGetActive, so its property context must be
    // current before the first event is raised.
    PropContextSet(context->m_property);

    if (context->m_flags & EVENT_CONTEXT_INTERACTIVE)
        EventPumpOsInput(&context->m_queue);
    bool source = !(context->m_flags & EVENT_CONTEXT_PLAYBACK);

    // The order of the cases matters: quit-all overrides even a playback, and a playback gets its
    // closing EVENT_QUIT only when its reader is gone and its stream is empty.
    if (IEventQuitAllIsSet()) {
        IEventContextDispatch(context, EVENT_QUIT, 0, nullptr, false, source);
    } else if (context->m_reader || !context->m_stream.IsEmpty()) {
        IEventContextPlayStream(context, now);
    } else if (context->m_flags & EVENT_CONTEXT_PLAYBACK) {
        // The stream is played out and its reader gone.
        IEventContextDispatch(context, EVENT_QUIT, 0, nullptr, false, false);
    } else if (!(context->m_flags & EVENT_CONTEXT_STARTED)) {
        // Until EVENT_START has been dispatched there is no simulated start time to tick from, so
        // this pass only drains the queue. Ticks and frames begin with the next run.
        IEventContextDrainQueue(context, false);
    } else {
        // The tick goes first so that handlers of queued events see the advanced simulated time,
        // and the render goes last so that the frame follows their effects.
        IEventContextDispatch(context, EVENT_TICK, sizeof(elapsed), &elapsed, false, source);
        IEventContextDrainQueue(context, false);
        // The queue may just have delivered EVENT_QUIT, and an ending context renders no further
        // frame.
        if (!(context->m_flags & EVENT_CONTEXT_QUITTING)) {
            IEventContextDispatch(context, EVENT_RENDER, sizeof(elapsed), &elapsed, false, source);
            IEventContextRecord(context, EVENT_RENDER_CHECK, sizeof(context->m_renderCheck),
                                context->m_renderCheck, source);
        }
    }

    if (context->m_flags & EVENT_CONTEXT_QUITTING) {
        // The record is a member of the context, so it is saved before the property context is
        // destroyed. After a result of 0 the caller must not use the context again.
        if (context->m_flags & EVENT_CONTEXT_INTERACTIVE)
            IEventContextSaveRecord(context);
        PropContextDestroy(context->m_property);
        return 0;
    }
    return 1;
}
