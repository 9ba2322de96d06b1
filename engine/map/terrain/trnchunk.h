// Terrain chunks: the records of the chunks inside the window around the
// camera, the chunk manager that maps chunk coordinates to them and recycles
// them, the links between built neighbours, and the four scratch stacks of
// the terrain queries.
//
// A chunk (x, y) covers vertices 32x .. 32x + 32 and 32y .. 32y + 32. Each
// is made when the window reaches it, built, triangulated, textured and drawn
// through the terrain tasks (trntask.h, trnupdate.h) and released when the
// window leaves it; released records keep their peak field and box map
// storage for the next chunk that enters.
#pragma once

#include "base/rtl/array.h"
#include "base/rtl/list.h"
#include "base/rtl/types.h"
#include "engine/gr/grgeo.h"
#include "engine/gr/grmaterial.h"
#include "engine/gr/grmodel.h"
#include "engine/gr/grtex.h"
#include "engine/map/terrain/trnboxmap.h"
#include "engine/map/terrain/trntypes.h"

// Chunk flags.
enum : u32 {
    CHUNK_FLAG_WANTS_FULL = 0x1,
    CHUNK_FLAG_AWAITING_TRIANGULATION = 0x2,
    CHUNK_FLAG_AWAITING_MODELING = 0x4,
    CHUNK_FLAG_AWAITING_INSTALL = 0x8,
    CHUNK_FLAG_BUILT = 0x10,
    CHUNK_FLAG_GEOMETRY_READY = 0x20,
    CHUNK_FLAG_LIGHTING = 0x40,
    CHUNK_FLAG_TEXTURING = 0x80,
    CHUNK_FLAG_DESTROYED = 0x100,
    CHUNK_FLAG_REBOX = 0x200,
    CHUNK_FLAG_MODEL_FULL = 0x400,
    CHUNK_FLAG_UNTRIANGULATED = 0x800,
    CHUNK_FLAG_GEOSET_CREATED = 0x1000,
    CHUNK_FLAG_FULL = 0x2000,
    CHUNK_FLAG_NEAREST = 0x4000,
    CHUNK_FLAG_GEOSET_FULL = 0x8000,
    CHUNK_FLAG_INDEX_FULL = 0x10000,
    CHUNK_FLAG_QUEUED_BUILD = 0x20000,
    CHUNK_FLAG_QUEUED_LIGHT = 0x40000,
    CHUNK_FLAG_QUEUED_PREDECIMATE = 0x80000,
    CHUNK_FLAG_QUEUED_TEXTURE = 0x100000,
};

// Flags of a reset record: untriangulated, boxes to be made.
constexpr u32 CHUNK_FLAGS_RESET = CHUNK_FLAG_UNTRIANGULATED | CHUNK_FLAG_REBOX;
// A build, a predecimation and a texture queued.
constexpr u32 CHUNK_FLAGS_QUEUED_BUILD =
    CHUNK_FLAG_QUEUED_BUILD | CHUNK_FLAG_QUEUED_PREDECIMATE | CHUNK_FLAG_QUEUED_TEXTURE;
constexpr u32 TERRAIN_PEAK_FIELD_BYTES = 1023; // 341 u16 peaks, then the 341-byte error field
constexpr u32 TERRAIN_ERROR_FIELD_OFFSET = 682;
constexpr u32 TERRAIN_STACKS = 4;
constexpr u32 TERRAIN_STACK_BYTES = 16376;
constexpr u32 TERRAIN_FULL_INDICES = 6144;

// A rect of chunks or vertices: x0 .. x1 - 1, y0 .. y1 - 1.
struct TerrainRect {
    u32 x0, y0, x1, y1;
};

namespace ITerrain {

// Splits waiting to be sent across one edge (the triangulation's).
struct SplitList {
    u32 count;
    u32 head;
};

struct Chunk {
    TerrainCoord coord;
    float originX, originY; // world x of the left edge, world y of the top edge
    Chunk *left, *right, *upper, *lower; // built neighbours only
    float detailDistance;
    float cornerHeights[4]; // top-left, top-right, bottom-left, bottom-right
    u8 *m_errorField;
    u32 indexCount;
    u32 vertexCount; // leading vertices the pending index list uses
    u16 *pendingIndices;
    u8 *m_peakField;
    float heightRange[2]; // largest and smallest vertex height
    BoxMap boxMaps[2];    // new, previous
    BoxMap *currentBoxMap;
    u32 flags;
    i32 level;        // 0..3, -1 for none
    i32 textureLevel; // -1 for none
    u32 triangleCount;
    SplitList splitLists[4]; // left, right, top, bottom
    u8 incomingSplits;       // 0x1 left, 0x2 right, 0x4 upper, 0x8 lower neighbour holds splits for us
    u8 m_splitsToBeSent;
    HGrGeoset geoset;
    HGrGeoset pendingGeoset;
    HGrMaterial material;
    HGrMaterial pendingMaterial;
    HGrModel model;
    HGrTexture lightTexture;
    HGrModel secondModel; // the border display
    CLink link;           // in the list of released records

    bool FlagTest(u32 flag) const { return (flags & flag) != 0; }
    void FlagSet(u32 flag) { flags |= flag; }
    void FlagClear(u32 flag) { flags &= ~flag; }
};

struct ChunkMgr {
    ChainBuffer chains; // m_chunkBuffer and its free list
    CArray<Chunk *> grid{64};
    TerrainDims m_gridDims;
    CList<Chunk> released{&Chunk::link};
};

// An iterator over the grid cells of a chunk rect, row by row.
struct ChunkRectIterator {
    u32 x, y;
    Chunk **cell;
    Chunk **rowEnd;
    ChunkMgr *m_mgr;
    u32 rowWidth;
    TerrainRect rect;
};

} // namespace ITerrain

// True when the chunk is present and built.
inline bool ChunkIsBuilt(const ITerrain::Chunk *chunk) {
    return chunk && chunk->FlagTest(CHUNK_FLAG_BUILT);
}

void TerrainChunkMgrInit(ITerrain::ChunkMgr *mgr, const TerrainDims &dims);
void TerrainChunkMgrDestroy(ITerrain::ChunkMgr *mgr);
// The chunk at the coordinate, or null.
ITerrain::Chunk *TerrainChunkMgrGet(const ITerrain::ChunkMgr *mgr, const TerrainCoord &coord);
// Starts an iterator over the cells of `chunkRect`; false when the rect is
// empty. TerrainChunkRectNext moves to the next cell, false past the last.
bool TerrainChunkRectBegin(ITerrain::ChunkMgr *mgr, const TerrainRect &chunkRect, ITerrain::ChunkRectIterator *it);
bool TerrainChunkRectNext(ITerrain::ChunkRectIterator *it);
// The chunk at the coordinate, made (a released record reused, oldest first)
// when the cell is empty.
ITerrain::Chunk *TerrainChunkAcquire(ITerrain::ChunkMgr *mgr, const TerrainCoord &coord);
// Frees the chunk's resources and parks its record.
void TerrainChunkRelease(ITerrain::ChunkMgr *mgr, const TerrainCoord &coord);
void TerrainChunkSetOrigin(ITerrain::Chunk *chunk, const TerrainCoord &coord, float terrainX0, float terrainY1);
void TerrainChunkSetCorners(ITerrain::Chunk *chunk, float topLeft, float topRight, float bottomLeft,
                            float bottomRight);
// Store a duplicate of the handle in the pending slot (the light texture
// slot for the last), releasing what it held; the first two note whether
// the chunk is at full detail.
void TerrainChunkSetGeoset(ITerrain::Chunk *chunk, HGrGeoset geoset);
void TerrainChunkSetMaterial(ITerrain::Chunk *chunk, HGrMaterial material);
void TerrainChunkSetLightTexture(ITerrain::Chunk *chunk, HGrTexture texture);
// Links a chunk being built with its built neighbours and notes which of
// them hold splits for the other.
void TerrainLinkNeighbours(ITerrain::ChunkMgr *mgr, ITerrain::Chunk *chunk);
// Undoes the links of a chunk about to be released.
void TerrainUnlinkNeighbours(ITerrain::Chunk *chunk);
// The query stacks: 16376 bytes each from the shared space allocator.
void *TerrainStackAlloc(u32 index);
void *TerrainStackGet(u32 index);
void TerrainStackFree(u32 index);
// The index list of a full-detail chunk: quad k of vertices 4k .. 4k + 3
// as the triangles (4k, 4k + 1, 4k + 2) and (4k + 2, 4k + 1, 4k + 3).
void TerrainMakeFullIndices(u16 indices[TERRAIN_FULL_INDICES]);
