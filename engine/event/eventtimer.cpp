// Context timers: one-shot handlers on the context's simulated clock, run
// once per rendered frame just before EVENT_RENDER is dispatched.
#include "engine/event/eventcontext.h"

#include <new>

#include "base/os/win32/exe/errdump/ederror.h"
#include "base/os/win32/exe/exeheap.h"

namespace {

// The header every timer handler gets.
const EventHdr s_timerHdr = {0, EVENT_TIMER, sizeof(EventTimerData), nullptr, nullptr};

void TimerFree(EventTimer *timer) {
    timer->~EventTimer();
    MEM_FREE(timer);
}

} // namespace

void EventTimerAdd(float seconds, EventHandler handler, u32 parameter) {
    EventContext *context = EventContextGetActive();
    ASSERT(context);
    ASSERT(handler);
    EventTimer *timer = new (MEM_ALLOC(sizeof(EventTimer), 0)) EventTimer();
    timer->m_handler = handler;
    timer->m_parameter = parameter;
    timer->m_setTime = context->m_simTime;
    // The due time is kept in whole simulated milliseconds, fractions cut off: 1.5 seconds set at
    // 1000 falls due at 2500.
    timer->m_link.m_priority = (i32)(context->m_simTime + (u32)(i32)(seconds * 1000.0f));
    context->m_timers.PriQInsert(timer);
}

// Takes out the first match in heap array order, which need not be the one due soonest; equal
// timers beyond it stay, and no match changes nothing.
void EventTimerRemove(EventHandler handler, u32 parameter) {
    EventContext *context = EventContextGetActive();
    ASSERT(context);
    EventTimerQueue &timers = context->m_timers;
    for (u32 i = 0; i < timers.m_count; ++i) {
        EventTimer *timer = timers.m_data[i];
        if (timer->m_handler == handler && timer->m_parameter == parameter) {
            timers.PriQRemoveAt(i);
            TimerFree(timer);
            return;
        }
    }
}

void IEventTimersRun(EventContext *context, u32 now) {
    EventTimerQueue &timers = context->m_timers;
    while (EventTimer *timer = timers.Root()) {
        // The signed difference survives a clock wrap: due at 5 with now at 0xFFFFFFFB gives 10,
        // so it waits. A timer due exactly now runs.
        if ((i32)((u32)timer->m_link.m_priority - now) > 0)
            break;
        // Everything the handler needs is copied and the timer freed before the call, so the
        // handler may add or remove timers. One it adds that is already due runs in this same
        // loop.
        EventHandler handler = timer->m_handler;
        EventTimerData data = {timer->m_parameter, (float)(now - timer->m_setTime) / 1000.0f};
        timers.PriQRemoveAt(0);
        TimerFree(timer);
        ASSERT(handler);
        handler(&s_timerHdr, &data);
    }
}

// Timers still pending are freed without their handlers being called.
void IEventTimersDestroy(EventContext *context) {
    EventTimerQueue &timers = context->m_timers;
    while (EventTimer *timer = timers.PriQPop())
        TimerFree(timer);
}
