// The agent module's own records: the context in property-context slot 2,
// the agent object, the timer queue of each world, the notification queue
// and the cell grid. Only engine/agent, its tests and its tools include this.
#pragma once

#include "base/rtl/array.h"
#include "base/rtl/bitarray.h"
#include "engine/agent/agent.h"

namespace IAgent {

class CAgent;

constexpr float AGENT_PI = 3.14159265358979f;
// The longest wait: segment ends, cell, obstacle and contact events stay
// below it.
constexpr u32 AGENT_MAX_DELAY = 0x1FFFFFFF;

// A computed time of 0 would read as "none": it becomes 1.
inline u32 AgentTimeNonZero(u32 time) {
    return time ? time : 1;
}

// --- Timer queue -----------------------------------------------------------------------

// The clock of one world and the timers waiting for its times, ordered by
// target time, then order key, then order of insertion.
class CAgentTimerQueue : public CPriQ<CAgentTimer, CAgentTimerLink> {
public:
    CAgentTimerQueue();

    // Moves the clock by elapsedMs, firing every timer that falls due in
    // time order, with the notifications (and the update queue) dispatched
    // between firings; the ms until the next timer, 0xFFFFFFFF when none.
    u32 Advance(u32 elapsedMs);
    // Inserts a timer that is not queued (not in the past); target - now.
    u32 Insert(CAgentTimer *timer);
    // Sets a timer's target: a queued timer is re-inserted in its own queue,
    // one that is not queued joins this one through Insert.
    void SetTarget(CAgentTimer *timer, u32 targetMs);
    // Moves the clock to `time`, keeping every queued timer's delay.
    void ResetClock(u32 time);
    u32 GetTime() const { return m_time; }
    // Unlinks every timer and frees the heap.
    void Clear() { PriQClear(); }

    u32 m_advancing = 0;
    u32 m_errorRepsAtTime = 0;
    u32 m_time = 0;
    u32 m_sequence = 0;
};

// --- Notifications ---------------------------------------------------------------------

struct NotifyRegistration {
    AgentNotifyFunc func;
    void *classData;
};

struct NotifyEntry {
    AgentNotifyFunc func;
    AgentNotification record;
};

// The owners of the agents and the two queues of notifications that wait
// for a dispatch (one fills while the other is delivered).
class CAgentNotifyQueue {
public:
    void Register(u32 agent, AgentNotifyFunc func, void *classData);
    void Unregister(u32 agent);
    // The owner of an agent (null and null when none).
    NotifyRegistration Registration(u32 agent) const;
    // Queues a notification about `target` (of either world); dropped when
    // the sync agent of the target or of `other` is being removed.
    void Queue(u32 code, const CAgent *target, const CAgent *other, u32 cookie);
    bool IsEmpty() const { return !m_queue[0].Count() && !m_queue[1].Count(); }
    // Delivers what was queued before the call; after a destroy
    // notification the agent's objects of both worlds are deleted.
    void Dispatch();

    u32 m_current = 0;
    CArray<NotifyRegistration> m_registrations{21};
    CArray<NotifyEntry> m_queue[2]{CArray<NotifyEntry>(7), CArray<NotifyEntry>(7)};

private:
    void Pass(u32 index);
};

// --- Cell grid -------------------------------------------------------------------------

constexpr u32 LINKS = 2;
constexpr float CELL_SIZE = 2048.0f;

// Cells x0 <= cx < x1, y0 <= cy < y1 of CELL_SIZE world units; empty when
// x1 == x0 or y1 == y0. 16 bits a coordinate: a map 4096 terrain steps wide
// needs more cells than 8 bits hold.
struct CellRect {
    i16 x0, y0, x1, y1;
};

inline bool CellRectEquals(const CellRect &a, const CellRect &b) {
    return a.x0 == b.x0 && a.y0 == b.y0 && a.x1 == b.x1 && a.y1 == b.y1;
}

// Which agents are registered in which cells, for each link: a cell is a
// set of agent ids that never keeps trailing zero words.
class CCellGrid {
public:
    CCellGrid() = default;
    ~CCellGrid();
    CCellGrid(const CCellGrid &) = delete;
    CCellGrid &operator=(const CCellGrid &) = delete;

    // The grid's extent; cells beyond the new count go, new cells are empty.
    void SetDims(const CellRect &dims);
    // The cells that a circle's rectangle covers, grown by one cell on every
    // side where it reaches a border (not clipped).
    static void CircleRect(CellRect *rect, const MathVec2 &point, float radius);
    void Clip(CellRect *rect) const;
    void Add(u32 link, u32 agent, const CellRect &rect);
    void Remove(u32 link, u32 agent, const CellRect &rect);
    // Registers the agent in `newRect` (clipped) instead of `*registered`;
    // 1 when that changed anything.
    u32 Move(u32 link, u32 agent, CellRect *registered, const CellRect &newRect);
    // The agents registered in the cells of the rectangle (clipped).
    void Query(CBitArray *result, u32 link, const CellRect &rect) const;
    // Asserts that the point lies inside the grid.
    void CheckPoint(const MathVec2 &point) const;

    const CBitArray &Cell(u32 link, i32 cx, i32 cy) const;

    CellRect m_dims = {};
    u32 m_cellCount = 0;
    CBitArray *m_cells[LINKS] = {};

private:
    void CheckRect(u32 link, const CellRect &rect) const;
};

// --- Agent -----------------------------------------------------------------------------

// Everything the create operation takes.
struct AgentCreateParams {
    u32 agent;
    u32 classValue;
    u32 agentDef;
    u32 flags;
    u32 serverData;
    AgentPoint point;
    MathVec2 facing;
    u32 facingMode;
    float baseSpeed;
    float moveSpeed;
    float boundingRadius;
    u32 teamToken;
    float teamRadius;
    u32 stopTime;
    u32 rotationEndTime;
    u32 stateTime;
    u32 detourCount;
    MathVec2 moveVector;
    AgentPoint targetPoint;
    u32 targetAgent;
    AgentPoint segmentPoint;
};

// One entity in one world (see agent.h).
class CAgent : public CAgentTimer {
public:
    CAgent(u32 world, const AgentCreateParams &params);
    ~CAgent() override;
    void OnTimer() override;

    u32 Id() const { return GetOrderKey(); }
    bool IsMoving() const { return m_timeStopMovement != 0; }
    bool IsRotating() const { return m_timeRotationEnd != 0; }
    bool IsInWorld() const { return (m_flags & INTERNAL_FLAG_IN_WORLD) != 0; }
    u32 Now() const;

    void RemoveFromWorld();
    AgentPoint PositionAt(u32 time) const;
    MathVec2 FacingAt(u32 time) const;
    void UpdateState();
    void MoveTo(const AgentPoint &point, u32 targetAgent, i32 plane);
    void StopMove();
    void Place(const AgentPoint &point);
    void Teleport(const AgentPoint &point);
    void SetMoveSpeed(float moveSpeed, u32 facingMode);
    void SetMaxSpeed(float maxSpeed);
    void SetFacing(const MathVec2 &direction, u32 facingMode);
    void RotateTo(float targetAngle, float rotationRate);
    void StopRotate();
    void SetFlags(u32 flags);
    void SetTeamToken(u32 token);
    void SetClassValue(u32 value) { m_classValue = value; }
    u32 PositionHash() const;

    // Starts a straight segment to `point` from where the agent is now.
    void StartSegment(const AgentPoint &point, bool detour, bool setFacing);
    void Reschedule();
    // Brings the cell registrations to position p at now; 1 when one
    // changed. Sets the cell event time.
    u32 UpdateCells(u32 now, const MathVec2 &p);
    float AngleAt(u32 time) const;
    float FacingAngle() const;
    // The link-0 and link-1 radii of the cell grid.
    float CellRadius() const;

    // Collision and obstacle avoidance.
    u32 ObstacleTest(u32 now, const MathVec2 &p);
    AgentPoint DetourPoint(const AgentPoint &p, const MathVec2 &centre, float combinedRadiusSq);
    u32 PathClearance(const AgentPoint &from, const AgentPoint &to);
    u32 CollisionTest(u32 now, const AgentPoint &p, u32 recalcAll, u32 includeReceding);
    void NeighbourUpdate(u32 now, const MathVec2 &p, u32 recalcAll, u32 includeReceding);
    // This agent's position at `now`, extrapolated and clamped.
    MathVec2 PositionNow(u32 now) const;

    u32 m_classValue;
    u32 m_agentDef;
    u32 m_flags;
    u32 m_world;
    u32 m_timeCellEvent = 0;
    u32 m_timeObstacleEvent = 0;
    u32 m_timeRadiusEvent = 0;
    u32 m_timeStopMovement = 0;
    u32 m_timeRotationEnd = 0;
    u32 m_movementCookie = 0;
    u32 m_rotationCookie = 0;
    u32 m_timeState = 0;
    float m_baseSpeed;
    float m_moveSpeed;
    u32 m_detourCount = 0;
    AgentPoint m_point;
    AgentPoint m_segmentPoint;
    u32 m_targetAgent = 0;
    AgentPoint m_targetPoint;
    u32 m_teleportQueueCount = 0;
    MathVec2 m_moveVector = {0, 0};
    float m_facingAngle;
    MathVec2 m_facingVector;
    u32 m_facingMode;
    float m_rotationRate = 0;
    float m_targetAngle = 0;
    float m_boundingRadius;
    u32 m_teamToken;
    float m_teamRadius;
    CellRect m_cellRect[LINKS] = {};
};

// --- Context ---------------------------------------------------------------------------

struct AgentDef {
    AgentClassFactoryFunc classFactoryFunc;
    float radius;
};

struct AgentWorld {
    CArray<CAgent *> agentArray{64};
    CCellGrid cells;
    CAgentTimerQueue timerQueue;
};

// --- Track ----------------------------------------------------------------------------

// One recorded moment of an agent's path: where it was and how it moved
// from there.
struct TrackHistory {
    u32 time;
    TrackHistory *next; // the next older entry of the same agent
    AgentPoint point;
    MathVec2 velocity;
    float baseSpeed;
    float moveSpeed;
    u32 facingMode;
};

constexpr u32 TRACK_BLOCK_ENTRIES = 256;

struct TrackBlock {
    u32 alloc;
    TrackHistory history[TRACK_BLOCK_ENTRIES];
};

// What the track knows of one agent id.
struct TrackState {
    u32 clientControlled;
    TrackHistory *history; // the newest entry, or null
    AgentPoint endPoint;   // where the recorded movement ends
    u32 endTime;
};

// The track: the asynchronous clock's rate, the recorded paths of the sync
// agents that the shown ones follow, and the client's own predictions.
struct AgentTrack {
    AgentTrack() = default;
    ~AgentTrack();
    AgentTrack(const AgentTrack &) = delete;
    AgentTrack &operator=(const AgentTrack &) = delete;

    u32 agentCount = 0; // agent objects of both worlds together
    u32 rateRemainder = 0;
    CArray<TrackBlock *> blocks{4}; // oldest first
    u32 lastControlled = 0;
    u32 previousLead = 0;
    CArray<TrackState> states{9};
};

struct AgentContext {
    CBitArray scratchA; // the path-clearance query's result
    u32 apiClearing = 0;
    AgentDef def[AGENT_MAX_DEF_COUNT] = {};
    CBitArray scratchB; // the collision queries' result
    CAgentNotifyQueue notifyQueue;
    AgentWorld world[AGENT_WORLDS];
    MathRect worldDims = {};
    i32 lag = 0;
    u32 lead = 0;
    u32 pathingLost = 0;
    AgentTrack track;
};

// The calling thread's agent context.
AgentContext *IAgentGetContext();
// The agent of a world with that id, or null.
CAgent *IAgentFind(u32 world, u32 agent);
// The asynchronous agent, asserting that it exists.
CAgent *IAgentGet(u32 agent);

// Creates an agent in both worlds, as the server's create message does:
// the sync copy calls the definition's class factory and queues the create
// notification. An id of 0 or from AGENT_ID_LIMIT on, or one that exists
// already, is refused with a log line; 1 when created.
u32 IAgentCreateInWorlds(const AgentCreateParams &params);
// Removes an agent from both worlds, as the server's remove message does.
void IAgentRemoveFromWorlds(u32 agent);
// Moves the sync world's clock, as the server's time step does.
void IAgentAdvanceSync(u32 elapsedMs);

// The combined radius squared of two agents of one world.
float IAgentCombinedRadiusSq(const CAgent &a, const CAgent &b);
// The first t >= 0 at which two circles moving relative to each other
// touch, in seconds; +infinity when never.
float IAgentTimeToContact(float dist2, float speed2, float dot, float r2);

// --- The track and the update queue ------------------------------------------------------

// Told of every create, segment start, placement and removal.
void IAgentTrackOnCreate(CAgent *agent);
void IAgentTrackOnSegment(CAgent *agent);
void IAgentTrackOnPlace(CAgent *agent);
void IAgentTrackOnRemove(CAgent *agent);
// The clock-rate control: takes the frame's elapsed time, gives the time
// the asynchronous clock moves by, and reports the lead to the server.
u32 IAgentTrackClockRate(u32 elapsedMs);
// The per-frame pass that steers the shown agents along the server's paths.
void IAgentTrackUpdate();
// Marks an agent as moved by the client, or gives it back.
void IAgentTrackSetControlled(u32 agent, u32 controlled);
// Gives every shown agent back to the server: each goes where its sync
// agent is, on its movement, and all but the last one driven take its
// facing too.
void IAgentTrackResyncAll();
// 1 when the client drives the agent's shown copy: it is marked controlled
// or is the agent most recently marked.
u32 IAgentTrackIsControlled(u32 agent);
// Sends a bare client message (12 or 13) on the command sink, if any.
void IAgentSendLeadReport(u32 id);
// The server's messages that wait for dispatch: no operation of a client
// queues one.
bool IAgentUpdateQueueIsEmpty();
// Dispatches one waiting message; 0 when none waited.
u32 IAgentUpdateQueueDispatchOne();

} // namespace IAgent
