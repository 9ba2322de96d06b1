// The trapezoidal decomposition of one path map: segments are inserted one
// by one (randomised incremental construction swept along y), each cutting
// the trapezoids it crosses into a left and a right piece, with a directed
// acyclic graph of X, Y and sink nodes that locates the trapezoid holding a
// point.
#include <cmath>
#include <cstring>
#include <new>

#include "base/os/win32/exe/errdump/ederror.h"
#include "engine/map/path/pathbuild.h"
#include "engine/map/path/pathdata.h"

using namespace IPath;
using namespace IPath::IBuild;

namespace {

constexpr double TOL = BUILD_TOLERANCE;
constexpr double INF = HUGE_VAL;

// The test is inclusive, so a difference of exactly TOL still counts as near. A finite value is
// not near an infinite one, and two equal infinities subtract to NaN, which fails the comparison
// too, so unbounded sides do not pass as near.
bool Near(double a, double b) {
    return std::fabs(a - b) <= TOL;
}

// The x of a boundary segment at the line y; `pointX` stands in for a
// segment horizontal within tolerance, `unbounded` for a missing one.
double BoundaryX(const Segment *s, double y, double pointX, double unbounded) {
    if (!s)
        return unbounded;
    if (std::fabs(s->vector.y) <= TOL)
        return pointX;
    // Both ends hand back the stored x instead of interpolating, so a boundary meets its end point
    // without rounding. In between the x is linear: from (0, 10) to (4, 2) the vector is (4, -8),
    // and y = 6 gives 0 + (6 - 10) / -8 * 4 = 2.
    if (y == s->y0)
        return s->x0;
    if (y == s->y1)
        return s->x1;
    return s->x0 + (y - s->y0) / s->vector.y * s->vector.x;
}

// The subsegment's own x at a line, by the same rule.
double SegX(const Segment *s, double y, double pointX) {
    // Both callers have already read through s, so the 0 given for a missing segment is not
    // reached.
    return BoundaryX(s, y, pointX, 0);
}

bool Horizontal(const Segment *s) {
    return std::fabs(s->y1 - s->y0) <= TOL;
}

// The bottom vertex must come below the upper end of s and above its lower end. Where the ys agree
// within tolerance x decides, the larger x counting as higher, which matches the order in Locate.
// A horizontal s is turned down first, as it has no single x on the line.
bool CrossesBottom(const Segment *s, const BuildTrapezoid *t) {
    if (Horizontal(s))
        return false;
    const double bx = t->bottom.x, by = t->bottom.y;
    if (Near(s->y0, by) ? !(bx < s->x0) : !(by <= s->y0))
        return false;
    if (Near(s->y1, by) ? !(bx > s->x1) : !(by >= s->y1))
        return false;
    const double x = SegX(s, by, bx);
    // The tolerance widens both limits, so a segment passing through a shared corner can be
    // accepted by the trapezoids on either side of it; callers take the first that accepts.
    return (x <= t->bottomRightX || Near(x, t->bottomRightX)) && (x >= t->bottomLeftX || Near(x, t->bottomLeftX));
}

bool CrossesTop(const Segment *s, const BuildTrapezoid *t) {
    if (Horizontal(s))
        return false;
    const double tx = t->top.x, ty = t->top.y;
    if (Near(s->y1, ty) ? !(tx > s->x1) : !(ty <= s->y0))
        return false;
    if (Near(s->y0, ty) ? !(tx < s->x1) : !(ty >= s->y1))
        return false;
    const double x = SegX(s, ty, tx);
    return (x <= t->topRightX || Near(x, t->topRightX)) && (x >= t->topLeftX || Near(x, t->topLeftX));
}

// The end has to lie below the top line, on or above the bottom vertex, and between the side
// segments. The cross product is positive to the right of a side: for a left side from (0, 10) to
// (0, 0) and an end at (3, 5) it is -5 * 0 - 3 * -10 = 30. A missing side sets no limit.
bool HoldsTopEnd(const Segment *s, const BuildTrapezoid *t) {
    if (!(s->y0 < t->top.y))
        return false;
    if (Near(s->y0, t->bottom.y) ? !(t->bottom.x <= s->x0) : !(t->bottom.y <= s->y0))
        return false;
    if (const Segment *l = t->left) {
        if (!((s->y0 - l->y0) * l->vector.x - (s->x0 - l->x0) * l->vector.y >= 0))
            return false;
    }
    if (const Segment *r = t->right) {
        if (!((s->y0 - r->y0) * r->vector.x - (s->x0 - r->x0) * r->vector.y <= 0))
            return false;
    }
    return true;
}

// Truncates toward zero to hundredths: 1.239 becomes 1.23 and -1.239 becomes -1.23. Points that
// fall in the same cell therefore share one vertex.
double Quantise(double v) {
    return std::trunc(v / 0.01) * 0.01;
}

// The hash runs over the raw bytes of the doubles, so callers must quantise first; both FindVertex
// and AddVertex do.
u32 VertexKey(double qx, double qy) {
    u8 bytes[16];
    memcpy(bytes, &qx, 8);
    memcpy(bytes + 8, &qy, 8);
    return HashBytes(bytes, 16);
}

// True where the two sides meet on the bottom line. Such a piece has no width there and so gets no
// neighbours below when InsertSubsegment relinks the ends of the run; FlatTop does the same job
// for the upper end.
bool FlatBottom(const BuildTrapezoid *t) {
    return Near(t->bottomLeftX, t->bottomRightX);
}
bool FlatTop(const BuildTrapezoid *t) {
    return Near(t->topLeftX, t->topRightX);
}

// One crossed trapezoid and its two pieces.
struct Crossed {
    // Stays allocated until the last loop of InsertSubsegment, because its above and below links
    // and its sink are read while the pieces are wired up.
    BuildTrapezoid *orig;
    BuildTrapezoid *left;
    BuildTrapezoid *right;
};

} // namespace

CBuilder::CBuilder(u32 mapIndex) : m_mapIndex(mapIndex) {}

CBuilder::~CBuilder() {
    if (m_stack.Count())
        AssertFail("!stack.Count()", __FILE__, __LINE__);
    if (m_nodeList.Count())
        AssertFail("!nodeList.Count()", __FILE__, __LINE__);
    // InsertAll destroys the tree itself and nulls the pointer when it finishes, so this covers
    // only a tree that is still held.
    if (m_bsp)
        PathBspDestroy(m_bsp);
    // The pools release every node, trapezoid, tag, segment and vertex; the
    // vertices only need their table links undone.
    while (CVertex *v = m_vertexTable.Head())
        v->~CVertex();
}

// The index comes from a counter that FreeTrapezoid does not wind back, so indices stay distinct
// but have gaps, while m_trapezoidCount follows the live number. The zeroed memory gives null
// sides, links and sink.
BuildTrapezoid *CBuilder::NewTrapezoid() {
    BuildTrapezoid *t = (BuildTrapezoid *)m_trapezoidPool.PoolAlloc(sizeof(BuildTrapezoid), "IPath::IBuild::Trapezoid");
    memset((void *)t, 0, sizeof(*t));
    t->index = m_trapezoidIds++;
    t->portalLeft = t->portalRight = PORTAL_NONE;
    t->prev = m_trapezoidTail;
    if (m_trapezoidTail)
        m_trapezoidTail->next = t;
    else
        m_trapezoidHead = t;
    m_trapezoidTail = t;
    ++m_trapezoidCount;
    return t;
}

// Only the list is updated here. Neighbours' above and below links and the sink node still refer
// to t, so the caller has to redirect them around this call.
void CBuilder::FreeTrapezoid(BuildTrapezoid *t) {
    if (t->prev)
        t->prev->next = t->next;
    else
        m_trapezoidHead = t->next;
    if (t->next)
        t->next->prev = t->prev;
    else
        m_trapezoidTail = t->prev;
    --m_trapezoidCount;
    m_trapezoidPool.PoolFree(t);
}

QueryNodeContainer *CBuilder::NewNode(u8 type) {
    QueryNodeContainer *n =
        (QueryNodeContainer *)m_nodePool.PoolAlloc(sizeof(QueryNodeContainer), "IPath::IBuild::QueryNodeContainer");
    memset((void *)n, 0, sizeof(*n));
    n->type = type;
    n->id = ++m_nodeIds;
    ++m_nodeCount;
    return n;
}

void CBuilder::FreeNode(QueryNodeContainer *node) {
    --m_nodeCount;
    m_nodePool.PoolFree(node);
}

// Sink and trapezoid point at each other. The back pointer lets a split find the graph node to
// rewrite without searching from the root.
QueryNodeContainer *CBuilder::NewSink(BuildTrapezoid *t) {
    QueryNodeContainer *n = NewNode(SINK_NODE);
    n->trapezoid = t;
    t->sink = n;
    return n;
}

CVertex *CBuilder::FindVertex(double x, double y) const {
    const double qx = Quantise(x), qy = Quantise(y);
    return m_vertexTable.HashFind(VertexKey(qx, qy), [&](const CVertex *v) { return v->x == qx && v->y == qy; });
}

// Returns the existing vertex when the quantised position is already known, so the index grows
// only for new positions and follows the order of first use.
CVertex *CBuilder::AddVertex(double x, double y) {
    if (CVertex *v = FindVertex(x, y))
        return v;
    const double qx = Quantise(x), qy = Quantise(y);
    CVertex *v = new (m_vertexPool.PoolAlloc(sizeof(CVertex), "IPath::CVertex")) CVertex;
    v->x = qx;
    v->y = qy;
    v->index = m_vertexCount++;
    m_vertexTable.HashAdd(v, VertexKey(qx, qy));
    return v;
}

// The four boundary xs from the trapezoid's segments and lines.
void CBuilder::SetTrapezoidLines(BuildTrapezoid *t) {
    t->topLeftX = BoundaryX(t->left, t->top.y, t->top.x, -INF);
    t->topRightX = BoundaryX(t->right, t->top.y, t->top.x, INF);
    t->bottomLeftX = BoundaryX(t->left, t->bottom.y, t->bottom.x, -INF);
    t->bottomRightX = BoundaryX(t->right, t->bottom.y, t->bottom.x, INF);
}

// A point level with a Y node's vertex goes up if its x is equal or larger: for a vertex at (5,
// 3), (5, 3) and (6, 3) go to child 0, (4, 3) to child 1. A point exactly on an X node's segment
// goes left. Returns null only when a link or the root is null.
BuildTrapezoid *CBuilder::Locate(double x, double y) const {
    const QueryNodeContainer *n = m_root;
    while (n) {
        if (n->type == SINK_NODE)
            return n->trapezoid;
        if (n->type == Y_NODE) {
            n = (y > n->vertex.y || (y == n->vertex.y && x >= n->vertex.x)) ? n->child[0] : n->child[1];
            continue;
        }
        if (n->type != X_NODE)
            AssertFail("curr->type == X_NODE", __FILE__, __LINE__);
        const Segment &s = n->segment;
        n = ((y - s.y0) * s.vector.x - (x - s.x0) * s.vector.y <= 0) ? n->child[0] : n->child[1];
    }
    return nullptr;
}

// Cuts t in two at the line through v, both halves keeping t's side segments. t is freed here, so
// callers must go on with *upper or *lower and drop any pointer to t.
void CBuilder::SplitAtVertex(BuildTrapezoid *t, const BuildVec &v, BuildTrapezoid **upper, BuildTrapezoid **lower) {
    BuildTrapezoid *u = NewTrapezoid();
    BuildTrapezoid *d = NewTrapezoid();
    u->left = d->left = t->left;
    u->right = d->right = t->right;
    u->top = t->top;
    u->bottom = v;
    d->top = v;
    d->bottom = t->bottom;
    u->topLeftX = t->topLeftX;
    u->topRightX = t->topRightX;
    // The halves share the same xs on the cut line, so their edges match exactly.
    u->bottomLeftX = d->topLeftX = BoundaryX(t->left, v.y, v.x, -INF);
    u->bottomRightX = d->topRightX = BoundaryX(t->right, v.y, v.x, INF);
    d->bottomLeftX = t->bottomLeftX;
    d->bottomRightX = t->bottomRightX;
    u->above[0] = t->above[0];
    u->above[1] = t->above[1];
    u->below[0] = d;
    d->above[0] = u;
    d->below[0] = t->below[0];
    d->below[1] = t->below[1];
    // Neighbours still name t in their opposite links; they are switched to the half that touches
    // them before t is freed.
    for (BuildTrapezoid *a : t->above) {
        if (a)
            LinkReplace(a->below, t, u);
    }
    for (BuildTrapezoid *b : t->below) {
        if (b)
            LinkReplace(b->above, t, d);
    }
    QueryNodeContainer *node = t->sink;
    NewSink(u);
    NewSink(d);
    // The old sink is turned into the Y node in place, since several parents may point at it; they
    // stay valid without being found or changed.
    node->type = Y_NODE;
    node->vertex = v;
    node->child[0] = u->sink;
    node->child[1] = d->sink;
    node->trapezoid = nullptr;
    FreeTrapezoid(t);
    *upper = u;
    *lower = d;
}

// The lower piece takes over the upper one, which is freed with its sink.
void CBuilder::Absorb(BuildTrapezoid *lower, BuildTrapezoid *upper) {
    // Both trapezoids must have the same side segments and upper must sit directly on lower. The
    // bottom line, lower links and sink of lower stay as they are, so graph nodes that already
    // lead to it remain right.
    lower->above[0] = upper->above[0];
    lower->above[1] = upper->above[1];
    lower->topLeftX = upper->topLeftX;
    lower->topRightX = upper->topRightX;
    lower->top = upper->top;
    for (BuildTrapezoid *a : upper->above) {
        if (a) {
            LinkReplace(a->below, upper, lower);
            LinkCollapse(a->below);
        }
    }
    // The upper sink may be freed because InsertSubsegment absorbs a piece before any X node has
    // been given that piece's sink as a child.
    FreeNode(upper->sink);
    FreeTrapezoid(upper);
}

// Starts from one trapezoid without sides that covers the whole plane, so Locate finds an answer
// from the first segment on. Segments go in exactly in the order they are passed.
void CBuilder::InsertAll(u32 count, const Segment *segments, MsProgress *progress) {
    m_root = NewSink(NewTrapezoid());
    BuildTrapezoid *t = m_root->trapezoid;
    t->top = {INF, INF};
    t->bottom = {-INF, -INF};
    t->topLeftX = t->bottomLeftX = -INF;
    t->topRightX = t->bottomRightX = INF;
    m_bsp = PathBspCreate(m_mapIndex);
    // Sized once and not grown during insertion, because trapezoids keep raw pointers to these
    // entries as their left and right sides; a reallocation would leave them dangling. Insert
    // asserts if the pieces exceed twice the segment count.
    ArraySetCount(m_subsegments, 2 * count);
    m_subsegmentTerm = 0;
    for (u32 i = 0; i < count; ++i) {
        Insert(segments[i]);
        if (progress)
            progress->SetTaskFraction((float)(i + 1) / (float)count);
    }
    PathBspDestroy(m_bsp);
    m_bsp = nullptr;
}

void CBuilder::Insert(const Segment &segment) {
    ASSERT(m_bsp);
    ArrayClear(m_splitList);
    Segment trimmed;
    // The split list holds parameters along the segment. Neighbouring entries are joined, so it
    // has to run in order from one end to the other: t = 0, 0.5 and 1 give two subsegments, and an
    // empty list inserts nothing.
    PathBspSplit(m_bsp, segment, &trimmed, &m_splitList);
    if (!m_splitList.Count())
        return;
    BuildVec previous = {};
    for (u32 i = 0; i < m_splitList.Count(); ++i) {
        const SplitEntry &e = m_splitList[i];
        const BuildVec p = {segment.x0 + e.t * segment.vector.x, segment.y0 + e.t * segment.vector.y};
        // The vertex is stored quantised, but the subsegment below keeps p at full precision.
        if (e.newVertex)
            AddVertex(p.x, p.y);
        if (i) {
            if (m_subsegmentTerm >= m_subsegments.Count())
                AssertFail("m_subsegmentTerm < m_subsegments.Term()", __FILE__, __LINE__);
            Segment *s = &m_subsegments[m_subsegmentTerm++];
            *s = segment;
            // The copy of the whole segment carries over its other fields, such as the portal
            // number; only the end points and the vector are replaced for this piece.
            s->x0 = previous.x;
            s->y0 = previous.y;
            s->x1 = p.x;
            s->y1 = p.y;
            s->vector = {p.x - previous.x, p.y - previous.y};
            InsertSubsegment(s);
        }
        previous = p;
    }
}

void CBuilder::InsertSubsegment(const Segment *s) {
    const double x0 = s->x0, y0 = s->y0, x1 = s->x1, y1 = s->y1;
    // The trapezoid just below the upper end.
    BuildTrapezoid *t = Locate(x0 + 0.1 * s->vector.x, y0 + 0.1 * s->vector.y);
    ASSERT(t);
    // The probe lies a tenth of the way down the segment, which can be several trapezoids below
    // the upper end when vertices are dense. The walk climbs through the neighbours that s meets
    // until the next one would start above the end.
    for (;;) {
        BuildTrapezoid *choice = nullptr;
        if (t->above[0] && !t->above[1]) {
            BuildTrapezoid *a = t->above[0];
            if (CrossesTop(s, a) || CrossesBottom(s, a) || HoldsTopEnd(s, a))
                choice = a;
        } else if (t->above[0]) {
            for (u32 i = 0; i < 2 && !choice; ++i)
                if (CrossesBottom(s, t->above[i]))
                    choice = t->above[i];
            for (u32 i = 0; i < 2 && !choice; ++i)
                if (CrossesTop(s, t->above[i]))
                    choice = t->above[i];
            for (u32 i = 0; i < 2 && !choice; ++i)
                if (HoldsTopEnd(s, t->above[i]))
                    choice = t->above[i];
        }
        if (!choice)
            break;
        const double by = choice->bottom.y;
        // Climbs only while the neighbour's bottom vertex is still below the upper end, with x
        // deciding when the ys are within tolerance.
        if ((Near(by, y0) && x0 > choice->bottom.x) || (!Near(by, y0) && by <= y0))
            t = choice;
        else
            break;
    }
    // Skipped when the end already is the top vertex. Otherwise the cut makes it one, which is
    // where the run further down stops. The halves are not needed, since the lower end is located
    // afresh and t may have been freed.
    if (!(t->top.x == x0 && t->top.y == y0)) {
        BuildTrapezoid *upper, *lower;
        SplitAtVertex(t, {x0, y0}, &upper, &lower);
    }

    // The trapezoid just above the lower end.
    t = Locate(x1 - 0.1 * s->vector.x, y1 - 0.1 * s->vector.y);
    ASSERT(t);
    // The same walk downwards, ending in the trapezoid that the lower end bounds or falls in.
    for (;;) {
        BuildTrapezoid *choice = nullptr;
        if (t->below[0] && !t->below[1]) {
            BuildTrapezoid *b = t->below[0];
            if (CrossesTop(s, b) || CrossesBottom(s, b))
                choice = b;
        } else if (t->below[0]) {
            for (u32 i = 0; i < 2 && !choice; ++i)
                if (CrossesTop(s, t->below[i]))
                    choice = t->below[i];
            for (u32 i = 0; i < 2 && !choice; ++i)
                if (CrossesBottom(s, t->below[i]))
                    choice = t->below[i];
        }
        if (!choice)
            break;
        const double ty = choice->top.y;
        if ((Near(ty, y1) && choice->top.x > x1) || (!Near(ty, y1) && ty >= y1))
            t = choice;
        else
            break;
    }
    if (!(t->bottom.x == x1 && t->bottom.y == y1)) {
        BuildTrapezoid *upper, *lower;
        SplitAtVertex(t, {x1, y1}, &upper, &lower);
        // The run begins in the half above the lower end, whose bottom vertex is now that end.
        t = upper;
    }

    // The run of crossed trapezoids, bottom to top, each cut in two.
    CArray<Crossed> run(8);
    for (;;) {
        // Both pieces keep the top and bottom of the original and take s as their shared side, the
        // left one on its right and the right one on its left.
        Crossed c = {t, NewTrapezoid(), NewTrapezoid()};
        c.left->left = t->left;
        c.left->right = s;
        c.right->left = s;
        c.right->right = t->right;
        for (BuildTrapezoid *piece : {c.left, c.right}) {
            piece->top = t->top;
            piece->bottom = t->bottom;
            SetTrapezoidLines(piece);
            NewSink(piece);
        }
        ArrayAdd(run, c);
        // The trapezoid whose top vertex is the upper end is the last one crossed.
        if (Near(t->top.y, y0) && t->top.x >= x0)
            break;
        if (!t->above[0])
            AssertFail("trapezoid->above[0]", __FILE__, __LINE__);
        // The left neighbour above is tested; if s misses its bottom, the right one is taken
        // untested and must exist.
        t = CrossesBottom(s, t->above[0]) ? t->above[0] : t->above[1];
        if (!t)
            AssertFail("trapezoid->above[1]", __FILE__, __LINE__);
    }

    const u32 n = run.Count();
    for (u32 k = 0; k < n; ++k) {
        const Crossed &c = run[k];
        BuildTrapezoid *T = c.orig, *L = c.left, *R = c.right;
        if (k + 1 < n) {
            const Crossed &up = run[k + 1];
            // Slot 0 is the left neighbour and slot 1 the right. When s goes on through slot 0, a
            // neighbour in slot 1 lies wholly right of s and passes to R; in the other branch the
            // one in slot 0 passes to L.
            if (up.orig == T->above[0]) {
                L->above[0] = up.left;
                L->above[1] = nullptr;
                R->above[0] = up.right;
                R->above[1] = T->above[1];
                if (T->above[1])
                    T->above[1]->below[0] = R;
            } else {
                if (T->above[1] != up.orig)
                    AssertFail("orig->above[1] == next.orig", __FILE__, __LINE__);
                L->above[0] = T->above[0];
                L->above[1] = up.left;
                R->above[0] = up.right;
                R->above[1] = nullptr;
                if (T->above[0])
                    T->above[0]->below[0] = L;
            }
        }
        if (k > 0) {
            const Crossed &down = run[k - 1];
            if (down.orig == T->below[0]) {
                L->below[0] = down.left;
                L->below[1] = nullptr;
                R->below[0] = down.right;
                R->below[1] = T->below[1];
                if (T->below[1])
                    T->below[1]->above[0] = R;
            } else {
                if (T->below[1] != down.orig)
                    AssertFail("orig->below[1] == prev.orig", __FILE__, __LINE__);
                L->below[0] = T->below[0];
                L->below[1] = down.left;
                R->below[0] = down.right;
                R->below[1] = nullptr;
                if (T->below[0])
                    T->below[0]->above[0] = L;
            }
        }
        if (k == 0) {
            // At the lower end s stops on the bottom line. A flat piece gets no link, and its
            // sibling inherits both. When neither is flat they divide the two neighbours, or both
            // sit on the only one.
            const bool lFlat = FlatBottom(L), rFlat = FlatBottom(R);
            L->below[0] = L->below[1] = R->below[0] = R->below[1] = nullptr;
            if (lFlat && !rFlat) {
                R->below[0] = T->below[0];
                R->below[1] = T->below[1];
            } else if (rFlat && !lFlat) {
                L->below[0] = T->below[0];
                L->below[1] = T->below[1];
            } else if (!lFlat && !rFlat) {
                L->below[0] = T->below[0];
                R->below[0] = T->below[1] ? T->below[1] : T->below[0];
            }
            if (T->below[1]) {
                for (BuildTrapezoid *piece : {L, R})
                    for (BuildTrapezoid *b : piece->below)
                        if (b)
                            b->above[0] = piece;
            } else if (BuildTrapezoid *b = T->below[0]) {
                if (!b->above[0])
                    AssertFail("below->above[0]", __FILE__, __LINE__);
                // With a single neighbour below, T may be its only trapezoid above or one of two.
                // Alone, T's place is filled by whichever pieces are not flat, packed so that slot
                // 0 is used first.
                if (!b->above[1]) {
                    if (b->above[0] != T)
                        AssertFail("below->above[0] == orig", __FILE__, __LINE__);
                    if (lFlat) {
                        b->above[0] = rFlat ? nullptr : R;
                        b->above[1] = nullptr;
                    } else {
                        b->above[0] = L;
                        b->above[1] = rFlat ? nullptr : R;
                    }
                } else if (b->above[0] == T) {
                    // T was the left of two, so only L can take its slot; if L is flat the right
                    // one moves down to slot 0.
                    if (lFlat) {
                        b->above[0] = b->above[1];
                        b->above[1] = nullptr;
                    } else {
                        b->above[0] = L;
                    }
                } else {
                    if (b->above[1] != T)
                        AssertFail("below->above[1] == orig", __FILE__, __LINE__);
                    b->above[1] = rFlat ? nullptr : R;
                }
            }
        }
        // The mirror image at the upper end. A run of one trapezoid goes through both this block
        // and the one for k == 0.
        if (k + 1 == n) {
            const bool lFlat = FlatTop(L), rFlat = FlatTop(R);
            L->above[0] = L->above[1] = R->above[0] = R->above[1] = nullptr;
            if (lFlat && !rFlat) {
                R->above[0] = T->above[0];
                R->above[1] = T->above[1];
            } else if (rFlat && !lFlat) {
                L->above[0] = T->above[0];
                L->above[1] = T->above[1];
            } else if (!lFlat && !rFlat) {
                L->above[0] = T->above[0];
                R->above[0] = T->above[1] ? T->above[1] : T->above[0];
            }
            if (T->above[1]) {
                for (BuildTrapezoid *piece : {L, R})
                    for (BuildTrapezoid *a : piece->above)
                        if (a)
                            a->below[0] = piece;
            } else if (BuildTrapezoid *a = T->above[0]) {
                if (!a->below[0])
                    AssertFail("above->below[0]", __FILE__, __LINE__);
                if (!a->below[1]) {
                    if (a->below[0] != T)
                        AssertFail("above->below[0] == orig", __FILE__, __LINE__);
                    if (lFlat) {
                        a->below[0] = rFlat ? nullptr : R;
                        a->below[1] = nullptr;
                    } else {
                        a->below[0] = L;
                        a->below[1] = rFlat ? nullptr : R;
                    }
                } else if (a->below[0] == T) {
                    if (lFlat) {
                        a->below[0] = a->below[1];
                        a->below[1] = nullptr;
                    } else {
                        a->below[0] = L;
                    }
                } else {
                    if (a->below[1] != T)
                        AssertFail("above->below[1] == orig", __FILE__, __LINE__);
                    a->below[1] = rFlat ? nullptr : R;
                }
            }
        }
    }

    BuildTrapezoid *curL = run[0].left, *curR = run[0].right;
    for (u32 k = 0; k < n; ++k) {
        BuildTrapezoid *T = run[k].orig;
        QueryNodeContainer *node = T->sink;
        node->type = X_NODE;
        // The node gets its own copy of the segment, while trapezoids point into m_subsegments.
        node->segment = *s;
        node->trapezoid = nullptr;
        node->child[0] = curL->sink;
        node->child[1] = curR->sink;
        // The links to T were redirected in the loop above and its sink is now the X node, so it
        // can go.
        FreeTrapezoid(T);
        if (k + 1 == n)
            break;
        BuildTrapezoid *nextL = run[k + 1].left, *nextR = run[k + 1].right;
        // Stacked pieces with the same side segments are one trapezoid, so the upper is merged
        // into the current one and its sink serves several X nodes. If s crosses three trapezoids
        // with a common left side, three nodes share one left sink.
        if (nextL->left == curL->left && nextL->right == curL->right)
            Absorb(curL, nextL);
        else
            curL = nextL;
        if (nextR->left == curR->left && nextR->right == curR->right)
            Absorb(curR, nextR);
        else
            curR = nextR;
    }
}
