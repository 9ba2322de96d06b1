// Point location: the trapezoid that holds a position, exactly or within a
// 50-unit buffer, by walking the plane's point-location structure (a
// directed acyclic graph of X, Y and sink nodes) with the path state's own
// stack. A damaged structure (a cycle) is cut by a step limit.
#include <cmath>

#include "base/os/win32/exe/errdump/ederror.h"
#include "base/rtl/log.h"
#include "engine/map/path/pathdata.h"

namespace IPath {

namespace {

// Nodes a walk may take before it gives up.
constexpr u32 WALK_LIMIT = 50000;
// How far outside the walkable area a buffered walk looks.
constexpr float BUFFER = 50.0f;
constexpr float BUFFER_SQ = BUFFER * BUFFER;
// The side edges' ends are moved this far inward before a position is put
// on a side edge, when the top or bottom edge is wide enough.
constexpr float EDGE_INSET = 0.01f;
constexpr float EDGE_INSET_MIN = 0.02f;

// Which side of a Y node p lies on: 1 above, 2 below, 3 both (p is the
// vertex).
u32 YSides(const YNode &n, const PathPoint &p) {
    if (p.y > n.y || (p.y == n.y && p.x > n.x))
        return 1;
    if (p.y < n.y || (p.y == n.y && p.x < n.x))
        return 2;
    return 3;
}

// The cross product of an X node's direction with p: positive on its left.
float XCross(const XNode &n, const PathPoint &p) {
    return (p.y - n.y) * n.dx - (p.x - n.x) * n.dy;
}

// Squared distance from p to the segment a-b, the fast reciprocal giving
// the parameter.
float EdgeDistSq(const MathVec2 &p, const MathVec2 &a, const MathVec2 &b) {
    float nx, ny;
    if (a.x == b.x && a.y == b.y) {
        nx = a.x;
        ny = a.y;
    } else {
        const float ex = b.x - a.x, ey = b.y - a.y;
        float r = ex * ex + ey * ey;
        MathFastRecip(&r);
        const float t = ((p.x - a.x) * ex + (p.y - a.y) * ey) * r;
        if (t < 0) {
            nx = a.x;
            ny = a.y;
        } else if (t > 1) {
            nx = b.x;
            ny = b.y;
        } else {
            nx = a.x + t * ex;
            ny = a.y + t * ey;
        }
    }
    const float dx = p.x - nx, dy = p.y - ny;
    return dx * dx + dy * dy;
}

struct Best {
    float distSq;
    float x, y;
};

// Offers the point of a horizontal edge nearest p.
void OfferHorizontal(Best *best, const PathPoint &p, const MathVec2 &left, const MathVec2 &right) {
    if (!(left.y == right.y))
        AssertFail("left.y == right.y", __FILE__, __LINE__);
    if (!(right.x >= left.x))
        AssertFail("right.x >= left.x", __FILE__, __LINE__);
    const float x = p.x < left.x ? left.x : (p.x > right.x ? right.x : p.x);
    const float dx = p.x - x, dy = p.y - left.y;
    const float d = dx * dx + dy * dy;
    if (d < best->distSq)
        *best = {d, x, left.y};
}

// Offers the point of a side edge from `upper` to `lower` nearest p, its y
// kept within the edge's.
void OfferSide(Best *best, const PathPoint &p, const MathVec2 &upper, const MathVec2 &lower) {
    float x = upper.x, y = upper.y;
    const float ex = lower.x - upper.x, ey = lower.y - upper.y;
    const float lengthSq = ex * ex + ey * ey;
    if (lengthSq != 0) {
        const float t = ((p.x - upper.x) * ex + (p.y - upper.y) * ey) / lengthSq;
        if (t >= 1) {
            x = lower.x;
            y = lower.y;
        } else if (t > 0) {
            x = upper.x + t * ex;
            y = upper.y + t * ey;
        }
    }
    const float dx = p.x - x, dy = p.y - y;
    const float d = dx * dx + dy * dy;
    if (d < best->distSq) {
        y = y < lower.y ? lower.y : (y > upper.y ? upper.y : y);
        *best = {d, x, y};
    }
}

} // namespace

bool PathPointInTrapezoid(const MathVec2 &p, const Trapezoid &t) {
    if (!(t.bottomY < p.y && p.y < t.topY))
        return false;
    const float leftCross = (t.bottomLeftX - t.topLeftX) * (p.y - t.topY) - (t.bottomY - t.topY) * (p.x - t.topLeftX);
    const float rightCross =
        (t.bottomRightX - t.topRightX) * (p.y - t.topY) - (t.bottomY - t.topY) * (p.x - t.topRightX);
    return leftCross >= 0 && rightCross <= 0;
}

float PathTrapezoidDistSq(const MathVec2 &p, const Trapezoid &t) {
    if (PathPointInTrapezoid(p, t))
        return 0;
    const MathVec2 tl = {t.topLeftX, t.topY}, tr = {t.topRightX, t.topY};
    const MathVec2 br = {t.bottomRightX, t.bottomY}, bl = {t.bottomLeftX, t.bottomY};
    float best = EdgeDistSq(p, tl, tr);
    const float edges[3] = {EdgeDistSq(p, tr, br), EdgeDistSq(p, br, bl), EdgeDistSq(p, bl, tl)};
    for (float d : edges)
        if (d < best)
            best = d;
    return best;
}

const Trapezoid *FindTrapezoid(PathState *path, const PathPoint &position) {
    const CStaticData &data = *path->staticData;
    if (position.map >= data.map.Count())
        return nullptr;
    CArray<const QueryNode *> &stack = path->nodeStack;
    ArrayTruncate(stack, 0);
    ArrayAdd(stack, (const QueryNode *)data.map[position.map].root);
    u32 taken = 0;
    while (stack.Count()) {
        if (++taken >= WALK_LIMIT) {
            LogMsg(1, "Path: FindTrapezoid loop count exceeded");
            return nullptr;
        }
        const QueryNode *node = stack.m_data[--stack.m_count];
        if (!node)
            continue;
        switch (node->type) {
        case SINK_NODE:
            return static_cast<const SinkNode *>(node)->trapezoid;
        case Y_NODE: {
            const YNode &y = *static_cast<const YNode *>(node);
            const u32 sides = YSides(y, position);
            if (sides & 2)
                ArrayAdd(stack, (const QueryNode *)y.child[1]);
            if (sides & 1)
                ArrayAdd(stack, (const QueryNode *)y.child[0]);
            break;
        }
        case X_NODE: {
            const XNode &x = *static_cast<const XNode *>(node);
            const float c = XCross(x, position);
            if (c <= 0)
                ArrayAdd(stack, (const QueryNode *)x.child[0]);
            if (c >= 0)
                ArrayAdd(stack, (const QueryNode *)x.child[1]);
            break;
        }
        default:
            // The loader admits only the three kinds.
            AssertFail("curr->type == X_NODE", __FILE__, __LINE__);
            return nullptr;
        }
    }
    return nullptr;
}

const Trapezoid *FindBufferTrapezoid(PathState *path, const PathPoint &position) {
    const CStaticData &data = *path->staticData;
    if (position.map >= data.map.Count())
        return nullptr;
    if (!path->nodeCache.IsEmpty())
        AssertFail("nodeCache.IsEmpty()", __FILE__, __LINE__);
    CArray<const QueryNode *> &stack = path->nodeStack;
    ArrayTruncate(stack, 0);
    ArrayAdd(stack, (const QueryNode *)data.map[position.map].root);
    const Trapezoid *best = nullptr;
    float bestDistSq = INFINITY;
    const MathVec2 p = {position.x, position.y};
    u32 taken = 0;
    while (stack.Count()) {
        if (++taken >= WALK_LIMIT) {
            LogMsg(1, "Path: FindBufferTrapezoid loop count exceeded");
            path->nodeCache.Clear();
            return nullptr;
        }
        const QueryNode *node = stack.m_data[--stack.m_count];
        if (!node || !path->nodeCache.Add(node->sequence))
            continue;
        switch (node->type) {
        case Y_NODE: {
            const YNode &y = *static_cast<const YNode *>(node);
            const float d = position.y - y.y;
            if (d > BUFFER) {
                ArrayAdd(stack, (const QueryNode *)y.child[0]);
            } else {
                ArrayAdd(stack, (const QueryNode *)y.child[1]);
                if (d >= -BUFFER)
                    ArrayAdd(stack, (const QueryNode *)y.child[0]);
            }
            break;
        }
        case X_NODE: {
            const XNode &x = *static_cast<const XNode *>(node);
            float r = x.dx * x.dx + x.dy * x.dy;
            MathFastRecipSqrt(&r);
            const float d = XCross(x, position) * r;
            if (d > BUFFER) {
                ArrayAdd(stack, (const QueryNode *)x.child[1]);
            } else {
                ArrayAdd(stack, (const QueryNode *)x.child[0]);
                if (d >= -BUFFER)
                    ArrayAdd(stack, (const QueryNode *)x.child[1]);
            }
            break;
        }
        case SINK_NODE: {
            const Trapezoid *t = static_cast<const SinkNode *>(node)->trapezoid;
            const float s = PathTrapezoidDistSq(p, *t);
            if (s == 0) {
                path->nodeCache.Clear();
                return t;
            }
            if (s < bestDistSq && s < BUFFER_SQ) {
                best = t;
                bestDistSq = s;
            }
            break;
        }
        default:
            AssertFail("curr->type == X_NODE", __FILE__, __LINE__);
            path->nodeCache.Clear();
            return nullptr;
        }
    }
    path->nodeCache.Clear();
    return best;
}

const Trapezoid *PathLocatePoint(PathState *path, const PathPoint &position, PathPoint *located) {
    ASSERT(located);
    const Trapezoid *t = FindTrapezoid(path, position);
    *located = {position.x, position.y, position.map, t};
    if (t)
        return t;
    t = FindBufferTrapezoid(path, position);
    if (!t)
        return nullptr;
    // Onto the nearest point of t's boundary: the top and bottom edges as
    // they are, the side edges between corners moved 0.01 inward.
    Best best = {INFINITY, position.x, position.y};
    MathVec2 tl = {t->topLeftX, t->topY}, tr = {t->topRightX, t->topY};
    MathVec2 br = {t->bottomRightX, t->bottomY}, bl = {t->bottomLeftX, t->bottomY};
    OfferHorizontal(&best, position, tl, tr);
    OfferHorizontal(&best, position, bl, br);
    if (tr.x - tl.x >= EDGE_INSET_MIN) {
        tl.x += EDGE_INSET;
        tr.x -= EDGE_INSET;
    }
    if (br.x - bl.x >= EDGE_INSET_MIN) {
        bl.x += EDGE_INSET;
        br.x -= EDGE_INSET;
    }
    OfferSide(&best, position, tr, br);
    OfferSide(&best, position, tl, bl);
    *located = {best.x, best.y, position.map, t};
    return t;
}

} // namespace IPath
