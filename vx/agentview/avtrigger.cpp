// View triggers and action pools (see avtrigger.h).
#include "vx/agentview/avtrigger.h"

#include <new>

#include "base/rtl/pool.h"
#include "vx/agentview/avmanager.h"
#include "vx/agentview/avview.h"

using IAgentView::ActionChar;
using IAgentView::CTrigger;
using IAgentView::EffectChar;

namespace {

// Runs timed triggers on a private clock. A new trigger gets an absolute due time and waits in one
// queue ordered by that time. Each update advances the clock and hands due triggers to their
// agent's view or to their callback, after which they are unlinked and freed. Triggers, actions
// and effects come from three separate pools, so each record must go back through its matching
// free function.
typedef CPriQ<CTrigger, IAgentView::CTriggerLink> TriggerQueue;

double s_clock;
// Built on first use by Queue() and null again after AvTriggerShutdown, so the next use builds a
// new one.
TriggerQueue *s_queue;
CPool s_triggerPool;
CPool s_actionPool;
CPool s_effectPool;
AvTriggerObserver s_observer;

TriggerQueue &Queue() {
    if (!s_queue)
        s_queue = new TriggerQueue(&CTrigger::m_priority);
    return *s_queue;
}

CTrigger *Create(u32 type, float delaySeconds, u32 value, void *object) {
    CTrigger *trigger = new (s_triggerPool.PoolAlloc(sizeof(CTrigger), "IAgentView::CTrigger")) CTrigger;
    // The due time is absolute: with the clock at 12.5 a delay of 0.25 gives 12.75.
    trigger->m_priority.m_time = (float)s_clock + delaySeconds;
    trigger->m_type = type;
    trigger->m_value = value;
    trigger->m_object = object;
    return trigger;
}

void Free(CTrigger *trigger) {
    trigger->~CTrigger();
    s_triggerPool.PoolFree(trigger);
}

// Delivers, takes the trigger out of everything and frees it.
void Deliver(CTrigger *trigger) {
    // Set before any handler runs: if the handler cancels this same trigger, AvTriggerCancel only
    // unlinks it and the free below stays the only one.
    trigger->m_fired = 1;
    if (s_observer && trigger->m_agentId)
        s_observer(trigger, AV_TRIGGER_FIRED);
    if (trigger->m_agentId) {
        // When the agent has no view, the trigger is dropped undelivered but still unlinked and
        // freed.
        if (CAgentView *view = ManagerFindAgent(trigger->m_agentId))
            view->OnTrigger(trigger);
    } else if (trigger->m_callback) {
        trigger->m_callback(trigger);
    }
    AvTriggerUnlink(trigger);
    Free(trigger);
}

} // namespace

IAgentView::CTrigger::~CTrigger() {
    if (m_priority.IsLinked())
        ((TriggerQueue *)m_priority.m_queue)->PriQRemove(this);
    // The actions are only detached here, not freed.
    m_actions.ListUnlinkAll();
    m_ownerLink.Unlink();
}

CTrigger *AvTriggerCreate(u32 type, float delaySeconds, u32 value, void *object, u32 agentId) {
    CTrigger *trigger = Create(type, delaySeconds, value, object);
    trigger->m_agentId = agentId;
    Queue().PriQInsert(trigger);
    if (s_observer)
        s_observer(trigger, AV_TRIGGER_ADDED);
    return trigger;
}

CTrigger *AvTriggerCreateCallback(u32 type, float delaySeconds, u32 value, void *object,
                                  IAgentView::TriggerCallback callback) {
    CTrigger *trigger = Create(type, delaySeconds, value, object);
    trigger->m_callback = callback;
    Queue().PriQInsert(trigger);
    return trigger;
}

void AvTriggerUpdate(float seconds) {
    s_clock += seconds;
    TriggerQueue &queue = Queue();
    // The root is read afresh on each pass because a handler may add or cancel triggers, even ones
    // due in this same update.
    while (CTrigger *trigger = queue.Root()) {
        if (!(trigger->Time() <= s_clock))
            break;
        Deliver(trigger);
    }
}

void AvTriggerFire(CTrigger *trigger) {
    Deliver(trigger);
}

void AvTriggerCancel(CTrigger *trigger) {
    AvTriggerUnlink(trigger);
    if (!trigger->m_fired) {
        if (s_observer && trigger->m_agentId)
            s_observer(trigger, AV_TRIGGER_CANCELLED);
        Free(trigger);
    }
}

void AvTriggerObserve(AvTriggerObserver observer) {
    s_observer = observer;
}

void AvTriggerUnlink(CTrigger *trigger) {
    if (trigger->IsQueued())
        Queue().PriQRemove(trigger);
    trigger->m_ownerLink.Unlink();
}

// Triggers already queued keep their absolute due times; they are not shifted to the new clock.
void AvTriggerResetClock() {
    s_clock = 0;
}

double AvTriggerGetClock() {
    return s_clock;
}

void AvTriggerShutdown() {
    if (s_queue) {
        // Popping first means the destructor finds the trigger already out of the queue.
        while (CTrigger *trigger = s_queue->PriQPop())
            Free(trigger);
        delete s_queue;
        s_queue = nullptr;
    }
    s_triggerPool.PoolDestroy();
}

ActionChar *AvActionAlloc() {
    return new (s_actionPool.PoolAlloc(sizeof(ActionChar), "IAgentView::ActionChar")) ActionChar;
}

void AvActionFree(ActionChar *action) {
    // The effects outlive the action: they are detached from its list, not freed.
    action->m_effects.ListUnlinkAll();
    action->~ActionChar();
    s_actionPool.PoolFree(action);
}

EffectChar *AvEffectAlloc() {
    return new (s_effectPool.PoolAlloc(sizeof(EffectChar), "IAgentView::EffectChar")) EffectChar;
}

void AvEffectFree(EffectChar *effect) {
    effect->~EffectChar();
    s_effectPool.PoolFree(effect);
}

void AvActionPoolsDestroy() {
    s_actionPool.PoolDestroy();
    s_effectPool.PoolDestroy();
}
