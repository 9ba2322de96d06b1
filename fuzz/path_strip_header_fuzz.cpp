// The conversion of a stripped Path chunk on arbitrary bytes over a fixed
// small map (one flat terrain chunk): the header, the start points, the
// path maps built from them, the checksum and the end tag.
//
// Input: the stripped chunk.
// Properties: nothing crashes, asserts or runs away; a refused chunk
// appends nothing; an accepted one loads with the ground plane.
#include <cstdint>
#include <cstring>
#include <vector>

#include "engine/map/path/pathchunk.h"
#include "engine/map/path/pathdata.h"
#include "engine/map/terrain/terrain.h"
#include "fuzz/fuzz_support.h"
#include "tools/mapwrite/mapwrite.h"

namespace {

const float s_rect[4] = {0, 0, 3072, 3072};
const MathRect s_mapRect = {s_rect[0], s_rect[1], s_rect[2], s_rect[3]};

TerrainData *s_terrain;

void WriteSeeds(const std::string &dir) {
    MapwPath path;
    path.present = true;
    path.checksumSet = true;
    path.starts = {{1500, 1500}};
    fuzz::WriteSeed(dir, "one_start", MapwPathChunk(path, s_rect));
    path.starts = {{100, 100}, {3000, 3000}, {-5, 4000}};
    path.checksum = 0x04DB91BC;
    fuzz::WriteSeed(dir, "three_starts", MapwPathChunk(path, s_rect));
    path.starts = {};
    fuzz::WriteSeed(dir, "no_start", MapwPathChunk(path, s_rect));
}

// The flat terrain chunk every input converts over.
TerrainData *MakeTerrain() {
    MapwTerrain t;
    t.present = true;
    t.chunksX = 1;
    t.chunksY = 1;
    const std::vector<uint8_t> stripped = MapwTerrainChunk(t);
    TerrainBloatContext context = {};
    context.mapRect = s_mapRect;
    MsProgress progress;
    CArray<u8> bloated;
    if (!TerrainBloat(&context, (u32)stripped.size(), stripped.data(), &progress, &bloated))
        return nullptr;
    return TerrainLoad(s_mapRect, 0, bloated.Count(), bloated.m_data, u"", &progress);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    fuzz::SeedModeRun(WriteSeeds);
    s_terrain = MakeTerrain();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    FUZZ_CHECK(s_terrain);
    // Each start point floods and traces the map again: keep runs short.
    if (size > 1024)
        return 0;
    MsProgress progress;
    CArray<u8> out;
    ArrayAdd(out, (u8)0x5A);
    const bool ok = PathStripData(3, s_mapRect, 3u << 24, (u32)size, size ? data : nullptr, s_terrain, nullptr,
                                  nullptr, nullptr, &progress, &out);
    FUZZ_CHECK(out[0] == 0x5A);
    if (!ok) {
        FUZZ_CHECK(out.Count() == 1);
        return 0;
    }
    IPath::PathState *path = PathBloatData(s_mapRect, out.Count() - 1, out.m_data + 1, &progress);
    // The loader refuses only the sequence of a fast save, which the
    // conversion carries over.
    u32 sequence;
    memcpy(&sequence, data + 5, 4);
    FUZZ_CHECK(!path == (sequence == PATH_SEQUENCE_FAST_SAVE));
    if (!path)
        return 0;
    FUZZ_CHECK(path->staticData->map.Count() == 1);
    PathDestroy(path);
    return 0;
}
