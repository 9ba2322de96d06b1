// Chunk triangulation and split propagation: a chunk's triangles are made
// from its box map without cracks against neighbours of other detail; splits
// along an edge are sent to the neighbour across it. Until they are built for
// real, triangulation only marks the chunk triangulated and no split is sent
// (trnsplit_standin.cpp).
#pragma once

#include "base/rtl/array.h"
#include "base/rtl/types.h"
#include "engine/map/terrain/trnchunk.h"
#include "engine/map/terrain/trnupdate.h"

// Triangulates a chunk marked CHUNK_FLAG_AWAITING_TRIANGULATION.
void TerrainChunkTriangulate(ITerrain::Chunk *chunk, const TerrainDims &gridDims,
                             CArray<TerrainCoord> *decimateList, CArray<ITerrain::SplitMessage> *messageQueue);
// Applies the sender's split list for `direction` to the neighbour there.
void TerrainChunkDeliverSplits(ITerrain::Chunk *sender, const TerrainDims &gridDims, u32 direction,
                               ITerrain::Chunk *receiver, CArray<ITerrain::SplitMessage> *messageQueue);
// Counts `count` more split lists of new chunk records; returns one list.
void TerrainSplitListsAdd(u32 count);
void TerrainSplitListRelease(ITerrain::SplitList *list);
// At terrain destruction: the split lists' scratch storage goes.
void TerrainSplitPoolShutdown();
