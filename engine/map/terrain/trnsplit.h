// Chunk triangulation and split propagation: the box map chosen by the level
// of detail (trnlod.h) becomes triangles without cracks. Each leaf box is
// covered by a right-triangle bintree (numbered as the chunk's, trntables.h,
// scaled to the box) whose triangles are split only as far as the vertices
// of finer boxes beside it ask, inside the chunk and across its edges. A
// split that must reach a neighbouring chunk goes into the chunk's split
// list for that direction and is sent to the neighbour as a message (the
// update's decimate phase 1), where the matching splits are forced. When a
// chunk's new triangulation drops splits a neighbour had received, the
// neighbour is triangulated again.
//
// The split lists' nodes, the saved lists and the pending list are per
// thread: a map conversion on another thread makes and destroys terrains of
// its own.
#pragma once

#include "base/rtl/array.h"
#include "base/rtl/types.h"
#include "engine/map/terrain/trnchunk.h"
#include "engine/map/terrain/trnupdate.h"

// Edge codes: the side bits of a box's border mask with the axis the edge
// runs along.
enum : u32 {
    TERRAIN_EDGE_VERTICAL = 0x10,
    TERRAIN_EDGE_HORIZONTAL = 0x20,
    TERRAIN_EDGE_LEFT = 0x11,
    TERRAIN_EDGE_RIGHT = 0x12,
    TERRAIN_EDGE_TOP = 0x24,
    TERRAIN_EDGE_BOTTOM = 0x28,
};

// Triangulates a chunk marked CHUNK_FLAG_AWAITING_TRIANGULATION, then asks
// the neighbours that hold splits for it to send them again.
void TerrainChunkTriangulate(ITerrain::Chunk *chunk, const TerrainDims &gridDims,
                             CArray<TerrainCoord> *decimateList, CArray<ITerrain::SplitMessage> *messageQueue);
// Queues a message from every built neighbour that holds splits for the
// chunk.
void TerrainChunkRequestSplits(ITerrain::Chunk *chunk, CArray<ITerrain::SplitMessage> *messageQueue);
// Applies the sender's split list for `direction` to the neighbour there.
void TerrainChunkDeliverSplits(ITerrain::Chunk *sender, const TerrainDims &gridDims, u32 direction,
                               ITerrain::Chunk *receiver, CArray<ITerrain::SplitMessage> *messageQueue);
// The steps. Triangulating one leaf box from its two roots; forcing the
// vertex that box `box` needs at its far corner along `edge`; splitting
// triangle `triIndex` of leaf box `box` (its missing ancestors first, noted
// in *ancestorSplit; *borderChild is the number of its children on the
// box's border, << 16, and the last of them); and noting a vertex that such
// an ancestor split made on an edge of box `box`.
void TerrainChunkTriangulateBox(ITerrain::Chunk *chunk, u32 box, const TerrainDims &gridDims,
                                CArray<ITerrain::SplitMessage> *messageQueue);
void TerrainChunkForceSplit(ITerrain::Chunk *chunk, u32 box, u32 edge, const TerrainDims &gridDims,
                            CArray<ITerrain::SplitMessage> *messageQueue);
void TerrainChunkSplitTriangle(const ITerrain::BoxMap *map, u32 box, u32 triIndex, u32 *firstChild,
                               u32 *borderChild, u32 *ancestorSplit);
void TerrainChunkRecordEdgeSplit(ITerrain::Chunk *chunk, u32 box, u32 triIndex, const TerrainDims &gridDims,
                                 CArray<ITerrain::SplitMessage> *messageQueue);

// Counts `count` more split lists of new chunk records.
void TerrainSplitListsAdd(u32 count);
// Returns a recycled record's list to the pool.
void TerrainSplitListClear(ITerrain::SplitList *list);
// Returns a destroyed record's list to the pool and counts it gone; the
// pool's blocks are freed when no list is left.
void TerrainSplitListRelease(ITerrain::SplitList *list);
// At terrain destruction: the saved lists and the pending list go, and the
// pool when no chunk record holds a list.
void TerrainSplitPoolShutdown();
// Frees every block of the pool.
void TerrainChainPoolFree();
// The blocks the calling thread's pool holds.
u32 TerrainSplitPoolBlocks();
