// Terrain texture files on arbitrary bytes, as the tile load takes them.
//
// Input: a whole file. A bloated file (trailer offset, chunk container,
// low-resolution tile chunk, colour chunk, picture) loads as a tile or as
// the solid white tile; any other file is bloated as the load does and the
// bloated form loaded. Properties: nothing crashes or asserts; a failed load
// leaves the solid content; the form the bloat builds always loads.
#include <cstdint>
#include <cstring>
#include <vector>

#include "engine/map/terrain/trntexfile.h"
#include "fuzz/fuzz_support.h"
#include "tools/mapwrite/mapwrite.h"

using namespace ITerrain;

namespace {

void WriteSeeds(const std::string &dir) {
    MapwTexture grass = MapwTextureGrass();
    const fuzz::Bytes dds = MapwTextureFile(grass, u"dds");
    fuzz::WriteSeed(dir, "grass_dds", dds);
    const fuzz::Bytes qttx = MapwTextureFile(MapwTextureRock(), u"qttx");
    fuzz::WriteSeed(dir, "rock_qttx", qttx);
    CArray<u8> bloated;
    if (TerrainTexFileBuild((u32)dds.size(), dds.data(), &bloated))
        fuzz::WriteSeed(dir, "grass_bloated", fuzz::Bytes(bloated.begin(), bloated.end()));
    fuzz::WriteSeed(dir, "bad_trailer", MapwTextureWithTrailer(qttx, 0xFFFFFFF0u, 0));
    fuzz::WriteSeed(dir, "second_word", MapwTextureWithTrailer(qttx, 4, 1));
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    fuzz::SeedModeRun(WriteSeeds);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const fuzz::Bytes input(data, data + size);
    TexTile *tile = TerrainTexFileCreateSolid();
    if (TerrainTexFileIsBloated((u32)input.size(), input.data())) {
        if (!TerrainTexFileLoadBloated(tile, (u32)input.size(), input.data()))
            FUZZ_CHECK(tile->color == TERRAIN_TEXFILE_SOLID_COLOR && tile->loRes && tile->hiRes);
    }
    CArray<u8> built;
    if (TerrainTexFileBuild((u32)input.size(), input.data(), &built)) {
        FUZZ_CHECK(TerrainTexFileIsBloated(built.Count(), built.m_data));
        FUZZ_CHECK(TerrainTexFileLoadBloated(tile, built.Count(), built.m_data));
    }
    TerrainTexFileDestroy(tile);
    return 0;
}
