// Stand-in of the chunk triangulation until it is built: a chunk is marked
// triangulated against its new box map and no split is sent (see
// trnsplit.h).
#include "engine/map/terrain/trnsplit.h"

using namespace ITerrain;

void TerrainChunkTriangulate(Chunk *chunk, const TerrainDims &gridDims, CArray<TerrainCoord> *decimateList,
                             CArray<SplitMessage> *messageQueue) {
    (void)gridDims, (void)decimateList, (void)messageQueue;
    chunk->FlagClear(CHUNK_FLAG_AWAITING_TRIANGULATION | CHUNK_FLAG_UNTRIANGULATED);
    chunk->currentBoxMap = &chunk->boxMaps[0];
}

void TerrainChunkDeliverSplits(Chunk *sender, const TerrainDims &gridDims, u32 direction, Chunk *receiver,
                               CArray<SplitMessage> *messageQueue) {
    (void)sender, (void)gridDims, (void)direction, (void)receiver, (void)messageQueue;
}

void TerrainSplitListsAdd(u32 count) {
    (void)count;
}

void TerrainSplitListRelease(SplitList *list) {
    *list = {0, 0};
}

void TerrainSplitPoolShutdown() {}
