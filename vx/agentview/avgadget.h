// The gadget view: the agent view of a world object the gadget client drives
// (chests, doors, traps, banners). It plays the object's idle, activation and
// launch sequences, fires projectiles from its launch point at ground points
// the server names, can be tinted with a team colour or a guild emblem and
// can be taken out of targeting. The gadget client creates, drives and
// removes it through the agent-view API (agentview.h); everything runs on
// the client's event thread.
#pragma once

#include "base/rtl/list.h"
#include "base/rtl/types.h"
#include "vx/agentview/avtrigger.h"
#include "vx/agentview/avview.h"

// View flag: the gadget passes no filter.
constexpr u32 AV_FLAG_GADGET_DISABLED = 0x20000;

// Sequences of a gadget's model.
constexpr u32 GADGET_SEQ_IDLE = 0x36f05e31;
constexpr u32 GADGET_SEQ_ACTIVATE = 0x35e6ae29;
constexpr u32 GADGET_SEQ_LAUNCH = 0x6ebf21c4;
// The action point projectiles leave from.
constexpr u32 GADGET_POINT_LAUNCH = 0x884e;

// The gadget view's trigger types: the activation event (type 0, its value
// GADGET_SEQ_ACTIVATE), the strike of a projectile and its launch.
enum : u32 {
    GADGET_TRIGGER_EVENT = 0,
    GADGET_TRIGGER_STRIKE = 14,
    GADGET_TRIGGER_LAUNCH = 15,
};

// The gadget's action codes: a shot (payload landing key, flight time,
// effect, x, y, plane) and what its strike does (payload landing key).
enum : u32 {
    GADGET_ACTION_SHOT = 11,
    GADGET_ACTION_STRIKE = 12,
};

class CGadgetView : public CAgentView {
public:
    // The model and scale of the gadget client's type row of the agent; a
    // gadget the client holds no row for shows no model (logged).
    CGadgetView(u32 agentId, u32 gadgetType);
    ~CGadgetView() override;

    void SelectStyle(bool selected, AvSelectStyle *out) override;
    void GetLabels(AvLabel *name, AvLabel *description) override;
    // Fires the pending launches and strikes, cancels the other triggers and
    // frees every waiting action.
    void FlushQueues() override;
    bool AnimateAndCollect(bool culled, float seconds, CArray<HGrModel> *models) override;
    u32 MatchFlags(u32 mask, float *score) override;
    void OnTrigger(IAgentView::CTrigger *trigger) override;

    // The flags word f comes with the gadget client's request and chooses
    // the play flags: bit 0x2 drops the keep flag (4), and bit 0x2 (for the
    // activation) or 0x4 (for the idle) drops the restart flags (3).
    void PlayActivate(u32 f);
    void PlayIdle(u32 f);
    // The launch sequence; its execute event launches the waiting shots.
    void Launch();
    void PointAction(const AgentPoint &point, float flightTime, u32 effectId, u32 landingKey);
    void HitAction(u32 landingKey, u32 value);
    // 0 restores the model's own colours.
    void SetTint(u32 colourId);
    // The colour (and guild emblem) of the first party of a team of the
    // current game; a team without a party leaves the gadget as it is.
    void SetTeamEmblem(u32 team);
    void SetDisabled(bool on);

    CList<IAgentView::ActionChar> m_actionList{&IAgentView::ActionChar::m_link1};
    u32 m_gadgetType;
    u32 m_gadgetFlags = 0;
    u32 m_gadgetValue = 0; // the server's value for the gadget
    CList<IAgentView::CTrigger> m_triggerList{&IAgentView::CTrigger::m_ownerLink};
    // In the module's list of gadget views.
    CLink m_gadgetLink;

    // Frees the waiting actions and cancels the triggers, playing nothing.
    void DropQueues();

private:
    IAgentView::CTrigger *AddTrigger(u32 type, float delay, u32 value);
    IAgentView::CTrigger *FindTrigger(u32 type);
    // A record of the code for this agent, waiting on the trigger.
    IAgentView::ActionChar *QueueAction(u32 code, IAgentView::CTrigger *trigger);
    static void FreeAction(IAgentView::ActionChar *action);
    void OnLaunch(IAgentView::CTrigger *trigger);
    void OnStrike(IAgentView::CTrigger *trigger);
    // The model's tinted blit texture: 2, else 1; -1 when it has neither.
    i32 TintSlot();
};

// The agent views stop: the gadget views still left (their agents went
// with the map, but their client has not removed them yet) drop what they
// hold on triggers and action records before those go; the views
// themselves go with the manager.
void AvGadgetDropQueues();
