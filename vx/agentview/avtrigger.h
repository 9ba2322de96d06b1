// View triggers and action pools: timed events on the agent views' own
// clock, delivered to the view of an agent (its OnTrigger) or to a plain
// callback, and the two record pools the character view and the ghosts hang
// on triggers. The clock advances once a frame from AvUpdate; everything
// runs on the client's event thread.
#pragma once

#include "base/rtl/list.h"
#include "base/rtl/priq.h"
#include "base/rtl/types.h"

namespace IAgentView {

class CTrigger;
typedef void (*TriggerCallback)(CTrigger *trigger);

struct ActionChar;

// An effect record: the change a character view shows when its moment
// comes. It waits in its view's effect queue (m_link0) and, while it
// belongs to an action (bound), also in that action's effect list
// (m_link1); m_action is valid only while m_link1 is linked.
struct EffectChar {
    u32 m_code = 0;
    u32 m_agentId = 0;
    ActionChar *m_action = nullptr;
    CLink m_link0;
    CLink m_link1;
    // The code's payload; floats are kept by their bits.
    u32 m_q[6] = {};
};

// An action record: its code, three links (the third in a trigger's action
// list), its effects (through their second link) and the character view's
// payload.
struct ActionChar {
    u32 m_code = 0;
    CLink m_link0;
    CLink m_link1;
    CLink m_link2;
    CList<EffectChar> m_effects{&EffectChar::m_link1};
    u32 m_payload[8] = {};
};

// The trigger's place in the queue, ordered by fire time.
struct CTriggerLink : CPriQLink {
    float m_time;

    static bool Before(const CTriggerLink &a, const CTriggerLink &b) { return a.m_time < b.m_time; }
};

class CTrigger {
public:
    CTrigger() = default;
    CTrigger(const CTrigger &) = delete;
    CTrigger &operator=(const CTrigger &) = delete;
    // A queued trigger leaves its queue first.
    virtual ~CTrigger();

    bool IsQueued() const { return m_priority.IsLinked(); }
    float Time() const { return m_priority.m_time; }

    CTriggerLink m_priority = {};
    CLink m_ownerLink;
    u32 m_agentId = 0;
    u32 m_fired = 0;
    u32 m_type = 0;
    TriggerCallback m_callback = nullptr;
    u32 m_value = 0;
    void *m_object = nullptr;
    CList<ActionChar> m_actions{&ActionChar::m_link2};
};

} // namespace IAgentView

// The ghosts' trigger types.
constexpr u32 TRIGGER_TYPE_GHOST_DESTROY_FINAL = 11;
constexpr u32 TRIGGER_TYPE_GHOST_DESTROY_START = 12;

// A trigger due `delaySeconds` from now for the agent's view.
IAgentView::CTrigger *AvTriggerCreate(u32 type, float delaySeconds, u32 value, void *object, u32 agentId);
// The same for a callback (may be null).
IAgentView::CTrigger *AvTriggerCreateCallback(u32 type, float delaySeconds, u32 value, void *object,
                                              IAgentView::TriggerCallback callback);
// Advances the clock and delivers every due trigger, earliest first.
void AvTriggerUpdate(float seconds);
// Delivers the trigger now and frees it.
void AvTriggerFire(IAgentView::CTrigger *trigger);
// Takes it out of the queue and its owner's list; frees it unless it is
// being delivered (the delivery frees it then).
void AvTriggerCancel(IAgentView::CTrigger *trigger);
void AvTriggerUnlink(IAgentView::CTrigger *trigger);
void AvTriggerResetClock();
double AvTriggerGetClock();
// Frees every queued trigger without delivering it.
void AvTriggerShutdown();

// Tests: the observer hears of every trigger made for a view, delivered or
// cancelled, as it happens. Null stops it.
enum : u32 {
    AV_TRIGGER_ADDED = 0,
    AV_TRIGGER_FIRED = 1,
    AV_TRIGGER_CANCELLED = 2,
};
using AvTriggerObserver = void (*)(const IAgentView::CTrigger *trigger, u32 event);
void AvTriggerObserve(AvTriggerObserver observer);

IAgentView::ActionChar *AvActionAlloc();
void AvActionFree(IAgentView::ActionChar *action);
IAgentView::EffectChar *AvEffectAlloc();
void AvEffectFree(IAgentView::EffectChar *effect);
void AvActionPoolsDestroy();
