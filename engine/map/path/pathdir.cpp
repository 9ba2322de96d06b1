// The direction trace: a straight move through the trapezoids of the path
// data, crossing shared edges and portals, that stops at the first wall or
// slides along the walls it meets, following the boundary around corners
// while the wall keeps leading in the direction of the move.
//
// Walls are directed clockwise around the walkable area (top edges left to
// right, right edges downwards, bottom edges right to left, left edges
// upwards), so the walkable side is on their right. A slide on side 0 runs
// towards a wall's end b, on side 1 towards its start a.
#include <atomic>
#include <cmath>
#include <cstring>

#include "base/os/win32/exe/errdump/ederror.h"
#include "base/rtl/log.h"
#include "engine/map/path/pathdata.h"

namespace IPath {

namespace {

// Loop guards: passes, transitions, skips and corners; edges examined in one
// boundary search.
constexpr u32 GUARD_LIMIT = 500;
constexpr u32 EDGE_SEARCH_LIMIT = 20;
// The guards above nest; damaged data could keep every one of them just
// short of its limit. The trace's steps (transitions, corners, edges
// examined) are bounded as a whole too, far beyond any sound trace.
constexpr u32 WORK_LIMIT = 1000000;
// A direction component smaller than this is replaced (0.001 and 0.999999
// are the floats 0x3A83126F and 0x3F7FFFEF).
constexpr float AXIS_MIN = 0.001f;
constexpr float AXIS_MAX = 0.999999f;
// Tolerances of the exit search.
constexpr float EDGE_PARAM_SLACK = 0.001f;
constexpr float TIE_DISTANCE = 0.01f;
constexpr float CORNER_DISTANCE = 0.01f;
// A move ending this far outside the map rect writes no last point.
constexpr float MAP_MARGIN = 1024.0f;
// Projection slack onto a portal's far edge.
constexpr float PORTAL_PARAM_SLACK = 0.01f;
// Shorter barriers are followed without the turn tests.
constexpr float BARRIER_MIN_LENGTH_SQ = 0.0001f;

std::atomic<u32> s_guardLogged{0};

float Cross(const MathVec2 &a, const MathVec2 &b) {
    return a.x * b.y - a.y * b.x;
}

float Dot(const MathVec2 &a, const MathVec2 &b) {
    return a.x * b.x + a.y * b.y;
}

u32 Opposite(u32 edge) {
    return (edge + 2) % EDGES;
}

// The edge after `edge` in a boundary search: top, left, bottom, right for
// side 0; top, right, bottom, left for side 1.
u32 NextInOrder(u32 edge, u32 side) {
    return side ? (edge + 1) % EDGES : (edge + 3) % EDGES;
}

bool NearCorner(float x, float y, float cx, float cy) {
    return std::fabs(x - cx) <= CORNER_DISTANCE && std::fabs(y - cy) <= CORNER_DISTANCE;
}

// The wall being followed.
struct Barrier {
    u32 side;
    MathVec2 a, b;
    MathVec2 vector; // b - a
    u32 edge;
    u32 map;
    const Trapezoid *trapezoid;
};

// One edge of the current trapezoid: its start and the vector to its end.
struct Edge {
    MathVec2 start;
    MathVec2 vector;
};

// What crossing an edge led to.
enum CrossResult {
    CROSS_MOVED,
    CROSS_WALL,
    CROSS_FAILED,
};

class CPathDir {
public:
    CPathDir(PathState *path, const PathPoint &start, const MathVec2 &direction, u32 maxCount, PathPoint *out)
        : m_path(path), m_begin(out), m_cursor(out), m_end(out + maxCount), m_start(start), m_dir(direction) {}

    u32 Run(float distance, u32 mode);

private:
    const PathMap &Plane() const { return m_path->staticData->map[m_map]; }
    bool PlaneEnabled(u32 map) const { return !(m_path->nodeFlags[map] & NODE_FLAG_DISABLED); }
    void SetEdges();
    void Emit();
    void LogGuard(u32 limit);
    void LogMissing();
    bool Straight();
    bool Advance(u32 *exitEdge);
    CrossResult CrossEdge(u32 edge);
    CrossResult CrossPortal(u16 portalIndex, bool right);
    void SetWall(float ax, float ay, float bx, float by, u32 edge);
    bool Slide();
    void SlideAlong();
    bool NextBarrier(const Barrier &from, Barrier *next);
    u32 StartEdge(const Barrier &from) const;
    // Counts a step of the trace; false (logged) once the trace has taken
    // too many.
    bool Work() {
        if (++m_work <= WORK_LIMIT)
            return true;
        LogGuard(GUARD_LIMIT);
        return false;
    }

    PathState *m_path;
    PathPoint *m_begin, *m_cursor, *m_end;
    PathPoint m_start; // as passed, for messages
    MathVec2 m_dir;
    Barrier m_barrier = {};
    float m_remaining = 0;
    Edge m_edges[EDGES] = {};
    u32 m_entryEdge = EDGE_NONE;
    u32 m_map = 0;
    float m_x = 0, m_y = 0;
    const Trapezoid *m_trapezoid = nullptr;
    u32 m_work = 0;
};

void CPathDir::SetEdges() {
    const Trapezoid &t = *m_trapezoid;
    const MathVec2 tl = {t.topLeftX, t.topY}, tr = {t.topRightX, t.topY};
    const MathVec2 br = {t.bottomRightX, t.bottomY}, bl = {t.bottomLeftX, t.bottomY};
    m_edges[EDGE_TOP] = {tl, {tr.x - tl.x, 0}};
    m_edges[EDGE_RIGHT] = {tr, {br.x - tr.x, br.y - tr.y}};
    m_edges[EDGE_BOTTOM] = {br, {bl.x - br.x, 0}};
    m_edges[EDGE_LEFT] = {bl, {tl.x - bl.x, tl.y - bl.y}};
}

void CPathDir::Emit() {
    if (m_cursor >= m_end)
        return;
    if (m_cursor > m_begin) {
        PathPoint &last = m_cursor[-1];
        if (last.x == m_x && last.y == m_y) {
            if (last.map != m_map)
                last = {m_x, m_y, m_map, m_trapezoid};
            return;
        }
    }
    *m_cursor++ = {m_x, m_y, m_map, m_trapezoid};
}

void CPathDir::LogGuard(u32 limit) {
    if (PathIsPlayback() || s_guardLogged.exchange(1))
        return;
    LogMsg(2, "PathDir: map=%d (0x%x,0x%x,%d) (0x%08x,0x%08x)  value < %d", PathGetMapId(), PathFloatBits(m_start.x),
           PathFloatBits(m_start.y), m_start.map, PathFloatBits(m_dir.x), PathFloatBits(m_dir.y), limit);
}

void CPathDir::LogMissing() {
    if (PathIsPlayback())
        return;
    LogMsg(2, "PathDir: map=%d (0x%x,0x%x,%d) (0x%08x,0x%08x)", PathGetMapId(), PathFloatBits(m_start.x),
           PathFloatBits(m_start.y), m_start.map, PathFloatBits(m_dir.x), PathFloatBits(m_dir.y));
}

u32 CPathDir::Run(float distance, u32 mode) {
    PathPoint located;
    m_trapezoid = PathLocatePoint(m_path, m_start, &located);
    m_x = located.x;
    m_y = located.y;
    m_map = located.map;
    m_remaining = distance;
    if (std::fabs(m_dir.y) < AXIS_MIN)
        m_dir = {m_dir.x > 0 ? AXIS_MAX : -AXIS_MAX, AXIS_MIN};
    else if (std::fabs(m_dir.x) < AXIS_MIN)
        m_dir = {AXIS_MIN, m_dir.y > 0 ? AXIS_MAX : -AXIS_MAX};
    if (!m_trapezoid)
        return 0;
    SetEdges();
    if (!Straight())
        return 0;
    if (mode)
        return (u32)(m_cursor - m_begin);
    const Trapezoid *lastSlideStart = nullptr;
    for (u32 passes = 0;; ++passes) {
        // A distance that cannot be used up, or a slide that came back to
        // where the last one began, ends the trace.
        if (!(m_remaining > 0) || m_trapezoid == lastSlideStart)
            break;
        lastSlideStart = m_trapezoid;
        if (!Slide())
            return 0;
        if (!(m_remaining > 0))
            break;
        if (passes == GUARD_LIMIT) {
            LogGuard(GUARD_LIMIT);
            return 0;
        }
        if (!Straight())
            return 0;
    }
    return (u32)(m_cursor - m_begin);
}

bool CPathDir::Straight() {
    m_entryEdge = EDGE_NONE;
    for (u32 transitions = 0;; ++transitions) {
        if (!Work())
            return false;
        u32 exitEdge = EDGE_NONE;
        if (!Advance(&exitEdge))
            return false;
        if (!(m_remaining > 0)) {
            // The move ends inside the trapezoid; far outside the map it
            // writes no point.
            const MathRect &r = m_path->staticData->rect;
            if (!(m_x < r.x0 - MAP_MARGIN || m_y < r.y0 - MAP_MARGIN || m_x >= r.x1 + MAP_MARGIN ||
                  m_y >= r.y1 + MAP_MARGIN))
                Emit();
            return true;
        }
        const CrossResult crossed = CrossEdge(exitEdge);
        if (crossed == CROSS_FAILED)
            return false;
        if (crossed == CROSS_WALL) {
            Emit();
            return true;
        }
        SetEdges();
        if (transitions == GUARD_LIMIT) {
            LogGuard(GUARD_LIMIT);
            return false;
        }
    }
}

// Moves the position to where the ray leaves the current trapezoid, or by
// the remaining distance when that comes first.
bool CPathDir::Advance(u32 *exitEdge) {
    const MathVec2 c = {m_x, m_y};
    const u32 skip = m_entryEdge == EDGE_NONE ? EDGE_NONE : Opposite(m_entryEdge);
    const u32 candidates[3] = {m_dir.y > 0 ? (u32)EDGE_TOP : (u32)EDGE_BOTTOM, EDGE_LEFT, EDGE_RIGHT};
    u32 ties[3];
    u32 tieCount = 0;
    float best = -INFINITY;
    float bestS = 0;
    for (u32 e : candidates) {
        if (e == skip)
            continue;
        float s, t;
        if (!MathLineIntersect(c, m_dir, m_edges[e].start, m_edges[e].vector, &s, &t))
            continue;
        if (!(t >= -EDGE_PARAM_SLACK && t <= 1 + EDGE_PARAM_SLACK && s >= best - TIE_DISTANCE))
            continue;
        if (s > best + TIE_DISTANCE) {
            best = s;
            ties[0] = e;
            tieCount = 1;
        } else {
            ties[tieCount++] = e;
        }
    }
    u32 exit = EDGE_NONE;
    if (!tieCount) {
        // No edge met within its ends: the one missed by the least.
        float bestDeviation = INFINITY;
        for (u32 e : candidates) {
            if (e == skip)
                continue;
            float s, t;
            if (!MathLineIntersect(c, m_dir, m_edges[e].start, m_edges[e].vector, &s, &t))
                continue;
            const float deviation = t < -EDGE_PARAM_SLACK ? -t : (t > 1 + EDGE_PARAM_SLACK ? t - 1 : 0);
            if (deviation < bestDeviation) {
                bestDeviation = deviation;
                exit = e;
                bestS = s;
            }
        }
    } else if (tieCount == 1) {
        exit = ties[0];
        bestS = best;
    } else {
        // A corner: of the edges that leave the corner nearest the position,
        // the one that leads most along the direction.
        const Trapezoid &t = *m_trapezoid;
        const bool bottom = std::fabs(c.y - t.bottomY) <= std::fabs(c.y - t.topY);
        const float cornerY = bottom ? t.bottomY : t.topY;
        const float leftX = bottom ? t.bottomLeftX : t.topLeftX;
        const float rightX = bottom ? t.bottomRightX : t.topRightX;
        const float cornerX = std::fabs(c.x - leftX) < std::fabs(c.x - rightX) ? leftX : rightX;
        const bool flat = t.topY == t.bottomY;
        float bestDot = -INFINITY;
        for (u32 i = 0; i < tieCount; ++i) {
            const u32 e = ties[i];
            if (e == skip || (flat && (e == EDGE_LEFT || e == EDGE_RIGHT)))
                continue;
            MathVec2 v = m_edges[e].vector;
            float r = Dot(v, v);
            MathFastRecipSqrt(&r);
            v = {v.x * r, v.y * r};
            if (!NearCorner(m_edges[e].start.x, m_edges[e].start.y, cornerX, cornerY))
                v = {-v.x, -v.y};
            const float dot = Dot(v, m_dir);
            if (dot > bestDot) {
                bestDot = dot;
                exit = e;
            }
        }
        bestS = best;
    }
    if (exit == EDGE_NONE)
        return false; // a trapezoid the ray cannot leave: damaged data
    m_entryEdge = exit;
    *exitEdge = exit;

    const Trapezoid &t = *m_trapezoid;
    float px, py;
    bool clamped = false;
    if (exit == EDGE_TOP || exit == EDGE_BOTTOM) {
        const float left = exit == EDGE_TOP ? t.topLeftX : t.bottomLeftX;
        const float right = exit == EDGE_TOP ? t.topRightX : t.bottomRightX;
        px = c.x + m_dir.x * bestS;
        py = exit == EDGE_TOP ? t.topY : t.bottomY;
        if (px < left) {
            px = left;
            clamped = true;
        } else if (px > right) {
            px = right;
            clamped = true;
        }
    } else {
        px = c.x + m_dir.x * bestS;
        py = c.y + m_dir.y * bestS;
        const bool right = exit == EDGE_RIGHT;
        if (py > t.topY) {
            px = right ? t.topRightX : t.topLeftX;
            py = t.topY;
            clamped = true;
        } else if (py < t.bottomY) {
            px = right ? t.bottomRightX : t.bottomLeftX;
            py = t.bottomY;
            clamped = true;
        }
    }
    float step;
    if (clamped)
        step = std::sqrt((px - c.x) * (px - c.x) + (py - c.y) * (py - c.y));
    else
        step = bestS > 0 ? bestS : 0;
    if (m_remaining < step) {
        m_x = c.x + m_dir.x * m_remaining;
        m_y = c.y + m_dir.y * m_remaining;
        m_remaining = 0;
    } else {
        m_x = px;
        m_y = py;
        m_remaining -= step;
    }
    return true;
}

void CPathDir::SetWall(float ax, float ay, float bx, float by, u32 edge) {
    Barrier &w = m_barrier;
    w.a = {ax, ay};
    w.b = {bx, by};
    w.vector = {bx - ax, by - ay};
    w.edge = edge;
    w.map = m_map;
    w.trapezoid = m_trapezoid;
    float r = Dot(w.vector, w.vector);
    MathFastRecipSqrt(&r);
    w.side = Dot(m_dir, w.vector) * r > 0 ? 0 : 1;
}

// Through the portal of the current trapezoid's side edge into the first
// trapezoid of the far side whose facing edge the position lies on.
CrossResult CPathDir::CrossPortal(u16 portalIndex, bool right) {
    const Portal &portal = Plane().portals[portalIndex];
    const Portal *pair = portal.pair;
    for (u32 i = 0; i < pair->trapezoidCount; ++i) {
        const Trapezoid *p = pair->trapezoids[i];
        // The far trapezoid's facing edge, from its bottom to its top.
        const MathVec2 from = right ? MathVec2{p->bottomLeftX, p->bottomY} : MathVec2{p->bottomRightX, p->bottomY};
        const MathVec2 to = right ? MathVec2{p->topLeftX, p->topY} : MathVec2{p->topRightX, p->topY};
        const MathVec2 e = {to.x - from.x, to.y - from.y};
        const float lengthSq = Dot(e, e);
        const float t = lengthSq != 0 ? ((m_x - from.x) * e.x + (m_y - from.y) * e.y) / lengthSq : 0;
        if (t >= -PORTAL_PARAM_SLACK && t <= 1 + PORTAL_PARAM_SLACK) {
            m_trapezoid = p;
            m_map = pair->map;
            Emit();
            return CROSS_MOVED;
        }
    }
    LogMissing();
    return CROSS_FAILED;
}

CrossResult CPathDir::CrossEdge(u32 edge) {
    const Trapezoid &t = *m_trapezoid;
    const float x = m_x;
    switch (edge) {
    case EDGE_TOP:
    case EDGE_BOTTOM: {
        const bool top = edge == EDGE_TOP;
        Trapezoid *const *n = top ? t.above : t.below;
        const float y = top ? t.topY : t.bottomY;
        const float tLeft = top ? t.topLeftX : t.bottomLeftX;
        const float tRight = top ? t.topRightX : t.bottomRightX;
        if (!n[0]) {
            if (top)
                SetWall(tLeft, y, tRight, y, edge);
            else
                SetWall(tRight, y, tLeft, y, edge);
            return CROSS_WALL;
        }
        float s[2] = {}, e[2] = {};
        const u32 count = n[1] ? 2 : 1;
        for (u32 i = 0; i < count; ++i) {
            const float nLeft = top ? n[i]->bottomLeftX : n[i]->topLeftX;
            const float nRight = top ? n[i]->bottomRightX : n[i]->topRightX;
            const float nY = top ? n[i]->bottomY : n[i]->topY;
            if (std::fabs(nY - y) > TIE_DISTANCE)
                LogMsg(2, "PathDir:");
            s[i] = tLeft > nLeft ? tLeft : nLeft;
            e[i] = tRight < nRight ? tRight : nRight;
        }
        const bool in0 = x >= s[0] && x <= e[0];
        const bool in1 = count == 2 && x >= s[1] && x <= e[1];
        const Trapezoid *into = nullptr;
        if (in0 && in1)
            into = x == e[0] && x == s[1] && m_dir.x > 0 ? n[1] : n[0];
        else if (in0)
            into = n[0];
        else if (in1)
            into = n[1];
        if (into) {
            m_trapezoid = into;
            return CROSS_MOVED;
        }
        const float lastEnd = e[count - 1];
        float wallLeft, wallRight;
        if (x < s[0]) {
            wallLeft = tLeft;
            wallRight = s[0];
        } else if (x > lastEnd) {
            wallLeft = lastEnd;
            wallRight = tRight;
        } else {
            wallLeft = e[0];
            wallRight = s[1];
        }
        if (top)
            SetWall(wallLeft, y, wallRight, y, edge);
        else
            SetWall(wallRight, y, wallLeft, y, edge);
        return CROSS_WALL;
    }
    case EDGE_RIGHT:
    case EDGE_LEFT: {
        const bool right = edge == EDGE_RIGHT;
        const u16 portal = right ? t.portalRight : t.portalLeft;
        if (portal != PORTAL_NONE) {
            // A portal without its far side, or into a closed plane, is a wall.
            const Portal &p = Plane().portals[portal];
            if (p.pair && PlaneEnabled(p.pairMap))
                return CrossPortal(portal, right);
        }
        if (right)
            SetWall(t.topRightX, t.topY, t.bottomRightX, t.bottomY, edge);
        else
            SetWall(t.bottomLeftX, t.bottomY, t.topLeftX, t.topY, edge);
        return CROSS_WALL;
    }
    default:
        LogMissing();
        return CROSS_FAILED;
    }
}

void CPathDir::SlideAlong() {
    const Barrier &w = m_barrier;
    const MathVec2 &target = w.side ? w.a : w.b;
    if (w.edge == EDGE_TOP || w.edge == EDGE_BOTTOM) {
        const float dist = std::fabs(target.x - m_x);
        if (dist <= m_remaining) {
            m_x = target.x;
            m_remaining -= dist;
        } else {
            m_x += target.x > m_x ? m_remaining : -m_remaining;
            m_remaining = 0;
        }
        return;
    }
    const float dx = target.x - m_x, dy = target.y - m_y;
    const float dist = std::sqrt(dx * dx + dy * dy);
    if (dist <= m_remaining) {
        m_x = target.x;
        m_y = target.y;
        m_remaining -= dist;
    } else {
        m_x += dx / dist * m_remaining;
        m_y += dy / dist * m_remaining;
        m_remaining = 0;
    }
}

bool CPathDir::Slide() {
    SlideAlong();
    for (u32 corners = 0;; ++corners) {
        if (!Work())
            return false;
        if (!(m_remaining > 0)) {
            Emit();
            return true;
        }
        Barrier next;
        Barrier from = m_barrier;
        for (u32 skips = 0;; ++skips) {
            if (!NextBarrier(from, &next))
                return false;
            if (next.vector.x != 0 || next.vector.y != 0)
                break;
            if (!next.trapezoid) {
                Emit();
                m_remaining = 0;
                return true;
            }
            if (skips == GUARD_LIMIT) {
                LogGuard(GUARD_LIMIT);
                return false;
            }
            from = next;
        }
        const float lengthSq = Dot(next.vector, next.vector);
        if (lengthSq >= BARRIER_MIN_LENGTH_SQ) {
            const float length = std::sqrt(lengthSq);
            const MathVec2 n = {next.vector.x / length, next.vector.y / length};
            bool leave = false, stop = false;
            if (Cross(n, m_dir) < 0) {
                leave = true; // the direction leads away from the wall
            } else {
                const float along = next.side ? -Dot(m_dir, n) : Dot(m_dir, n);
                if (along < 0)
                    stop = true; // the wall turns against the direction
                else if (next.map != m_barrier.map)
                    leave = true;
            }
            if (leave || stop) {
                m_map = next.map;
                m_trapezoid = next.trapezoid;
                Emit();
                if (stop)
                    m_remaining = 0;
                else
                    SetEdges();
                return true;
            }
        }
        if (Cross(m_barrier.vector, next.vector) != 0) {
            m_map = next.map;
            m_trapezoid = next.trapezoid;
            Emit();
        }
        m_barrier = next;
        if (corners == GUARD_LIMIT) {
            LogGuard(GUARD_LIMIT);
            return false;
        }
        SlideAlong();
    }
}

u32 CPathDir::StartEdge(const Barrier &from) const {
    const Trapezoid &t = *from.trapezoid;
    const bool noneAbove = !t.above[0] && t.topRightX == t.topLeftX;
    const bool noneBelow = !t.below[0] && t.bottomRightX == t.bottomLeftX;
    switch (from.edge) {
    case EDGE_TOP:
        return from.side ? EDGE_LEFT : EDGE_RIGHT;
    case EDGE_RIGHT:
        if (from.side)
            return noneAbove ? EDGE_LEFT : EDGE_TOP;
        return noneBelow ? EDGE_LEFT : EDGE_BOTTOM;
    case EDGE_BOTTOM:
        return from.side ? EDGE_RIGHT : EDGE_LEFT;
    default:
        if (from.side)
            return noneBelow ? EDGE_RIGHT : EDGE_BOTTOM;
        return noneAbove ? EDGE_RIGHT : EDGE_TOP;
    }
}

// Walks the boundary from the end of `from` at the current position, edge by
// edge and into neighbours and through portals, to the next wall.
bool CPathDir::NextBarrier(const Barrier &from, Barrier *next) {
    const u32 side = from.side;
    const Trapezoid *t = from.trapezoid;
    u32 map = from.map;
    u32 edge = StartEdge(from);
    const float x = m_x, y = m_y;
    auto wall = [&](float ax, float ay, float bx, float by) {
        *next = {side, {ax, ay}, {bx, by}, {bx - ax, by - ay}, edge, map, t};
        return true;
    };
    for (u32 examined = 0;; ++examined) {
        if (!Work())
            return false;
        if (examined > EDGE_SEARCH_LIMIT) {
            LogGuard(EDGE_SEARCH_LIMIT);
            return false;
        }
        switch (edge) {
        case EDGE_TOP:
        case EDGE_BOTTOM: {
            const bool top = edge == EDGE_TOP;
            Trapezoid *const *n = top ? t->above : t->below;
            const float ey = top ? t->topY : t->bottomY;
            const float tLeft = top ? t->topLeftX : t->bottomLeftX;
            const float tRight = top ? t->topRightX : t->bottomRightX;
            if (!n[0])
                return top ? wall(tLeft, ey, tRight, ey) : wall(tRight, ey, tLeft, ey);
            float s[2] = {}, e[2] = {};
            const u32 count = n[1] ? 2 : 1;
            for (u32 i = 0; i < count; ++i) {
                const float nLeft = top ? n[i]->bottomLeftX : n[i]->topLeftX;
                const float nRight = top ? n[i]->bottomRightX : n[i]->topRightX;
                s[i] = tLeft > nLeft ? tLeft : nLeft;
                e[i] = tRight < nRight ? tRight : nRight;
            }
            const float lastEnd = e[count - 1];
            // On the top the equal cases at the left ends belong to side 1
            // and at the right ends to side 0; on the bottom the other way.
            const u32 leftSide = top ? 1 : 0;
            const u32 rightSide = top ? 0 : 1;
            if (x < s[0] || (x == s[0] && side == leftSide && tLeft < s[0]))
                return top ? wall(tLeft, ey, s[0], ey) : wall(s[0], ey, tLeft, ey);
            if (x > lastEnd || (x == lastEnd && side == rightSide && tRight > lastEnd))
                return top ? wall(lastEnd, ey, tRight, ey) : wall(tRight, ey, lastEnd, ey);
            if (count == 2 && e[0] < s[1] &&
                ((x > e[0] && x < s[1]) || (x == e[0] && side == rightSide) || (x == s[1] && side == leftSide)))
                return top ? wall(e[0], ey, s[1], ey) : wall(s[1], ey, e[0], ey);
            t = count == 2 && (x > e[0] || (x == e[0] && side == rightSide)) ? n[1] : n[0];
            if (top)
                edge = side ? EDGE_RIGHT : EDGE_LEFT;
            else
                edge = side ? EDGE_LEFT : EDGE_RIGHT;
            break;
        }
        case EDGE_LEFT:
        case EDGE_RIGHT: {
            const bool right = edge == EDGE_RIGHT;
            const float topX = right ? t->topRightX : t->topLeftX;
            const float bottomX = right ? t->bottomRightX : t->bottomLeftX;
            if (!NearCorner(x, y, topX, t->topY) && !NearCorner(x, y, bottomX, t->bottomY)) {
                edge = NextInOrder(edge, side);
                break;
            }
            const u16 portalIndex = right ? t->portalRight : t->portalLeft;
            const Trapezoid *through = nullptr;
            const Portal *pair = nullptr;
            if (portalIndex != PORTAL_NONE) {
                const Portal &portal = m_path->staticData->map[map].portals[portalIndex];
                pair = portal.pair;
                if (pair && PlaneEnabled(portal.pairMap)) {
                    // On the left edge side 1 takes the first trapezoid
                    // reaching down to the position, side 0 the first below
                    // it, else the last level with it; the right edge the
                    // other way round.
                    const bool atOrBelow = right ? side == 0 : side == 1;
                    const Trapezoid *level = nullptr;
                    for (u32 i = 0; i < pair->trapezoidCount && !through; ++i) {
                        const Trapezoid *p = pair->trapezoids[i];
                        if (atOrBelow ? p->bottomY <= y : p->bottomY < y)
                            through = p;
                        else if (p->bottomY == y)
                            level = p;
                    }
                    if (!through && !atOrBelow)
                        through = level;
                }
            }
            if (through) {
                t = through;
                map = pair->map;
                break;
            }
            return right ? wall(t->topRightX, t->topY, t->bottomRightX, t->bottomY)
                         : wall(t->bottomLeftX, t->bottomY, t->topLeftX, t->topY);
        }
        default:
            LogMissing();
            return false;
        }
    }
}

} // namespace

void PathDirTrace(PathState *path, const PathPoint &start, const MathVec2 &direction, float distance, u32 mode,
                  u32 maxCount, u32 *pathCount, PathPoint *pathArray) {
    CPathDir trace(path, start, direction, maxCount, pathArray);
    *pathCount = trace.Run(distance, mode);
}

void PathDirResetGuardLog() {
    s_guardLogged = 0;
}

} // namespace IPath
