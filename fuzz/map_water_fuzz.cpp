// The Water chunk reader on arbitrary bytes.
//
// Input: a byte n, then n chunk bytes (fewer when the input ends), then the
// dependency list as UTF-16 units (a multi-string, ended here with two 0
// units). Properties: nothing crashes or asserts; a loaded water has
// reflect quality 0 or 1 and 32 non-empty noise names.
#include <cstdint>
#include <cstring>
#include <vector>

#include "engine/map/mapwater.h"
#include "fuzz/fuzz_support.h"
#include "tools/mapwrite/mapwrite.h"

namespace {

void WriteSeeds(const std::string &dir) {
    fuzz::Bytes good = {5};
    fuzz::PutBytes(&good, MapwWaterChunk(1));
    for (u32 i = 0; i < 32; ++i) {
        const char16_t name[3] = {(char16_t)(u'a' + i % 26), (char16_t)(u'0' + i / 26), 0};
        for (char16_t c : name) {
            good.push_back((uint8_t)c);
            good.push_back((uint8_t)(c >> 8));
        }
    }
    fuzz::WriteSeed(dir, "water", good);
    fuzz::Bytes few = {5};
    fuzz::PutBytes(&few, MapwWaterChunk(0));
    for (u32 i = 0; i < 31; ++i) {
        few.push_back('n'), few.push_back(0), few.push_back(0), few.push_back(0);
    }
    fuzz::WriteSeed(dir, "few", few);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    fuzz::SeedModeRun(WriteSeeds);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (!size)
        return 0;
    const size_t n = data[0] < size - 1 ? data[0] : size - 1;
    const uint8_t *chunk = data + 1;
    std::vector<char16_t> names((size - 1 - n) / 2 + 2, 0);
    memcpy(names.data(), chunk + n, 2 * ((size - 1 - n) / 2));
    MapWater *water = MapWaterLoad((u32)n, n ? chunk : nullptr, names.data());
    if (!water)
        return 0;
    FUZZ_CHECK(water->m_reflectQuality <= 1);
    for (u32 i = 0; i < MAP_WATER_NOISE_LAYERS; ++i)
        FUZZ_CHECK(MapWaterGetNoiseName(water, i)[0] != 0);
    MapWaterDestroy(water);
    return 0;
}
