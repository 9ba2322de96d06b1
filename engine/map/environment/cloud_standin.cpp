// Stand-in of the map rectangle and the terrain heights.
#include "engine/map/environment/cloud_standin.h"

#include "base/os/win32/exe/errdump/ederror.h"

namespace {

// Answers queries for the map rectangle from a file-wide value and for terrain heights from a
// callback held in a heap object. Callers see that object only as an untyped pointer, so every
// terrain call must get one made by the create function and not yet destroyed. Each height read is
// also counted.
struct StandinTerrain {
    u32 dimsX, dimsY;
    CloudStandinHeightProc height;
    u32 reads;
};

MathRect s_mapRect = {0, 0, 6144, 6144};

} // namespace

void MapGetRect(MathRect *out) {
    *out = s_mapRect;
}

void TerrainGetWorldRect(const void *terrain, MathRect *out) {
    if (!terrain)
        AssertFail("terrain", __FILE__, __LINE__);
    const StandinTerrain *t = (const StandinTerrain *)terrain;
    *out = {0, 0, (float)(t->dimsX + 1), (float)(t->dimsY + 1)};
}

float TerrainGetVertexHeight(const void *terrain, u32 x, u32 y) {
    // The cast drops const so that the read counter can change. Both ends of the range are valid:
    // dimsX 4 has vertices 0 to 4, hence the world rectangle's width of 5.
    StandinTerrain *t = (StandinTerrain *)terrain;
    if (!(x <= t->dimsX && y <= t->dimsY))
        AssertFail("x <= dims.x && y <= dims.y", __FILE__, __LINE__);
    ++t->reads;
    return t->height(x, y);
}

void CloudStandinSetMapRect(const MathRect &rect) {
    s_mapRect = rect;
}

void *CloudStandinTerrainCreate(u32 dimsX, u32 dimsY, CloudStandinHeightProc height) {
    return new StandinTerrain{dimsX, dimsY, height, 0};
}

void CloudStandinTerrainDestroy(void *terrain) {
    delete (StandinTerrain *)terrain;
}

u32 CloudStandinTerrainReads(const void *terrain) {
    return ((const StandinTerrain *)terrain)->reads;
}
