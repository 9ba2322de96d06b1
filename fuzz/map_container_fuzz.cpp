// The map container on arbitrary files: the input is converted as a
// delivered (stripped) client map and, whatever the conversion says, also
// loaded as a bloated one; a successful conversion's output is converted
// nowhere further but loaded.
//
// Properties: nothing crashes or asserts; a conversion that fails appends
// nothing; a conversion that succeeds is repeatable byte for byte (its
// output need not load: kinds without a converter are copied as they came,
// and their loaders judge them); a loaded map's rect is finite, of whole
// terrain chunks and no wider than the partitions allow. The converter
// record is read from every input with a container header, and a successful
// conversion records the client's own version.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "base/rtl/handle.h"
#include "base/services/riff.h"
#include "engine/gr/grdev.h"
#include "engine/map/mapdata.h"
#include "fuzz/fuzz_support.h"
#include "tests/support/gr_recording_backend.h"
#include "tools/mapwrite/mapwrite.h"

namespace {

GrRecordingBackend *s_backend;
HGrDevice s_device;

void WriteSeeds(const std::string &dir) {
    MapwMap map;
    map.starts[0].push_back({1, 2, 3, 4});
    map.points.push_back({5, 6});
    map.lights.push_back(MapwLight{});
    map.chunks.push_back({MAP_KIND_SOUND, {1, 2, 3, 4}, {u"\x100\x100", u"\x101\x100"}});
    map.chunks.push_back({MAP_KIND_WATER, {}, {u"\x102\x100"}});
    fuzz::WriteSeed(dir, "stripped", MapwWriteStripped(map));
    fuzz::WriteSeed(dir, "bloated", MapwWriteBloated(map));
    MapwMap withEnv;
    withEnv.mission = false;
    withEnv.environment = true;
    withEnv.env.zones.push_back({{}, 0, 0, 100, 200});
    fuzz::WriteSeed(dir, "environment", MapwWriteBloated(withEnv));
    MapwMap small;
    small.mission = false;
    fuzz::WriteSeed(dir, "smallest", MapwWriteStripped(small));
    MapwMap meshed;
    meshed.mission = false;
    meshed.chunks.push_back({MAP_KIND_PATHENGINE, {1, 2, 3, 4, 5, 6, 7, 8}, {}});
    fuzz::WriteSeed(dir, "pathengine", MapwWriteStripped(meshed));
    MapwMap ground;
    ground.mission = false;
    ground.terrain.present = true;
    MapwTerrainSetHeights(&ground.terrain, [](uint32_t x, uint32_t y) { return 8.0f * (float)x - 2.0f * (float)y; });
    ground.terrain.names = {u"tile"};
    fuzz::WriteSeed(dir, "terrain", MapwWriteStripped(ground));
    fuzz::WriteSeed(dir, "terrain-bloated", MapwWriteBloated(ground));
}

void CheckMap(const MapData *map) {
    const MathRect &r = map->params.rect;
    for (float side : {r.x1 - r.x0, r.y1 - r.y0}) {
        FUZZ_CHECK(std::isfinite(side));
        FUZZ_CHECK(side >= 0 && side <= MAP_PARAMS_MAX_CHUNKS * MAP_CHUNK_DIMS);
        FUZZ_CHECK(std::floor(side / MAP_CHUNK_DIMS) * MAP_CHUNK_DIMS == side);
    }
}

void LoadAndCheck(const uint8_t *data, size_t size) {
    if (RiffGetType((u32)size, data))
        (void)MapDataGetConverterVersion((u32)size, data);
    MsProgress progress;
    MapData *map = MapDataLoad(MAP_TYPE_CLIENT, u"fuzz", 0, (u32)size, data, &progress);
    if (map) {
        CheckMap(map);
        MapDataDestroy(map);
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    fuzz::SeedModeRun(WriteSeeds);
    // A loaded map's environment sends its fog to the default device: one
    // on the recording back end, released before the renderer's own
    // statics go.
    s_backend = new GrRecordingBackend;
    s_device = GrDeviceCreate(GR_INTERFACE_DEFAULT, 0, nullptr);
    GrDeviceSetMode(s_device, GR_MODE_WINDOWED);
    GrDeviceValidate(s_device);
    std::atexit([] {
        GrDeviceFlush(s_device);
        HandleRelease(s_device);
        delete s_backend;
    });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (!size)
        return 0;
    GrDeviceFlush(s_device);
    s_backend->Clear();
    const fuzz::Bytes input(data, data + size);
    MsProgress progress;
    CArray<u8> out;
    const u32 ok = MapDataConvert(u"fuzz", (u32)size, input.data(), MAP_TYPE_CLIENT, MAP_STAGE_BLOAT, &progress, &out);
    if (!ok) {
        FUZZ_CHECK(!out.Count());
    } else {
        CArray<u8> again;
        MsProgress second;
        FUZZ_CHECK(MapDataConvert(u"fuzz", (u32)size, input.data(), MAP_TYPE_CLIENT, MAP_STAGE_BLOAT, &second,
                                  &again) == 1);
        FUZZ_CHECK(again.Count() == out.Count() && !memcmp(again.m_data, out.m_data, out.Count()));
        FUZZ_CHECK(MapDataGetConverterVersion(out.Count(), out.m_data) == MAP_CONVERTER_VERSION);
        LoadAndCheck(out.m_data, out.Count());
    }
    LoadAndCheck(input.data(), size);
    return 0;
}
