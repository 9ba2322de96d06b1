// Collision and obstacle avoidance: when a moving agent will next meet a map
// obstacle or another agent of its world, found through the cell grid, and
// what it does then: stop, finish at its target agent, or step aside on a
// detour (at most six per movement command).
#include <cmath>
#include <limits>

#include "base/os/win32/exe/errdump/ederror.h"
#include "engine/agent/agentlocal.h"
#include "engine/map/map.h"

using namespace IAgent;

namespace {

// Stands for "never" in contact times, so it compares as later than any real event.
constexpr float INF = std::numeric_limits<float>::infinity();
// One budget, counted in m_detourCount, for the detours of both ObstacleTest and CollisionTest.
constexpr u32 MAX_DETOURS = 6;
// An obstacle reached within this many seconds is in the way now.
constexpr float OBSTACLE_NOW = 0.0005f;
// The agents in the way are looked for within +-60 degrees of the travel.
constexpr float CONE_COSINE = 0.5f;

float Dot(const MathVec2 &a, const MathVec2 &b) {
    return a.x * b.x + a.y * b.y;
}

MathVec2 Sub(const MathVec2 &a, const MathVec2 &b) {
    return {a.x - b.x, a.y - b.y};
}

// Whether the angle between a and b is within the cone.
bool InCone(const MathVec2 &a, const MathVec2 &b) {
    const float la = std::sqrt(Dot(a, a)), lb = std::sqrt(Dot(b, b));
    // The length checks come first and keep a zero vector out of the division; such a vector is in
    // no cone.
    return la > 0 && lb > 0 && Dot(a, b) / (la * lb) > CONE_COSINE;
}

// A contact time in whole milliseconds, capped at a minute, at least 1.
u32 ContactMs(float seconds) {
    // The cap is applied before the cast, so infinity becomes 60000 and not an undefined
    // conversion. Rounding up keeps the event from firing before the contact: 0.0123 s gives 13
    // ms.
    const u32 ms = (u32)std::ceil(std::fmin(60000.0f, seconds * 1000.0f));
    // A contact at this very moment is still put after now, as CollisionTest requires of a pending
    // event.
    return ms ? ms : 1;
}

MapPoint ToMapPoint(const MathVec2 &position, u32 plane) {
    return {position.x, position.y, plane, 0};
}

// The map's next obstacle along a move; a world without a map has none, and
// the round obstacles (plants) stand on the ground, so an agent on a bridge
// plane passes over them.
float QueryObstacle(const MathVec2 &p, u32 plane, const MathVec2 &velocity, float radius, const CellRect &cells,
                    MathVec2 *centre, float *obstacleRadius) {
    if (!MapIsCreated() || plane)
        return INF;
    // Cell bounds are half-open, so x1 * CELL_SIZE is the far edge of the last cell: cells 2 to 4
    // span 4096 to 8192.
    const MathRect box = {cells.x0 * CELL_SIZE, cells.y0 * CELL_SIZE, cells.x1 * CELL_SIZE, cells.y1 * CELL_SIZE};
    return MapQueryObstacle(p, velocity, radius, box, centre, obstacleRadius);
}

// The agents of a bit set, lowest id first.
template <class F>
void ForEachAgent(const CBitArray &set, F &&visit) {
    // The search gives a negative id when no bit is left. A visitor returns true to go on and
    // false to end the scan.
    for (int id = set.FindNextSet(0, ~0u); id >= 0; id = set.FindNextSetAfter((u32)id)) {
        if (!visit((u32)id))
            return;
    }
}

} // namespace

// The result is the same with a and b swapped, so CollisionTest and NeighbourUpdate agree on a
// pair from either side. Team mates of one definition, neither targeting the other, use twice the
// smaller team radius: 10 and 8 give 16 * 16 = 256. Otherwise bounding radii are added, plus the
// definition's radius when both share it.
float IAgent::IAgentCombinedRadiusSq(const CAgent &a, const CAgent &b) {
    if (a.m_agentDef != b.m_agentDef) {
        const float r = a.m_boundingRadius + b.m_boundingRadius;
        return r * r;
    }
    if (a.m_teamToken && a.m_teamToken == b.m_teamToken && a.m_targetAgent != b.Id() && b.m_targetAgent != a.Id()) {
        const float r = 2 * std::fmin(a.m_teamRadius, b.m_teamRadius);
        return r * r;
    }
    const float r = a.m_boundingRadius + b.m_boundingRadius + IAgentGetContext()->def[a.m_agentDef].radius;
    return r * r;
}

// Solves |rel + relV * t|^2 = r2 for the earlier root, with dot as half the linear coefficient.
// For circles 10 apart closing at 2 per second with combined radius 6: c = 100 - 36 = 64, disc =
// 400 - 4 * 64 = 144, t = (20 - 12) / 4 = 2 seconds.
float IAgent::IAgentTimeToContact(float dist2, float speed2, float dot, float r2) {
    if (speed2 == 0)
        return INF;
    const float c = dist2 - r2;
    // The circles must not overlap yet; both callers deal with touching pairs before they ask for
    // a time.
    if (!(c >= 0))
        AssertFail("c >= 0", __FILE__, __LINE__);
    const float disc = dot * dot - speed2 * c;
    // A zero discriminant is a mere graze and counts as no contact.
    if (disc <= 0)
        return INF;
    const float t = (-dot - std::sqrt(disc)) / speed2;
    // A negative root lies in the past: the circles are moving apart.
    return t < 0 ? INF : t;
}

// Returns 1 when an obstacle was in the way now, whatever was done about it, and leaves the next
// event's time in m_timeObstacleEvent, 0 for none. It loops because a detour or placement changes
// the movement, which then has to be tested afresh.
u32 CAgent::ObstacleTest(u32 now, const MathVec2 &p) {
    if ((m_moveVector.x == 0 && m_moveVector.y == 0) || !(m_flags & AGENT_FLAG_COLLIDE)) {
        m_timeObstacleEvent = 0;
        return 0;
    }
    u32 result = 0;
    for (;;) {
        MathVec2 centre = {0, 0};
        float obstacleRadius = 0;
        const float timeToEvent =
            QueryObstacle(p, m_point.plane, m_moveVector, m_boundingRadius, m_cellRect[0], &centre, &obstacleRadius);
        if (!(timeToEvent >= 0))
            AssertFail("timeToEvent >= 0", __FILE__, __LINE__);
        if (!(std::isinf(timeToEvent) || !AgentPositionEquals(m_point.position, centre)))
            AssertFail("(timeToEvent == (float)HUGE_VAL) || (m_point.position != obstacleCenter)", __FILE__,
                       __LINE__);
        // Infinity is replaced before the cast to an integer. The rounding makes anything under
        // half a millisecond 0, which means now: 0.0004 s gives 0.9 and so 0, 0.0006 s gives 1.1
        // and so 1.
        const u32 ms =
            timeToEvent > 536870.9375f ? AGENT_MAX_DELAY : (u32)std::floor((double)timeToEvent * 1000.0 + 0.5);
        if (ms) {
            m_timeObstacleEvent = ms == AGENT_MAX_DELAY ? 0 : AgentTimeNonZero(now + ms);
            return result;
        }
        // The obstacle is in the way now.
        result = 1;
        const float combined = m_boundingRadius + obstacleRadius;
        const MathVec2 toTarget = Sub(m_targetPoint.position, centre);
        // With the ignore flag set the agent is not stopped here; DetourPoint then refuses a
        // target inside the obstacle, and the movement goes on.
        if (!(m_flags & AGENT_FLAG_IGNORE_BLOCKED_TARGET) && Dot(toTarget, toTarget) < combined * combined) {
            // The target lies inside the obstacle: it cannot be reached.
            if (m_world == WORLD_ASYNC) {
                // The cookie is zeroed after queueing; the other way round the notification would
                // carry 0.
                IAgentGetContext()->notifyQueue.Queue(NOTIFY_MOVE_STOPPED, this, nullptr, m_movementCookie);
                m_movementCookie = 0;
            }
            Place({p, m_point.plane, 0});
            // Without a movement there is nothing left to meet; otherwise the loop tests the one
            // that remains.
            if (m_moveVector.x == 0 && m_moveVector.y == 0) {
                m_timeObstacleEvent = 0;
                return result;
            }
            continue;
        }
        // Refused attempts use up the budget too, since the count rises before DetourPoint is
        // asked.
        if (m_detourCount++ < MAX_DETOURS) {
            const AgentPoint detour = DetourPoint({p, m_point.plane, 0}, centre, combined * combined);
            if (!AgentPositionIsInvalid(detour.position)) {
                StartSegment(detour, true, true);
                // The next turn searches for obstacles within m_cellRect[0], so the registrations
                // are brought up to date first.
                UpdateCells(now, p);
                continue;
            }
        }
        // No detour: the agent keeps its movement into the obstacle.
        m_timeObstacleEvent = 0;
        return result;
    }
}

// Gives a point beside the agent, at right angles to its movement and away from the obstacle, or
// the invalid position when no detour is possible. The target must be valid and differ from p, or
// the line between them would have no direction.
AgentPoint CAgent::DetourPoint(const AgentPoint &p, const MathVec2 &centre, float combinedRadiusSq) {
    const AgentPoint invalid = {AGENT_INVALID_POSITION, 0, 0};
    if (AgentPositionIsInvalid(m_targetPoint.position))
        AssertFail("m_targetPoint.position != AGENT_INVALID_POSITION", __FILE__, __LINE__);
    if (AgentPositionEquals(m_targetPoint.position, p.position))
        AssertFail("m_targetPoint.position != point.position", __FILE__, __LINE__);
    const MathVec2 target = m_targetPoint.position;
    const MathVec2 targetToCentre = Sub(target, centre);
    if (combinedRadiusSq > Dot(targetToCentre, targetToCentre))
        return invalid; // the target is inside the obstacle
    MathVec2 normal = {target.y - p.position.y, p.position.x - target.x};
    MathVec2Normalize(&normal);
    // The signed distance of the centre from the line through p and the target. From (0, 0) to
    // (100, 0) the normal is (0, -1), so a centre at (50, 3) has side -3.
    const float side = Dot(normal, centre) - Dot(normal, p.position);
    // On a detour segment the obstacle met may lie off the line to the
    // target; no detour is taken round it then.
    if (!(std::sqrt(combinedRadiusSq) + 1.0f >= std::fabs(side)))
        return invalid;
    // Shifts the path to 10 units more than the combined radius from the centre. With radius 30
    // and side -3 the offset is 37; for travel along +x the agent steps to y = -37, which is 40
    // from a centre at y = 3.
    const float offset = std::sqrt(combinedRadiusSq) + 10.0f - std::fabs(side);
    // The step is perpendicular to the current movement, not to the target line; the two differ
    // while the agent is on a detour. A centre exactly on the line is passed on the side that a
    // positive one gets.
    MathVec2 away = side >= 0 ? MathVec2{-m_moveVector.y, m_moveVector.x} : MathVec2{m_moveVector.y, -m_moveVector.x};
    MathVec2Normalize(&away);
    const AgentPoint detour = {{p.position.x + offset * away.x, p.position.y + offset * away.y}, p.plane, p.reserved};
    const MathRect &dims = IAgentGetContext()->worldDims;
    if (!(detour.position.x >= dims.x0 && detour.position.x <= dims.x1 && detour.position.y >= dims.y0 &&
          detour.position.y <= dims.y1))
        return invalid;
    if (MapIsCreated() && !MapIsPointWalkable(ToMapPoint(detour.position, detour.plane)))
        return invalid;
    if (!PathClearance(p, detour))
        return invalid;
    if (MapIsCreated()) {
        MapPoint points[4];
        u32 count = 0;
        MapFindPath(ToMapPoint(p.position, p.plane), Sub(detour.position, p.position), 0, 4, &count, points);
        if (!count)
            return invalid;
        // A path that touches another plane is refused, so the detour stays on the agent's own
        // plane.
        for (u32 i = 0; i < count; ++i) {
            if (points[i].plane != p.plane)
                return invalid;
        }
    }
    return detour;
}

// Judges only the start of the way: it is blocked by an agent already within the combined radius
// of `from` and in the cone, or by a map obstacle met at once. An agent 100 units ahead with
// combined radius 30 does not block it.
u32 CAgent::PathClearance(const AgentPoint &from, const AgentPoint &to) {
    AgentContext *context = IAgentGetContext();
    AgentWorld &world = context->world[m_world];
    const u32 now = Now();
    // Uses scratchA because CollisionTest gets here, through DetourPoint, while its own candidates
    // are still in scratchB.
    world.cells.Query(&context->scratchA, 0, m_cellRect[0]);
    const MathVec2 way = Sub(to.position, from.position);
    bool blocked = false;
    ForEachAgent(context->scratchA, [&](u32 id) {
        if (id == Id())
            return true;
        const CAgent *checkPtr = IAgentFind(m_world, id);
        if (!checkPtr)
            AssertFail("checkPtr", __FILE__, __LINE__);
        if (checkPtr->m_flags & AGENT_FLAG_INVISIBLE)
            AssertFail("!(checkPtr->m_flags & AGENT_FLAG_INVISIBLE)", __FILE__, __LINE__);
        const MathVec2 toOther = Sub(checkPtr->PositionNow(now), from.position);
        if (InCone(way, toOther) && IAgentCombinedRadiusSq(*this, *checkPtr) >= Dot(toOther, toOther)) {
            blocked = true;
            return false;
        }
        return true;
    });
    if (blocked)
        return 0;
    // The obstacle query needs the velocity the agent would have on the detour: the direction of
    // the way at its present speed.
    MathVec2 velocity = way;
    MathVec2Normalize(&velocity);
    const float speed = m_baseSpeed * m_moveSpeed;
    velocity = {velocity.x * speed, velocity.y * speed};
    MathVec2 centre = {0, 0};
    float obstacleRadius = 0;
    const float timeToEvent =
        QueryObstacle(from.position, from.plane, velocity, m_boundingRadius, m_cellRect[0], &centre, &obstacleRadius);
    if (!(timeToEvent >= 0))
        AssertFail("timeToEvent >= 0", __FILE__, __LINE__);
    // Under this limit ObstacleTest would round the time to 0 and treat the new segment as blocked
    // immediately.
    return timeToEvent >= OBSTACLE_NOW ? 1 : 0;
}

// Finds this agent's next contact and acts on any that has already come. Returns 1 when the
// movement was changed. Without recalcAll a pending event is kept unless a sooner one turns up, so
// it must still lie in the future.
u32 CAgent::CollisionTest(u32 now, const AgentPoint &p, u32 recalcAll, u32 includeReceding) {
    if (!(recalcAll || !m_timeRadiusEvent || ((int)(m_timeRadiusEvent - now) > 0)))
        AssertFail("recalcAll || !m_timeRadiusEvent || ((int)(m_timeRadiusEvent - time) > 0)", __FILE__, __LINE__);
    if (!IsInWorld() || AgentPositionIsInvalid(p.position)) {
        m_timeRadiusEvent = 0;
        return 0;
    }
    // Measured from now, and turned back into a clock time at the end.
    u32 best = (m_timeRadiusEvent && !recalcAll) ? m_timeRadiusEvent - now : AGENT_MAX_DELAY;
    float bestSeconds = best * 0.001f;
    AgentContext *context = IAgentGetContext();
    CBitArray &candidates = context->scratchB;
    // Looks up link-0 registrations in this agent's link-1 cells; NeighbourUpdate does the
    // reverse.
    context->world[m_world].cells.Query(&candidates, 0, m_cellRect[1]);
    // The agent is registered in the grid as well and would otherwise meet itself.
    BitArrayClearBit(&candidates, Id());
    u32 result = 0;
    bool restart = true;
    while (restart) {
        restart = false;
        ForEachAgent(candidates, [&](u32 id) {
            if (!id)
                AssertFail("index", __FILE__, __LINE__);
            CAgent *checkPtr = IAgentFind(m_world, id);
            if (!checkPtr)
                AssertFail("checkPtr", __FILE__, __LINE__);
            if (checkPtr->m_flags & AGENT_FLAG_INVISIBLE)
                AssertFail("!(checkPtr->m_flags & AGENT_FLAG_INVISIBLE)", __FILE__, __LINE__);
            const MathVec2 q = checkPtr->PositionNow(now);
            const MathVec2 rel = Sub(q, p.position);
            const MathVec2 relV = Sub(checkPtr->m_moveVector, m_moveVector);
            const float dist2 = Dot(rel, rel), speed2 = Dot(relV, relV), dot = Dot(rel, relV);
            // A positive dot means the distance is growing. The agent's own movement is checked
            // for each candidate, since a restarted scan may find it stopped or turned.
            if (!(dot <= 0 || includeReceding) || !IsMoving() || !(m_flags & AGENT_FLAG_COLLIDE) ||
                !(checkPtr->m_flags & AGENT_FLAG_COLLIDE) || AgentPositionEquals(q, p.position) ||
                !InCone(m_moveVector, rel))
                return true;
            const float r2 = IAgentCombinedRadiusSq(*this, *checkPtr);
            // An exact match of the distances counts as touching, so the time is computed only for
            // circles that are apart.
            if (r2 < dist2) {
                const float t = IAgentTimeToContact(dist2, speed2, dot, r2);
                if (t < bestSeconds) {
                    bestSeconds = t;
                    best = ContactMs(t);
                }
                return true;
            }
            // Touching.
            u32 code = NOTIFY_MOVE_STOPPED;
            const CAgent *other = nullptr;
            // Tested before any detour, so that reaching the target agent completes the movement
            // and is not steered around.
            if (id == m_targetAgent) {
                code = NOTIFY_MOVE_DONE;
                other = checkPtr;
            } else if (!AgentPositionEquals(m_point.position, m_targetPoint.position) &&
                       m_detourCount++ < MAX_DETOURS) {
                const AgentPoint detour = DetourPoint(p, q, r2);
                if (!AgentPositionIsInvalid(detour.position)) {
                    StartSegment(detour, true, true);
                    // The new segment needs its own obstacle event. This test may start yet
                    // another detour, so the cells are updated after it.
                    ObstacleTest(now, p.position);
                    UpdateCells(now, p.position);
                    result = 1;
                    // Contact times depend on the movement, which has changed, so the candidates
                    // are gone through again from the first.
                    restart = true;
                    return false;
                }
            }
            if (m_world == WORLD_ASYNC) {
                context->notifyQueue.Queue(code, this, other, m_movementCookie);
                m_movementCookie = 0;
            }
            Place(p);
            result = 1;
            restart = true;
            return false;
        });
    }
    m_timeRadiusEvent = best == AGENT_MAX_DELAY ? 0 : AgentTimeNonZero(now + best);
    return result;
}

// The other side of CollisionTest: finds the agents whose next contact this agent brings forward
// and gives them an earlier event. It never postpones one and leaves this agent's own event alone.
void CAgent::NeighbourUpdate(u32 now, const MathVec2 &p, u32 recalcAll, u32 includeReceding) {
    if ((m_flags & AGENT_FLAG_INVISIBLE) && !recalcAll)
        return;
    if (!IsInWorld() || AgentPositionIsInvalid(p))
        return;
    AgentContext *context = IAgentGetContext();
    CBitArray &candidates = context->scratchB;
    context->world[m_world].cells.Query(&candidates, 1, m_cellRect[0]);
    BitArrayClearBit(&candidates, Id());
    ForEachAgent(candidates, [&](u32 id) {
        CAgent *b = IAgentFind(m_world, id);
        if (!b)
            AssertFail("checkPtr", __FILE__, __LINE__);
        const MathVec2 q = b->PositionNow(now);
        const MathVec2 rel = Sub(p, q);
        const MathVec2 relV = Sub(m_moveVector, b->m_moveVector);
        const float dist2 = Dot(rel, rel), speed2 = Dot(relV, relV), dot = Dot(rel, relV);
        // The neighbour has to be moving, since it is its event that is set. The cone is not
        // applied here; the neighbour's own CollisionTest does that.
        if (!(dot <= 0 || includeReceding) || !b->IsMoving() || !(m_flags & AGENT_FLAG_COLLIDE) ||
            !(b->m_flags & AGENT_FLAG_COLLIDE) || AgentPositionEquals(p, q))
            return true;
        const float r2 = IAgentCombinedRadiusSq(*this, *b);
        const float t = r2 >= dist2 ? 0.0f : IAgentTimeToContact(dist2, speed2, dot, r2);
        // The signed difference keeps an overdue event negative, so it is not replaced. With now =
        // 1000 and an event at 1500, 0.5 s remain; t = 0.25 is sooner and moves the event to 1250.
        const bool sooner = b->m_timeRadiusEvent ? t < (float)(i32)(b->m_timeRadiusEvent - now) * 0.001f
                                                 : !std::isinf(t);
        if (sooner) {
            b->m_timeRadiusEvent = AgentTimeNonZero(now + ContactMs(t));
            // The neighbour's timer has to follow its new event time, so this comes after the
            // assignment.
            b->Reschedule();
        }
        return true;
    });
}
