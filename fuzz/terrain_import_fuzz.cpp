// The bloated Terrain chunk's import on arbitrary bytes.
//
// Input: a byte of chunk columns and one of chunk rows (1 to 4 each), a byte
// of map flags (bits 0x8 and 0x20 kept), a byte n and n UTF-16 units of the
// dependency list (ended here), then the bloated chunk body. Properties:
// nothing crashes or asserts; a loaded terrain covers the map rect, answers
// the tile queries of every vertex and runs a frame of its tasks.
#include <cmath>
#include <cstdint>
#include <vector>

#include "engine/map/terrain/terrain.h"
#include "fuzz/fuzz_support.h"
#include "tools/mapwrite/mapwrite.h"

namespace {

fuzz::Bytes Seed(const MapwTerrain &t, uint8_t flags, const std::u16string &deps) {
    fuzz::Bytes out = {(uint8_t)(t.chunksX - 1), (uint8_t)(t.chunksY - 1), flags, (uint8_t)deps.size()};
    for (char16_t c : deps)
        fuzz::PutNumber(&out, c, 2);
    fuzz::PutBytes(&out, MapwTerrainBloated(t));
    return out;
}

void WriteSeeds(const std::string &dir) {
    MapwTerrain flat;
    flat.chunksX = flat.chunksY = 1;
    fuzz::WriteSeed(dir, "flat", Seed(flat, 0, u""));
    MapwTerrain ramp;
    ramp.chunksX = 2;
    ramp.chunksY = 2;
    MapwTerrainSetHeights(&ramp, [](uint32_t x, uint32_t y) { return 10.0f * (float)x - 6.0f * (float)y; });
    ramp.tileTypes = {0, 1};
    ramp.tileValues = {0x3F, 0x08};
    ramp.tileIds.assign(64 * 64, 1);
    ramp.shiny = true;
    ramp.shinyValues = {1.0f, -50.0f, 30.0f, 0.5f};
    fuzz::WriteSeed(dir, "ramp", Seed(ramp, 0x28, std::u16string(u"shiny\0a\0b\0", 10)));
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    fuzz::SeedModeRun(WriteSeeds);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    fuzz::Reader in(data, size);
    const uint32_t chunksX = 1 + in.Byte() % 4, chunksY = 1 + in.Byte() % 4;
    const uint32_t flags = in.Byte() & 0x28;
    const uint32_t units = in.Byte();
    std::vector<char16_t> deps(units + 2, 0);
    for (uint32_t i = 0; i < units; ++i)
        deps[i] = (char16_t)in.Number(2);
    const fuzz::Bytes body = in.Rest();
    if (body.empty())
        return 0;
    const MathRect rect = {0.0f, -3072.0f * (float)chunksY, 3072.0f * (float)chunksX, 0.0f};
    MsProgress progress;
    TerrainData *terrain = TerrainLoad(rect, flags, (u32)body.size(), body.data(), deps.data(), &progress);
    if (!terrain)
        return 0;
    FUZZ_CHECK(terrain->dims.x == 32 * chunksX && terrain->dims.y == 32 * chunksY);
    for (u32 y = 0; y <= terrain->dims.y; ++y)
        for (u32 x = 0; x <= terrain->dims.x; ++x)
            FUZZ_CHECK(!(TerrainGetTileType(terrain, {x, y}) & ~0x7Fu));
    // One frame over the middle of the terrain, all its work at once.
    TerrainSetBudget(terrain, 2);
    TerrainUpdate(terrain, {1536.0f * (float)chunksX, -1536.0f * (float)chunksY, -100.0f}, {0, 0, 0}, 1);
    FUZZ_CHECK(!terrain->taskMgr.total);
    TerrainDestroy(terrain);
    return 0;
}
