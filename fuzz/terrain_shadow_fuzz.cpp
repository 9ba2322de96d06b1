// The shadow codec on arbitrary bytes, both ways.
//
// Input: bytes read as a coded shadow map, and, from the same bytes, a
// 272 x 272 one-bit map (repeated to fill it). Properties: nothing crashes
// or asserts; a code that decodes encodes to a code that decodes to the same
// map; any map encodes and decodes back to itself.
#include <cstdint>
#include <cstring>
#include <vector>

#include "engine/map/terrain/trncodecshadow.h"
#include "fuzz/fuzz_support.h"
#include "tools/mapwrite/mapwrite.h"

namespace {

void WriteSeeds(const std::string &dir) {
    fuzz::WriteSeed(dir, "clear", MapwShadowCode(std::vector<uint8_t>(TERRAIN_SHADOW_BYTES, 0)));
    std::vector<uint8_t> disc(TERRAIN_SHADOW_BYTES, 0);
    for (int y = 0; y < 272; ++y)
        for (int x = 0; x < 272; ++x)
            if ((x - 136) * (x - 136) + (y - 120) * (y - 120) < 60 * 60)
                disc[y * 34 + x / 8] |= (uint8_t)(0x80 >> (x % 8));
    fuzz::WriteSeed(dir, "disc", MapwShadowCode(disc));
    fuzz::WriteSeed(dir, "rows", {0, 0, 255, 18, 255, 17, 1, 0, 255, 18});
}

bool RoundTrip(const std::vector<uint8_t> &map) {
    // A row of alternating bits codes as 273 bytes.
    static uint8_t code[(TERRAIN_SHADOW_BITS + 1) * TERRAIN_SHADOW_BITS];
    u32 written = 0;
    if (!TerrainShadowEncode(map.data(), TERRAIN_SHADOW_BITS, TERRAIN_SHADOW_PITCH, TERRAIN_SHADOW_BITS, sizeof(code),
                             code, &written))
        return false;
    std::vector<uint8_t> back(TERRAIN_SHADOW_BYTES, 0x5A);
    return TerrainShadowDecode(written, code, back.data(), TERRAIN_SHADOW_BITS, TERRAIN_SHADOW_PITCH,
                               TERRAIN_SHADOW_BITS) &&
           back == map;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    fuzz::SeedModeRun(WriteSeeds);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const fuzz::Bytes input(data, data + size);
    std::vector<uint8_t> map(TERRAIN_SHADOW_BYTES, 0);
    if (TerrainShadowDecode((u32)input.size(), input.data(), map.data(), TERRAIN_SHADOW_BITS, TERRAIN_SHADOW_PITCH,
                            TERRAIN_SHADOW_BITS))
        FUZZ_CHECK(RoundTrip(map));
    if (size) {
        for (size_t i = 0; i < map.size(); ++i)
            map[i] = data[i % size];
        FUZZ_CHECK(RoundTrip(map));
    }
    return 0;
}
