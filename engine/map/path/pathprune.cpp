// Finishing one path map of the build: pruning to the regions that hold a
// seed point, the portal pass, and the writers of the per-map sub-chunks.
#include <cmath>
#include <cstring>

#include "base/os/win32/exe/errdump/ederror.h"
#include "base/rtl/log.h"
#include "engine/map/path/pathbuild.h"
#include "engine/map/path/pathchunk.h"
#include "engine/map/path/pathdata.h"
#include "engine/map/services/mschunk.h"

using namespace IPath;
using namespace IPath::IBuild;

namespace {

// The build portal's two lists: trapezoids left of the portal segment and
// those right of it.
enum : u32 {
    // A trapezoid is listed here when its right side lies on the portal.
    LIST_LEFT = 0,
    // A trapezoid is listed here when its left side lies on the portal.
    LIST_RIGHT = 1,
};

// A portal number of -1 marks a plain edge, and a missing side counts as no portal.
bool IsPortal(const Segment *s) {
    return s && s->portal != -1;
}

// Zero height with at most one neighbour above and one below, so the trapezoid can be taken out by
// joining above[0] to below[0]. One with a portal side is kept, because the portal pass still
// needs it.
bool IsSliver(const BuildTrapezoid *t) {
    return t->top.y == t->bottom.y && !t->above[1] && !t->below[1] && !IsPortal(t->left) && !IsPortal(t->right);
}

QueryNodeContainer *SinkOf(BuildTrapezoid *t) {
    return t ? t->sink : nullptr;
}

// The type is tested before the trapezoid is read, since X and Y nodes are passed in here too.
bool IsSliverSink(const QueryNodeContainer *n) {
    return n && n->type == SINK_NODE && IsSliver(n->trapezoid);
}

template <class T>
void Put(CArray<u8> *out, T value) {
    // The argument's type sets how many bytes are written, so the casts at the call sites are part
    // of the stored layout.
    ArrayAddRange(*out, (const u8 *)&value, sizeof(T));
}

// Ids are valid only once Write has numbered the nodes.
u32 ChildNumber(const QueryNodeContainer *n) {
    return n ? n->id : NODE_INDEX_NONE;
}

// Indices are valid only once Write has numbered the trapezoid list.
u32 TrapezoidNumber(const BuildTrapezoid *t) {
    return t ? t->index : TRAPEZOID_INDEX_NONE;
}

} // namespace

// Runs the three stages in a fixed order: insertion builds the tree and trapezoids, pruning
// removes what no seed reaches, and the portal pass works on what is left. The spans array carries
// results from one map to the next, so the same array must be handed to each map's build.
bool CBuilder::Build(u32 segmentCount, const Segment *segments, u32 portalCount, const PortalSource *portals,
                     u32 seedCount, const SeedPoint *seeds, MsProgress *progress, CArray<PortalSpan> *spans) {
    ASSERT(progress && spans);
    ArrayAssign(m_seeds, seeds, seedCount);
    // Segments name their portal by its index in m_portals, so the records keep the order of the
    // source list.
    for (u32 i = 0; i < portalCount; ++i) {
        Portal p = {};
        p.pairMap = portals[i].pairMap;
        p.portalId = portals[i].portalId;
        p.sides = portals[i].sides;
        ArrayAdd(m_portals, p);
    }
    progress->PushTask(0.8f);
    InsertAll(segmentCount, segments, progress);
    progress->PopTask();
    progress->PushTask(0.1f);
    Prune();
    progress->PopTask();
    progress->PushTask(0.1f);
    Portals(spans);
    progress->PopTask();
    return !m_failed;
}

// Every node reachable from the root, each once, in depth-first order.
void CBuilder::WalkNodes(CArray<QueryNodeContainer *> *order) {
    // The stack is a member shared with Write, and each user must leave it empty.
    if (m_stack.Count())
        AssertFail("!stack.Count()", __FILE__, __LINE__);
    if (!m_root)
        return;
    ArrayAdd(m_stack, m_root);
    while (m_stack.Count()) {
        QueryNodeContainer *n = m_stack.Top();
        ArrayTruncate(m_stack, m_stack.Count() - 1);
        // A node can have several parents and be pushed by more than one of them before its first
        // visit, so the mark is tested again when it is popped.
        if (n->flags & NODE_VISITED)
            continue;
        n->flags |= NODE_VISITED;
        ArrayAdd(*order, n);
        if (n->type != SINK_NODE) {
            for (QueryNodeContainer *c : n->child)
                if (c && !(c->flags & NODE_VISITED))
                    ArrayAdd(m_stack, c);
        }
    }
    // Clearing the marks lets the next walk start afresh.
    for (QueryNodeContainer *n : *order)
        n->flags &= (u8)~NODE_VISITED;
}

// Takes out the slivers in two steps: first every node that leads to one is redirected, then the
// slivers are unlinked and freed. The first step follows the neighbour links, so they must stay
// whole until it is done. Returns the number removed, which tells Prune whether another round is
// needed.
u32 CBuilder::RemoveSlivers() {
    if (m_nodeList.Count())
        AssertFail("!nodeList.Count()", __FILE__, __LINE__);
    WalkNodes(&m_nodeList);
    CArray<BuildTrapezoid *> slivers(16);
    for (QueryNodeContainer *n : m_nodeList) {
        if (n->type == SINK_NODE) {
            // A sliver at the root stays, since no parent could be redirected past it. It is not
            // counted either, so Prune's loop can end.
            if (IsSliver(n->trapezoid) && n != m_root)
                ArrayAdd(slivers, n->trapezoid);
            continue;
        }
        if (n->type == Y_NODE) {
            // Child 0 moves on to the first trapezoid below that is not a sliver, and child 1 does
            // the same upwards. If the chain runs out, the child becomes null.
            if (IsSliverSink(n->child[0])) {
                BuildTrapezoid *t = n->child[0]->trapezoid->below[0];
                while (t && IsSliver(t))
                    t = t->below[0];
                n->child[0] = SinkOf(t);
            }
            if (IsSliverSink(n->child[1])) {
                BuildTrapezoid *t = n->child[1]->trapezoid->above[0];
                while (t && IsSliver(t))
                    t = t->above[0];
                n->child[1] = SinkOf(t);
            }
        } else {
            // An X node has no trapezoid above or below to fall back on, so its sliver child is
            // simply dropped.
            for (QueryNodeContainer *&c : n->child)
                if (IsSliverSink(c))
                    c = nullptr;
        }
    }
    ArrayClear(m_nodeList);
    for (BuildTrapezoid *s : slivers) {
        // Joins the neighbours on either side of s, and either may be null. In a chain A, s1, s2,
        // B, removing s1 links A with s2, and removing s2 then links A with B.
        BuildTrapezoid *a = s->above[0], *b = s->below[0];
        if (a) {
            LinkReplace(a->below, s, b);
            LinkCollapse(a->below);
        }
        if (b) {
            LinkReplace(b->above, s, a);
            LinkCollapse(b->above);
        }
        // No reachable node points at this sink any more, so it can go together with its
        // trapezoid.
        FreeNode(s->sink);
        FreeTrapezoid(s);
    }
    return slivers.Count();
}

// Decides from the leaves up: a sink is dead if the flood did not reach it, an inner node if each
// child is null or dead. The result is kept in the flags, so a node shared by several parents is
// worked out once.
bool CBuilder::MarkDead(QueryNodeContainer *n) {
    if (n->flags & NODE_DECIDED)
        return n->flags & NODE_DEAD;
    n->flags |= NODE_DECIDED;
    bool dead;
    if (n->type == SINK_NODE) {
        dead = !(n->flags & NODE_REACHED);
    } else {
        dead = true;
        // The loop does not stop at the first live child, because Prune reads the dead flag of
        // every node and so each one must be decided.
        for (QueryNodeContainer *c : n->child)
            if (c && !MarkDead(c))
                dead = false;
    }
    if (dead)
        n->flags |= NODE_DEAD;
    return dead;
}

void CBuilder::Prune() {
    // Taking out one sliver can leave a neighbour with a single link, which may make that
    // neighbour a sliver in turn, so this repeats until a round finds none.
    while (RemoveSlivers()) {
    }
    // Reach every trapezoid connected to a seed point's.
    CArray<BuildTrapezoid *> pending(64);
    for (const SeedPoint &seed : m_seeds) {
        BuildTrapezoid *t = Locate(seed.x, seed.y);
        if (t)
            ArrayAdd(pending, t);
        while (pending.Count()) {
            BuildTrapezoid *u = pending.Top();
            ArrayTruncate(pending, pending.Count() - 1);
            // Covers trapezoids queued twice, and also a seed in a region that an earlier seed has
            // already flooded.
            if (u->sink->flags & NODE_REACHED)
                continue;
            u->sink->flags |= NODE_REACHED;
            // The flood follows all four links, so no trapezoid that is kept has a link to one
            // that is freed below.
            for (BuildTrapezoid *v : {u->above[0], u->above[1], u->below[0], u->below[1]})
                if (v && !(v->sink->flags & NODE_REACHED))
                    ArrayAdd(pending, v);
        }
    }
    if (!m_root)
        return;
    // Must come after the flood, whose marks on the sinks decide which nodes live.
    MarkDead(m_root);
    if (m_deleteQueue.Count())
        AssertFail("!deleteQueue.Count()", __FILE__, __LINE__);
    WalkNodes(&m_nodeList);
    // Dead nodes are only gathered here and freed later, because their flags are still read
    // through the child pointers of nodes further on in the list.
    for (QueryNodeContainer *n : m_nodeList) {
        if (n->flags & NODE_DEAD) {
            n->flags |= NODE_COLLECTED;
            ArrayAdd(m_deleteQueue, n);
        }
        if (n->type != SINK_NODE) {
            for (QueryNodeContainer *&c : n->child)
                if (c && (c->flags & NODE_DEAD))
                    c = nullptr;
        }
    }
    ArrayClear(m_nodeList);
    // The root has no parent to drop it, so it is cleared by hand while its flags can still be
    // read. Write then stores an empty map.
    if (m_root->flags & NODE_DEAD)
        m_root = nullptr;
    for (QueryNodeContainer *n : m_deleteQueue) {
        // The trapezoid is reached through its sink, so it is freed before the node.
        if (n->type == SINK_NODE)
            FreeTrapezoid(n->trapezoid);
        FreeNode(n);
    }
    ArrayClear(m_deleteQueue);
}

// Returns a copy because the same segment can bound other trapezoids that keep their portal. The
// copy belongs to the segment pool.
const Segment *CBuilder::WithoutPortal(const Segment *s) {
    Segment *copy = (Segment *)m_segmentPool.PoolAlloc(sizeof(Segment), "IPath::IBuild::Segment");
    *copy = *s;
    copy->portal = -1;
    return copy;
}

// Works in three passes: trim portal sides to the span the partner map recorded, list the
// trapezoids along each portal, then turn each list into a sorted run for Write. Trimming comes
// first because it splits trapezoids, and the new pieces must be listed too.
void CBuilder::Portals(CArray<PortalSpan> *spans) {
    if (m_mapIndex != 0) {
        // Clip the portal sides to the partner's span.
        BuildTrapezoid *last = m_trapezoidTail;
        for (BuildTrapezoid *t = m_trapezoidHead, *next; t; t = next) {
            // Both next and last are taken before any split, so the loop ends at the trapezoid
            // that was the tail on entry.
            next = t == last ? nullptr : t->next;
            for (u32 side = 0; side < 2; ++side) {
                const Segment *seg = side ? t->right : t->left;
                if (!IsPortal(seg))
                    continue;
                const Portal &source = m_portals[seg->portal];
                // Matches the key the partner stored under its own map index. A portal 3 paired
                // with map 1 gives 1 << 16 | 3 = 65539. The u16 casts keep a negative number from
                // spilling into the other half.
                const u32 key = (u32)(u16)source.pairMap << 16 | (u16)source.portalId;
                const PortalSpan *span = nullptr;
                for (const PortalSpan &s : *spans)
                    if (s.key == key) {
                        span = &s;
                        break;
                    }
                // With no recorded span there is nothing to trim to, and the side stays a portal.
                if (!span)
                    continue;
                const Segment **slot = side ? &t->right : &t->left;
                const double lowTop = t->top.y < span->top.y ? t->top.y : span->top.y;
                const double highBottom = t->bottom.y > span->bottom.y ? t->bottom.y : span->bottom.y;
                // The two y ranges do not meet, so the whole side becomes a plain edge. A
                // trapezoid from 20 down to 10 against a span from 40 down to 30 gives a low top
                // of 20 under a high bottom of 30.
                if (lowTop < highBottom) {
                    *slot = WithoutPortal(seg);
                    continue;
                }
                // The part above the span is cut off and loses its portal. For a trapezoid from
                // 100 down to 0 and a span from 80 down to 40, the piece from 100 to 80 becomes
                // plain here and the piece from 40 to 0 below, leaving 80 to 40 as portal.
                if (span->top.y < t->top.y) {
                    AddVertex(span->top.x, span->top.y);
                    BuildTrapezoid *upper, *lower;
                    SplitAtVertex(t, span->top, &upper, &lower);
                    if (upper->below[1])
                        AssertFail("!topTrapezoid->below[1]", __FILE__, __LINE__);
                    if (side)
                        upper->right = WithoutPortal(seg);
                    else
                        upper->left = WithoutPortal(seg);
                    // The lower piece still holds the portal, so the bottom test must work on it.
                    t = lower;
                    slot = side ? &t->right : &t->left;
                }
                if (span->bottom.y > t->bottom.y) {
                    AddVertex(span->bottom.x, span->bottom.y);
                    BuildTrapezoid *upper, *lower;
                    SplitAtVertex(t, span->bottom, &upper, &lower);
                    if (upper->below[1])
                        AssertFail("!trapezoid->below[1]", __FILE__, __LINE__);
                    if (side)
                        lower->right = WithoutPortal(seg);
                    else
                        lower->left = WithoutPortal(seg);
                    // Keeps t on the piece that still has the portal, for the next side.
                    t = upper;
                }
            }
        }
    }

    for (BuildTrapezoid *t = m_trapezoidHead; t; t = t->next) {
        t->portalLeft = IsPortal(t->left) ? (u16)t->left->portal : PORTAL_NONE;
        t->portalRight = IsPortal(t->right) ? (u16)t->right->portal : PORTAL_NONE;
        for (u32 side = 0; side < 2; ++side) {
            const Segment *seg = side ? t->right : t->left;
            if (!IsPortal(seg))
                continue;
            // The sides swap: a trapezoid whose right side is the portal lies to the left of it.
            PortalList &list = m_portals[seg->portal].trapezoidList[side ? LIST_LEFT : LIST_RIGHT];
            TrapezoidTag *tag = (TrapezoidTag *)m_tagPool.PoolAlloc(sizeof(TrapezoidTag), "IPath::IBuild::TrapezoidTag");
            *tag = {t, nullptr};
            if (list.tail)
                list.tail->next = tag;
            else
                list.head = tag;
            list.tail = tag;
            ++list.count;
        }
    }

    // The step is left to the body, since a portal that is split must be visited again. The count
    // is read anew each time, so copies added at the end are handled as well.
    for (u32 i = 0; i < m_portals.Count();) {
        Portal &p = m_portals[i];
        PortalList &left = p.trapezoidList[LIST_LEFT], &right = p.trapezoidList[LIST_RIGHT];
        // After a failure the remaining portals are emptied instead of resolved.
        if (m_failed) {
            left = right = {};
            ++i;
            continue;
        }
        if (left.head && right.head) {
            // Trapezoids on both sides are allowed only for a portal that pairs with its own map.
            if (p.pairMap != (i16)m_mapIndex) {
                m_failed = true;
                const BuildTrapezoid *t = right.head->trapezoid;
                LogMsg(2, "Failure: Dual-sided portal singleton at (%f, %f)", t->topLeftX, t->top.y);
                ++i;
                continue;
            }
            // Splits the portal in two: this entry keeps the left list and the copy takes the
            // right one. The copy must be made before right is cleared, or that list would be
            // lost.
            Portal copy = p;
            copy.trapezoidList[LIST_LEFT] = {};
            right = {};
            // The copy holds the right-hand trapezoids, so it is the one closed for SIDE_LEFT,
            // while SIDE_RIGHT closes this entry. Other values leave both as they were.
            if (p.sides == SIDE_LEFT)
                copy.sides = SIDE_CLOSED;
            else if (p.sides == SIDE_RIGHT)
                p.sides = SIDE_CLOSED;
            // The count before the append is the copy's index: with 5 portals, the copy becomes
            // number 5.
            const u16 index = (u16)m_portals.Count();
            // Trapezoids in the right list have the portal on their left side, so portalLeft is
            // the field to renumber.
            for (TrapezoidTag *tag = copy.trapezoidList[LIST_RIGHT].head; tag; tag = tag->next)
                tag->trapezoid->portalLeft = index;
            ArrayAdd(m_portals, copy);
            // Leaves i alone, so this portal comes round again with only its left list. It also
            // fetches the references afresh, as the append may have moved the array.
            continue;
        }
        if (left.head || right.head) {
            const u32 side = left.head ? LIST_LEFT : LIST_RIGHT;
            PortalList &list = p.trapezoidList[side];
            // All portals share one array, and each refers to its own run by first and count.
            const u32 first = m_portalTrapezoids.Count();
            for (TrapezoidTag *tag = list.head; tag; tag = tag->next)
                ArrayAdd(m_portalTrapezoids, tag->trapezoid);
            // Top to bottom: by top y, then by the top point's x, descending.
            BuildTrapezoid **run = m_portalTrapezoids.m_data + first;
            const u32 n = m_portalTrapezoids.Count() - first;
            // Insertion sort, where equal trapezoids keep their order.
            for (u32 a = 1; a < n; ++a) {
                BuildTrapezoid *t = run[a];
                u32 b = a;
                while (b && (run[b - 1]->top.y < t->top.y ||
                             (run[b - 1]->top.y == t->top.y && run[b - 1]->top.x < t->top.x))) {
                    run[b] = run[b - 1];
                    --b;
                }
                run[b] = t;
            }
            // Keeps only the unbroken run from the top. If the pieces span 100 to 80, 80 to 50 and
            // 30 to 0, the gap of 20 ends the run at two, given that it exceeds the tolerance. The
            // list has a head, so n is at least 1.
            u32 kept = 1;
            while (kept < n && std::fabs(run[kept]->top.y - run[kept - 1]->bottom.y) <= BUILD_TOLERANCE)
                ++kept;
            ArrayTruncate(m_portalTrapezoids, first + kept);
            list = {};
            list.count = kept;
            list.first = first;
            // Records the span for the partner map to trim against. A portal within one map has no
            // such partner.
            if (p.pairMap != (i16)m_mapIndex) {
                const BuildTrapezoid *top = m_portalTrapezoids[first], *bottom = m_portalTrapezoids[first + kept - 1];
                PortalSpan span;
                span.key = m_mapIndex << 16 | (u16)p.portalId;
                // The left list touches the portal with its right edge, so its right corners give
                // the ends of the span.
                span.top = {side == LIST_LEFT ? top->topRightX : top->topLeftX, top->top.y};
                span.bottom = {side == LIST_LEFT ? bottom->bottomRightX : bottom->bottomLeftX, bottom->bottom.y};
                ArrayAdd(*spans, span);
            }
        }
        ++i;
    }
}

// Writes the sub-chunks one after another and must follow Build, whose portal pass fills the lists
// stored here. Each tag states its size up front, so the entries after it must add up to exactly
// that many bytes.
void CBuilder::Write(u32 stage, CArray<u8> *out) {
    // Counts, filled in as the writers below learn them.
    MsChunkWriteTag(stage, PATH_TAG_COUNTS, PATH_COUNTS_BYTES, nullptr, out);
    // An offset rather than a pointer, because the array moves as it grows.
    const u32 countsAt = out->Count();
    for (u32 i = 0; i < 8; ++i)
        Put(out, (u32)0);

    MsChunkWriteTag(stage, PATH_TAG_POINTS, PATH_POINT_SIZE_FIELD * m_seeds.Count(), nullptr, out);
    for (const SeedPoint &p : m_seeds) {
        Put(out, (float)p.x);
        Put(out, (float)p.y);
    }
    m_counts[0] = m_seeds.Count();

    MsChunkWriteTag(stage, PATH_TAG_VERTICES, PATH_VERTEX_BYTES * m_vertexCount, nullptr, out);
    for (const CVertex *v = m_vertexTable.Head(); v; v = m_vertexTable.Next(v)) {
        Put(out, (float)v->x);
        Put(out, (float)v->y);
    }
    m_counts[1] = m_vertexCount;

    // Numbered in a pass of its own because links can point to trapezoids further down the list.
    // Sinks and portal lists use the same numbers.
    u32 index = 0;
    for (BuildTrapezoid *t = m_trapezoidHead; t; t = t->next)
        t->index = index++;
    MsChunkWriteTag(stage, PATH_TAG_TRAPEZOIDS, PATH_TRAPEZOID_BYTES * m_trapezoidCount, nullptr, out);
    bool infinite = false;
    for (const BuildTrapezoid *t = m_trapezoidHead; t; t = t->next) {
        Put(out, TrapezoidNumber(t->above[0]));
        Put(out, TrapezoidNumber(t->above[1]));
        Put(out, TrapezoidNumber(t->below[0]));
        Put(out, TrapezoidNumber(t->below[1]));
        Put(out, t->portalLeft);
        Put(out, t->portalRight);
        // Evens out bounds that have crossed slightly: a top right x of 4.9 beside a top left x of
        // 5.0 is stored as 5.0, so the width is zero and not negative.
        const double topY = t->top.y < t->bottom.y ? t->bottom.y : t->top.y;
        const double topRightX = t->topRightX < t->topLeftX ? t->topLeftX : t->topRightX;
        const double bottomRightX = t->bottomRightX < t->bottomLeftX ? t->bottomLeftX : t->bottomRightX;
        Put(out, (float)topY);
        Put(out, (float)t->bottom.y);
        Put(out, (float)t->topLeftX);
        Put(out, (float)topRightX);
        Put(out, (float)t->bottomLeftX);
        Put(out, (float)bottomRightX);
        if (std::isinf(t->topLeftX) || std::isinf(t->bottomLeftX) || std::isinf(topRightX) ||
            std::isinf(bottomRightX) || std::isinf(topY) || std::isinf(t->bottom.y))
            infinite = true;
    }
    // The build is marked as failed, but writing carries on.
    if (infinite) {
        m_failed = true;
        LogMsg(2, "Failure: Infinite trapezoid bounds");
    }
    m_counts[2] = m_trapezoidCount;

    // Number the nodes depth first: each kind counts from its own base.
    MsChunkWriteTag(stage, PATH_TAG_ROOT, 1, nullptr, out);
    // The type is enough to find the root: it is numbered first, so it is the first node of its
    // kind.
    Put(out, m_root ? m_root->type : (u8)SINK_NODE);
    if (!m_root)
        LogMsg(1, "Path map %u holds no seed point's region and is written empty", m_mapIndex);
    CArray<QueryNodeContainer *> byKind[3] = {CArray<QueryNodeContainer *>(64), CArray<QueryNodeContainer *>(64),
                                              CArray<QueryNodeContainer *>(64)};
    if (m_stack.Count())
        AssertFail("!stack.Count()", __FILE__, __LINE__);
    if (m_root)
        ArrayAdd(m_stack, m_root);
    const u32 base[3] = {FIRST_X_NODE_INDEX, FIRST_Y_NODE_INDEX, FIRST_SINK_NODE_INDEX};
    while (m_stack.Count()) {
        QueryNodeContainer *n = m_stack.Top();
        ArrayTruncate(m_stack, m_stack.Count() - 1);
        if (n->flags & NODE_NUMBERED)
            continue;
        // The mark is not cleared here, so the tree can be numbered only once.
        n->flags |= NODE_NUMBERED;
        // The third Y node gets FIRST_Y_NODE_INDEX + 2, so an id gives both the kind and the place
        // in that kind's sub-chunk.
        n->id = base[n->type] + byKind[n->type].Count();
        ArrayAdd(byKind[n->type], n);
        if (n->type != SINK_NODE) {
            for (QueryNodeContainer *c : n->child)
                if (c && !(c->flags & NODE_NUMBERED))
                    ArrayAdd(m_stack, c);
        }
    }

    MsChunkWriteTag(stage, PATH_TAG_X_NODES, PATH_X_NODE_BYTES * byKind[X_NODE].Count(), nullptr, out);
    // Runs after all nodes are numbered, so children of any kind already have their ids.
    for (const QueryNodeContainer *n : byKind[X_NODE]) {
        const CVertex *start = FindVertex(n->segment.x0, n->segment.y0);
        const CVertex *end = FindVertex(n->segment.x1, n->segment.y1);
        if (!start)
            AssertFail("start", __FILE__, __LINE__);
        if (!end)
            AssertFail("end", __FILE__, __LINE__);
        Put(out, start->index);
        Put(out, end->index);
        Put(out, ChildNumber(n->child[0]));
        Put(out, ChildNumber(n->child[1]));
    }
    m_counts[3] = byKind[X_NODE].Count();

    MsChunkWriteTag(stage, PATH_TAG_Y_NODES, PATH_Y_NODE_BYTES * byKind[Y_NODE].Count(), nullptr, out);
    for (const QueryNodeContainer *n : byKind[Y_NODE]) {
        const CVertex *vertex = FindVertex(n->vertex.x, n->vertex.y);
        if (!vertex)
            AssertFail("vertex", __FILE__, __LINE__);
        Put(out, vertex->index);
        Put(out, ChildNumber(n->child[0]));
        Put(out, ChildNumber(n->child[1]));
    }
    m_counts[4] = byKind[Y_NODE].Count();

    MsChunkWriteTag(stage, PATH_TAG_SINK_NODES, PATH_SINK_NODE_BYTES * byKind[SINK_NODE].Count(), nullptr, out);
    for (const QueryNodeContainer *n : byKind[SINK_NODE]) {
        if (n->type != SINK_NODE)
            AssertFail("curr->type == SINK_NODE", __FILE__, __LINE__);
        Put(out, n->trapezoid->index);
    }
    m_counts[5] = byKind[SINK_NODE].Count();

    MsChunkWriteTag(stage, PATH_TAG_TRAPEZOID_LISTS, PATH_LIST_BYTES * m_portalTrapezoids.Count(), nullptr, out);
    for (const BuildTrapezoid *t : m_portalTrapezoids)
        Put(out, t->index);
    m_counts[7] = m_portalTrapezoids.Count();

    MsChunkWriteTag(stage, PATH_TAG_PORTALS, PATH_PORTAL_BYTES * m_portals.Count(), nullptr, out);
    for (const Portal &p : m_portals) {
        const PortalList &left = p.trapezoidList[LIST_LEFT], &right = p.trapezoidList[LIST_RIGHT];
        // Holds because Portals splits any portal with trapezoids on both sides.
        if (left.count && right.count)
            AssertFail("!curr->trapezoidList[SIDE_LEFT].count || !curr->trapezoidList[SIDE_RIGHT].count", __FILE__,
                       __LINE__);
        // A portal with no trapezoids falls to the right list and is stored with a count of 0.
        const PortalList &list = left.count ? left : right;
        if (list.count >= PORTAL_MAX_TRAPEZOIDS)
            AssertFail("def->trapezoidCount < 1024", __FILE__, __LINE__);
        Put(out, (u16)list.count);
        Put(out, (u16)list.first);
        Put(out, (u16)p.pairMap);
        Put(out, (u16)p.portalId);
        Put(out, p.sides);
    }
    m_counts[6] = m_portals.Count();

    // Fills the space reserved at the start, now that all eight counts are known.
    memcpy(out->m_data + countsAt, m_counts, sizeof(m_counts));
}
