// Chunk triangulation and split propagation (see trnsplit.h).
#include "engine/map/terrain/trnsplit.h"

#include "base/os/win32/exe/errdump/ederror.h"
#include "base/os/win32/exe/exeheap.h"

using namespace ITerrain;

namespace {

// Turns the leaf boxes of a chunk's box map into bitmaps of right triangles and adds splits until
// edges shared with finer boxes have the same vertices on both sides. TerrainChunkTriangulate
// rebuilds one chunk: splits that reach another of its boxes wait in the pending array, and those
// that reach another chunk go into a split list and a queued message. TerrainChunkDeliverSplits
// applies such a list to the receiver through TerrainChunkForceSplit, which can record further
// splits in turn. Both share the per-thread pending array and empty it first, so neither may run
// inside the other on one thread.
constexpr u32 SPLIT_BLOCK_NODES = 32;
constexpr u32 SPLIT_SAVED_LISTS = 4;
// Capacity of the seed queue in TerrainChunkTriangulateBox. One edge of a box of size 32 gives at
// most 1 + 2 + 4 + 8 + 16 = 31 seeds, for the sub-boxes of sizes 32 down to 2 along it, so four
// edges give 124.
constexpr u32 SPLIT_MAX_SEEDS = 4 * (TERRAIN_CHUNK_SIZE - 1);

// Nodes are handed out one at a time, but memory goes back only by whole blocks.
struct SplitBlock {
    SplitBlock *next;
    SplitNode nodes[SPLIT_BLOCK_NODES];
};

// A split owed to another box of the same chunk: the box across, and the edge on which that box
// receives it.
struct PendingSplit {
    u32 box, edge;
};

// The node pool, the saved lists and the pending list. Each thread that
// runs terrains has its own: maps are converted on the download thread
// while the client's terrain runs, and a terrain's destruction releases
// only what its own thread holds.
struct SplitState {
    SplitBlock *blocks = nullptr;
    SplitNode *freeList = nullptr;
    u32 listCount = SPLIT_SAVED_LISTS; // the saved lists count themselves
    SplitList saved[SPLIT_SAVED_LISTS] = {};
    CArray<PendingSplit> pending{16};
};

thread_local SplitState s_split;

// Indexed by 2 x quadrant + triangle parity, the quadrants being top-left, top-right, bottom-left,
// bottom-right. It picks one of the quadrant's two outer edges: triangle 6 in box 3 gives entry 2
// x 2 + 0 = 4, the bottom edge.
const u32 EDGE_OF[8] = {TERRAIN_EDGE_LEFT,  TERRAIN_EDGE_TOP,  TERRAIN_EDGE_TOP,   TERRAIN_EDGE_RIGHT,
                        TERRAIN_EDGE_BOTTOM, TERRAIN_EDGE_LEFT, TERRAIN_EDGE_RIGHT, TERRAIN_EDGE_BOTTOM};
// The edge a receiver sees of a split sent in direction d.
const u32 EDGE_FOR[TERRAIN_DIRS] = {TERRAIN_EDGE_RIGHT, TERRAIN_EDGE_LEFT, TERRAIN_EDGE_BOTTOM, TERRAIN_EDGE_TOP};

// The direction of an edge code: the neighbour across it.
u32 SplitDirection(u32 edge) {
    switch (edge) {
    case TERRAIN_EDGE_LEFT:
        return TERRAIN_DIR_LEFT;
    case TERRAIN_EDGE_RIGHT:
        return TERRAIN_DIR_RIGHT;
    case TERRAIN_EDGE_TOP:
        return TERRAIN_DIR_UP;
    case TERRAIN_EDGE_BOTTOM:
        return TERRAIN_DIR_DOWN;
    default:
        AssertFail("Unknown edge type.", __FILE__, __LINE__);
    }
}

// The same edge seen from the other side.
u32 SplitOpposite(u32 edge) {
    return EDGE_FOR[SplitDirection(edge)];
}

// The array follows the order of the TERRAIN_DIR_ values, which are paired so that direction ^ 1
// is the way back. The result can be null, so callers test it.
Chunk *SplitNeighbour(const Chunk *chunk, u32 direction) {
    Chunk *const neighbours[TERRAIN_DIRS] = {chunk->left, chunk->right, chunk->upper, chunk->lower};
    return neighbours[direction];
}

// Whether the neighbour coordinate in `direction` lies inside the grid.
bool SplitInsideGrid(const Chunk *chunk, const TerrainDims &gridDims, u32 direction) {
    switch (direction) {
    case TERRAIN_DIR_LEFT:
        return chunk->coord.x > 0;
    case TERRAIN_DIR_RIGHT:
        return chunk->coord.x + 1 < gridDims.x;
    case TERRAIN_DIR_UP:
        return chunk->coord.y > 0;
    default:
        return chunk->coord.y + 1 < gridDims.y;
    }
}

// Boxes from TERRAIN_SPLIT_BOXES on have no children, so the bound is tested before a child number
// is formed.
bool SplitBoxIsSplit(const BoxMap *map, u32 box) {
    return box < TERRAIN_SPLIT_BOXES && BoxMapExists(map, 4 * box + 1);
}

// Undoes the child numbers 2t + 2 and 2t + 3: 14 and 15 both give 6. Valid only from t = 2 on,
// since the roots 0 and 1 have no parent.
u32 SplitParent(u32 t) {
    return t / 2 - 1;
}

// The triangle bintree of one leaf box in a box map's triangle bitmap.
struct TriMap {
    u8 *bits;
    u32 offset;
    u32 size;

    TriMap(const BoxMap *map, u32 box) : bits(map->triMap) {
        const TerrainBoxInfo &info = TerrainBoxGet(box);
        offset = info.triangleOffset;
        size = info.size;
    }
    bool Has(u32 t) const { return (bits[(offset + t) >> 3] >> ((offset + t) & 7)) & 1; }
    void Set(u32 t) { bits[(offset + t) >> 3] |= (u8)(1u << ((offset + t) & 7)); }
    void Clear(u32 t) { bits[(offset + t) >> 3] &= (u8) ~(1u << ((offset + t) & 7)); }
    // The last level has no children. In a box of size 2, triangles 0 to 5 can be split and 6 to
    // 13 cannot.
    bool CanHaveChildren(u32 t) const { return t < 2 * size * size - 2; }
    // A split triangle keeps its own bit, so the split shows only in its children's bits. The
    // bound comes first because the child bits of a last-level triangle would fall outside this
    // box's range.
    bool IsTriSplit(u32 t) const { return CanHaveChildren(t) && Has(2 * t + 2) && Has(2 * t + 3); }
    // Two roots, doubling on each level: size 1 has 2 triangles, size 2 has 2 + 4 + 8 = 14.
    u32 Count() const { return 4 * size * size - 2; }
};

// The children of t that touch their box's border: how many, and the last.
u32 SplitBorderChildren(u32 t, u32 *borderChild) {
    u32 count = 0;
    for (u32 child = 2 * t + 2; child <= 2 * t + 3; ++child) {
        // The table is laid out for a whole chunk but serves a leaf of any size, because the
        // numbering below the roots has the same shape. Its edge flag then refers to the leaf's
        // own border.
        if (TerrainTriangleGet(child).edge) {
            ++count;
            *borderChild = child;
        }
    }
    return count;
}

// Takes a node from the free list, adding a block of 32 when the list is empty. The node's fields
// hold leftovers, so the caller must set both.
SplitNode *SplitNodeAlloc() {
    SplitState &s = s_split;
    if (!s.freeList) {
        SplitBlock *block = (SplitBlock *)MEM_ALLOC(sizeof(SplitBlock), 0);
        block->next = s.blocks;
        s.blocks = block;
        for (u32 i = SPLIT_BLOCK_NODES; i-- > 0;) {
            block->nodes[i].next = s.freeList;
            s.freeList = &block->nodes[i];
        }
    }
    SplitNode *node = s.freeList;
    s.freeList = node->next;
    return node;
}

// Returns a list's nodes to the free list and empties it.
void SplitListReturn(SplitList *list) {
    for (SplitNode *node = list->head; node;) {
        SplitNode *next = node->next;
        node->next = s_split.freeList;
        s_split.freeList = node;
        node = next;
    }
    *list = {0, nullptr};
}

void SplitListPush(SplitList *list, u32 value) {
    SplitNode *node = SplitNodeAlloc();
    node->value = value;
    node->next = list->head;
    list->head = node;
    ++list->count;
}

bool SplitListHas(const SplitList &list, u32 value) {
    for (const SplitNode *node = list.head; node; node = node->next)
        if (node->value == value)
            return true;
    return false;
}

// The m_splitsToBeSent bit allows one waiting message per direction until
// TerrainChunkDeliverSplits clears it. The message holds no splits, so those recorded after it was
// queued are still delivered with it.
void SplitMessageAdd(Chunk *chunk, u32 direction, CArray<SplitMessage> *queue) {
    if (chunk->m_splitsToBeSent & (1u << direction))
        return;
    chunk->m_splitsToBeSent |= (u8)(1u << direction);
    ArrayAdd(*queue, SplitMessage{chunk->coord.x, chunk->coord.y, direction});
}

} // namespace

// Frees the blocks even if a list still points into them, so it may run only when no list holds
// nodes.
void TerrainChainPoolFree() {
    SplitState &s = s_split;
    while (SplitBlock *block = s.blocks) {
        s.blocks = block->next;
        MEM_FREE(block);
    }
    s.freeList = nullptr;
}

void TerrainSplitListsAdd(u32 count) {
    s_split.listCount += count;
}

void TerrainSplitListClear(SplitList *list) {
    SplitListReturn(list);
}

void TerrainSplitListRelease(SplitList *list) {
    SplitListReturn(list);
    if (!s_split.listCount)
        AssertFail("s_listCount", __FILE__, __LINE__);
    if (!--s_split.listCount)
        TerrainChainPoolFree();
}

// A count equal to SPLIT_SAVED_LISTS means the lists added by TerrainSplitListsAdd have been
// released again, so no node is in use and the blocks can go. With a higher count, other lists of
// this thread may still hold nodes and the blocks stay.
void TerrainSplitPoolShutdown() {
    SplitState &s = s_split;
    for (SplitList &list : s.saved)
        SplitListReturn(&list);
    if (s.listCount == SPLIT_SAVED_LISTS)
        TerrainChainPoolFree();
    ArrayClear(s.pending);
}

u32 TerrainSplitPoolBlocks() {
    u32 n = 0;
    for (const SplitBlock *block = s_split.blocks; block; block = block->next)
        ++n;
    return n;
}

// Splits a triangle that is not split yet, first creating it if it is missing. `ancestorSplit`
// tells the caller that this happened, and `borderChild` packs the number of border children in
// the high 16 bits with the last one's number in the low 16.
void TerrainChunkSplitTriangle(const BoxMap *map, u32 box, u32 triIndex, u32 *firstChild, u32 *borderChild,
                               u32 *ancestorSplit) {
    TriMap tri(map, box);
    if (tri.CanHaveChildren(triIndex) && tri.IsTriSplit(triIndex))
        AssertFail("!triMap.IsTriSplit(triIndex)", __FILE__, __LINE__);
    if (ancestorSplit)
        *ancestorSplit = 0;
    if (!tri.Has(triIndex)) {
        // Its nearest existing ancestor is split, and so on down to it.
        u32 path[TERRAIN_TRIANGLE_LEVELS];
        u32 depth = 0;
        u32 t = triIndex;
        while (!tri.Has(t)) {
            // Triangles 2 to 5 are never created here, so the roots above a missing triangle must
            // already be split.
            if (!(t >= 6))
                AssertFail("success", __FILE__, __LINE__);
            path[depth++] = t;
            t = SplitParent(t);
        }
        // Works from the top down and sets siblings together, since a triangle counts as split
        // only with both children. If 30 and 14 are missing below 6, it sets 14 and 15, then 30
        // and 31.
        while (depth) {
            const u32 missing = path[--depth];
            const u32 parent = SplitParent(missing);
            tri.Set(2 * parent + 2);
            tri.Set(2 * parent + 3);
        }
        if (ancestorSplit)
            *ancestorSplit = 1;
    }
    tri.Set(2 * triIndex + 2);
    tri.Set(2 * triIndex + 3);
    if (firstChild)
        *firstChild = 2 * triIndex + 2;
    if (borderChild) {
        u32 last = 0;
        const u32 count = SplitBorderChildren(triIndex, &last);
        *borderChild = count << 16 | last;
    }
}

// Passes a split on to the box across the edge that `box` and the parity of `triIndex` select.
// Inside the chunk it becomes a pending entry, unless that box is already split; on the chunk's
// border it goes into the split list.
void TerrainChunkRecordEdgeSplit(Chunk *chunk, u32 box, u32 triIndex, const TerrainDims &gridDims,
                                 CArray<SplitMessage> *messageQueue) {
    const u32 edge = EDGE_OF[2 * ((box - 1) % 4) + (triIndex % 2)];
    const u32 direction = SplitDirection(edge);
    const TerrainBoxInfo &info = TerrainBoxGet(box);
    const u32 n = info.neighbour[direction];
    if (!info.border[direction]) {
        if (!SplitBoxIsSplit(&chunk->boxMaps[0], n))
            ArrayAdd(s_split.pending, PendingSplit{n, SplitOpposite(edge)});
        return;
    }
    if (!SplitInsideGrid(chunk, gridDims, direction))
        return;
    // The neighbour table wraps round the chunk, so n is already the box's number in the
    // neighbouring chunk. The split is listed even if that chunk is not built; only the mark and
    // the message depend on it.
    SplitListPush(&chunk->splitLists[direction], n);
    Chunk *neighbour = SplitNeighbour(chunk, direction);
    if (ChunkIsBuilt(neighbour)) {
        // The receiver's bit points back at this chunk, so that TerrainChunkRequestSplits can ask
        // for the list again after the receiver is rebuilt.
        neighbour->incomingSplits |= (u8)(1u << (direction ^ 1));
        SplitMessageAdd(chunk, direction, messageQueue);
    }
}

// Starts a leaf again from its two root triangles and refines it along its four edges where the
// box across is finer. The seeds form a queue: each names a sub-box on an edge and the triangle
// that has a leg there, and yields seeds for the two halves of that edge.
void TerrainChunkTriangulateBox(Chunk *chunk, u32 box, const TerrainDims &gridDims,
                                CArray<SplitMessage> *messageQueue) {
    const BoxMap *map = &chunk->boxMaps[0];
    TriMap tri(map, box);
    // Erases forced splits as well, so they must be applied after the leaf has been through here.
    for (u32 t = 0; t < tri.Count(); ++t)
        tri.Clear(t);
    tri.Set(0);
    tri.Set(1);
    if (tri.size == 1)
        return;
    struct Seed {
        u32 triangle, box, edge;
    };
    Seed seeds[SPLIT_MAX_SEEDS];
    u32 head = 0, tail = 0;
    seeds[tail++] = {0, box, TERRAIN_EDGE_LEFT};
    seeds[tail++] = {0, box, TERRAIN_EDGE_TOP};
    seeds[tail++] = {1, box, TERRAIN_EDGE_RIGHT};
    seeds[tail++] = {1, box, TERRAIN_EDGE_BOTTOM};
    while (head < tail) {
        const Seed seed = seeds[head++];
        const u32 t = seed.triangle, e = seed.box, edge = seed.edge;
        const u32 direction = SplitDirection(edge);
        // `e` is numbered as a box of the chunk though it lies inside the leaf, which lets it be
        // compared with the equally large box across the edge.
        const TerrainBoxInfo &info = TerrainBoxGet(e);
        const u32 n = info.neighbour[direction];
        const BoxMap *other = map;
        if (info.border[direction]) {
            const Chunk *neighbour = SplitNeighbour(chunk, direction);
            if (!neighbour)
                continue;
            other = &neighbour->boxMaps[0];
        }
        // Only a finer box on the other side asks for more triangles here.
        if (!SplitBoxIsSplit(other, n))
            continue;
        u32 border = 0;
        if (tri.IsTriSplit(t)) {
            u32 last = 0;
            border = SplitBorderChildren(t, &last) << 16 | last;
        } else {
            TerrainChunkSplitTriangle(map, box, t, nullptr, &border, nullptr);
            // A seed's hypotenuse is a diagonal inside the leaf, so its base is in the same leaf.
            // Both sides must be split, or the new midpoint would lie on an unbroken edge of the
            // other triangle.
            const u32 h = TerrainTriangleGet(t).base;
            if (!tri.IsTriSplit(h)) {
                u32 ancestor = 0;
                TerrainChunkSplitTriangle(map, box, h, nullptr, nullptr, &ancestor);
                // Creating the base splits its parent too, which can put a vertex on another edge.
                // In box 0, triangle 6 on the left edge has base 13; if 5 was not split, splitting
                // it adds the midpoint of the bottom edge, which the box below must match.
                if (ancestor)
                    TerrainChunkRecordEdgeSplit(chunk, e, t, gridDims, messageQueue);
            }
        }
        u32 c = border & 0xFFFF;
        // Both children touch the border when both legs of t do, as with roots 0 and 1. The first
        // child is then the one on the vertical edge: for triangle 1, child 4 is on the right and
        // child 5 on the bottom.
        if (border >> 16 == 2)
            c = (edge & TERRAIN_EDGE_VERTICAL) ? 2 * t + 2 : 2 * t + 3;
        if (!tri.IsTriSplit(c))
            TerrainChunkSplitTriangle(map, box, c, nullptr, nullptr, nullptr);
        // The halves would be boxes of size 1, whose counterparts across the edge cannot be split.
        if (info.size == 2)
            continue;
        // The children of c each have a leg on one half of the edge, and the box pairs below
        // follow their order. For the left edge of box 0, c is 2: triangle 6 goes with box 3 in
        // the lower half, 7 with box 1 in the upper.
        const u32 first = 2 * c + 2;
        u32 e1, e2;
        switch (edge) {
        case TERRAIN_EDGE_LEFT:
            e1 = 4 * e + 3, e2 = 4 * e + 1;
            break;
        case TERRAIN_EDGE_RIGHT:
            e1 = 4 * e + 2, e2 = 4 * e + 4;
            break;
        case TERRAIN_EDGE_TOP:
            e1 = 4 * e + 1, e2 = 4 * e + 2;
            break;
        case TERRAIN_EDGE_BOTTOM:
            e1 = 4 * e + 4, e2 = 4 * e + 3;
            break;
        default:
            AssertFail("Unknown edge type.", __FILE__, __LINE__);
        }
        ASSERT(tail + 2 <= SPLIT_MAX_SEEDS);
        seeds[tail++] = {first, e1, edge};
        seeds[tail++] = {first + 1, e2, edge};
    }
}

// Gives the leaf that covers `box` a vertex in the middle of the given edge of that box's parent,
// where the finer side has a corner. Nothing is done if the map is already as fine as `box` there.
void TerrainChunkForceSplit(Chunk *chunk, u32 box, u32 edge, const TerrainDims &gridDims,
                            CArray<SplitMessage> *messageQueue) {
    const BoxMap *map = &chunk->boxMaps[0];
    const u32 leaf = BoxMapFindExisting(map, box);
    if ((leaf < TERRAIN_SPLIT_BOXES && SplitBoxIsSplit(map, leaf)) || leaf == box)
        return;
    if (!(leaf < box))
        AssertFail("leafBoxIndex < boxIndex", __FILE__, __LINE__);
    const u32 parent = (box - 1) >> 2;
    // The parent's number inside the leaf's subtree.
    u32 path[TERRAIN_CHUNK_SIZE_LOG2];
    u32 depth = 0;
    // Collects quadrants from the parent up to the leaf, then replays them downwards with the leaf
    // as box 0. For leaf 1 and box 30 the parent is 7, quadrant 2 of box 1, so e becomes 3.
    for (u32 b = parent; b != leaf; b = (b - 1) >> 2) {
        if (!(depth < TERRAIN_CHUNK_SIZE_LOG2))
            AssertFail("pathPtr - s_path < CHUNK_SIZE_LOG2", __FILE__, __LINE__);
        path[depth++] = (b - 1) % 4;
    }
    u32 e = 0;
    while (depth)
        e = 4 * e + path[--depth] + 1;
    // Tells which way the diagonal between the box's two root triangles runs: from bottom-left to
    // top-right in the leaf itself and in top-right and bottom-left quadrants, the other way in
    // the rest.
    const bool rising = parent == leaf || (parent - 1) % 4 == 1 || (parent - 1) % 4 == 2;
    const u32 *pair = TerrainBoxGet(e).rootTriangle;
    // rootTriangle[0] has its apex on the left side. With a rising diagonal that is the top-left
    // corner, so its legs are the left and top edges; otherwise it is the bottom-left corner, with
    // the left and bottom edges.
    const bool firstOfPair = rising ? (edge == TERRAIN_EDGE_LEFT || edge == TERRAIN_EDGE_TOP)
                                    : (edge == TERRAIN_EDGE_LEFT || edge == TERRAIN_EDGE_BOTTOM);
    const u32 g = firstOfPair ? pair[0] : pair[1];
    TriMap tri(map, leaf);
    // The same edge is split one box size coarser first. The recursion ends at the latest when the
    // parent is the leaf itself, where g is 0 or 1.
    if (g >= 6 && !tri.IsTriSplit(SplitParent(SplitParent(g))))
        TerrainChunkForceSplit(chunk, parent, edge, gridDims, messageQueue);
    u32 c;
    if (tri.CanHaveChildren(g) && tri.IsTriSplit(g)) {
        c = 2 * g + 2;
    } else {
        TerrainChunkSplitTriangle(map, leaf, g, &c, nullptr, nullptr);
        const u32 h = TerrainTriangleGet(g).base;
        if (!tri.IsTriSplit(h)) {
            u32 ancestor = 0;
            TerrainChunkSplitTriangle(map, leaf, h, nullptr, nullptr, &ancestor);
            if (ancestor)
                TerrainChunkRecordEdgeSplit(chunk, parent, g, gridDims, messageQueue);
        }
    }
    const bool vertical = (edge & TERRAIN_EDGE_VERTICAL) != 0;
    // Selects the child whose hypotenuse lies on the edge. The first child is on the vertical edge
    // when the diagonal rises and on the horizontal one when it falls.
    if (rising ? !vertical : vertical)
        ++c;
    if (!tri.IsTriSplit(c))
        TerrainChunkSplitTriangle(map, leaf, c, nullptr, nullptr, nullptr);
}

namespace {

// Applies the pending splits in order, those appended meanwhile too.
void SplitApplyPending(Chunk *chunk, const TerrainDims &gridDims, CArray<SplitMessage> *messageQueue) {
    // Count() is read again on each pass and the entry is copied out, because
    // TerrainChunkForceSplit can append to this array.
    for (u32 i = 0; i < s_split.pending.Count(); ++i) {
        const PendingSplit entry = s_split.pending[i];
        TerrainChunkForceSplit(chunk, entry.box, entry.edge, gridDims, messageQueue);
    }
    ArraySetCount(s_split.pending, 0);
}

} // namespace

// Rebuilds the chunk's triangles from boxMaps[0], makes that map current and frees the chain of
// boxMaps[1]. The old split lists are set aside to find out which neighbours lose splits.
void TerrainChunkTriangulate(Chunk *chunk, const TerrainDims &gridDims, CArray<TerrainCoord> *decimateList,
                             CArray<SplitMessage> *messageQueue) {
    if (!chunk->FlagTest(CHUNK_FLAG_AWAITING_TRIANGULATION))
        AssertFail("FlagTest(CHUNK_FLAG_AWAITING_TRIANGULATION)", __FILE__, __LINE__);
    BoxMap *next = &chunk->boxMaps[0];
    BoxMapCollectLeaves(next);
    SplitState &s = s_split;
    for (u32 d = 0; d < TERRAIN_DIRS; ++d) {
        if (s.saved[d].count)
            AssertFail("!m_count", __FILE__, __LINE__);
        // The nodes change owner without being copied, so the chunk's list must be emptied next or
        // two lists would share them.
        s.saved[d] = chunk->splitLists[d];
        chunk->splitLists[d] = {0, nullptr};
    }
    // This chunk's lists start again: its neighbours hold nothing from it.
    static const u8 backBit[TERRAIN_DIRS] = {0x2, 0x1, 0x8, 0x4};
    for (u32 d = 0; d < TERRAIN_DIRS; ++d)
        if (Chunk *neighbour = SplitNeighbour(chunk, d))
            neighbour->incomingSplits &= (u8)~backBit[d];
    // A full map already has every triangle.
    if (!chunk->FlagTest(CHUNK_FLAG_NEAREST)) {
        ArraySetCount(s.pending, 0);
        for (u32 i = 0; i < next->chain.count; ++i)
            TerrainChunkTriangulateBox(chunk, BoxMapGetLeaf(next, i), gridDims, messageQueue);
        // Runs only after the last leaf is done, since TerrainChunkTriangulateBox would wipe a
        // split forced into a leaf still to come.
        SplitApplyPending(chunk, gridDims, messageQueue);
    }
    // A neighbour that loses splits it had received is triangulated again;
    // additions reach it as messages.
    for (u32 d = 0; d < TERRAIN_DIRS; ++d) {
        Chunk *neighbour = SplitNeighbour(chunk, d);
        if (!ChunkIsBuilt(neighbour) || neighbour->FlagTest(CHUNK_FLAG_AWAITING_TRIANGULATION))
            continue;
        const SplitList &now = chunk->splitLists[d], &before = s.saved[d];
        // Forced splits only add triangles, so a lost one takes a full rebuild. Equal counts are
        // not enough: going from boxes 9 and 12 to 9 and 14 drops 12, which the search below
        // finds.
        bool dropped = now.count < before.count || (before.count && !now.count);
        for (const SplitNode *node = before.head; node && !dropped; node = node->next)
            dropped = !SplitListHas(now, node->value);
        if (dropped) {
            neighbour->FlagSet(CHUNK_FLAG_AWAITING_TRIANGULATION);
            ArrayAdd(*decimateList, neighbour->coord);
        }
    }
    for (SplitList &list : s.saved)
        SplitListReturn(&list);
    chunk->FlagClear(CHUNK_FLAG_AWAITING_TRIANGULATION | CHUNK_FLAG_UNTRIANGULATED);
    chunk->currentBoxMap = next;
    BoxMapFreeChain(&chunk->boxMaps[1]);
    // The rebuild wiped what neighbours had delivered earlier, so those marked in incomingSplits
    // are asked to send their lists again.
    TerrainChunkRequestSplits(chunk, messageQueue);
}

void TerrainChunkRequestSplits(Chunk *chunk, CArray<SplitMessage> *messageQueue) {
    for (u32 i = 0; i < TERRAIN_DIRS; ++i) {
        if (!(chunk->incomingSplits & (1u << i)))
            continue;
        Chunk *neighbour = SplitNeighbour(chunk, i);
        if (ChunkIsBuilt(neighbour))
            SplitMessageAdd(neighbour, i ^ 1, messageQueue);
    }
}

// Leaves the sender's list in place, so that it can be delivered again and compared at the
// sender's next triangulation.
void TerrainChunkDeliverSplits(Chunk *sender, const TerrainDims &gridDims, u32 direction, Chunk *receiver,
                               CArray<SplitMessage> *messageQueue) {
    if (!(direction < TERRAIN_DIRS))
        AssertFail("direction < DIRECTIONS", __FILE__, __LINE__);
    sender->m_splitsToBeSent &= (u8) ~(1u << direction);
    ArraySetCount(s_split.pending, 0);
    for (const SplitNode *node = sender->splitLists[direction].head; node; node = node->next)
        TerrainChunkForceSplit(receiver, node->value, EDGE_FOR[direction], gridDims, messageQueue);
    SplitApplyPending(receiver, gridDims, messageQueue);
}
