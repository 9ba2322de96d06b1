// The segment BSP of the path map build: finds where each new segment of a
// path map meets the ones before it, so the decomposition can cut it there.
// All tests are exact; nodes are never split, so a segment that straddles a
// node's line is stored in every leaf it reaches.
#include <cmath>
#include <new>

#include "base/os/win32/exe/errdump/ederror.h"
#include "engine/map/path/pathbuild.h"

using namespace IPath::IBuild;

namespace {

// The node copies the segment's coordinates, so the segment itself may be temporary. Both children
// start null, which marks them as free slots for later segments.
BspNode *NewNode(SegmentBsp *bsp, const Segment &s) {
    BspNode *node = (BspNode *)bsp->nodePool.PoolAlloc(sizeof(BspNode), "IPath::BspNode");
    *node = {s.x0, s.y0, s.x1, s.y1, s.vector, nullptr, nullptr};
    return node;
}

void ClearRanges(SegmentBsp *bsp) {
    // The ranges belong to a single new segment, so they go back to the pool before the next one
    // is measured.
    while (RangeEntry *r = bsp->ranges) {
        bsp->ranges = r->next;
        bsp->rangePool.PoolFree(r);
    }
}

// Adds [lo, hi] to the sorted, disjoint range list; touching ranges merge.
void InsertRange(SegmentBsp *bsp, double lo, double hi) {
    RangeEntry **link = &bsp->ranges;
    // Skips the ranges that end before lo. One that ends exactly at lo stops the walk and is
    // merged: with [0, 0.2] and [0.5, 0.6] stored, adding [0.2, 0.5] leaves the single range [0,
    // 0.6].
    while (*link && (*link)->hi < lo)
        link = &(*link)->next;
    RangeEntry *at = *link;
    if (!at || at->lo > hi) {
        RangeEntry *r = (RangeEntry *)bsp->rangePool.PoolAlloc(sizeof(RangeEntry), "IPath::RangeEntry");
        *r = {lo, hi, at};
        *link = r;
        return;
    }
    if (lo < at->lo)
        at->lo = lo;
    if (hi > at->hi)
        at->hi = hi;
    // The grown range may now reach its followers, so each one it touches is taken in and freed;
    // this keeps the list disjoint.
    while (at->next && at->next->lo <= at->hi) {
        RangeEntry *next = at->next;
        if (next->hi > at->hi)
            at->hi = next->hi;
        at->next = next->next;
        bsp->rangePool.PoolFree(next);
    }
}

void AddSplit(SegmentBsp *bsp, double t, u32 newVertex) {
    ArrayAdd(bsp->splits, SplitEntry{t, newVertex});
}

// Queues the node's children for the search. A free child is noted by its address instead and
// filled only after the whole search, so the new segment never meets itself.
void VisitBoth(SegmentBsp *bsp, BspNode *node) {
    if (node->front)
        ArrayAdd(bsp->stack, node->front);
    else
        ArrayAdd(bsp->slots, &node->front);
    if (node->back)
        ArrayAdd(bsp->stack, node->back);
    else
        ArrayAdd(bsp->slots, &node->back);
}

bool Covered(const SegmentBsp *bsp) {
    for (const RangeEntry *r = bsp->ranges; r; r = r->next) {
        // The ranges are sorted and do not touch, so the first that ends at 0 or later decides: if
        // it does not span 0 to 1 by itself, a gap follows or precedes it and no later range can
        // close it.
        if (r->hi >= 0)
            return r->hi >= 1 && r->lo <= 0;
    }
    return false;
}

// Tells whether a cut falls inside a stretch shared with earlier segments. Cuts at the very ends
// of a range do not count as inside and are kept.
bool StrictlyCovered(const SegmentBsp *bsp, double t) {
    for (const RangeEntry *r = bsp->ranges; r; r = r->next) {
        if (r->lo < t && t < r->hi)
            return true;
    }
    return false;
}

// Insertion sort by t: the lists are short and the order of equal
// parameters does not matter, as those entries merge.
void SortSplits(CArray<SplitEntry> &splits) {
    for (u32 i = 1; i < splits.Count(); ++i) {
        const SplitEntry e = splits[i];
        u32 j = i;
        while (j && splits[j - 1].t > e.t) {
            splits[j] = splits[j - 1];
            --j;
        }
        splits[j] = e;
    }
}

} // namespace

SegmentBsp *PathBspCreate(u32 mapIndex) {
    SegmentBsp *bsp = new SegmentBsp;
    bsp->mapIndex = mapIndex;
    bsp->root = nullptr;
    bsp->ranges = nullptr;
    return bsp;
}

void PathBspDestroy(SegmentBsp *bsp) {
    ASSERT(bsp);
    // The pools free every node and range; the stack walk of the original
    // tree is not needed for that.
    delete bsp;
}

// Walks the tree with an explicit stack and measures everything by the parameter along s, 0 at its
// upper end and 1 at its lower. Cuts and covered ranges are gathered first, then the cuts are
// sorted and merged, and only then is the trimmed segment stored.
void PathBspSplit(SegmentBsp *bsp, const Segment &s, Segment *trimmed, CArray<SplitEntry> *splitList) {
    ASSERT(bsp && trimmed && splitList);
    // Merging below compares with the last entry of the list, so cuts left from another segment
    // would mix with these.
    ASSERT(!splitList->Count());
    *trimmed = s;
    if (!bsp->root) {
        bsp->root = NewNode(bsp, s);
        ArrayAdd(*splitList, SplitEntry{0.0, 1});
        ArrayAdd(*splitList, SplitEntry{1.0, 1});
        return;
    }
    ClearRanges(bsp);
    ArrayClear(bsp->slots);
    ArrayClear(bsp->splits);
    ArrayClear(bsp->stack);
    // The two ends go in first because the search reaches them as splits[0] and splits[1] to
    // withdraw their new vertex; sorting must wait until it is over.
    AddSplit(bsp, 0.0, 1);
    AddSplit(bsp, 1.0, 1);
    ArrayAdd(bsp->stack, bsp->root);
    const BuildVec v = s.vector;
    while (bsp->stack.Count()) {
        BspNode *n = bsp->stack.Top();
        ArrayTruncate(bsp->stack, bsp->stack.Count() - 1);
        while (n) {
            // The cross product of the two directions; exactly 0 means parallel.
            const double d = v.x * n->vector.y - v.y * n->vector.x;
            if (d == 0) {
                // Parallel segments matter only on the same line, tested by whether the node's
                // lower end lies on the line of s.
                if ((n->x1 - s.x0) * v.y == v.x * (n->y1 - s.y0)) {
                    if ((s.x0 == n->x0 && s.y0 == n->y0) || (s.x0 == n->x1 && s.y0 == n->y1))
                        bsp->splits[0].newVertex = 0;
                    if ((s.x1 == n->x0 && s.y1 == n->y0) || (s.x1 == n->x1 && s.y1 == n->y1))
                        bsp->splits[1].newVertex = 0;
                    double tA, tB;
                    // Divides by the larger component, which cannot be 0 as a segment's vector
                    // never is. With s from (0, 10) to (0, 0) and a node from (0, 8) to (0, 4), tA
                    // is 0.2 and tB 0.6: two cuts at existing vertices and the covered range [0.2,
                    // 0.6].
                    if (std::fabs(v.x) <= std::fabs(v.y)) {
                        tA = (n->y0 - s.y0) / v.y;
                        tB = (n->y1 - s.y0) / v.y;
                    } else {
                        tA = (n->x0 - s.x0) / v.x;
                        tB = (n->x1 - s.x0) / v.x;
                    }
                    const double lo = tA < tB ? tA : tB, hi = tA < tB ? tB : tA;
                    if (lo > 0 && lo < 1)
                        AddSplit(bsp, lo, 0);
                    if (hi > 0) {
                        if (hi < 1)
                            AddSplit(bsp, hi, 0);
                        // Reached only when the overlap has length; segments that merely touch end
                        // to end cover nothing.
                        if (lo < 1)
                            InsertRange(bsp, lo, hi);
                    }
                }
            } else {
                // t is where the lines cross along s, u where along the node. For s from (0, 10)
                // to (0, 0) and a node from (5, 5) to (-5, 5), d is -100 and both are 0.5, so s
                // gets a cut with a new vertex.
                const double dx = s.x0 - n->x0, dy = s.y0 - n->y0;
                const double t = (dy * n->vector.x - dx * n->vector.y) / d;
                const double u = (dy * v.x - dx * v.y) / d;
                const bool uEnd = u == 0 || u == 1;
                if (t == 0) {
                    if (uEnd)
                        bsp->splits[0].newVertex = 0;
                } else if (t == 1) {
                    if (uEnd)
                        bsp->splits[1].newVertex = 0;
                } else if (t > 0 && t < 1) {
                    // At an end of the node the vertex already exists. With u outside 0 to 1, s
                    // passes beyond the node and needs no cut, yet it still lies on both sides of
                    // the line and goes on into both children.
                    if (uEnd)
                        AddSplit(bsp, t, 0);
                    else if (u > 0 && u < 1)
                        AddSplit(bsp, t, 1);
                    VisitBoth(bsp, n);
                    break;
                }
            }
            // The side of the node's line each end of s is on: negative is front, positive is
            // back. Only when both ends are strictly on one side can the other child be left out;
            // an end on the line sends the search into both.
            const double s0 = (s.x0 - n->x0) * n->vector.y - (s.y0 - n->y0) * n->vector.x;
            const double s1 = (s.x1 - n->x0) * n->vector.y - (s.y1 - n->y0) * n->vector.x;
            BspNode **child;
            if (s0 < 0 && s1 < 0)
                child = &n->front;
            else if (s0 > 0 && s1 > 0)
                child = &n->back;
            else {
                VisitBoth(bsp, n);
                break;
            }
            if (!*child) {
                ArrayAdd(bsp->slots, child);
                break;
            }
            n = *child;
        }
    }
    // Returning here leaves the split list empty and the slots unfilled, so the tree keeps its
    // shape.
    if (Covered(bsp))
        return;
    SortSplits(bsp->splits);
    for (const SplitEntry &e : bsp->splits) {
        // This also drops an end of s that lies inside an earlier range. With [-0.2, 0.3] covered,
        // the cut at 0 goes and 0.3 becomes the first one.
        if (StrictlyCovered(bsp, e.t))
            continue;
        if (splitList->Count() && splitList->Top().t == e.t) {
            // Cuts at the same parameter become one, which needs a new vertex only if none of them
            // found an existing one.
            splitList->Top().newVertex = splitList->Top().newVertex && e.newVertex;
            continue;
        }
        ArrayAdd(*splitList, e);
    }
    // At least one cut is left here, since a part of s is uncovered and the ends of that part are
    // cuts.
    const double tFirst = (*splitList)[0].t, tLast = splitList->Top().t;
    trimmed->x0 = s.x0 + v.x * tFirst;
    trimmed->y0 = s.y0 + v.y * tFirst;
    trimmed->x1 = s.x0 + v.x * tLast;
    trimmed->y1 = s.y0 + v.y * tLast;
    // Taken from the trimmed ends, not scaled from v, so that later tests against the stored node
    // use a vector that fits its coordinates.
    trimmed->vector = {trimmed->x1 - trimmed->x0, trimmed->y1 - trimmed->y0};
    // Every free slot reached gets its own node with the same trimmed segment, so later searches
    // find it from whichever side they come.
    for (BspNode **slot : bsp->slots)
        *slot = NewNode(bsp, *trimmed);
}
