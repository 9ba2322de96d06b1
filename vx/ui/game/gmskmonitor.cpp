// The skill monitor (see gmskmonitor.h).
#include "vx/ui/game/gmskmonitor.h"

#include <cmath>

#include "base/os/win32/exe/errdump/ederror.h"
#include "base/rtl/log.h"
#include "engine/frame/frameclass.h"
#include "engine/frame/framecontent.h"
#include "engine/frame/framedispatch.h"
#include "engine/frame/framelife.h"
#include "engine/frame/framemouse.h"
#include "engine/frame/framerect.h"
#include "engine/frame/framerelation.h"
#include "engine/frame/frametimer.h"
#include "vx/agentview/agentview.h"
#include "vx/agentview/avcharaction.h"
#include "vx/agentview/avselect.h"
#include "vx/char/cli/chclirequest.h"
#include "vx/char/cli/chcliupdate.h"
#include "vx/const/const.h"
#include "vx/ui/game/controls/gmctlskprogress.h"
#include "vx/ui/game/gmchat.h"
#include "vx/ui/game/help/helpguide.h"

// The monitor's own parts, named apart from the other HUD frames' (the
// frames are built in batches).
namespace skill_monitor {

constexpr int LOG_WARNING = 2;
constexpr u32 ENTRY_STYLES = 0x100;
constexpr u32 AGENT_MONITOR_STYLES = 0x80;
constexpr u32 MOUSE_BUTTON_LEFT = 0;

struct Monitor {
    FrameId frameId;
    u32 shownAgent;
    i32 layer;
};

struct AgentMonitor {
    FrameId frameId;
    u32 agentId;
    u32 warmupCode;  // the code of the current (or next) activation's entry
    u32 instantCode; // the code of the next instant entry
    i32 layer;
};

// The agent ids a child code can hold.
constexpr u32 AGENT_LIMIT = GM_SKILL_MONITOR_CHILD_TERM - GM_SKILL_MONITOR_CHILD_FIRST;

template <class T>
T *Of(const FrameMsgHdr &hdr) {
    return hdr.param ? (T *)*hdr.param : nullptr;
}

u32 Next(u32 code, u32 first, u32 term) {
    return code + 1 >= term ? first : code + 1;
}

bool InRange(u32 code, u32 first, u32 term) {
    return code >= first && code < term;
}

// A skill-use message that names an agent the monitor can hold and a skill
// of the game; anything else is logged.
bool IsValidUse(u32 msgId, const CharSkillMsg &use) {
    if (use.agent && use.agent < AGENT_LIMIT && use.skill && use.skill < CONST_SKILLS)
        return true;
    // An activation may end without a skill of its own: nothing to end.
    if (!use.skill && (msgId == UI_MSG_SKILL_FINISHED || msgId == UI_MSG_SKILL_INTERRUPTED))
        return false;
    LOG_MSG_ONCE(LOG_WARNING, "Skill monitor: message 0x%08x names agent %u and skill %u; ignored", msgId, use.agent,
                 use.skill);
    return false;
}

// --- Agent monitor -------------------------------------------------------------------------

// A new entry: the skill, filling over `seconds` or full at once; it fades
// in, and fades out again five seconds after its activation.
void AddEntry(AgentMonitor *a, u32 code, u32 skill, float seconds) {
    const FrameId entry = FrameCreate(a->frameId, ENTRY_STYLES, (i32)code, GmCtlSkProgressProc, nullptr, nullptr);
    FrameSendMessage(entry, GM_SKILL_PROGRESS_MSG_SET_SKILL, (void *)(unsigned_ptr)skill, nullptr);
    if (seconds != 0)
        FrameSendMessage(entry, GM_SKILL_PROGRESS_MSG_START, &seconds, nullptr);
    else
        FrameSendMessage(entry, GM_SKILL_PROGRESS_MSG_FINISHED_FULL, nullptr, nullptr);
    FrameFade(entry, 0, 1, GM_SKILL_MONITOR_SWITCH_SECONDS, FRAME_FADE_FROM_SOURCE);
    FrameSetTimer(a->frameId, code, seconds + GM_SKILL_MONITOR_ENTRY_LINGER);
    FrameSetLayer(entry, a->layer++);
    FrameInvalidateLayout(a->frameId);
}

// The current activation's entry, when it still exists, ends as finished
// or interrupted; the next activation takes the next code.
void EndWarmup(AgentMonitor *a, u32 message) {
    if (const FrameId entry = FrameGetChild(a->frameId, (i32)a->warmupCode)) {
        FrameSendMessage(entry, message, nullptr, nullptr);
        a->warmupCode = Next(a->warmupCode, GM_SKILL_MONITOR_WARMUP_FIRST, GM_SKILL_MONITOR_WARMUP_TERM);
    }
}

void OnSkillUse(AgentMonitor *a, u32 msgId, const CharSkillMsg &use) {
    switch (msgId) {
    case UI_MSG_SKILL_FINISHED:
        EndWarmup(a, GM_SKILL_PROGRESS_MSG_FINISHED);
        break;
    case UI_MSG_SKILL_INTERRUPTED:
        EndWarmup(a, GM_SKILL_PROGRESS_MSG_INTERRUPTED);
        break;
    case UI_MSG_SKILL_USED:
        AddEntry(a, a->instantCode, use.skill, 0);
        a->instantCode = Next(a->instantCode, GM_SKILL_MONITOR_INSTANT_FIRST, GM_SKILL_MONITOR_INSTANT_TERM);
        break;
    case UI_MSG_SKILL_ACTIVATED:
        // A second activation before the first ended: the first keeps
        // running until its timer, the new one takes a code of its own.
        if (FrameGetChild(a->frameId, (i32)a->warmupCode))
            a->warmupCode = Next(a->warmupCode, GM_SKILL_MONITOR_WARMUP_FIRST, GM_SKILL_MONITOR_WARMUP_TERM);
        AddEntry(a, a->warmupCode, use.skill, use.impact);
        break;
    default:
        return;
    }
    if (a->agentId == AvSelectGetTarget() && HelpGuideExists())
        HelpGuideAddRecentSkill(use.skill);
}

// The skill-use messages carry {agent, skill} (and for an activation its
// seconds); the finished and interrupted ones only the first two words.
CharSkillMsg ReadUse(u32 msgId, const void *msg) {
    CharSkillMsg use = {};
    const u32 *words = (const u32 *)msg;
    use.agent = words[0];
    use.skill = words[1];
    if (msgId == UI_MSG_SKILL_ACTIVATED)
        use = *(const CharSkillMsg *)msg;
    return use;
}

void AgentCreate(const FrameMsgHdr &hdr, u32 agent) {
    if (*hdr.param)
        AssertFail("!*hdr.param", __FILE__, __LINE__);
    if (!agent)
        AssertFail("m_agentId", __FILE__, __LINE__);
    *hdr.param =
        (unsigned_ptr) new AgentMonitor{hdr.frameId, agent, GM_SKILL_MONITOR_WARMUP_FIRST, GM_SKILL_MONITOR_INSTANT_FIRST, 0};
    FrameSetMouseFlags(hdr.frameId, 0, 0xFFFFFFFF);
    for (u32 id : {UI_MSG_SKILL_FINISHED, UI_MSG_SKILL_USED, UI_MSG_SKILL_INTERRUPTED, UI_MSG_SKILL_ACTIVATED})
        FrameSubscribe(hdr.frameId, id);
}

// Activations fill the monitor; instant uses, of the same size, sit half a
// side to the right and down.
void AgentLayout(const AgentMonitor &a, const FrameMsgLayout &layout) {
    const float w = layout.clientWidth, h = layout.clientHeight;
    const float shift = std::fmin(w, h) / 2;
    for (FrameId c = FrameGetRelative(a.frameId, FRAME_RELATION_FIRST_CHILD, 0); c;
         c = FrameGetRelative(a.frameId, FRAME_RELATION_NEXT_SIBLING, c)) {
        const u32 code = (u32)FrameGetControlCode(c);
        if (InRange(code, GM_SKILL_MONITOR_WARMUP_FIRST, GM_SKILL_MONITOR_WARMUP_TERM))
            FrameSetRectEx(c, {0, 0}, {w, h}, FRAME_ANCHOR_LEFT | FRAME_ANCHOR_BOTTOM);
        else if (InRange(code, GM_SKILL_MONITOR_INSTANT_FIRST, GM_SKILL_MONITOR_INSTANT_TERM))
            FrameSetRectEx(c, {shift, -shift}, {w, h}, FRAME_ANCHOR_LEFT | FRAME_ANCHOR_BOTTOM);
        else
            AssertFail("entry code in a range", __FILE__, __LINE__);
    }
}

// With the call-out key held, a left press on an entry tells the party of
// the agent's skill.
void AgentOnNotify(const AgentMonitor &a, const FrameMsgNotify &notify) {
    if (notify.notifyId != GM_SKILL_PROGRESS_NOTIFY_PRESSED || !GmIsCalloutKeyHeld())
        return;
    const FrameMsgMouse *mouse = (const FrameMsgMouse *)notify.param1;
    if (mouse && mouse->button != MOUSE_BUTTON_LEFT)
        return;
    u32 skill = 0;
    FrameSendMessage(notify.childId, GM_SKILL_PROGRESS_MSG_GET_SKILL, nullptr, &skill);
    if (skill)
        CharCliRequestSkillMonitor(a.agentId, skill);
}

void AgentOnTimer(const AgentMonitor &a, u32 code) {
    if (!InRange(code, GM_SKILL_MONITOR_INSTANT_FIRST, GM_SKILL_MONITOR_INSTANT_TERM) &&
        !InRange(code, GM_SKILL_MONITOR_WARMUP_FIRST, GM_SKILL_MONITOR_WARMUP_TERM))
        AssertFail("entry code in a range", __FILE__, __LINE__);
    FrameKillTimer(a.frameId, code);
    const FrameId entry = FrameGetChild(a.frameId, (i32)code);
    if (!entry)
        AssertFail("childFrameId", __FILE__, __LINE__);
    FrameFade(entry, 1, 0, GM_SKILL_MONITOR_ENTRY_FADE_OUT, FRAME_FADE_DESTROY);
}

// --- Skill monitor -------------------------------------------------------------------------

FrameId AgentMonitorOf(const Monitor &m, u32 agent) {
    return agent && agent < AGENT_LIMIT ? FrameGetChild(m.frameId, (i32)(GM_SKILL_MONITOR_CHILD_FIRST + agent)) : 0;
}

void ToTop(Monitor *m, FrameId agentMonitor) {
    FrameSetLayer(agentMonitor, m->layer++);
}

void MonitorCreate(const FrameMsgHdr &hdr) {
    if (*hdr.param)
        AssertFail("!*hdr.param", __FILE__, __LINE__);
    u32 shown = AvSelectGetManualTarget();
    if (shown >= AGENT_LIMIT)
        AssertFail("m_selectedAgentId < (CHILD_MONITOR_TERM - CHILD_MONITOR_FIRST)", __FILE__, __LINE__);
    *hdr.param = (unsigned_ptr) new Monitor{hdr.frameId, shown, 0};
    FrameSetMouseFlags(hdr.frameId, 0, 0xFFFFFFFF);
    for (u32 id : {UI_MSG_AGENT_VIEW_REMOVED, UI_MSG_TARGET_CHANGED, UI_MSG_SKILL_USED, UI_MSG_SKILL_ACTIVATED})
        FrameSubscribe(hdr.frameId, id);
}

// The old target's entries fade out at once, the new target's fade in on
// top.
void OnTargetChanged(Monitor *m, const AvTargetChangedMsg &change) {
    const u32 target = change.manualTarget;
    if (target >= AGENT_LIMIT) {
        LOG_MSG_ONCE(LOG_WARNING, "Skill monitor: target %u beyond the agents it can show; ignored", target);
        return;
    }
    if (target == m->shownAgent)
        return;
    if (const FrameId old = AgentMonitorOf(*m, m->shownAgent))
        FrameFade(old, 1, 0, GM_SKILL_MONITOR_SWITCH_SECONDS, FRAME_FADE_FROM_SOURCE);
    if (const FrameId next = AgentMonitorOf(*m, target)) {
        FrameFade(next, 0, 1, GM_SKILL_MONITOR_SWITCH_SECONDS, FRAME_FADE_FROM_SOURCE);
        ToTop(m, next);
    }
    m->shownAgent = target;
}

// A first use by an agent makes its monitor and hands it the message; later
// ones reach the monitor through its own subscription.
void OnFirstUse(Monitor *m, u32 msgId, const void *msg) {
    const CharSkillMsg use = ReadUse(msgId, msg);
    if (!IsValidUse(msgId, use) || AgentMonitorOf(*m, use.agent))
        return;
    const FrameId agentMonitor = GmSkillMonitorGetAgentMonitor(m->frameId, use.agent);
    if (use.agent == m->shownAgent)
        ToTop(m, agentMonitor);
    else
        FrameSetOpacity(agentMonitor, 0);
    FrameSendMessage(agentMonitor, msgId, (void *)msg, nullptr);
}

// A character view gone takes its agent's monitor with every entry.
void OnViewRemoved(const Monitor &m, u32 agent) {
    if (agent >= AGENT_LIMIT) {
        LOG_MSG_ONCE(LOG_WARNING, "Skill monitor: view of agent %u gone, beyond the agents it shows; ignored", agent);
        return;
    }
    if (const FrameId agentMonitor = AgentMonitorOf(m, agent))
        FrameDestroy(agentMonitor);
}

void MonitorLayout(const Monitor &m, const FrameMsgLayout &layout) {
    for (FrameId c = FrameGetRelative(m.frameId, FRAME_RELATION_FIRST_CHILD, 0); c;
         c = FrameGetRelative(m.frameId, FRAME_RELATION_NEXT_SIBLING, c))
        FrameSetRectEx(c, {0, 0}, {layout.clientWidth, layout.clientHeight}, FRAME_ANCHOR_LEFT | FRAME_ANCHOR_BOTTOM);
}

} // namespace skill_monitor

FrameId GmSkillMonitorGetAgentMonitor(FrameId monitor, u32 agent) {
    using namespace skill_monitor;
    if (!agent || agent >= AGENT_LIMIT)
        AssertFail("agentId < (CHILD_MONITOR_TERM - CHILD_MONITOR_FIRST)", __FILE__, __LINE__);
    const i32 code = (i32)(GM_SKILL_MONITOR_CHILD_FIRST + agent);
    if (const FrameId existing = FrameGetChild(monitor, code))
        return existing;
    const FrameId created = FrameCreate(monitor, AGENT_MONITOR_STYLES, code, GmSkillMonitorAgentProc,
                                        (void *)(unsigned_ptr)agent, nullptr);
    FrameInvalidateLayout(monitor);
    return created;
}

int GmSkillMonitorProc(const FrameMsgHdr &hdr, void *msg, void *out) {
    using namespace skill_monitor;
    if (hdr.msgId == FRAME_MSG_CREATE) {
        MonitorCreate(hdr);
        return 0;
    }
    Monitor *m = Of<Monitor>(hdr);
    if (!m)
        return FrameDefProc(hdr, msg, out);
    switch (hdr.msgId) {
    case FRAME_MSG_DESTROY:
        delete m;
        *hdr.param = 0;
        break;
    case FRAME_MSG_PREPAINT:
        return 0; // the entries are the look
    case FRAME_MSG_LAYOUT:
        MonitorLayout(*m, *(const FrameMsgLayout *)msg);
        return 0;
    case UI_MSG_AGENT_VIEW_REMOVED:
        OnViewRemoved(*m, (u32)(unsigned_ptr)msg);
        return 1;
    case UI_MSG_TARGET_CHANGED:
        OnTargetChanged(m, *(const AvTargetChangedMsg *)msg);
        return 1;
    case UI_MSG_SKILL_USED:
    case UI_MSG_SKILL_ACTIVATED:
        OnFirstUse(m, hdr.msgId, msg);
        return 1;
    default:
        break;
    }
    return FrameDefProc(hdr, msg, out);
}

int GmSkillMonitorAgentProc(const FrameMsgHdr &hdr, void *msg, void *out) {
    using namespace skill_monitor;
    if (hdr.msgId == FRAME_MSG_CREATE) {
        AgentCreate(hdr, (u32)(unsigned_ptr) * (void **)msg);
        return 0;
    }
    AgentMonitor *a = Of<AgentMonitor>(hdr);
    if (!a)
        return FrameDefProc(hdr, msg, out);
    switch (hdr.msgId) {
    case FRAME_MSG_DESTROY:
        delete a;
        *hdr.param = 0;
        break;
    case FRAME_MSG_PREPAINT:
        return 0;
    case FRAME_MSG_LAYOUT:
        AgentLayout(*a, *(const FrameMsgLayout *)msg);
        return 0;
    case FRAME_MSG_NOTIFY:
        AgentOnNotify(*a, *(const FrameMsgNotify *)msg);
        return 0;
    case FRAME_MSG_TIMER:
        AgentOnTimer(*a, ((const FrameMsgTimer *)msg)->code);
        return 0;
    case UI_MSG_SKILL_FINISHED:
    case UI_MSG_SKILL_INTERRUPTED:
    case UI_MSG_SKILL_USED:
    case UI_MSG_SKILL_ACTIVATED: {
        const CharSkillMsg use = ReadUse(hdr.msgId, msg);
        if (use.agent != a->agentId)
            return 1;
        if (IsValidUse(hdr.msgId, use))
            OnSkillUse(a, hdr.msgId, use);
        return 1;
    }
    default:
        break;
    }
    return FrameDefProc(hdr, msg, out);
}
