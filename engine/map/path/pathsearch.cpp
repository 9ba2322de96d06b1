// The path search: a best-first (A*) search over trapezoids entered at a
// point, crossing horizontal edges into the trapezoids above and below and
// portals into other planes, then a funnel that pulls a taut path through
// the corridor of trapezoids found, with a point wherever the path changes
// plane. An unreachable goal gives the path to the reached trapezoid
// nearest to it, or a straight move towards it.
#include <cmath>
#include <cstring>

#include "base/os/win32/exe/errdump/ederror.h"
#include "base/rtl/log.h"
#include "engine/map/path/pathdata.h"

namespace IPath {

namespace {

// Funnel passes before the path is given up as it stands.
constexpr u32 FUNNEL_LIMIT = 3000;
// The blend of the current and goal positions where the line towards the
// goal misses a crossing (0.100000024 is 1 - 0.9 in single precision).
constexpr float BLEND_CURRENT = 0.9f;
constexpr float BLEND_GOAL = 0.100000024f;
// A goal within a trapezoid's height range makes it slightly better.
constexpr float INSIDE_BONUS = 0.01f;
// The funnel's dead zone for cross products.
constexpr float CROSS_ZERO = 0.01f;
constexpr float CROSS_SMALL = 1.0f;
// Slack of a crossing's parameter along a portal segment.
constexpr float CROSSING_SLACK = 0.01f;

float Clamp(float v, float lo, float hi) {
    return v < lo ? lo : (v > hi ? hi : v);
}

float FastLength(float dx, float dy) {
    float d = dx * dx + dy * dy;
    MathFastSqrt(&d);
    return d;
}

// The nearest reached trapezoid's distance may come out a little under its
// bounding box's for the roundings on the way; a box counts as near enough
// to be measured within this factor.
constexpr float BOX_SLACK = 1.001f;

// Squared distance from p to the trapezoid's bounding box: at most its
// distance to the trapezoid.
float BoxDistSq(const MathVec2 &p, const Trapezoid &t) {
    const float left = t.topLeftX < t.bottomLeftX ? t.topLeftX : t.bottomLeftX;
    const float right = t.topRightX > t.bottomRightX ? t.topRightX : t.bottomRightX;
    const float dx = p.x < left ? left - p.x : (p.x > right ? p.x - right : 0);
    const float dy = p.y < t.bottomY ? t.bottomY - p.y : (p.y > t.topY ? p.y - t.topY : 0);
    return dx * dx + dy * dy;
}

// --- The search -----------------------------------------------------------------------

class CPathSearch {
public:
    CPathSearch(PathState *path, const PathPoint &goal, float maxLength)
        : m_path(path), m_goal(goal), m_maxLength(maxLength) {}

    // Runs the search from `start` (its trapezoid filled in); the goal's
    // node, or null with the nearest reached trapezoid noted.
    PathNode *Run(const PathPoint &start);

    const Trapezoid *m_nearest = nullptr;
    u32 m_nearestMap = 0;

private:
    void Expand(PathNode *n);
    void ExpandNeighbour(PathNode *n, const Trapezoid *next, bool up, float towardsGoal);
    void ExpandPortal(PathNode *n, u16 portalIndex, bool right);
    void Offer(PathNode *n, float x, float y, u32 map, const Trapezoid *next);
    void Push(float x, float y, u32 map, const Trapezoid *t, PathNode *parent, float cost, float estimate);
    // The node of a trapezoid (its index is within the array by the load).
    PathNode *&NodeOf(const Trapezoid *t) const { return m_path->nodeOfTrapezoid.m_data[t->index]; }
    bool Open(const Trapezoid *t) const {
        const PathNode *node = NodeOf(t);
        return !node || !node->closed;
    }

    PathState *m_path;
    PathPoint m_goal; // located
    float m_maxLength;
};

PathNode *CPathSearch::Run(const PathPoint &start) {
    float nearestDistSq = INFINITY;
    Push(start.x, start.y, start.map, start.trapezoid, nullptr, 0, 0);
    const MathVec2 g = {m_goal.x, m_goal.y};
    while (PathNode *n = m_path->openSet.PriQPop()) {
        n->closed = 1;
        const Trapezoid &t = *n->location.trapezoid;
        if (&t == m_goal.trapezoid)
            return n;
        // A trapezoid whose bounding box lies farther than the nearest so
        // far cannot be nearer: its distance is not worked out.
        if (BoxDistSq(g, t) <= nearestDistSq * BOX_SLACK) {
            const float d = PathTrapezoidDistSq(g, t);
            if (d < nearestDistSq) {
                nearestDistSq = d;
                m_nearest = &t;
                m_nearestMap = n->location.map;
            }
        }
        Expand(n);
    }
    return nullptr;
}

void CPathSearch::Expand(PathNode *n) {
    const Trapezoid &t = *n->location.trapezoid;
    // The reciprocal of the goal's height above the entry point, which every
    // crossing of a horizontal edge from this node takes (none when level).
    float towardsGoal = 0;
    if (m_goal.y != n->location.y) {
        towardsGoal = m_goal.y - n->location.y;
        MathFastRecip(&towardsGoal);
    }
    for (const Trapezoid *next : t.above)
        if (next && Open(next))
            ExpandNeighbour(n, next, true, towardsGoal);
    for (const Trapezoid *next : t.below)
        if (next && Open(next))
            ExpandNeighbour(n, next, false, towardsGoal);
    if (t.portalLeft != PORTAL_NONE)
        ExpandPortal(n, t.portalLeft, false);
    if (t.portalRight != PORTAL_NONE)
        ExpandPortal(n, t.portalRight, true);
}

// Across the shared part of a horizontal edge, where the line towards the
// goal meets it.
void CPathSearch::ExpandNeighbour(PathNode *n, const Trapezoid *next, bool up, float towardsGoal) {
    const Trapezoid &t = *n->location.trapezoid;
    const PathPoint &f = n->location;
    float left, right, y;
    if (up) {
        left = t.topLeftX > next->bottomLeftX ? t.topLeftX : next->bottomLeftX;
        right = t.topRightX < next->bottomRightX ? t.topRightX : next->bottomRightX;
        y = next->bottomY;
    } else {
        left = t.bottomLeftX > next->topLeftX ? t.bottomLeftX : next->topLeftX;
        right = t.bottomRightX < next->topRightX ? t.bottomRightX : next->topRightX;
        y = next->topY;
    }
    const float u = m_goal.y != f.y ? (y - f.y) * towardsGoal : -1;
    float x;
    if (u >= 0)
        x = Clamp(f.x + (m_goal.x - f.x) * u, left, right);
    else
        x = BLEND_CURRENT * Clamp(f.x, left, right) + BLEND_GOAL * Clamp(m_goal.x, left, right);
    Offer(n, x, y, f.map, next);
}

// Through a portal of the node's plane into each open trapezoid of its far
// side, at the point where the line towards the goal meets the shared part
// of the side edges.
void CPathSearch::ExpandPortal(PathNode *n, u16 portalIndex, bool right) {
    const Trapezoid &t = *n->location.trapezoid;
    const PathPoint &f = n->location;
    const Portal &portal = m_path->staticData->map[f.map].portals[portalIndex];
    if ((portal.sides & SIDE_CLOSED) || (m_path->nodeFlags[portal.pairMap] & NODE_FLAG_DISABLED) || !portal.pair)
        return;
    const Portal &pair = *portal.pair;
    for (u32 i = 0; i < pair.trapezoidCount; ++i) {
        const Trapezoid *p = pair.trapezoids[i];
        if (!Open(p))
            continue;
        MathVec2 upper, lower;
        if (right) {
            upper = p->topY <= t.topY ? MathVec2{p->topLeftX, p->topY} : MathVec2{t.topRightX, t.topY};
            lower = t.bottomY <= p->bottomY ? MathVec2{p->bottomLeftX, p->bottomY}
                                            : MathVec2{t.bottomRightX, t.bottomY};
        } else {
            upper = p->topY <= t.topY ? MathVec2{p->topRightX, p->topY} : MathVec2{t.topLeftX, t.topY};
            lower = t.bottomY <= p->bottomY ? MathVec2{p->bottomRightX, p->bottomY}
                                            : MathVec2{t.bottomLeftX, t.bottomY};
        }
        if (!(lower.y <= upper.y))
            continue;
        const MathVec2 seg = {lower.x - upper.x, lower.y - upper.y};
        float s = 0, param = -1;
        const bool met = MathLineIntersect({f.x, f.y}, {m_goal.x - f.x, m_goal.y - f.y}, upper, seg, &s, &param);
        if (!met || !(param >= 0)) {
            // The line towards the goal misses the segment: blend the current
            // and goal positions along it, as on a horizontal edge.
            const float lengthSq = seg.x * seg.x + seg.y * seg.y;
            float pf = 0, pg = 0;
            if (lengthSq > 0) {
                pf = Clamp(((f.x - upper.x) * seg.x + (f.y - upper.y) * seg.y) / lengthSq, 0, 1);
                pg = Clamp(((m_goal.x - upper.x) * seg.x + (m_goal.y - upper.y) * seg.y) / lengthSq, 0, 1);
            }
            param = BLEND_CURRENT * pf + BLEND_GOAL * pg;
        }
        if (param > 1)
            param = 1;
        Offer(n, upper.x + seg.x * param, upper.y + seg.y * param, pair.map, p);
    }
}

// Queues the location (x, y) on plane `map` in trapezoid `next` when its path
// is shorter than the maximum. The location comes in registers, not as a
// record just written to memory, which the loads of its fields would wait for.
void CPathSearch::Offer(PathNode *n, float x, float y, u32 map, const Trapezoid *next) {
    const PathPoint &f = n->location;
    const Trapezoid &t = *next;
    const float cost = n->cost + FastLength(x - f.x, y - f.y);
    // The nearer of the goal's distances to the bottom and the top edge: the
    // table square root never falls as its argument grows, so the root of
    // the smaller square is the smaller root.
    const float bx = m_goal.x - Clamp(m_goal.x, t.bottomLeftX, t.bottomRightX), by = m_goal.y - t.bottomY;
    const float tx = m_goal.x - Clamp(m_goal.x, t.topLeftX, t.topRightX), ty = m_goal.y - t.topY;
    const float bottomSq = bx * bx + by * by, topSq = tx * tx + ty * ty;
    float h = bottomSq < topSq ? bottomSq : topSq;
    MathFastSqrt(&h);
    if (t.bottomY <= m_goal.y && m_goal.y <= t.topY)
        h -= INSIDE_BONUS;
    if (m_maxLength > cost)
        Push(x, y, map, next, n, cost, cost + h);
}

// Gives the trapezoid its node, or updates it unless the node already has a
// better estimate: an equal one is replaced.
void CPathSearch::Push(float x, float y, u32 map, const Trapezoid *t, PathNode *parent, float cost,
                       float estimate) {
    const float priority = -estimate;
    PathNode *&slot = NodeOf(t);
    PathNode *node = slot;
    if (!node) {
        node = (PathNode *)m_path->nodePool.PoolAlloc(sizeof(PathNode), "IPath::PathNode");
        node->link = {};
        slot = node;
        ArrayAdd(m_path->nodeList, node);
    } else {
        if (priority < node->link.m_priority)
            return;
        if (node->link.IsLinked())
            m_path->openSet.PriQRemove(node);
    }
    node->closed = 0;
    node->cost = cost;
    node->link.m_priority = priority;
    node->parent = parent;
    node->location = {x, y, map, t};
    m_path->openSet.PriQInsert(node);
}

// Turns the parent chain ending at `last` round: each node then names the
// next one towards the goal.
void ReverseChain(PathNode *last) {
    PathNode *previous = nullptr;
    while (last) {
        PathNode *next = last->parent;
        last->parent = previous;
        previous = last;
        last = next;
    }
}

// --- The funnel -------------------------------------------------------------------------

// The cross product with a dead zone: 0 for a zero vector, a tiny product, or
// nearly parallel short vectors.
float FunnelCross(const MathVec2 &a, const MathVec2 &b) {
    if ((a.x == 0 && a.y == 0) || (b.x == 0 && b.y == 0))
        return 0;
    const float c = a.x * b.y - a.y * b.x;
    const float magnitude = std::fabs(c);
    if (magnitude < CROSS_ZERO)
        return 0;
    if (magnitude < CROSS_SMALL) {
        const float la = std::sqrt(a.x * a.x + a.y * a.y), lb = std::sqrt(b.x * b.x + b.y * b.y);
        const float unit = (a.x / la) * (b.y / lb) - (a.y / la) * (b.x / lb);
        if (unit > -CROSS_ZERO && unit < CROSS_ZERO)
            return 0;
    }
    return c;
}

struct Leg {
    float x, y;
    u32 map;
    const Trapezoid *trapezoid;
    u32 crossings; // plane crossings recorded when it was taken
    MathVec2 vector; // end minus apex
};

class CPathFind {
public:
    CPathFind(PathState *path, const PathPoint &start, const PathPoint &goal, u32 maxCount, PathPoint *out)
        : m_path(path), m_start(start), m_goal(goal), m_begin(out), m_cursor(out), m_end(out + maxCount) {}

    u32 Run();

private:
    void Step(const MathVec2 &l, const MathVec2 &r, const Trapezoid *next);
    void ApexToLegEnd(bool left);
    void NewApex(const Leg &end);
    void EmitSegment(const PathPoint &to);
    void EmitPoint(float x, float y, u32 map, const Trapezoid *t);
    PathNode *NodeOf(const Trapezoid *t) const { return m_path->nodeOfTrapezoid[t->index]; }
    // The portal's run the next trapezoid lies in, null when it is not there.
    const Portal *PairOf(u32 map, u16 portalIndex, const Trapezoid *next) const;

    PathState *m_path;
    Leg m_left = {}, m_right = {};
    PathPoint m_apex = {};
    u32 m_map = 0;
    PathPoint m_last = {INFINITY, INFINITY, 0xFFFFFFFF, nullptr};
    PathPoint m_start, m_goal;
    PathPoint *m_begin, *m_cursor, *m_end;
    PathNode *m_node = nullptr;
    bool m_done = false;
};

u32 CPathFind::Run() {
    const Leg startLeg = {m_start.x, m_start.y, m_start.map, m_start.trapezoid, 0, {0, 0}};
    m_left = m_right = startLeg;
    m_apex = m_start;
    m_map = m_start.map;
    ArrayTruncate(m_path->crossings, 0);
    m_node = NodeOf(m_start.trapezoid);
    for (u32 steps = 0; !m_done; ++steps) {
        if (steps >= FUNNEL_LIMIT) {
            // A corridor the funnel cannot finish: the path as it stands.
            if (!PathIsPlayback())
                LogMsg(2, "PathFind: map=%d (0x%x,0x%x,%d) (0x%08x,0x%08x,%d)", PathGetMapId(),
                       PathFloatBits(m_start.x), PathFloatBits(m_start.y), m_start.map, PathFloatBits(m_goal.x),
                       PathFloatBits(m_goal.y), m_goal.map);
            break;
        }
        if (!m_node->parent || m_node->location.trapezoid == m_goal.trapezoid) {
            const MathVec2 v = {m_goal.x - m_apex.x, m_goal.y - m_apex.y};
            if (FunnelCross(v, m_left.vector) < 0) {
                ApexToLegEnd(true);
            } else if (FunnelCross(v, m_right.vector) > 0) {
                ApexToLegEnd(false);
            } else {
                EmitSegment(m_goal);
                m_done = true;
            }
            continue;
        }
        const Trapezoid &t = *m_node->location.trapezoid;
        const Trapezoid *n = m_node->parent->location.trapezoid;
        // The current plane is the cursor's: after an apex on another plane
        // it is the cursor's trapezoid whose portals lead on.
        const u32 map = m_node->location.map;
        m_map = map;
        if (n == t.above[0] || n == t.above[1]) {
            const float l = n->bottomLeftX > t.topLeftX ? n->bottomLeftX : t.topLeftX;
            const float r = n->bottomRightX < t.topRightX ? n->bottomRightX : t.topRightX;
            Step({l, t.topY}, {r, t.topY}, n);
        } else if (n == t.below[0] || n == t.below[1]) {
            const float l = n->topRightX < t.bottomRightX ? n->topRightX : t.bottomRightX;
            const float r = n->topLeftX > t.bottomLeftX ? n->topLeftX : t.bottomLeftX;
            Step({l, t.bottomY}, {r, t.bottomY}, n);
        } else if (const Portal *pair = PairOf(map, t.portalRight, n)) {
            const MathVec2 upper = n->topY <= t.topY ? MathVec2{n->topLeftX, n->topY} : MathVec2{t.topRightX, t.topY};
            const MathVec2 lower = t.bottomY <= n->bottomY ? MathVec2{n->bottomLeftX, n->bottomY}
                                                           : MathVec2{t.bottomRightX, t.bottomY};
            m_map = pair->map;
            ArrayAdd(m_path->crossings, PlaneCrossing{upper.x, upper.y, lower.x - upper.x, lower.y - upper.y, m_map, n});
            Step(upper, lower, n);
        } else if (const Portal *pairLeft = PairOf(map, t.portalLeft, n)) {
            const MathVec2 upper = n->topY <= t.topY ? MathVec2{n->topRightX, n->topY} : MathVec2{t.topLeftX, t.topY};
            const MathVec2 lower = t.bottomY <= n->bottomY ? MathVec2{n->bottomRightX, n->bottomY}
                                                           : MathVec2{t.bottomLeftX, t.bottomY};
            m_map = pairLeft->map;
            ArrayAdd(m_path->crossings, PlaneCrossing{upper.x, upper.y, lower.x - upper.x, lower.y - upper.y, m_map, n});
            Step(lower, upper, n);
        } else {
            if (!PathIsPlayback())
                LogMsg(2, "Next pathing trapezoid not found");
            break;
        }
    }
    return (u32)(m_cursor - m_begin);
}

const Portal *CPathFind::PairOf(u32 map, u16 portalIndex, const Trapezoid *next) const {
    if (portalIndex == PORTAL_NONE)
        return nullptr;
    const Portal *pair = m_path->staticData->map[map].portals[portalIndex].pair;
    if (!pair)
        return nullptr;
    for (u32 i = 0; i < pair->trapezoidCount; ++i)
        if (pair->trapezoids[i] == next)
            return pair;
    return nullptr;
}

void CPathFind::Step(const MathVec2 &l, const MathVec2 &r, const Trapezoid *next) {
    const MathVec2 vl = {l.x - m_apex.x, l.y - m_apex.y};
    const MathVec2 vr = {r.x - m_apex.x, r.y - m_apex.y};
    const u32 crossings = m_path->crossings.Count();
    const Leg left = FunnelCross(vl, m_left.vector) < 0 ? m_left : Leg{l.x, l.y, m_map, next, crossings, vl};
    const Leg right = FunnelCross(vr, m_right.vector) > 0 ? m_right : Leg{r.x, r.y, m_map, next, crossings, vr};
    if ((m_left.vector.x != 0 || m_left.vector.y != 0) && FunnelCross(left.vector, right.vector) > 0) {
        // The legs crossed: the apex moves to the leg end that stays.
        if (m_left.x == left.x && m_left.y == left.y) {
            ApexToLegEnd(true);
        } else if (m_right.x == right.x && m_right.y == right.y) {
            ApexToLegEnd(false);
        } else {
            const float dl = (left.x - m_apex.x) * (left.x - m_apex.x) + (left.y - m_apex.y) * (left.y - m_apex.y);
            const float dr =
                (right.x - m_apex.x) * (right.x - m_apex.x) + (right.y - m_apex.y) * (right.y - m_apex.y);
            NewApex(dl < dr ? m_left : m_right);
        }
        return;
    }
    m_left = left;
    m_right = right;
    m_node = m_node->parent;
}

// Moves the apex to the end of the left (or right) leg, both legs then
// starting there, and the cursor back to the node of the end's trapezoid.
void CPathFind::ApexToLegEnd(bool left) {
    if (left)
        m_right = m_left;
    else
        m_left = m_right;
    m_node = NodeOf(m_left.trapezoid);
    NewApex(m_left);
}

// Makes the end of a leg the apex: the legs start there afresh, with the
// segment from the old apex written out.
void CPathFind::NewApex(const Leg &leg) {
    const Leg end = leg;
    ArrayTruncate(m_path->crossings, end.crossings < m_path->crossings.Count() ? end.crossings
                                                                                : m_path->crossings.Count());
    EmitSegment({end.x, end.y, end.map, end.trapezoid});
    m_apex = {end.x, end.y, end.map, end.trapezoid};
    m_left.vector = {0, 0};
    m_right.vector = {0, 0};
    m_map = end.map;
}

void CPathFind::EmitSegment(const PathPoint &to) {
    const MathVec2 a = {m_apex.x, m_apex.y};
    const MathVec2 ab = {to.x - a.x, to.y - a.y};
    for (const PlaneCrossing &c : m_path->crossings) {
        float s = 0, t = 0;
        if ((c.dx == 0 && c.dy == 0) || !MathLineIntersect(a, ab, {c.x, c.y}, {c.dx, c.dy}, &s, &t))
            t = 0;
        float x = c.x + c.dx * t, y = c.y + c.dy * t;
        if (t < -CROSSING_SLACK) {
            x = c.x;
            y = c.y;
        } else if (t > 1 + CROSSING_SLACK) {
            x = c.x + c.dx;
            y = c.y + c.dy;
        }
        EmitPoint(x, y, c.map, c.trapezoid);
    }
    ArrayTruncate(m_path->crossings, 0);
    EmitPoint(to.x, to.y, to.map, to.trapezoid);
}

void CPathFind::EmitPoint(float x, float y, u32 map, const Trapezoid *t) {
    if (x == m_last.x && y == m_last.y && map == m_last.map)
        return;
    m_last = {x, y, map, t};
    if (m_cursor >= m_end)
        return;
    if (m_cursor > m_begin && m_cursor[-1].x == x && m_cursor[-1].y == y) {
        m_cursor[-1] = m_last;
        return;
    }
    *m_cursor++ = m_last;
}

// Returns the search's nodes to the pool and empties its scratch, which
// keeps its storage for the next search.
void Release(PathState *path) {
    for (PathNode *node : path->openSet) {
        node->link.m_queue = nullptr;
        node->link.m_index = 0;
    }
    ArrayTruncate(path->openSet, 0);
    for (PathNode *node : path->nodeList) {
        path->nodeOfTrapezoid[node->location.trapezoid->index] = nullptr;
        path->nodePool.PoolFree(node);
    }
    ArrayTruncate(path->nodeList, 0);
}

} // namespace

bool PathSearchCorridor(PathState *path, const PathPoint &start, const PathPoint &goal, float maxLength) {
    CPathSearch search(path, goal, maxLength);
    return search.Run(start) != nullptr;
}

void PathSearchRelease(PathState *path) {
    Release(path);
}

void PathSearch(PathState *path, const PathPoint &start, const PathPoint &goal, float maxLength, u32 maxCount,
                u32 *pathCount, PathPoint *pathArray) {
    if (!maxCount)
        AssertFail("maxCount", __FILE__, __LINE__);
    *pathCount = 0;
    const Trapezoid *startTrapezoid = FindBufferTrapezoid(path, start);
    if (!startTrapezoid)
        return;
    PathPoint located;
    PathLocatePoint(path, goal, &located);
    if (located.trapezoid == startTrapezoid) {
        pathArray[0] = located;
        *pathCount = 1;
        return;
    }
    const PathPoint from = {start.x, start.y, start.map, startTrapezoid};
    CPathSearch search(path, located, maxLength);
    if (PathNode *reached = search.Run(from)) {
        ReverseChain(reached);
        *pathCount = CPathFind(path, from, located, maxCount, pathArray).Run();
    } else if (search.m_nearest && PathPointInTrapezoid({located.x, located.y}, *search.m_nearest)) {
        ReverseChain(path->nodeOfTrapezoid[search.m_nearest->index]);
        const PathPoint to = {located.x, located.y, search.m_nearestMap, search.m_nearest};
        *pathCount = CPathFind(path, from, to, maxCount, pathArray).Run();
    } else if (!std::isnan(start.x) && !std::isnan(start.y)) {
        const float dx = goal.x - start.x, dy = goal.y - start.y;
        float r = dx * dx + dy * dy;
        MathFastRecipSqrt(&r);
        Release(path);
        PathDirTrace(path, start, {dx * r, dy * r}, maxLength, PATH_TRACE_STOP, maxCount, pathCount, pathArray);
        return;
    }
    Release(path);
}

} // namespace IPath
