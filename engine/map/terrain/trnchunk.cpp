// Terrain chunks and the chunk manager (see trnchunk.h).
#include "engine/map/terrain/trnchunk.h"

#include <new>

#include "base/os/win32/exe/errdump/ederror.h"
#include "base/os/win32/exe/exeheap.h"
#include "base/rtl/handle.h"
#include "base/services/space.h"
#include "engine/map/terrain/trnsplit.h"

using namespace ITerrain;

namespace {

// Maps chunk coordinates to records through a row-major grid of pointers and carries each record
// through acquire, linking, handle installs and release. A released record leaves its cell for the
// manager's released list, keeping its peak field and box maps, and acquire takes from that list
// before it allocates. Built neighbours point at each other, so TerrainUnlinkNeighbours has to run
// before TerrainChunkRelease, which leaves those links alone. The scratch stacks are separate
// state shared by the whole program, and each slot goes through alloc, get and free in that order.
void *s_stack[TERRAIN_STACKS];

void CheckCoord(const ChunkMgr *mgr, const TerrainCoord &coord) {
    if (!(coord.x < mgr->m_gridDims.x))
        AssertFail("coord.x < m_gridDims.x", __FILE__, __LINE__);
    if (!(coord.y < mgr->m_gridDims.y))
        AssertFail("coord.y < m_gridDims.y", __FILE__, __LINE__);
}

// Returns the grid slot by reference so that acquire and release can write it in place. In a grid
// 16 wide, (3, 2) is cell 2 * 16 + 3 = 35; an x of 16 would land in the next row, hence the check
// on each axis.
Chunk *&Cell(ChunkMgr *mgr, const TerrainCoord &coord) {
    CheckCoord(mgr, coord);
    return mgr->grid[coord.y * mgr->m_gridDims.x + coord.x];
}

// Gives new and recycled records the same blank state. Handles and the pending index list are
// overwritten without being released, so FreeResources must already have run on a recycled record.
void Reset(Chunk *chunk) {
    chunk->coord = {0, 0};
    chunk->originX = chunk->originY = 0;
    chunk->left = chunk->right = chunk->upper = chunk->lower = nullptr;
    chunk->detailDistance = 0;
    for (float &h : chunk->cornerHeights)
        h = 0;
    chunk->indexCount = 0;
    chunk->vertexCount = 0;
    chunk->pendingIndices = nullptr;
    chunk->heightRange[0] = chunk->heightRange[1] = 0;
    // One block holds both fields, with the errors starting at byte 682, so m_errorField must not
    // be freed on its own. A recycled record arrives with its block and keeps it, contents
    // uncleared.
    if (!chunk->m_peakField) {
        if (chunk->m_errorField)
            AssertFail("!m_errorField", __FILE__, __LINE__);
        chunk->m_peakField = (u8 *)MEM_ALLOC(TERRAIN_PEAK_FIELD_BYTES, 0);
        chunk->m_errorField = chunk->m_peakField + TERRAIN_ERROR_FIELD_OFFSET;
    }
    BoxMapReset(&chunk->boxMaps[0]);
    BoxMapReset(&chunk->boxMaps[1]);
    chunk->currentBoxMap = &chunk->boxMaps[0];
    // Assigning the whole word also drops CHUNK_FLAG_DESTROYED from a recycled record, which
    // CheckAlive would otherwise reject.
    chunk->flags = CHUNK_FLAGS_RESET;
    chunk->level = -1;
    chunk->textureLevel = -1;
    chunk->triangleCount = 0;
    for (SplitList &list : chunk->splitLists)
        list = {0, 0};
    chunk->incomingSplits = 0;
    chunk->m_splitsToBeSent = 0;
    chunk->geoset = chunk->pendingGeoset = nullptr;
    chunk->material = chunk->pendingMaterial = nullptr;
    chunk->model = chunk->secondModel = nullptr;
    chunk->lightTexture = nullptr;
}

// Releases the handles and the pending index list, returns the leaf chains.
void FreeResources(Chunk *chunk) {
    // The array holds copies of the handles, so the fields still have to be nulled after the loop.
    // With them null, a second call on the same record releases nothing twice.
    void *handles[] = {chunk->geoset,   chunk->pendingGeoset, chunk->material, chunk->pendingMaterial,
                       chunk->model,    chunk->secondModel,   chunk->lightTexture};
    for (void *handle : handles)
        if (handle)
            HandleRelease(handle);
    chunk->geoset = chunk->pendingGeoset = nullptr;
    chunk->material = chunk->pendingMaterial = nullptr;
    chunk->model = chunk->secondModel = nullptr;
    chunk->lightTexture = nullptr;
    if (chunk->pendingIndices)
        MEM_FREE(chunk->pendingIndices);
    chunk->pendingIndices = nullptr;
    chunk->indexCount = 0;
    // The maps are reset but not freed, because a parked record takes them along to its next use;
    // BoxMapFree waits for DestroyRecord.
    BoxMapReset(&chunk->boxMaps[0]);
    BoxMapReset(&chunk->boxMaps[1]);
}

// Frees a record for good.
void DestroyRecord(Chunk *chunk) {
    // Records come here both from grid cells and from the released list. For a parked one this
    // second pass finds null handles.
    FreeResources(chunk);
    if (!chunk->m_peakField)
        AssertFail("m_peakField", __FILE__, __LINE__);
    MEM_FREE(chunk->m_peakField);
    // The loop in TerrainChunkMgrDestroy relies on this unlink: it keeps asking for the head until
    // the list is empty.
    chunk->link.Unlink();
    for (SplitList &list : chunk->splitLists)
        TerrainSplitListRelease(&list);
    BoxMapFree(&chunk->boxMaps[0]);
    BoxMapFree(&chunk->boxMaps[1]);
    // The record was built by placement new in MEM_ALLOC memory, so destruction and freeing are
    // two separate steps.
    chunk->~Chunk();
    MEM_FREE(chunk);
}

} // namespace

void TerrainChunkMgrInit(ChunkMgr *mgr, const TerrainDims &dims) {
    TerrainChainBufferInit(&mgr->chains);
    // The division drops any remainder: dims of 64 x 96 with chunks of 32 give a 2 x 3 grid of 6
    // cells.
    mgr->m_gridDims = {dims.x / TERRAIN_CHUNK_SIZE, dims.y / TERRAIN_CHUNK_SIZE};
    ArraySetCountExact(mgr->grid, mgr->m_gridDims.x * mgr->m_gridDims.y);
    for (Chunk *&cell : mgr->grid)
        cell = nullptr;
}

void TerrainChunkMgrDestroy(ChunkMgr *mgr) {
    for (Chunk *&cell : mgr->grid) {
        if (cell)
            DestroyRecord(cell);
        cell = nullptr;
    }
    while (Chunk *chunk = mgr->released.Head())
        DestroyRecord(chunk);
    ArrayClear(mgr->grid);
    // This buffer must outlive the records, whose box maps were set up on mgr->chains and are
    // reset and freed by DestroyRecord.
    ArrayClear(mgr->chains.m_chunkBuffer);
    mgr->chains.freeHead = 0;
}

Chunk *TerrainChunkMgrGet(const ChunkMgr *mgr, const TerrainCoord &coord) {
    CheckCoord(mgr, coord);
    return mgr->grid[coord.y * mgr->m_gridDims.x + coord.x];
}

// The rect's ends are exclusive and may equal the grid dimensions. On true the iterator already
// stands on the first cell, so a caller handles that cell before calling TerrainChunkRectNext. On
// false cell and rowEnd are not set, and the iterator must not be advanced.
bool TerrainChunkRectBegin(ChunkMgr *mgr, const TerrainRect &rect, ChunkRectIterator *it) {
    if (!(rect.x1 <= mgr->m_gridDims.x && rect.y1 <= mgr->m_gridDims.y))
        AssertFail("rect.x1 <= m_mgr->m_gridDims.x && rect.y1 <= m_mgr->m_gridDims.y", __FILE__, __LINE__);
    if (!(rect.x1 >= rect.x0 && rect.y1 >= rect.y0))
        AssertFail("rect.x1 >= rect.x0 && rect.y1 >= rect.y0", __FILE__, __LINE__);
    it->m_mgr = mgr;
    it->rect = rect;
    it->rowWidth = rect.x1 - rect.x0;
    it->x = rect.x0;
    it->y = rect.y0;
    if (rect.x0 == rect.x1 || rect.y0 == rect.y1)
        return false;
    it->cell = &mgr->grid[rect.y0 * mgr->m_gridDims.x + rect.x0];
    it->rowEnd = it->cell + it->rowWidth;
    return true;
}

bool TerrainChunkRectNext(ChunkRectIterator *it) {
    if (!it->m_mgr)
        AssertFail("m_mgr", __FILE__, __LINE__);
    ++it->x;
    if (++it->cell != it->rowEnd)
        return true;
    // A rect of x 2 to 4 and y 1 to 3 in a grid 10 wide visits cells 12, 13, 22 and 23; then y
    // reaches 3 and the walk ends.
    if (++it->y >= it->rect.y1)
        return false;
    it->x = it->rect.x0;
    it->cell = &it->m_mgr->grid[it->y * it->m_mgr->m_gridDims.x + it->x];
    it->rowEnd = it->cell + it->rowWidth;
    return true;
}

Chunk *TerrainChunkAcquire(ChunkMgr *mgr, const TerrainCoord &coord) {
    Chunk *&cell = Cell(mgr, coord);
    // An occupied cell is returned untouched, so acquiring twice gives the same record with its
    // state intact.
    if (cell)
        return cell;
    // Release adds at the tail, so the head is the record parked longest.
    Chunk *chunk = mgr->released.Head();
    if (chunk) {
        if (!chunk->FlagTest(CHUNK_FLAG_DESTROYED))
            AssertFail("chunk->FlagTest(CHUNK_FLAG_DESTROYED)", __FILE__, __LINE__);
        mgr->released.ListUnlink(chunk);
    } else {
        chunk = new (MEM_ALLOC(sizeof(Chunk), 0)) Chunk;
        // Reset tests m_peakField to decide whether to allocate and resets the box maps, so both
        // must be initialised before it runs.
        chunk->m_peakField = nullptr;
        chunk->m_errorField = nullptr;
        BoxMapInit(&chunk->boxMaps[0], &mgr->chains);
        BoxMapInit(&chunk->boxMaps[1], &mgr->chains);
        for (SplitList &list : chunk->splitLists)
            list = {0, 0};
        TerrainSplitListsAdd(4);
    }
    Reset(chunk);
    // Must follow Reset, which zeroes the coordinate. The origin stays zero until
    // TerrainChunkSetOrigin.
    chunk->coord = coord;
    cell = chunk;
    return chunk;
}

void TerrainChunkRelease(ChunkMgr *mgr, const TerrainCoord &coord) {
    Chunk *&cell = Cell(mgr, coord);
    // Copied first because cell refers to the grid slot itself, which is nulled below.
    Chunk *chunk = cell;
    if (!chunk)
        AssertFail("chunk", __FILE__, __LINE__);
    FreeResources(chunk);
    // A stale pointer to the parked record trips CheckAlive until the record is reused; after that
    // nothing tells the two uses apart.
    chunk->FlagSet(CHUNK_FLAG_DESTROYED);
    mgr->released.ListAddTail(chunk);
    cell = nullptr;
}

namespace {

void CheckAlive(const Chunk *chunk) {
    if (chunk->FlagTest(CHUNK_FLAG_DESTROYED))
        AssertFail("!FlagTest(CHUNK_FLAG_DESTROYED)", __FILE__, __LINE__);
}

// The slot owns its own duplicate, so the caller keeps the handle it passed and still has to
// release it. A null handle just empties the slot.
template <class H>
void Replace(H *slot, H handle) {
    if (*slot)
        HandleRelease(*slot);
    *slot = handle ? (H)HandleDuplicate(handle) : nullptr;
}

} // namespace

void TerrainChunkSetOrigin(Chunk *chunk, const TerrainCoord &coord, float terrainX0, float terrainY1) {
    CheckAlive(chunk);
    chunk->coord = coord;
    // Columns run right from terrainX0 and rows run down from terrainY1, so chunk (1, 2) starts
    // one chunk distance to the right and two below.
    chunk->originX = terrainX0 + TERRAIN_CHUNK_DIST * (float)coord.x;
    chunk->originY = terrainY1 - TERRAIN_CHUNK_DIST * (float)coord.y;
}

void TerrainChunkSetCorners(Chunk *chunk, float topLeft, float topRight, float bottomLeft, float bottomRight) {
    chunk->cornerHeights[0] = topLeft;
    chunk->cornerHeights[1] = topRight;
    chunk->cornerHeights[2] = bottomLeft;
    chunk->cornerHeights[3] = bottomRight;
}

void TerrainChunkSetGeoset(Chunk *chunk, HGrGeoset geoset) {
    CheckAlive(chunk);
    Replace(&chunk->pendingGeoset, geoset);
    // The chunk's detail state is copied at the time of the call, so CHUNK_FLAG_FULL must already
    // match the geoset being stored. A later change of that flag leaves this note as it was.
    if (chunk->FlagTest(CHUNK_FLAG_FULL))
        chunk->FlagSet(CHUNK_FLAG_GEOSET_FULL);
    else
        chunk->FlagClear(CHUNK_FLAG_GEOSET_FULL);
}

void TerrainChunkSetMaterial(Chunk *chunk, HGrMaterial material) {
    CheckAlive(chunk);
    Replace(&chunk->pendingMaterial, material);
    if (chunk->FlagTest(CHUNK_FLAG_FULL))
        chunk->FlagSet(CHUNK_FLAG_INDEX_FULL);
    else
        chunk->FlagClear(CHUNK_FLAG_INDEX_FULL);
}

void TerrainChunkSetLightTexture(Chunk *chunk, HGrTexture texture) {
    CheckAlive(chunk);
    Replace(&chunk->lightTexture, texture);
}

void TerrainLinkNeighbours(ChunkMgr *mgr, Chunk *chunk) {
    const TerrainCoord c = chunk->coord;
    const TerrainDims grid = mgr->m_gridDims;
    // Each side: the neighbour's place, its back link, the bit the chunk's
    // split list gives the neighbour and the bit the neighbour's gives the
    // chunk.
    struct Side {
        bool inside;
        TerrainCoord at;
        Chunk *Chunk::*link;
        Chunk *Chunk::*back;
        u32 list, backList;
        u8 giveNeighbour, giveChunk;
    };
    // Each bit is named from its receiver's side. If this chunk's left list holds splits, the left
    // neighbour gets 0x2, because to that neighbour this chunk is the right one. At x = 0 the x -
    // 1 wraps, but inside is false there and the place is not looked up.
    const Side sides[4] = {
        {c.x > 0, {c.x - 1, c.y}, &Chunk::left, &Chunk::right, 0, 1, 0x2, 0x1},
        {c.x + 1 < grid.x, {c.x + 1, c.y}, &Chunk::right, &Chunk::left, 1, 0, 0x1, 0x2},
        {c.y > 0, {c.x, c.y - 1}, &Chunk::upper, &Chunk::lower, 2, 3, 0x8, 0x4},
        {c.y + 1 < grid.y, {c.x, c.y + 1}, &Chunk::lower, &Chunk::upper, 3, 2, 0x4, 0x8},
    };
    for (const Side &side : sides) {
        Chunk *neighbour = side.inside ? TerrainChunkMgrGet(mgr, side.at) : nullptr;
        // An unbuilt neighbour gets no link now; its own later call can set both ends through the
        // back pointer.
        if (!ChunkIsBuilt(neighbour)) {
            chunk->*side.link = nullptr;
            continue;
        }
        chunk->*side.link = neighbour;
        neighbour->*side.back = chunk;
        if (chunk->splitLists[side.list].count)
            neighbour->incomingSplits |= side.giveNeighbour;
        if (neighbour->splitLists[side.backList].count)
            chunk->incomingSplits |= side.giveChunk;
    }
}

void TerrainUnlinkNeighbours(Chunk *chunk) {
    // Each block clears the link and the bit that TerrainLinkNeighbours set on that neighbour: the
    // left one loses 0x2, its mark for splits held on its right. The chunk's own incomingSplits is
    // left for Reset.
    if (Chunk *n = chunk->left) {
        n->right = nullptr;
        n->incomingSplits &= (u8)~0x2;
    }
    if (Chunk *n = chunk->right) {
        n->left = nullptr;
        n->incomingSplits &= (u8)~0x1;
    }
    if (Chunk *n = chunk->upper) {
        n->lower = nullptr;
        n->incomingSplits &= (u8)~0x8;
    }
    if (Chunk *n = chunk->lower) {
        n->upper = nullptr;
        n->incomingSplits &= (u8)~0x4;
    }
    chunk->left = chunk->right = chunk->upper = chunk->lower = nullptr;
}

void *TerrainStackAlloc(u32 index) {
    if (!(index < arrsize(s_stack)))
        AssertFail("index < arrsize(s_stack)", __FILE__, __LINE__);
    // A slot has one holder at a time; allocating it again before TerrainStackFree is a caller
    // error.
    if (s_stack[index])
        AssertFail("!s_stack[index]", __FILE__, __LINE__);
    s_stack[index] = SpaceAlloc(TERRAIN_STACK_BYTES, false);
    return s_stack[index];
}

void *TerrainStackGet(u32 index) {
    if (!(index < arrsize(s_stack)))
        AssertFail("index < arrsize(s_stack)", __FILE__, __LINE__);
    if (!s_stack[index])
        AssertFail("s_stack[index]", __FILE__, __LINE__);
    return s_stack[index];
}

void TerrainStackFree(u32 index) {
    if (!(index < arrsize(s_stack)))
        AssertFail("index < arrsize(s_stack)", __FILE__, __LINE__);
    if (!s_stack[index])
        AssertFail("s_stack[index]", __FILE__, __LINE__);
    SpaceFree(s_stack[index]);
    // Nulling the slot lets the next TerrainStackAlloc of this index pass its check.
    s_stack[index] = nullptr;
}

void TerrainMakeFullIndices(u16 indices[TERRAIN_FULL_INDICES]) {
    // 6144 / 6 gives 1024 quads, and the last vertex, 4 * 1023 + 3 = 4095, fits in a u16.
    for (u32 k = 0; k < TERRAIN_FULL_INDICES / 6; ++k) {
        const u16 v = (u16)(4 * k);
        u16 *out = indices + 6 * k;
        out[0] = v;
        out[1] = (u16)(v + 1);
        out[2] = (u16)(v + 2);
        out[3] = (u16)(v + 2);
        out[4] = (u16)(v + 1);
        out[5] = (u16)(v + 3);
    }
}
