// The Terrain chunk's conversion and load on arbitrary stripped bodies.
//
// Input: a byte of chunk columns and one of chunk rows (1 to 4 each), then
// the stripped chunk body. The map rect is the one those chunks cover.
// Properties: nothing crashes or asserts; a body that converts converts to
// the same bytes again, and a terrain loaded from it covers the map rect with
// finite heights.
#include <cmath>
#include <cstdint>

#include "engine/map/terrain/terrain.h"
#include "fuzz/fuzz_support.h"
#include "tools/mapwrite/mapwrite.h"

namespace {

fuzz::Bytes Seed(const MapwTerrain &t) {
    fuzz::Bytes out = {(uint8_t)(t.chunksX - 1), (uint8_t)(t.chunksY - 1)};
    fuzz::PutBytes(&out, MapwTerrainChunk(t));
    return out;
}

void WriteSeeds(const std::string &dir) {
    MapwTerrain flat;
    flat.chunksX = flat.chunksY = 1;
    fuzz::WriteSeed(dir, "flat", Seed(flat));
    MapwTerrain hills;
    hills.chunksX = 2;
    hills.chunksY = 1;
    MapwTerrainSetHeights(&hills, [](uint32_t x, uint32_t y) {
        return -300.0f * std::sin((float)x * 0.1f) + 20.0f * (float)(y % 7);
    });
    hills.tileTypes = {1, 2, 3};
    hills.tileValues = {4, 8, 12};
    hills.tileIds.assign(64 * 32, 1);
    hills.variants.assign(64 * 32, 2);
    hills.shadows.resize(2);
    hills.shadows[1].assign(272 * 34, 0);
    for (uint32_t i = 0; i < 272 * 34; i += 7)
        hills.shadows[1][i] = 0x3C;
    hills.shiny = true;
    fuzz::WriteSeed(dir, "hills", Seed(hills));
    MapwTerrain plain;
    plain.chunksX = plain.chunksY = 1;
    plain.tileTypes = {};
    plain.tileValues = {};
    plain.omitShadows = true;
    fuzz::WriteSeed(dir, "plain", Seed(plain));
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    fuzz::SeedModeRun(WriteSeeds);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    fuzz::Reader in(data, size);
    const uint32_t chunksX = 1 + in.Byte() % 4, chunksY = 1 + in.Byte() % 4;
    const fuzz::Bytes body = in.Rest();
    const MathRect rect = {-1000.0f, 500.0f - 3072.0f * (float)chunksY, -1000.0f + 3072.0f * (float)chunksX, 500.0f};
    TerrainBloatContext context = {};
    context.mapRect = rect;
    MsProgress progress;
    CArray<u8> bloated;
    if (!TerrainBloat(&context, (u32)body.size(), body.empty() ? nullptr : body.data(), &progress, &bloated))
        return 0;
    TerrainBloatContext again = {};
    again.mapRect = rect;
    CArray<u8> second;
    FUZZ_CHECK(TerrainBloat(&again, (u32)body.size(), body.data(), &progress, &second));
    FUZZ_CHECK(second.Count() == bloated.Count() && !memcmp(second.m_data, bloated.m_data, bloated.Count()));
    TerrainData *terrain = TerrainLoad(rect, 0, bloated.Count(), bloated.m_data, u"", &progress);
    if (!terrain)
        return 0;
    FUZZ_CHECK(terrain->dims.x == 32 * chunksX && terrain->dims.y == 32 * chunksY);
    for (u32 y = 0; y <= terrain->dims.y; y += 7)
        for (u32 x = 0; x <= terrain->dims.x; x += 5)
            FUZZ_CHECK(std::isfinite(TerrainMapGetHeight(&terrain->mapMgr, x, y)));
    TerrainDestroy(terrain);
    return 0;
}
