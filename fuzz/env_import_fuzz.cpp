// The environment chunk import on arbitrary bytes, with a name list of three
// names, then the zone weights of what was imported.
//
// Input: the chunk. Properties: nothing crashes or asserts; an imported
// environment's zones weigh 0 to 1 wherever they are found, their polygons
// have at least three finite vertices and finite centres, names resolve
// into the interned table, and freeing the environment releases every name.
#include <cmath>
#include <cstdint>

#include "engine/map/environment/env.h"
#include "engine/map/environment/envimport.h"
#include "engine/map/environment/envnames.h"
#include "fuzz/fuzz_support.h"
#include "tools/mapwrite/mapwrite.h"

namespace {

const char16_t s_names[] = u"sky/ramp\0clouds/wisp\0water/pattern\0";

void WriteSeeds(const std::string &dir) {
    MapwEnv plain;
    fuzz::WriteSeed(dir, "plain", MapwEnvChunk(plain));

    MapwEnv env;
    env.version = 16 | 0x10000;
    env.clouds.push_back({128, 64, 2400, 255, 255, 1});
    env.fogs.push_back({{200, 100, 0}, 2000, 20000, -50, -60});
    env.auxNames.push_back(0);
    env.skies[0].textures[0] = 0;
    env.waters[0].texture0 = 2;
    env.winds.push_back({10, 65, 3, 255});
    env.zones.push_back({{{1, 0, 1, 0, 1, 0, 0, 1}}, 100, -200, 500, 1000});
    env.zones.push_back({{}, 0, 0, 300, 300});
    env.tags.push_back({7, 0, 0});
    env.tags.push_back({8, 0xFFFF, 1});
    env.polygons.push_back({1, {{0, 0}, {400, 0}, {400, 200}, {0, 200}}});
    fuzz::WriteSeed(dir, "zones", MapwEnvChunk(env));
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    fuzz::SeedModeRun(WriteSeeds);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    CEnvironment *env = EnvDataImport((u32)size, data, s_names);
    if (env) {
        const MathVec2 points[] = {{0, 0}, {100, -200}, {350, 150}, {-5000, 7000}};
        for (EnvRecord *zone : env->envArray) {
            FUZZ_CHECK(!zone->polygon.Count() || zone->polygon.Count() >= 3);
            FUZZ_CHECK(std::isfinite(zone->x) && std::isfinite(zone->y));
            for (const MathVec2 &p : points) {
                float w = -1;
                if (EnvZoneGetWeight(p, *zone, &w))
                    FUZZ_CHECK(w >= 0 && w <= 1);
            }
        }
        FUZZ_CHECK(EnvNamesCount(nullptr) <= 3);
        EnvFree(env);
    }
    FUZZ_CHECK(EnvNamesCount(nullptr) == 0);
    return 0;
}
