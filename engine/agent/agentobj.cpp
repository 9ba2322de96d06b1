// The agent object: creation and removal, where it is and how it faces at
// any time of its world's clock, its straight segments and turns, and the
// timer step that acts on whatever falls due next (segment end, turn end,
// a cell crossing, an obstacle or another agent in the way).
#include <cmath>

#include "base/os/win32/exe/errdump/ederror.h"
#include "base/rtl/log.h"
#include "engine/agent/agentlocal.h"

using namespace IAgent;

namespace {

constexpr float TWO_PI = 2 * AGENT_PI;

// An angle within [-pi, pi] after one turn added or taken away.
float WrapAngle(float angle) {
    // One correction is enough for inputs up to three half-turns from zero: 5.0 becomes about
    // -1.28, but 10.0 would still come out as about 3.72. Infinity stays infinite.
    if (angle > AGENT_PI)
        return angle - TWO_PI;
    if (angle < -AGENT_PI)
        return angle + TWO_PI;
    return angle;
}

// Whole milliseconds of a non-negative duration, capped at AGENT_MAX_DELAY.
u32 MsFloor(double ms) {
    // The negated comparison also sends NaN to 0, for instance from a zero angle divided by a zero
    // rate.
    if (!(ms >= 0))
        return 0;
    // The cap is tested before the cast, because converting a double too large for a u32 is
    // undefined.
    return ms >= (double)AGENT_MAX_DELAY ? AGENT_MAX_DELAY : (u32)std::floor(ms);
}

float DistSq(const MathVec2 &a, const MathVec2 &b) {
    const float dx = a.x - b.x, dy = a.y - b.y;
    return dx * dx + dy * dy;
}

// Zero stands for no event. The signed difference keeps the order across a wrap of the clock:
// event 0xFFFFFFF0 at time 0x10 gives -32, so it is due.
bool Due(u32 event, u32 time) {
    return event && (i32)(event - time) <= 0;
}

const AgentPoint INVALID_POINT = {AGENT_INVALID_POSITION, 0, 0};

u32 FloatBits(float value) {
    u32 bits;
    memcpy(&bits, &value, sizeof(bits));
    return bits;
}

} // namespace

// Enters the agent in its world's array, lets the class factory supply a handler in WORLD_SYNC,
// and last puts the agent on the map. Params without a valid position end the work early, with no
// cells registered and no timer set.
CAgent::CAgent(u32 world, const AgentCreateParams &params)
    : CAgentTimer(params.agent), m_classValue(params.classValue), m_agentDef(params.agentDef),
      m_flags(params.flags & ~AGENT_INTERNAL_FLAGS), m_world(world), m_timeState(params.stateTime),
      m_baseSpeed(params.baseSpeed), m_moveSpeed(params.moveSpeed), m_point(INVALID_POINT),
      m_segmentPoint(INVALID_POINT), m_targetPoint(INVALID_POINT),
      m_facingAngle(std::numeric_limits<float>::infinity()), m_facingVector(params.facing),
      m_facingMode(params.facingMode), m_boundingRadius(params.boundingRadius), m_teamToken(params.teamToken),
      m_teamRadius(params.teamRadius) {
    ASSERT(world < AGENT_WORLDS);
    if (!(m_teamRadius <= m_boundingRadius))
        AssertFail("m_teamRadius <= m_boundingRadius", __FILE__, __LINE__);
    AgentContext *context = IAgentGetContext();
    const u32 agent = params.agent;
    CArray<CAgent *> &agents = context->world[world].agentArray;
    // New slots are nulled up to the agent's own, so ids not yet created read as null: agent 7 in
    // an array of 3 clears slots 3 to 7.
    if (agent >= agents.Count()) {
        const u32 old = agents.Count();
        ArraySetCount(agents, agent + 1);
        for (u32 i = old; i <= agent; ++i)
            agents[i] = nullptr;
    }
    if (agents[agent])
        AssertFail("!array[agent]", __FILE__, __LINE__);
    agents[agent] = this;
    IAgentTrackOnCreate(this);

    if (world == WORLD_SYNC) {
        if (!(m_agentDef < AGENT_MAX_DEF_COUNT))
            AssertFail("agentDef < arrsize(context->def)", __FILE__, __LINE__);
        if (!context->def[m_agentDef].classFactoryFunc)
            AssertFail("context->def[agentDef].classFactoryFunc", __FILE__, __LINE__);
        AgentNotifyFunc func = nullptr;
        void *classData = nullptr;
        float visibilityRadius[4] = {};
        u32 visibilityDefMask[3] = {};
        context->def[m_agentDef].classFactoryFunc(agent, m_classValue, params.serverData, &func, &classData,
                                                  visibilityRadius, visibilityDefMask);
        if (visibilityRadius[3])
            AssertFail("!visibilityRadius[arrsize(m_visibilityRadius)]", __FILE__, __LINE__);
        // A client keeps no visibility radii: every radius level is 0.
        if (visibilityRadius[0])
            AssertFail("context->contextType.IsServer() || !visibilityRadius[0]", __FILE__, __LINE__);
        // The handler is registered before NOTIFY_CREATE is queued, so that it is in place when
        // that notification is dispatched.
        context->notifyQueue.Register(agent, func, classData);
        context->notifyQueue.Queue(NOTIFY_CREATE, this, nullptr, 0);
    }

    if (AgentPositionIsInvalid(params.point.position))
        return; // exists outside the world
    // Set before UpdateCells below, which registers an agent in cells only while it is in the
    // world.
    m_flags |= INTERNAL_FLAG_IN_WORLD;
    m_point = params.point;
    // A stop time means the agent is created in mid-segment: params.point is where it was at
    // stateTime, and PositionAt carries it on from there.
    if (params.stopTime) {
        if (AgentPositionIsInvalid(m_point.position))
            AssertFail("m_point.position != AGENT_INVALID_POSITION", __FILE__, __LINE__);
        m_detourCount = params.detourCount;
        m_moveVector = params.moveVector;
        m_segmentPoint = params.segmentPoint;
        m_targetPoint = params.targetPoint;
        m_targetAgent = params.targetAgent;
        m_timeStopMovement = params.stopTime;
        // A segment that ends short of the target is one leg of a detour; the flag makes OnTimer
        // go on to the target when the leg ends.
        if (!AgentPositionEquals(m_targetPoint.position, m_segmentPoint.position) ||
            m_targetPoint.plane != m_segmentPoint.plane)
            m_flags |= INTERNAL_FLAG_DETOUR;
    }
    if (params.rotationEndTime)
        m_timeRotationEnd = params.rotationEndTime;

    const u32 now = Now();
    const AgentPoint p = PositionAt(now);
    UpdateCells(now, p.position);
    // Both tests are marked due at once, so the first timer firing runs them.
    m_timeObstacleEvent = AgentTimeNonZero(now);
    m_timeRadiusEvent = AgentTimeNonZero(now);
    NeighbourUpdate(now, p.position, 1, 0);
    Reschedule();
}

// RemoveFromWorld must have run first: it clears the in-world flag and sets the destroying one.
// The base destructor then takes the timer out of its queue.
CAgent::~CAgent() {
    if (!(m_flags & INTERNAL_FLAG_DESTROYING))
        AssertFail("m_flags & INTERNAL_FLAG_DESTROYING", __FILE__, __LINE__);
    if (m_flags & INTERNAL_FLAG_IN_WORLD)
        AssertFail("!(m_flags & INTERNAL_FLAG_IN_WORLD)", __FILE__, __LINE__);
    AgentContext *context = IAgentGetContext();
    if (m_world == WORLD_SYNC)
        context->notifyQueue.Unregister(Id());
    CArray<CAgent *> &agents = context->world[m_world].agentArray;
    if (!(Id() < agents.Count() && agents[Id()] == this))
        AssertFail("context->world[m_world].agentArray[agent] == this", __FILE__, __LINE__);
    // Frees the id for a new agent; the constructor asserts on an occupied slot.
    agents[Id()] = nullptr;
    IAgentTrackOnRemove(this);
}

u32 CAgent::Now() const {
    return IAgentGetContext()->world[m_world].timerQueue.GetTime();
}

float CAgent::CellRadius() const {
    return 0.5f * IAgentGetContext()->def[m_agentDef].radius + m_boundingRadius;
}

// Carries m_point along m_moveVector from m_timeState, without changing the agent. At 200 units a
// second, x = 100 becomes 200 after 500 ms. From the stop time on the exact segment end is
// returned, so rounding in the velocity does not show in the final place.
AgentPoint CAgent::PositionAt(u32 time) const {
    if (m_timeStopMovement && (i32)(time - m_timeStopMovement) >= 0)
        return m_segmentPoint;
    if (AgentPositionIsInvalid(m_point.position))
        AssertFail("m_point.position != AGENT_INVALID_POSITION", __FILE__, __LINE__);
    // The signed difference lets a time shortly before m_timeState run the movement backwards
    // instead of billions of milliseconds ahead.
    const float dt = (float)(i32)(time - m_timeState);
    const MathRect &dims = IAgentGetContext()->worldDims;
    float x = m_point.position.x + (m_moveVector.x * 0.001f) * dt;
    float y = m_point.position.y + (m_moveVector.y * 0.001f) * dt;
    x = x < dims.x0 ? dims.x0 : x > dims.x1 ? dims.x1 : x;
    y = y < dims.y0 ? dims.y0 : y > dims.y1 ? dims.y1 : y;
    return {{x, y}, m_point.plane, 0};
}

MathVec2 CAgent::PositionNow(u32 now) const {
    return PositionAt(now).position;
}

// An infinite m_facingAngle marks the angle as not worked out, and the vector then decides. Code
// that sets the vector must set the angle too, or set it to infinity as SetFacing does.
float CAgent::FacingAngle() const {
    return std::isinf(m_facingAngle) ? std::atan2(m_facingVector.y, m_facingVector.x) : m_facingAngle;
}

// Turns the shorter way round: from 3.0 to -3.0 the difference of -6.0 wraps to about 0.28, so the
// angle grows. An infinite target gives an endless turn whose direction is its sign. The end of
// the turn is not checked here; callers pass a time no later than m_timeRotationEnd.
float CAgent::AngleAt(u32 time) const {
    const float base = FacingAngle();
    if (!IsRotating())
        return base;
    const float diff = WrapAngle(m_targetAngle - base);
    const float rate = diff >= 0 ? m_rotationRate : -m_rotationRate;
    float turn = (float)(i32)(time - m_timeState) * 0.001f * rate;
    // A server's rate is used as sent and may be near the largest float: the
    // turn then overflows in single precision and its remainder would be NaN.
    if (!std::isfinite(turn))
        turn = (float)std::fmod((double)(i32)(time - m_timeState) * 0.001 * (double)rate, (double)TWO_PI);
    // The remainder lies within one full turn of zero, which is what the single correction in
    // WrapAngle needs.
    const float angle = std::fmod(base + turn, TWO_PI);
    return WrapAngle(angle);
}

MathVec2 CAgent::FacingAt(u32 time) const {
    if (!IsRotating())
        return m_facingVector;
    const u32 at = (i32)(time - m_timeRotationEnd) < 0 ? time : m_timeRotationEnd;
    const float angle = AngleAt(at);
    return {std::cos(angle), std::sin(angle)};
}

// Brings the stored position and facing up to the clock, then stamps them with it. Both are
// extrapolated from the one m_timeState, so they must advance together, and this must run before a
// velocity or turn rate is changed; otherwise the new rate would be applied to time already past.
void CAgent::UpdateState() {
    const u32 now = Now();
    if (IsMoving()) {
        const AgentPoint p = PositionAt(now);
        IAgentGetContext()->world[m_world].cells.CheckPoint(p.position);
        m_point = p;
    }
    if (IsRotating()) {
        const u32 at = (i32)(now - m_timeRotationEnd) < 0 ? now : m_timeRotationEnd;
        m_facingAngle = AngleAt(at);
        m_facingVector = {std::cos(m_facingAngle), std::sin(m_facingAngle)};
    }
    m_timeState = now;
}

// Derives the facing from the unit direction of movement. For d = (1, 0) side is (0, -1): mode 2
// gives (2, -1), about -27 degrees, mode 3 the same to the other side, modes 5 and 6 give -135 and
// 135 degrees, and 7 and 8 give -90 and 90.
void CAgent::SetFacing(const MathVec2 &d, u32 facingMode) {
    const MathVec2 side = {d.y, -d.x}; // d turned by -90 degrees
    MathVec2 facing;
    bool normalise = false;
    switch (facingMode) {
    case 1:
        facing = d;
        break;
    case 2:
        facing = {2 * d.x + side.x, 2 * d.y + side.y};
        normalise = true;
        break;
    case 3:
        facing = {2 * d.x - side.x, 2 * d.y - side.y};
        normalise = true;
        break;
    case 4:
        facing = {-d.x, -d.y};
        break;
    case 5:
        facing = {-d.x + side.x, -d.y + side.y};
        normalise = true;
        break;
    case 6:
        facing = {-d.x - side.x, -d.y - side.y};
        normalise = true;
        break;
    case 7:
        facing = side;
        break;
    case 8:
        facing = {-side.x, -side.y};
        break;
    default:
        return; // 0 and 9..15 leave the facing as it is
    }
    // The blended modes have length sqrt(5) or sqrt(2); the others are as long as d.
    if (normalise)
        MathVec2Normalize(&facing);
    m_facingVector = facing;
    m_facingAngle = std::numeric_limits<float>::infinity();
}

// Turns a destination into a velocity and a stop time, starting from where the agent is now. It
// updates neither the cells nor the timer; MoveTo and OnTimer do so afterwards.
void CAgent::StartSegment(const AgentPoint &point, bool detour, bool setFacing) {
    if (AgentPositionIsInvalid(point.position))
        AssertFail("m_segmentPoint.position != AGENT_INVALID_POSITION", __FILE__, __LINE__);
    if (AgentPositionIsInvalid(m_point.position))
        AssertFail("m_point.position != AGENT_INVALID_POSITION", __FILE__, __LINE__);
    IAgentGetContext()->world[m_world].cells.CheckPoint(point.position);
    // Must come before the fields below change, since the distance is measured from the m_point it
    // brings up to date.
    UpdateState();
    if (!(m_flags & AGENT_FLAG_PERSISTENT_ROTATION)) {
        m_rotationRate = 0;
        m_targetAngle = 0;
        m_timeRotationEnd = 0;
    }
    if (detour) {
        m_flags |= INTERNAL_FLAG_DETOUR;
    } else {
        m_flags &= ~INTERNAL_FLAG_DETOUR;
        m_detourCount = 0;
    }
    m_segmentPoint = point;
    const float distSq = DistSq(point.position, m_point.position);
    // Within one unit the agent is put on the point, which also avoids dividing by a distance near
    // zero. The stop time 1 ms ahead still lets OnTimer handle the arrival in the usual way.
    if (distSq <= 1.0f) {
        m_point = point;
        m_moveVector = {0, 0};
        m_timeStopMovement = AgentTimeNonZero(m_timeState + 1);
        return;
    }
    const float speed = m_baseSpeed * m_moveSpeed;
    if (!(speed > 0)) {
        // No speed to move at: the agent stays where it stands, keeping its
        // target for a later speed.
        m_moveVector = {0, 0};
        m_timeStopMovement = 0;
        return;
    }
    const float distance = std::sqrt(distSq);
    // 500 units at speed 250 take 2000 ms. Rounding down ends the segment up to a millisecond
    // early, and PositionAt then gives the exact end point.
    m_timeStopMovement = AgentTimeNonZero(m_timeState + MsFloor((double)distance * 1000.0 / speed));
    const MathVec2 u = {(point.position.x - m_point.position.x) / distance,
                        (point.position.y - m_point.position.y) / distance};
    m_moveVector = {u.x * speed, u.y * speed};
    // OnTimer passes false when a detour leg ends, so the facing is kept on the way to the target.
    if (setFacing)
        SetFacing(u, m_facingMode);
    IAgentTrackOnSegment(this);
}

// Starts a direct movement and runs every test at once, since the new velocity makes the earlier
// predictions void. A plane of -1 keeps the agent's plane. Cells are updated before the tests, and
// the timer is set last, when the event times are known.
void CAgent::MoveTo(const AgentPoint &point, u32 targetAgent, i32 plane) {
    if (!(m_flags & INTERNAL_FLAG_IN_WORLD))
        AssertFail("m_flags & INTERNAL_FLAG_IN_WORLD", __FILE__, __LINE__);
    m_flags &= ~INTERNAL_FLAG_MOVEMENT_STALE;
    if (plane != -1)
        m_point.plane = (u32)plane;
    m_segmentPoint = point;
    m_targetPoint = point;
    m_targetAgent = targetAgent;
    StartSegment(point, false, true);
    // StartSegment has just stamped m_timeState with the clock, so all the tests below use the
    // same instant.
    const u32 now = m_timeState;
    UpdateCells(now, m_point.position);
    ObstacleTest(now, m_point.position);
    CollisionTest(now, m_point, 1, 0);
    NeighbourUpdate(now, m_point.position, 1, 0);
    Reschedule();
}

// Ends the movement and forgets the target, but lets a turn run on: UpdateState takes in the turn
// so far. Cells and timer are left to the caller.
void CAgent::Place(const AgentPoint &point) {
    if (AgentPositionIsInvalid(point.position))
        AssertFail("point.position != AGENT_INVALID_POSITION", __FILE__, __LINE__);
    UpdateState();
    m_moveVector = {0, 0};
    m_point = point;
    m_segmentPoint = INVALID_POINT;
    m_targetPoint = INVALID_POINT;
    m_targetAgent = 0;
    m_timeCellEvent = 0;
    m_timeObstacleEvent = 0;
    m_timeStopMovement = 0;
    IAgentTrackOnPlace(this);
}

// Stops the agent where the clock has it. The timer is not set again: a firing left over from the
// old movement finds no segment end, and OnTimer then reschedules.
void CAgent::StopMove() {
    if (!IsInWorld())
        return;
    if (m_world == WORLD_ASYNC) {
        IAgentGetContext()->notifyQueue.Queue(NOTIFY_MOVE_STOPPED, this, nullptr, m_movementCookie);
        // The cookie goes out with one notification and is then cleared, so a later stop does not
        // report it again.
        m_movementCookie = 0;
    }
    UpdateState();
    Place(m_point);
    if (!(m_timeState == Now()))
        AssertFail("time == context->world[m_world].timerQueue.GetTime()", __FILE__, __LINE__);
    NeighbourUpdate(m_timeState, m_point.position, 1, 0);
}

// Moves the agent without a path between. Either branch tells the track once. Calling it with the
// agent's own point is useful too: SetFlags and RemoveFromWorld do so to have the cells entered
// anew after a flag has changed.
void CAgent::Teleport(const AgentPoint &point) {
    if (IsMoving()) {
        Place(point);
    } else {
        m_point = point;
        IAgentTrackOnPlace(this);
    }
    const u32 now = Now();
    UpdateCells(now, m_point.position);
    m_timeObstacleEvent = 0;
    CollisionTest(now, m_point, 1, 1);
    NeighbourUpdate(now, m_point.position, 1, 1);
    Reschedule();
}

// Stores the values without touching the velocity in use; the next StartSegment applies them.
// Callers follow with MoveTo, which clears the stale flag, or OnTimer logs the omission.
void CAgent::SetMoveSpeed(float moveSpeed, u32 facingMode) {
    if (!(moveSpeed >= AGENT_MIN_MOVE_SPEED))
        AssertFail("moveSpeed >= AGENT_MIN_MOVE_SPEED", __FILE__, __LINE__);
    if (!(moveSpeed <= AGENT_MAX_MOVE_SPEED))
        AssertFail("moveSpeed <= AGENT_MAX_MOVE_SPEED", __FILE__, __LINE__);
    if (facingMode & ~AGENT_FACING_MASK)
        AssertFail("!(facing & ~AGENT_FACING_MASK)", __FILE__, __LINE__);
    if (!(m_flags & INTERNAL_FLAG_IN_WORLD))
        AssertFail("m_flags & INTERNAL_FLAG_IN_WORLD", __FILE__, __LINE__);
    m_facingMode = facingMode;
    m_moveSpeed = moveSpeed;
    m_flags |= INTERNAL_FLAG_MOVEMENT_STALE;
}

void CAgent::SetMaxSpeed(float maxSpeed) {
    if (!(maxSpeed >= 0))
        AssertFail("maxSpeed >= 0", __FILE__, __LINE__);
    UpdateState();
    m_baseSpeed = maxSpeed;
    // Issuing the move again applies the new speed, and also restarts an agent that StartSegment
    // left standing for want of speed. A detour in progress is dropped for the straight way.
    if (IsInWorld() && !AgentPositionIsInvalid(m_targetPoint.position))
        MoveTo(m_targetPoint, m_targetAgent, -1);
}

// Turns towards an angle at a rate in radians a second: 0 to 1.5 at rate 3 takes 500 ms. An
// infinite target turns on for AGENT_MAX_DELAY. A moving agent ignores the call unless its
// rotation is persistent.
void CAgent::RotateTo(float targetAngle, float rotationRate) {
    if (!(m_flags & INTERNAL_FLAG_IN_WORLD))
        AssertFail("m_flags & INTERNAL_FLAG_IN_WORLD", __FILE__, __LINE__);
    if (IsMoving() && !(m_flags & AGENT_FLAG_PERSISTENT_ROTATION))
        return;
    // The turn so far is taken into the state before the new one starts.
    UpdateState();
    m_targetAngle = targetAngle;
    m_rotationRate = rotationRate;
    u32 duration = AGENT_MAX_DELAY;
    if (!std::isinf(targetAngle)) {
        const float diff = WrapAngle(targetAngle - FacingAngle());
        duration = MsFloor((double)std::fabs(diff) * 1000.0 / rotationRate);
    }
    m_timeRotationEnd = AgentTimeNonZero(m_timeState + duration);
    Reschedule();
}

void CAgent::StopRotate() {
    if (!IsInWorld())
        return;
    if (m_world == WORLD_ASYNC) {
        IAgentGetContext()->notifyQueue.Queue(NOTIFY_ROTATE_STOPPED, this, nullptr, m_rotationCookie);
        m_rotationCookie = 0;
    }
    // The facing reached so far is stored first; once the rate is cleared it could no longer be
    // worked out.
    UpdateState();
    m_rotationRate = 0;
    m_targetAngle = 0;
    m_timeRotationEnd = 0;
}

void CAgent::SetFlags(u32 flags) {
    if (!(m_flags & INTERNAL_FLAG_IN_WORLD))
        AssertFail("m_flags & INTERNAL_FLAG_IN_WORLD", __FILE__, __LINE__);
    const u32 old = m_flags;
    // The internal bits come from the old value, so a caller can neither set nor clear them.
    m_flags = (flags & ~AGENT_INTERNAL_FLAGS) | (old & AGENT_INTERNAL_FLAGS);
    if ((old ^ m_flags) & AGENT_FLAG_INVISIBLE) {
        if (IsMoving())
            AssertFail("!IsMoving()", __FILE__, __LINE__);
        // UpdateCells enters link 0 for visible agents only, so a change of visibility needs the
        // cells done again in place.
        Teleport(m_point);
    }
}

void CAgent::SetTeamToken(u32 token) {
    m_teamToken = token;
    if (m_world == WORLD_ASYNC)
        IAgentGetContext()->notifyQueue.Queue(NOTIFY_TEAM, this, nullptr, token);
}

// Mixes raw float bits, so the smallest difference in a value changes it. Equal values cancel out
// and x and y may be swapped without effect, so equal hashes do not prove equal states. The point
// is that of the last state change, not of the present clock.
u32 CAgent::PositionHash() const {
    return FloatBits(m_point.position.x) ^ FloatBits(m_point.position.y) ^ m_point.plane ^
           FloatBits(m_moveVector.x) ^ FloatBits(m_moveVector.y);
}

// An agent has one timer, set here to the earliest of its pending events. Delays are compared
// relative to now, which keeps their order when the clock wraps.
void CAgent::Reschedule() {
    const u32 now = Now();
    u32 delay = 0xFFFFFFFF;
    bool any = false;
    auto consider = [&](u32 candidate) {
        any = true;
        if (candidate < delay)
            delay = candidate;
    };
    if (m_timeStopMovement) {
        const u32 d = m_timeStopMovement - now;
        consider(d > AGENT_MAX_DELAY ? AGENT_MAX_DELAY : d);
    }
    if (m_timeRotationEnd)
        consider(m_timeRotationEnd - now);
    // The tests' events wait for the last millisecond of their 64-ms block,
    // so that nearby events share one firing.
    for (u32 event : {m_timeCellEvent, m_timeObstacleEvent, m_timeRadiusEvent}) {
        // An event at 0x1234 fires at 0x123F, as does any other between 0x1200 and 0x123F.
        if (event)
            consider((event | 0x3F) - now);
    }
    if (!any) {
        Unlink();
        return;
    }
    IAgentGetContext()->world[m_world].timerQueue.SetTarget(this, now + delay);
}

// Registers the agent's circles in the grid and predicts when one of them next reaches the edge of
// its cells. The result gathers what the moves report, and OnTimer uses it to decide whether
// further tests are needed.
u32 CAgent::UpdateCells(u32 now, const MathVec2 &p) {
    AgentContext *context = IAgentGetContext();
    CCellGrid &cells = context->world[m_world].cells;
    m_timeCellEvent = 0;
    const float r0 = CellRadius();
    const float radius[LINKS] = {r0, r0}; // no look-out radius in a client
    CellRect rect[LINKS] = {};
    // An agent out of the world keeps empty rectangles here, and the moves below then take it out
    // of the cells it was in.
    const bool placed = IsInWorld() && !AgentPositionIsInvalid(p);
    if (placed) {
        if (!(m_flags & AGENT_FLAG_INVISIBLE))
            CCellGrid::CircleRect(&rect[0], p, radius[0]);
        CCellGrid::CircleRect(&rect[1], p, radius[1]);
    }
    u32 changed = 0;
    for (u32 link = 0; link < LINKS; ++link) {
        if (!CellRectEquals(rect[link], m_cellRect[link]))
            changed |= cells.Move(link, Id(), &m_cellRect[link], rect[link]);
    }
    if (!placed)
        return changed;

    // When the circle reaches the border of the cells it is registered in.
    u32 ms = AGENT_MAX_DELAY;
    const float v[2] = {m_moveVector.x, m_moveVector.y};
    const float at[2] = {p.x, p.y};
    for (u32 axis = 0; axis < 2; ++axis) {
        if (v[axis] == 0)
            continue;
        float d = std::numeric_limits<float>::infinity();
        for (u32 link = 0; link < LINKS; ++link) {
            const CellRect &r = m_cellRect[link];
            if (r.x1 == r.x0 || r.y1 == r.y0)
                continue;
            const float low = (axis ? r.y0 : r.x0) * CELL_SIZE, high = (axis ? r.y1 : r.x1) * CELL_SIZE;
            // The gap between the circle's leading edge and the border ahead: border 1000,
            // position 900 and radius 40 leave 60 units, or 300 ms at speed 200.
            const float border = v[axis] > 0 ? high - (at[axis] + radius[link]) : at[axis] - radius[link] - low;
            if (border < d)
                d = border;
        }
        if (std::isinf(d))
            continue;
        if (d < 0)
            d = 0;
        const float wait = std::fmin(60000.0f, d * 1000.0f / std::fabs(v[axis]));
        // Rounded up so that the border is reached when the event falls due, and at least 1 ms so
        // that the event lies after now.
        u32 axisMs = (u32)std::ceil(wait);
        if (!axisMs)
            axisMs = 1;
        if (axisMs < ms)
            ms = axisMs;
    }
    if (ms < AGENT_MAX_DELAY)
        m_timeCellEvent = AgentTimeNonZero(now + ms);
    return changed;
}

// Takes the agent off the map ahead of its destructor; a second call does nothing. The position is
// read first, while the movement is still intact, and the in-world flag is cleared before Teleport
// so that UpdateCells empties the cells.
void CAgent::RemoveFromWorld() {
    if (m_flags & INTERNAL_FLAG_DESTROYING)
        return;
    const AgentPoint p = AgentPositionIsInvalid(m_point.position) ? m_point : PositionAt(Now());
    m_flags &= ~INTERNAL_FLAG_IN_WORLD;
    // A turn ends with the agent's place in the world, so that nothing is
    // left to wait for.
    UpdateState();
    m_rotationRate = 0;
    m_targetAngle = 0;
    m_timeRotationEnd = 0;
    Teleport(p);
    if (m_world == WORLD_SYNC)
        IAgentGetContext()->notifyQueue.Queue(NOTIFY_DESTROY, this, nullptr, 0);
    m_flags |= INTERNAL_FLAG_DESTROYING;
}

// Handles what is due at the timer's target: segment end, turn end, then cells, obstacles,
// collisions and neighbours. Each stage can force the later ones, so their order matters.
void CAgent::OnTimer() {
    // The server follows a speed change with a move; when time passes first,
    // the agent keeps the movement it has until a move comes.
    if (m_flags & INTERNAL_FLAG_MOVEMENT_STALE) {
        LogMsg(2, "AgentOnMoveSpeed (agent %u): Speed change without a move", Id());
        m_flags &= ~INTERNAL_FLAG_MOVEMENT_STALE;
    }
    if (!IsLinked())
        AssertFail("IsLinked()", __FILE__, __LINE__);
    const u32 t = GetTargetMs();
    if (!t)
        AssertFail("time", __FILE__, __LINE__);
    if (AgentPositionIsInvalid(m_point.position)) {
        Reschedule();
        return;
    }
    AgentContext *context = IAgentGetContext();
    AgentPoint p = PositionAt(t);
    const u32 stop = m_timeStopMovement;
    const bool segmentEnd = stop && t == stop;
    if (segmentEnd) {
        // StartSegment clears the detour flag, so the end of the next segment counts as the
        // arrival.
        if (m_flags & INTERNAL_FLAG_DETOUR) {
            StartSegment(m_targetPoint, false, false);
        } else {
            if (!(DistSq(m_targetPoint.position, p.position) <= 1.0f))
                AssertFail("MathMagnitudeSq(m_targetPoint.position - point.position) <= SQ(1.0f)", __FILE__,
                           __LINE__);
            Place(m_targetPoint);
            if (m_world == WORLD_ASYNC) {
                context->notifyQueue.Queue(NOTIFY_MOVE_DONE, this, nullptr, m_movementCookie);
                m_movementCookie = 0;
            }
        }
        p = m_point;
    }
    if (m_timeRotationEnd && t == m_timeRotationEnd) {
        // The target itself is stored, since a duration in whole milliseconds would leave the turn
        // slightly short. An endless turn keeps the angle it has reached, read before UpdateState
        // moves the time AngleAt counts from.
        const float angle = std::isinf(m_targetAngle) ? AngleAt(t) : m_targetAngle;
        m_timeRotationEnd = 0;
        UpdateState();
        m_facingAngle = angle;
        m_facingVector = {std::cos(angle), std::sin(angle)};
        m_rotationRate = 0;
        m_targetAngle = 0;
        if (m_world == WORLD_ASYNC) {
            context->notifyQueue.Queue(NOTIFY_ROTATE_DONE, this, nullptr, m_rotationCookie);
            m_rotationCookie = 0;
        }
    }
    const u32 cells = (Due(m_timeCellEvent, t) || segmentEnd) ? UpdateCells(t, p.position) : 0;
    u32 obstacle = (Due(m_timeObstacleEvent, t) || segmentEnd || cells) ? ObstacleTest(t, p.position) : 0;
    const bool radiusDue = Due(m_timeRadiusEvent, t);
    if (radiusDue || segmentEnd || cells || obstacle)
        obstacle |= CollisionTest(t, p, radiusDue || segmentEnd || obstacle, 0);
    if (segmentEnd || cells || obstacle)
        NeighbourUpdate(t, p.position, segmentEnd || obstacle, 0);
    // The queue leaves a fired timer in place, so it must be moved or unlinked here, or it would
    // fire again at the same time.
    Reschedule();
}
