// The timer queue of an agent world: its clock, and every timer waiting for a
// time of it, fired in time order with the notifications dispatched between
// firings.
#include "base/os/win32/exe/errdump/ederror.h"
#include "engine/agent/agentlocal.h"

using namespace IAgent;

CAgentTimer::CAgentTimer(u32 orderKey) : m_link() {
    m_link.m_orderKey = orderKey;
}

CAgentTimer::~CAgentTimer() {
    Unlink();
}

// Does nothing for a timer in no queue, so the destructor and Reschedule can call it without
// checking.
void CAgentTimer::Unlink() {
    if (IsLinked())
        static_cast<CAgentTimerQueue *>(m_link.m_queue)->PriQRemoveAt(m_link.m_index);
}

// A waiting timer stays in the queue it is in; one that is not waiting goes to the WORLD_SYNC
// queue.
void AgentTimerSetTarget(CAgentTimer *timer, u32 targetMs) {
    ASSERT(timer);
    if (timer->IsLinked())
        static_cast<CAgentTimerQueue *>(timer->m_link.m_queue)->SetTarget(timer, targetMs);
    else
        IAgentGetContext()->world[WORLD_SYNC].timerQueue.SetTarget(timer, targetMs);
}

CAgentTimerQueue::CAgentTimerQueue() : CPriQ(&CAgentTimer::m_link) {}

// Expects the priority to be set already, as SetTarget does, and returns the milliseconds until
// the timer is due.
u32 CAgentTimerQueue::Insert(CAgentTimer *timer) {
    timer->m_link.m_sequence = m_sequence++;
    PriQInsert(timer);
    if (!timer->IsLinked())
        AssertFail("IsLinked()", __FILE__, __LINE__);
    if (!((int)(timer->GetTargetMs() - m_time) >= 0))
        AssertFail("(int)(timer->GetTargetMs() - m_time) >= 0", __FILE__, __LINE__);
    // Once Advance has fired very many timers without the clock moving, a new timer must lie
    // strictly later.
    if (!(!m_errorRepsAtTime || ((int)(timer->GetTargetMs() - m_time) > 0)))
        AssertFail("!m_errorRepsAtTime || ((int)(timer->GetTargetMs() - m_time) > 0)", __FILE__, __LINE__);
    return timer->GetTargetMs() - m_time;
}

void CAgentTimerQueue::SetTarget(CAgentTimer *timer, u32 targetMs) {
    ASSERT(timer);
    if (timer->IsLinked()) {
        CAgentTimerQueue *queue = static_cast<CAgentTimerQueue *>(timer->m_link.m_queue);
        // Taken out before its priority changes, because the heap finds its order by that value.
        queue->PriQRemoveAt(timer->m_link.m_index);
        timer->m_link.m_priority = (i32)targetMs;
        timer->m_link.m_sequence = queue->m_sequence++;
        queue->PriQInsert(timer);
        return;
    }
    timer->m_link.m_priority = (i32)targetMs;
    Insert(timer);
}

// Keeps each timer's remaining wait: moving the clock from 1000 to 5000 takes a target of 1300 to
// 5300.
void CAgentTimerQueue::ResetClock(u32 time) {
    const u32 shift = time - m_time;
    // Every target moves by the same amount: the heap order stays.
    for (u32 i = 0; i < m_count; ++i)
        m_data[i]->m_link.m_priority = (i32)((u32)m_data[i]->m_link.m_priority + shift);
    m_time = time;
}

// Runs the clock forward, stopping at each target on the way, and returns the wait until the next
// one, or 0xFFFFFFFF for none. From 1000 with 50 ms and targets 1020 and 1080, the first fires at
// 1020, the clock ends at 1050 and 30 is returned.
u32 CAgentTimerQueue::Advance(u32 elapsedMs) {
    if (!((int)elapsedMs >= 0))
        AssertFail("(int)elapsedMs >= 0", __FILE__, __LINE__);
    if (m_advancing)
        AssertFail("!m_advancing", __FILE__, __LINE__);
    m_advancing = 1;
    AgentContext *context = IAgentGetContext();
    u32 e = elapsedMs;
    u32 reps = 0;
    CAgentTimer *next = nullptr;
    for (;;) {
        context->notifyQueue.Dispatch();
        if (!m_count) {
            if (IAgentUpdateQueueDispatchOne())
                continue;
            break;
        }
        // Read again on every pass, since a firing or notification may have changed the heap.
        CAgentTimer *top = m_data[0];
        if (!top->IsLinked())
            AssertFail("IsLinked()", __FILE__, __LINE__);
        const u32 delay = top->GetTargetMs() - m_time;
        // Firing does not remove the timer. An OnTimer that neither moves nor unlinks it comes
        // back here until the assertion below stops it.
        if (!delay) {
            ++reps;
            m_errorRepsAtTime = reps >= 3072;
            if (!(reps < 0x1000))
                AssertFail("repsAtTime < 0x1000", __FILE__, __LINE__);
            top->OnTimer();
            continue;
        }
        if (!((int)delay >= 0))
            AssertFail("(int)delay >= 0", __FILE__, __LINE__);
        // Messages that wait run before the clock moves.
        if (IAgentUpdateQueueDispatchOne())
            continue;
        if (delay > e) {
            next = top;
            break;
        }
        // The clock lands exactly on the target, so OnTimer sees its own due time as now.
        m_time += delay;
        e -= delay;
        reps = 0;
        top->OnTimer();
    }
    if (e) {
        m_time += e;
        m_errorRepsAtTime = 0;
    }
    if (!next) {
        m_advancing = 0;
        return 0xFFFFFFFF;
    }
    if (!next->IsLinked())
        AssertFail("IsLinked()", __FILE__, __LINE__);
    const u32 delay = next->GetTargetMs() - m_time;
    if (!delay)
        AssertFail("delay", __FILE__, __LINE__);
    m_advancing = 0;
    return delay;
}
