// The agent protocol's tables and receive handlers (see agentmsg.h).
#include "engine/agent/agentmsg.h"

#include <atomic>
#include <cmath>
#include <cstring>

#include "base/os/win32/exe/errdump/ederror.h"
#include "base/rtl/log.h"
#include "engine/agent/agentlocal.h"
#include "net/msg/msgconn.h"

using namespace IAgent;

namespace {

// Field words: integers of 1, 2 and 4 bytes, one and two 32-bit words.
constexpr u32 F_U8 = 0x104;
constexpr u32 F_U16 = 0x204;
constexpr u32 F_U32 = 0x404;
constexpr u32 F_WORD = 0x21;
constexpr u32 F_WORD_PLAIN = 0x1;
constexpr u32 F_PAIR = 0x12;
constexpr u32 F_PAIR_PLAIN = 0x2;

const u32 CLI_LEAD_HIGH[] = {AGENT_MSG_CLI_LEAD_HIGH};
const u32 CLI_LEAD_LOW[] = {AGENT_MSG_CLI_LEAD_LOW};

const u32 SRV_TIME_STEP[] = {AGENT_MSG_SRV_TIME_STEP, F_U32};
const u32 SRV_CLOCK_RESET[] = {AGENT_MSG_SRV_CLOCK_RESET, F_U32};
// The order here must match the members of AgentMsgCreate one for one, because OnCreate copies the
// decoded record straight into that struct. The 23 fields include five pairs of two words each, so
// with the id the record is 1 + 23 + 5 = 29 words, the 116 bytes that the header asserts.
const u32 SRV_CREATE[] = {AGENT_MSG_SRV_CREATE,
                          F_U32,        // agent
                          F_U32,        // class value
                          F_U8,         // definition
                          F_U8,         // flags
                          F_PAIR,       // position
                          F_U16,        // plane
                          F_PAIR_PLAIN, // facing vector
                          F_U8,         // facing mode
                          F_WORD,       // base speed
                          F_WORD_PLAIN, // move speed
                          F_U32,        // bounding radius
                          F_U32,        // team token
                          F_U32,        // team radius
                          F_U32,        // stop time
                          F_U32,        // rotation end time
                          F_U32,        // state time
                          F_U32,        // detour count
                          F_PAIR_PLAIN, // move vector
                          F_PAIR,       // target position
                          F_U16,        // target plane
                          F_U32,        // target agent
                          F_PAIR,       // segment position
                          F_U16};       // segment plane
const u32 SRV_DESTROY[] = {AGENT_MSG_SRV_DESTROY, F_U32};
const u32 SRV_VALUE[] = {AGENT_MSG_SRV_VALUE, F_U32, F_U32};
const u32 SRV_POSITION_CHECK[] = {AGENT_MSG_SRV_POSITION_CHECK, F_U32, F_U32};
const u32 SRV_CLASS_VALUE[] = {AGENT_MSG_SRV_CLASS_VALUE, F_U32, F_U32};
const u32 SRV_FACING[] = {AGENT_MSG_SRV_FACING, F_U32, F_PAIR_PLAIN, F_U8};
const u32 SRV_FLAGS[] = {AGENT_MSG_SRV_FLAGS, F_U32, F_U8};
const u32 SRV_MAX_SPEED[] = {AGENT_MSG_SRV_MAX_SPEED, F_U32, F_WORD};
const u32 SRV_STOP_MOVE[] = {AGENT_MSG_SRV_STOP_MOVE, F_U32};
const u32 SRV_MOVE_TO_POINT[] = {AGENT_MSG_SRV_MOVE_TO_POINT, F_U32, F_PAIR, F_U16, F_U16};
const u32 SRV_MOVE_TO_AGENT[] = {AGENT_MSG_SRV_MOVE_TO_AGENT, F_U32, F_PAIR, F_U16, F_U16, F_U32};
const u32 SRV_MOVE_SPEED[] = {AGENT_MSG_SRV_MOVE_SPEED, F_U32, F_WORD_PLAIN, F_U8};
const u32 SRV_TELEPORT[] = {AGENT_MSG_SRV_TELEPORT, F_U32, F_PAIR, F_U16};
const u32 SRV_STOP_ROTATE[] = {AGENT_MSG_SRV_STOP_ROTATE, F_U32};
const u32 SRV_ROTATE[] = {AGENT_MSG_SRV_ROTATE, F_U32, F_U32, F_U32};
const u32 SRV_TEAM_TOKEN[] = {AGENT_MSG_SRV_TEAM_TOKEN, F_U32, F_U32};

// Expands to two initialisers, the array and its length in words with the id included, so
// SRV_FLAGS gives 3. It needs a real array: a pointer would yield a wrong count.
#define ROW(name) (name), (u32)(sizeof(name) / sizeof((name)[0]))

// Null until AgentSetCommandSink stores a connection. Only the pointer itself is atomic; the
// connection's lifetime is the setter's concern.
std::atomic<MsgConn *> s_commandSink;

// Decoded records of the messages with more than an agent and a word.
struct MsgFacing {
    // In these records the message id comes first and each field then takes 4-byte slots whatever
    // its wire width, so the one-byte mode is a full u32 here.
    u32 id, agent;
    float x, y;
    u32 mode;
};
// Serves both move messages. The target agent is a field of the move-to-agent message alone.
struct MsgMove {
    u32 id, agent;
    float x, y;
    u32 targetPlane, currentPlane, targetAgent;
};
struct MsgMoveSpeed {
    u32 id, agent;
    float speed;
    u32 mode;
};
struct MsgTeleport {
    u32 id, agent;
    float x, y;
    u32 plane;
};
struct MsgRotate {
    u32 id, agent;
    float angle, rate;
};
// Also used for messages whose first field is not an agent: in a time step or clock reset the
// agent slot holds the milliseconds.
struct MsgWords {
    u32 id, agent, value;
};

// Copies the bytes out instead of casting the pointer, which avoids alignment and aliasing
// trouble. T has to be trivially copyable and laid out like the decoded record.
template <class T>
T Read(const void *msg) {
    T record;
    memcpy(&record, msg, sizeof(record));
    return record;
}

bool Finite(float value) {
    return std::isfinite(value);
}

// The edges count as inside, so a point exactly on x1 or y1 passes. The bounds are read from the
// context at each call.
bool InsideWorld(float x, float y) {
    const MathRect &dims = IAgentGetContext()->worldDims;
    return Finite(x) && Finite(y) && x >= dims.x0 && y >= dims.y0 && x <= dims.x1 && y <= dims.y1;
}

// The agent's two objects when it exists in both worlds and is not being
// removed; else a log line naming the message, and false.
bool Find(const char *operation, u32 agent, CAgent **sync, CAgent **async) {
    *sync = IAgentFind(WORLD_SYNC, agent);
    *async = IAgentFind(WORLD_ASYNC, agent);
    // Only the sync object's flag decides, the same test CAgentNotifyQueue::Queue uses to drop
    // entries. On false either pointer may be null, so callers return at once.
    if (!*sync || !*async || ((*sync)->m_flags & INTERNAL_FLAG_DESTROYING)) {
        LogMsg(2, "%s (agent %u): Agent not found", operation, agent);
        return false;
    }
    return true;
}

// Delivers the queued notifications. When a NOTIFY_DESTROY entry has been delivered, the agent's
// objects in both worlds are deleted, so a handler must not use its agent pointers after this
// call; that is why it comes last in them. Entries that callbacks add during the queue's first
// pass go out in the second, and those added during the second wait for the next dispatch.
void Dispatch() {
    IAgentGetContext()->notifyQueue.Dispatch();
}

// Like the other handlers, this returns 1 even for a message it rejects: the message is logged and
// dropped, and the connection stays up.
u32 OnTimeStep(const void *msg, void *) {
    const u32 elapsed = Read<MsgWords>(msg).agent;
    // The wire value is unsigned, so anything from 0x80000000 up counts as negative: 0xFFFFFFFF is
    // logged as -1.
    if ((i32)elapsed < 0) {
        LogMsg(2, "AgentOnTimeStep (elapsed %d): Negative time step", (i32)elapsed);
        return 1;
    }
    AgentContext *context = IAgentGetContext();
    // The sync clock moves first, because the lag below is measured against its new time.
    context->world[WORLD_SYNC].timerQueue.Advance(elapsed);
    context->lead = 0;
    CAgentTimerQueue &async = context->world[WORLD_ASYNC].timerQueue;
    // Subtracting as unsigned and then reading the result as signed keeps the difference right
    // when the 32-bit clocks wrap. With sync at 5100 and async at 5060 the lag is 40; a negative
    // lag means the async world is ahead.
    i32 lag = (i32)(context->world[WORLD_SYNC].timerQueue.GetTime() - async.GetTime());
    if (lag < -10000) {
        // The shown world ran far ahead: every pending timer fires, and the
        // next step closes the gap.
        async.Advance(0x7FFFFFFF);
        // Say the async clock was 10001 ms ahead. Another 0x7FFFFFFF puts the difference at
        // -2147493648, which wraps to +2147473648 as a signed 32-bit value. The next step
        // therefore takes the branch for a lag above 1000 and advances async the rest of the way
        // round to the sync time.
        lag = 0;
    } else if (lag > 1000) {
        async.Advance((u32)lag);
        lag = 0;
    }
    // A lag from -10000 to 1000 is not made up here but left in the context; the two larger cases
    // have already set it to zero.
    context->lag = lag;
    return 1;
}

u32 OnClockReset(const void *msg, void *) {
    const u32 time = Read<MsgWords>(msg).agent;
    AgentContext *context = IAgentGetContext();
    // The removals of a clear (message 35 with agent 0) wait for a dispatch:
    // they are delivered before the clocks move.
    Dispatch();
    // Agents keep their pending times on the old clock: a reset under a
    // walk or a turn would leave their timers behind the new clock.
    for (u32 world = 0; world < AGENT_WORLDS; ++world) {
        // Both worlds are searched before either clock is touched, so a refused reset leaves the
        // clocks, lag and lead as they were. The array is indexed by agent id and has null slots
        // for ids not in use.
        const CArray<CAgent *> &agents = context->world[world].agentArray;
        for (u32 id = 0; id < agents.Count(); ++id) {
            const CAgent *agent = agents[id];
            if (agent && !(agent->m_flags & INTERNAL_FLAG_DESTROYING) && agent->IsLinked()) {
                LogMsg(2, "AgentOnClockReset (time %u): Agent %u has a pending walk or turn", time, id);
                return 1;
            }
        }
    }
    // Both clocks are about to hold the same time, so a difference measured between the old ones
    // no longer means anything.
    context->lag = 0;
    context->lead = 0;
    context->world[WORLD_ASYNC].timerQueue.ResetClock(time);
    context->world[WORLD_SYNC].timerQueue.ResetClock(time);
    return 1;
}

// Returns the reason a create must be refused, or null when it is acceptable. It changes nothing,
// so OnCreate can call it before building any object.
const char *CreateFault(const AgentMsgCreate &m) {
    AgentContext *context = IAgentGetContext();
    // The id range is tested before it is used as an index into the definition table; definition 0
    // is refused as well.
    if (!m.agentDef || m.agentDef >= AGENT_MAX_DEF_COUNT || !context->def[m.agentDef].classFactoryFunc)
        return "Definition not registered";
    if (!InsideWorld(m.x, m.y))
        return "Position outside the world";
    if (!Finite(m.facingX) || !Finite(m.facingY))
        return "Facing not finite";
    if (m.facingMode > AGENT_FACING_MASK)
        return "Facing mode out of range";
    // The finite test is needed beside the sign test, because a NaN compares false with 0 and
    // would slip through.
    if (!Finite(m.baseSpeed) || m.baseSpeed < 0)
        return "Base speed out of range";
    // Written as "not inside the range" so that a NaN, for which both comparisons are false, is
    // refused too.
    if (!(m.moveSpeed >= AGENT_MIN_MOVE_SPEED && m.moveSpeed <= AGENT_MAX_MOVE_SPEED))
        return "Move speed out of range";
    // No agent of the game is wider than a cell; far wider ones kept the
    // cell grid's timers firing every millisecond.
    if (!Finite(m.boundingRadius) || m.boundingRadius < 0 || m.boundingRadius > CELL_SIZE)
        return "Radius out of range";
    // The upper limit is the agent's own bounding radius, which has just been checked, so the
    // order of these two tests matters.
    if (!Finite(m.teamRadius) || m.teamRadius < 0 || m.teamRadius > m.boundingRadius)
        return "Team radius out of range";
    // A moving or turning agent's state is of a time the clock has reached,
    // and its movement or turn ends no earlier than now.
    const u32 now = context->world[WORLD_SYNC].timerQueue.GetTime();
    // A stop time of 0 means the agent is not walking and a rotation end of 0 that it is not
    // turning; if both are 0 the state time is not checked. Times are compared by signed
    // difference so that clock wrap does no harm: with now at 1000, a state time of 1005 gives -5
    // and is refused.
    if ((m.stopTime || m.rotationEndTime) && (i32)(now - m.stateTime) < 0)
        return "State time after the clock";
    // A stop time equal to the present clock passes, since the difference is then 0.
    if (m.stopTime && (i32)(m.stopTime - now) < 0)
        return "Stop time before the clock";
    if (m.rotationEndTime && (i32)(m.rotationEndTime - now) < 0)
        return "Rotation end before the clock";
    if (m.stopTime) {
        if (!Finite(m.moveX) || !Finite(m.moveY))
            return "Move vector not finite";
        if (!InsideWorld(m.segmentX, m.segmentY) || !InsideWorld(m.targetX, m.targetY))
            return "Target outside the world";
        // The walk ends where its segment does: the move vector carried over
        // the movement's time, give or take a millisecond of walking.
        const double ms = (double)(i32)(m.stopTime - m.stateTime);
        // The position is that of the state time and the move vector is in units per second. From
        // x 100 at 200 per second, with state time 4000 and stop time 4500, the walk ends at x
        // 200. The allowance is then 1 + 0.2, so a segment end 1.2 units away or nearer passes and
        // one 1.5 away is refused.
        const double endX = m.x + m.moveX * ms / 1000.0, endY = m.y + m.moveY * ms / 1000.0;
        const double speed = std::hypot((double)m.moveX, (double)m.moveY);
        if (!(std::hypot(endX - m.segmentX, endY - m.segmentY) <= 1.0 + speed / 1000.0))
            return "Move vector does not end at the segment";
    }
    return nullptr;
}

u32 OnCreate(const void *msg, void *) {
    const AgentMsgCreate m = Read<AgentMsgCreate>(msg);
    // Id 0 cannot name an agent, as message 35 uses it for all of them. The upper limit also
    // matters to the notification registrations, an array indexed by id that grows to reach the id
    // being registered.
    if (!m.agent || m.agent >= AGENT_ID_LIMIT) {
        LogMsg(2, "AgentOnCreate (agent %u): Agent id out of range", m.agent);
        return 1;
    }
    // An agent of a clear that was not yet dispatched goes first.
    const CAgent *old = IAgentFind(WORLD_SYNC, m.agent);
    // The dispatch can delete the object behind old, so the pointer must not be used again; the
    // test below looks the id up afresh.
    if (old && (old->m_flags & INTERNAL_FLAG_DESTROYING))
        Dispatch();
    // An object in either world is enough to refuse, since the create makes one in both.
    if (IAgentFind(WORLD_SYNC, m.agent) || IAgentFind(WORLD_ASYNC, m.agent)) {
        LogMsg(2, "AgentOnCreate (agent %u): Agent exists", m.agent);
        return 1;
    }
    if (const char *fault = CreateFault(m)) {
        LogMsg(2, "AgentOnCreate (agent %u, definition %u): %s", m.agent, m.agentDef, fault);
        return 1;
    }
    // Starts zeroed, so a parameter not assigned below is zero rather than indeterminate.
    AgentCreateParams p = {};
    p.agent = m.agent;
    p.classValue = m.classValue;
    p.agentDef = m.agentDef;
    p.flags = m.flags;
    p.point = {{m.x, m.y}, m.plane, 0};
    p.facing = {m.facingX, m.facingY};
    p.facingMode = m.facingMode;
    p.baseSpeed = m.baseSpeed;
    p.moveSpeed = m.moveSpeed;
    p.boundingRadius = m.boundingRadius;
    p.teamToken = m.teamToken;
    p.teamRadius = m.teamRadius;
    p.stopTime = m.stopTime;
    p.rotationEndTime = m.rotationEndTime;
    p.stateTime = m.stateTime;
    p.detourCount = m.detourCount;
    p.moveVector = {m.moveX, m.moveY};
    p.targetPoint = {{m.targetX, m.targetY}, m.targetPlane, 0};
    p.targetAgent = m.targetAgent;
    p.segmentPoint = {{m.segmentX, m.segmentY}, m.segmentPlane, 0};
    IAgentCreateInWorlds(p);
    Dispatch();
    return 1;
}

u32 OnDestroy(const void *msg, void *) {
    const MsgWords m = Read<MsgWords>(msg);
    CAgent *sync, *async;
    if (!Find("AgentOnDestroy", m.agent, &sync, &async))
        return 1;
    // Both objects are taken out before the dispatch. A second destroy arriving while the agent is
    // still marked as being removed fails in Find and is logged.
    sync->RemoveFromWorld();
    async->RemoveFromWorld();
    Dispatch();
    return 1;
}

u32 OnValue(const void *msg, void *) {
    const MsgWords m = Read<MsgWords>(msg);
    if (!m.agent) {
        // There is no dispatch on this path, so the removed agents can linger, marked as being
        // destroyed, until a later message dispatches. OnClockReset and OnCreate allow for that.
        // The value field is ignored.
        AgentClearAll(0);
        return 1;
    }
    CAgent *sync, *async;
    if (!Find("AgentOnValue", m.agent, &sync, &async))
        return 1;
    // The value travels as the entry's cookie. Queued once, with the sync object as both target
    // and other, it reaches the owner a single time rather than once per world.
    IAgentGetContext()->notifyQueue.Queue(NOTIFY_VALUE, sync, sync, m.value);
    Dispatch();
    return 1;
}

u32 OnPositionCheck(const void *msg, void *) {
    const MsgWords m = Read<MsgWords>(msg);
    CAgent *sync, *async;
    if (!Find("AgentOnPositionCheck", m.agent, &sync, &async))
        return 1;
    // Compares the sync world alone, the one that follows the server directly. A mismatch is
    // logged and nothing is corrected, so there is nothing to dispatch; once pathingLost is set,
    // mismatches are no longer reported.
    if (sync->PositionHash() != m.value && !IAgentGetContext()->pathingLost)
        LogMsg(2, "Agent %u position out of sync with server", m.agent);
    return 1;
}

u32 OnClassValue(const void *msg, void *) {
    const MsgWords m = Read<MsgWords>(msg);
    CAgent *sync, *async;
    if (!Find("AgentOnClassValue", m.agent, &sync, &async))
        return 1;
    sync->SetClassValue(m.value);
    async->SetClassValue(m.value);
    Dispatch();
    return 1;
}

u32 OnFacing(const void *msg, void *) {
    const MsgFacing m = Read<MsgFacing>(msg);
    CAgent *sync, *async;
    if (!Find("AgentOnFacing", m.agent, &sync, &async))
        return 1;
    if (!Finite(m.x) || !Finite(m.y) || m.mode > AGENT_FACING_MASK) {
        LogMsg(2, "AgentOnFacing (agent %u, mode %u): Direction or mode out of range", m.agent, m.mode);
        return 1;
    }
    // The sync agent follows the server in every case, while the shown one is left alone as long
    // as the track reports it as controlled. OnStopRotate and OnRotate make the same distinction.
    sync->SetFacing({m.x, m.y}, m.mode);
    if (!IAgentTrackIsControlled(m.agent))
        async->SetFacing({m.x, m.y}, m.mode);
    Dispatch();
    return 1;
}

u32 OnFlags(const void *msg, void *) {
    const MsgWords m = Read<MsgWords>(msg);
    CAgent *sync, *async;
    if (!Find("AgentOnFlags", m.agent, &sync, &async))
        return 1;
    // Becoming visible or invisible re-places the agent, which a moving one
    // cannot be.
    for (const CAgent *ptr : {sync, async}) {
        // The exclusive or leaves the bit set only where old and new visibility differ, so other
        // flags may change while the agent walks. Both objects are tested before either is
        // changed; otherwise a refusal could leave the worlds with different flags.
        if (((ptr->m_flags ^ m.value) & AGENT_FLAG_INVISIBLE) && ptr->IsMoving()) {
            LogMsg(2, "AgentOnFlags (agent %u, flags 0x%x): Visibility change while moving", m.agent, m.value);
            return 1;
        }
    }
    sync->SetFlags(m.value);
    async->SetFlags(m.value);
    Dispatch();
    return 1;
}

u32 OnMaxSpeed(const void *msg, void *) {
    // The speed is the first float after the agent, so it arrives in the slot this record calls
    // angle; rate is not used.
    const MsgRotate m = Read<MsgRotate>(msg);
    CAgent *sync, *async;
    if (!Find("AgentOnMaxSpeed", m.agent, &sync, &async))
        return 1;
    // Zero is accepted here, unlike in OnMoveSpeed, which applies a minimum and a maximum.
    if (!Finite(m.angle) || m.angle < 0) {
        LogMsg(2, "AgentOnMaxSpeed (agent %u, speed %g): Speed out of range", m.agent, (double)m.angle);
        return 1;
    }
    sync->SetMaxSpeed(m.angle);
    async->SetMaxSpeed(m.angle);
    Dispatch();
    return 1;
}

u32 OnStopMove(const void *msg, void *) {
    const MsgWords m = Read<MsgWords>(msg);
    CAgent *sync, *async;
    if (!Find("AgentOnStopMove", m.agent, &sync, &async))
        return 1;
    // A stop is applied to both worlds at once and without asking whether the agent is controlled,
    // whereas a move order goes to the sync object alone.
    sync->StopMove();
    async->StopMove();
    Dispatch();
    return 1;
}

// Common part of the two move messages; operation is the name that appears in the log lines. The
// async object is looked up because Find demands both, but it is not moved here.
void MoveTo(const char *operation, const MsgMove &m, u32 targetAgent) {
    CAgent *sync, *async;
    if (!Find(operation, m.agent, &sync, &async))
        return;
    if (!InsideWorld(m.x, m.y)) {
        LogMsg(2, "%s (agent %u, %g, %g): Target outside the world", operation, m.agent, (double)m.x, (double)m.y);
        return;
    }
    sync->MoveTo({{m.x, m.y}, m.targetPlane, 0}, targetAgent, (i32)m.currentPlane);
    Dispatch();
}

u32 OnMoveToPoint(const void *msg, void *) {
    // The message carries no target agent, so 0 is passed to mean a plain point.
    MoveTo("AgentOnMoveToPoint", Read<MsgMove>(msg), 0);
    return 1;
}

u32 OnMoveToAgent(const void *msg, void *) {
    const MsgMove m = Read<MsgMove>(msg);
    MoveTo("AgentOnMoveToAgent", m, m.targetAgent);
    return 1;
}

u32 OnMoveSpeed(const void *msg, void *) {
    const MsgMoveSpeed m = Read<MsgMoveSpeed>(msg);
    CAgent *sync, *async;
    if (!Find("AgentOnMoveSpeed", m.agent, &sync, &async))
        return 1;
    // The negated range test refuses a NaN speed as well. Speed and mode are judged together, so a
    // bad mode also leaves the speed unchanged.
    if (!(m.speed >= AGENT_MIN_MOVE_SPEED && m.speed <= AGENT_MAX_MOVE_SPEED) || m.mode > AGENT_FACING_MASK) {
        LogMsg(2, "AgentOnMoveSpeed (agent %u, speed %g, mode %u): Speed or mode out of range", m.agent,
               (double)m.speed, m.mode);
        return 1;
    }
    sync->SetMoveSpeed(m.speed, m.mode);
    Dispatch();
    return 1;
}

u32 OnTeleport(const void *msg, void *) {
    const MsgTeleport m = Read<MsgTeleport>(msg);
    CAgent *sync, *async;
    if (!Find("AgentOnTeleport", m.agent, &sync, &async))
        return 1;
    if (!InsideWorld(m.x, m.y)) {
        LogMsg(2, "AgentOnTeleport (agent %u, %g, %g): Position outside the world", m.agent, (double)m.x,
               (double)m.y);
        return 1;
    }
    // Control is given up first, so the teleport can be applied to both worlds without the check
    // the facing and turning handlers make. It happens after validation: a refused teleport leaves
    // control as it was.
    AgentReleaseControl(m.agent);
    const AgentPoint point = {{m.x, m.y}, m.plane, 0};
    sync->Teleport(point);
    async->Teleport(point);
    Dispatch();
    return 1;
}

u32 OnStopRotate(const void *msg, void *) {
    const MsgWords m = Read<MsgWords>(msg);
    CAgent *sync, *async;
    if (!Find("AgentOnStopRotate", m.agent, &sync, &async))
        return 1;
    sync->StopRotate();
    if (!IAgentTrackIsControlled(m.agent))
        async->StopRotate();
    Dispatch();
    return 1;
}

u32 OnRotate(const void *msg, void *) {
    const MsgRotate m = Read<MsgRotate>(msg);
    CAgent *sync, *async;
    if (!Find("AgentOnRotate", m.agent, &sync, &async))
        return 1;
    // An infinite angle turns without end; the rate is used as sent, but it
    // divides the turn's length.
    const bool angleGood = std::isinf(m.angle) || (m.angle >= -AGENT_PI && m.angle <= AGENT_PI);
    // A NaN angle is neither infinite nor within the range, so it is refused. The rate must be
    // finite and above zero, as a zero rate would make the turn's length a division by zero.
    if (!angleGood || !Finite(m.rate) || !(m.rate > 0)) {
        LogMsg(2, "AgentOnRotate (agent %u, angle %g, rate %g): Angle or rate out of range", m.agent,
               (double)m.angle, (double)m.rate);
        return 1;
    }
    sync->RotateTo(m.angle, m.rate);
    if (!IAgentTrackIsControlled(m.agent))
        async->RotateTo(m.angle, m.rate);
    Dispatch();
    return 1;
}

u32 OnTeamToken(const void *msg, void *) {
    const MsgWords m = Read<MsgWords>(msg);
    CAgent *sync, *async;
    if (!Find("AgentOnTeamToken", m.agent, &sync, &async))
        return 1;
    sync->SetTeamToken(m.value);
    async->SetTeamToken(m.value);
    Dispatch();
    return 1;
}

const MsgSendEntry s_sendRows[AGENT_MSG_SEND_COUNT] = {{ROW(CLI_LEAD_HIGH)}, {ROW(CLI_LEAD_LOW)}};

// Each row pairs a field array with its handler. A new message needs its id, an array, a handler,
// a row here and a higher AGENT_MSG_RECV_COUNT: too many rows fail to compile, but too few leave a
// zeroed row that is registered all the same.
const MsgRecvEntry s_recvRows[AGENT_MSG_RECV_COUNT] = {
    {ROW(SRV_TIME_STEP), OnTimeStep},
    {ROW(SRV_CLOCK_RESET), OnClockReset},
    {ROW(SRV_CREATE), OnCreate},
    {ROW(SRV_DESTROY), OnDestroy},
    {ROW(SRV_VALUE), OnValue},
    {ROW(SRV_POSITION_CHECK), OnPositionCheck},
    {ROW(SRV_CLASS_VALUE), OnClassValue},
    {ROW(SRV_FACING), OnFacing},
    {ROW(SRV_FLAGS), OnFlags},
    {ROW(SRV_MAX_SPEED), OnMaxSpeed},
    {ROW(SRV_STOP_MOVE), OnStopMove},
    {ROW(SRV_MOVE_TO_POINT), OnMoveToPoint},
    {ROW(SRV_MOVE_TO_AGENT), OnMoveToAgent},
    {ROW(SRV_MOVE_SPEED), OnMoveSpeed},
    {ROW(SRV_TELEPORT), OnTeleport},
    {ROW(SRV_STOP_ROTATE), OnStopRotate},
    {ROW(SRV_ROTATE), OnRotate},
    {ROW(SRV_TEAM_TOKEN), OnTeamToken},
};

} // namespace

void AgentMsgRegister() {
    MsgChannelRegister(0, nullptr, s_sendRows, AGENT_MSG_SEND_COUNT, s_recvRows, AGENT_MSG_RECV_COUNT);
}

void AgentSetCommandSink(MsgConn *sink) {
    s_commandSink.store(sink);
}

MsgConn *AgentGetCommandSink() {
    return s_commandSink.load();
}

void IAgent::IAgentSendLeadReport(u32 id) {
    // Loaded once, so that the null test and the send use the same pointer even if another thread
    // changes the sink in between. With no sink the report is dropped silently.
    MsgConn *sink = s_commandSink.load();
    if (!sink)
        return;
    // The lead messages have no fields, so the whole record is the 4-byte id.
    const u32 record = id;
    MsgConnSend(sink, sizeof(record), &record);
}
