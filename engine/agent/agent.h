// Engine agents: the client's model of the world's entities (characters,
// gadgets, items, cinematic actors), each kept twice by agent id: in the sync
// world, which mirrors the game server and whose clock moves only by the
// server's time steps, and in the asynchronous world, which is what the
// client shows and predicts and whose clock moves every frame.
//
// An agent knows where it is at any time of its world's clock without
// per-frame work: it keeps its point at a state time, a constant move vector
// and the end of its straight segment, and waits as a timer for the next
// moment something has to be decided. Every query and command below reads or
// acts on the asynchronous world; only the server's messages change the sync
// world. Everything runs on the client's event thread.
//
// Every function takes the calling thread's context from the property
// context (slot 2). A function that takes an agent asserts that it exists in
// the asynchronous world ("index < m_count", "ptr"), except AgentIsValid,
// AgentGetDef and AgentReleaseControl.
#pragma once

#include <limits>

#include "base/rtl/mathutil.h"
#include "base/rtl/priq.h"
#include "base/rtl/types.h"

enum : u32 {
    WORLD_SYNC = 0,
    WORLD_ASYNC = 1,
    AGENT_WORLDS = 2,
};

// Agent definitions are below this; 0 is never registered.
constexpr u32 AGENT_MAX_DEF_COUNT = 9;
// Agent ids are below this: a client never sees more agents, and every
// per-agent table grows to the highest id.
constexpr u32 AGENT_ID_LIMIT = 65536;
// The radius a definition gets when it is registered.
constexpr float AGENT_DEF_RADIUS = 56.0f;
// The move speed is a factor on the agent's base speed in this range.
constexpr float AGENT_MIN_MOVE_SPEED = 0.01f;
constexpr float AGENT_MAX_MOVE_SPEED = 1.0f;
// Facing modes (how an agent faces relative to its direction of travel).
constexpr u32 AGENT_FACING_MASK = 0xF;

// Agent flags: the low byte comes from the server; the internal bits
// (AGENT_INTERNAL_FLAGS) survive every flags change.
enum : u32 {
    AGENT_FLAG_COLLIDE = 0x1,                  // takes part in obstacle and agent tests
    AGENT_FLAG_INVISIBLE = 0x2,                // others do not see it (left out of the link-0 cells)
    AGENT_FLAG_PERSISTENT_ROTATION = 0x4,      // turns while moving; a segment does not stop a turn
    AGENT_FLAG_IGNORE_BLOCKED_TARGET = 0x8,    // a target inside an obstacle does not stop it
    INTERNAL_FLAG_DESTROYING = 0x10000,        // removed from its world, waiting to be deleted
    INTERNAL_FLAG_IN_WORLD = 0x20000,          // placed in the world
    INTERNAL_FLAG_DETOUR = 0x40000,            // the segment ends at a detour point
    INTERNAL_FLAG_MOVEMENT_STALE = 0x80000,    // speed or facing mode changed: a move must follow
    AGENT_INTERNAL_FLAGS = 0x3F0000,
};

// Notification codes: 0 to 2 are raised for sync agents, 3 to 7 for
// asynchronous ones.
enum : u32 {
    NOTIFY_CREATE = 0,
    NOTIFY_DESTROY = 1,
    NOTIFY_VALUE = 2,
    NOTIFY_TEAM = 3,
    NOTIFY_MOVE_STOPPED = 4,
    NOTIFY_MOVE_DONE = 5,
    NOTIFY_ROTATE_STOPPED = 6,
    NOTIFY_ROTATE_DONE = 7,
};

// The position of a point that is nowhere (an agent outside the world).
constexpr MathVec2 AGENT_INVALID_POSITION = {std::numeric_limits<float>::infinity(),
                                             std::numeric_limits<float>::infinity()};

// Every position of the agents: x, y in world units, the path-map plane and a
// reserved word (0).
struct AgentPoint {
    MathVec2 position;
    u32 plane;
    u32 reserved;
};

inline bool AgentPositionIsInvalid(const MathVec2 &position) {
    return position.x == AGENT_INVALID_POSITION.x && position.y == AGENT_INVALID_POSITION.y;
}
inline bool AgentPositionEquals(const MathVec2 &a, const MathVec2 &b) {
    return a.x == b.x && a.y == b.y;
}

// What an agent's owner is told; valid during the call.
struct AgentNotification {
    u32 code;
    u32 targetAgent;
    u32 targetDef;
    void *targetClassData;
    u32 otherAgent;
    u32 otherDef;
    void *otherClassData;
    u32 cookie;
};

typedef void (*AgentNotifyFunc)(const AgentNotification *notification);

// Called once for every agent created in the sync world: gives the agent's
// owner (notification function and class data). The visibility radii and
// masks (three each, zeroed before the call) stay zero in a client.
typedef void (*AgentClassFactoryFunc)(u32 agent, u32 classValue, u32 serverData, AgentNotifyFunc *notifyFunc,
                                      void **classData, float *visibilityRadius, u32 *visibilityDefMask);

// The link of a queued timer: its queue and heap index, the target time (the
// priority), the order key that breaks ties (smaller first) and the order of
// insertion, which keeps timers of the same time and key first in, first out.
struct CAgentTimerLink : CPriQLink {
    u32 m_orderKey;
    u32 m_sequence;

    static bool Before(const CAgentTimerLink &a, const CAgentTimerLink &b) {
        const i32 diff = (i32)((u32)a.m_priority - (u32)b.m_priority);
        if (diff)
            return diff < 0;
        if (a.m_orderKey != b.m_orderKey)
            return a.m_orderKey < b.m_orderKey;
        return (i32)(a.m_sequence - b.m_sequence) < 0;
    }
};

// Base of every object that waits for a time of an agent world: OnTimer runs
// when the time comes, and must set a new target or leave the queue.
class CAgentTimer {
public:
    explicit CAgentTimer(u32 orderKey);
    virtual ~CAgentTimer(); // a queued timer leaves its queue first
    CAgentTimer(const CAgentTimer &) = delete;
    CAgentTimer &operator=(const CAgentTimer &) = delete;

    virtual void OnTimer() = 0;

    bool IsLinked() const { return m_link.IsLinked(); }
    u32 GetTargetMs() const { return (u32)m_link.m_priority; }
    u32 GetOrderKey() const { return m_link.m_orderKey; }
    // Takes the timer out of its queue, if it is in one.
    void Unlink();

    CAgentTimerLink m_link;
};

// Sets the timer's target time: a queued timer moves within its queue; one
// that is not queued joins the sync world's queue (a target in the past is
// asserted against).
void AgentTimerSetTarget(CAgentTimer *timer, u32 targetMs);

// --- API ---------------------------------------------------------------------------------

// Stores the class factory of a definition (1 .. AGENT_MAX_DEF_COUNT - 1),
// with radius AGENT_DEF_RADIUS.
void AgentRegisterDef(u32 agentDef, AgentClassFactoryFunc factory);
// The definition and class data of a sync agent: 1, or 0 (both zeroed) when
// there is no such agent.
u32 AgentGetDef(u32 agent, u32 *agentDef, void **classData);
// 1 when the agent exists in the asynchronous world and is not being
// removed; never asserts.
u32 AgentIsValid(u32 agent);
// The agent's point at the asynchronous clock, inside the world bounds.
void AgentGetPosition(AgentPoint *point, u32 agent);
void AgentGetPoint(float *x, float *y, u32 agent);
// The agent's facing at the asynchronous clock: (cos, sin).
void AgentGetFacing(MathVec2 *facing, u32 agent);
// The move vector in world units per second; zero when it stands.
void AgentGetMoveVector(float *x, float *y, u32 agent);
u32 AgentGetTeamToken(u32 agent);
// The sync world's clock (the server's time) in ms.
u32 AgentGetTime();
// Moves the agent to a point at moveSpeed (AGENT_MIN_MOVE_SPEED ..
// AGENT_MAX_MOVE_SPEED) times its base speed, facing by the mode in the low
// four bits of `facing`; the cookie comes back with the movement's end.
void AgentMoveToPoint(u32 agent, const AgentPoint &targetPoint, float moveSpeed, u32 facing, u32 movementCookie);
// Stops the agent where it is; the stop notification carries the cookie.
void AgentStopMove(u32 agent, u32 movementCookie);
// Turns the agent to an angle in [-pi, pi] (plus or minus infinity: without
// end) at a rate (> 0, clamped into pi / 100 .. 20 pi rad/s).
void AgentRotateTo(u32 agent, float targetAngle, float rotationRate, u32 rotationCookie);
void AgentStopRotate(u32 agent, u32 rotationCookie);
// Turns the agent by the facing mode (at most 15) relative to a direction.
void AgentSetFacing(u32 agent, const MathVec2 &direction, u32 facing);
// Gives the agent back to the server's paths.
void AgentReleaseControl(u32 agent);
// Puts every shown agent back where the server has it.
void AgentResyncAll();
// Removes every agent of both worlds; with flush the removals are dispatched
// (and the objects deleted) before it returns.
void AgentClearAll(u32 flush);
// The per-frame step: moves the asynchronous clock by elapsedMs (>= 0),
// dispatching notifications and firing every timer that falls due.
void AgentAdvanceTime(i32 elapsedMs);
// The world of a newly entered map: its rectangle grown by 1024 on every
// side; called before the server creates agents on the map.
void AgentSetWorldBounds(const MathRect &rect);
// Sets the pathing-lost flag; it is never cleared.
void AgentSetPathingLost();
