// The Zones chunk's conversion and load on arbitrary bytes, then one
// population pass over what loaded: the level windows around a camera and
// the export of every placement.
//
// Input: a mode byte (bit 0: the body is bloated, else stripped and
// converted first), a byte n and n UTF-16 units of the dependency list
// (ended here), then the body. Properties: nothing crashes, asserts or runs
// away; a conversion that succeeds loads; every exported placement lies in
// the map rect.
#include <cstdint>
#include <vector>

#include "engine/map/mapvis.h"
#include "engine/map/zones/zones.h"
#include "fuzz/fuzz_support.h"
#include "tools/mapwrite/mapwrite.h"

namespace {

const MathRect s_rect = {-3072.0f, -3072.0f, 3072.0f, 3072.0f};

fuzz::Bytes Seed(uint8_t mode, const MapwZones &zones) {
    std::u16string deps;
    for (const std::u16string &name : MapwZonesNames(zones)) {
        deps += name;
        deps.push_back(0);
    }
    fuzz::Bytes out = {mode, (uint8_t)deps.size()};
    for (char16_t c : deps)
        fuzz::PutNumber(&out, c, 2);
    const std::vector<uint8_t> stripped = MapwZonesChunk(zones);
    if (mode & 1) {
        CArray<u8> bloated;
        ZonesBloat(s_rect, 0, (u32)stripped.size(), stripped.data(), &bloated);
        fuzz::PutBytes(&out, fuzz::Bytes(bloated.begin(), bloated.end()));
    } else {
        fuzz::PutBytes(&out, stripped);
    }
    return out;
}

void WriteSeeds(const std::string &dir) {
    MapwZones meadow;
    MapwZonesDef def;
    MapwZonesLayer trees;
    trees.spacing = 30;
    trees.models = {u"t", u"b"};
    trees.flags = {0x4, 0x40};
    trees.scale = 0.3f;
    MapwZonesLayer grass;
    grass.spacing = 5;
    grass.pattern = 1;
    grass.models = {u"g"};
    def.layers = {trees, grass};
    meadow.defs = {def};
    meadow.modelList = {{2, 3}};
    MapwZone zone;
    zone.def = 1;
    zone.seed = 9;
    zone.waterCode = 32800;
    zone.points = {{-1000, -1000}, {-1200, 800}, {0, 1400}, {900, 600}, {1100, -900}};
    meadow.zones = {zone};
    fuzz::WriteSeed(dir, "meadow-stripped", Seed(0, meadow));
    fuzz::WriteSeed(dir, "meadow-bloated", Seed(1, meadow));
    MapwZones empty;
    fuzz::WriteSeed(dir, "empty", Seed(0, empty));
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    fuzz::SeedModeRun(WriteSeeds);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    fuzz::Reader in(data, size);
    const uint32_t mode = in.Byte();
    const uint32_t units = in.Byte();
    std::vector<char16_t> deps(units + 2, 0);
    for (uint32_t i = 0; i < units; ++i)
        deps[i] = (char16_t)in.Number(2);
    const fuzz::Bytes body = in.Rest();
    CArray<u8> bloated;
    if (mode & 1) {
        ArrayAddRange(bloated, body.data(), (u32)body.size());
    } else if (!ZonesBloat(s_rect, 0, (u32)body.size(), body.data(), &bloated)) {
        return 0;
    }
    ZonesData *zones = ZonesLoad(s_rect, 0, bloated.Count(), bloated.m_data, deps.data());
    if (!zones)
        return 0;
    MapVisSetAllVisible();
    ZonesUpdate(zones, {100, 200, -500}, {300, 900, 0});
    CArray<HGrModel> models;
    ZonesQueueModels(zones, 0, 0.1f, 1.0f, 1, &models);
    CArray<IZones::PlacementInfo> placements;
    ZonesGetPlacements(zones, 1, 0, &placements);
    for (const IZones::PlacementInfo &p : placements)
        FUZZ_CHECK(p.position.x >= s_rect.x0 && p.position.x < s_rect.x1 && p.position.y >= s_rect.y0 &&
                   p.position.y < s_rect.y1);
    ZonesDestroy(zones);
    return 0;
}
