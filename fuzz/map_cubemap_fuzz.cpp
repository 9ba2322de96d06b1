// The CubeMap chunk reader on arbitrary bytes, with the DDS cube decoding of
// its samples.
//
// Input: the chunk. Properties: nothing crashes or asserts; every loaded
// sample has a texture, and the nearest-sample query answers one of them.
#include <cstdint>

#include "engine/map/cubemap/cubemap.h"
#include "fuzz/fuzz_support.h"
#include "tools/mapwrite/mapwrite.h"

namespace {

void WriteSeeds(const std::string &dir) {
    const uint32_t colours[6] = {0xFF102030, 0xFF405060, 0xFF708090, 0xFFA0B0C0, 0xFFD0E0F0, 0xFF000000};
    MapwCubeSample good = {1, 2, 3, 1, MapwDdsCube(4, colours)};
    MapwCubeSample bad = {-5, 0, 9, 0, {1, 2, 3, 4}};
    fuzz::WriteSeed(dir, "two", MapwCubeMapChunk({good, bad}));
    fuzz::WriteSeed(dir, "empty", MapwCubeMapChunk({}));
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    fuzz::SeedModeRun(WriteSeeds);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const fuzz::Bytes chunk(data, data + size);
    CCubeMap *cubeMap = CubeMapLoad((u32)chunk.size(), chunk.data(), nullptr);
    if (!cubeMap)
        return 0;
    for (const CubeMapSample &sample : cubeMap->m_samples)
        FUZZ_CHECK(sample.texture);
    const float point[3] = {0, 0, 0};
    HGrTexture texture = CubeMapGetTexture(cubeMap, point);
    FUZZ_CHECK(texture);
    if (cubeMap->m_samples.Count())
        FUZZ_CHECK(texture != cubeMap->m_defaultTexture);
    if (HGrTexture composite = CubeMapGetSample(cubeMap, 1))
        HandleRelease(composite);
    CubeMapDestroy(cubeMap);
    return 0;
}
