// The height stream decoder on arbitrary bits.
//
// Input: a byte of chunk columns and one of chunk rows (1 to 3 each), then
// the stream. Properties: nothing crashes or asserts; a decoded stream gives
// every height of the chunks, whole numbers within the codec's reach, and
// the cursor stays within the input.
#include <cmath>
#include <cstdint>
#include <cstring>

#include "engine/map/terrain/trncodecheight.h"
#include "fuzz/fuzz_support.h"
#include "tools/mapwrite/mapwrite.h"

namespace {

void WriteSeeds(const std::string &dir) {
    MapwTerrain flat;
    flat.chunksX = flat.chunksY = 1;
    fuzz::Bytes out = {0, 0};
    fuzz::PutBytes(&out, MapwTerrainHeightStream(flat));
    fuzz::WriteSeed(dir, "flat", out);
    // Noise: long codes and escapes.
    MapwTerrain noise;
    noise.chunksX = 2;
    noise.chunksY = 1;
    noise.coefficients.resize(2 * 64 * 16);
    uint32_t state = 7;
    for (size_t i = 0; i < noise.coefficients.size(); ++i) {
        state = state * 1103515245 + 12345;
        noise.coefficients[i] = (int32_t)(state >> 16) % (i % 16 ? 900 : 30000);
    }
    out = {1, 0};
    fuzz::PutBytes(&out, MapwTerrainHeightStream(noise));
    fuzz::WriteSeed(dir, "noise", out);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    fuzz::SeedModeRun(WriteSeeds);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    fuzz::Reader in(data, size);
    const TerrainDims dims = {32 * (1 + in.Byte() % 3), 32 * (1 + in.Byte() % 3)};
    const fuzz::Bytes stream = in.Rest();
    const u8 *cursor = stream.data();
    const u8 *end = stream.data() + stream.size();
    CArray<u8> out;
    if (!TerrainHeightDecode(dims, &cursor, end, &out))
        return 0;
    FUZZ_CHECK(cursor <= end);
    FUZZ_CHECK(out.Count() == dims.x * dims.y * 4);
    for (u32 i = 0; i < dims.x * dims.y; ++i) {
        float h;
        memcpy(&h, out.m_data + 4 * i, 4);
        FUZZ_CHECK(h == std::floor(h) && std::fabs(h) < 16777216.0f);
    }
    return 0;
}
