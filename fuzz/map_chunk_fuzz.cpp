// The small map chunk readers on arbitrary bytes: the tagged sub-chunk
// stream walked in every stage, the dependency list, the parameters, the
// mission data, the visibility heights (loaded, then every chunk's heights
// asked for) and the static lights.
//
// Input: a selector byte, then the chunk. Properties: nothing crashes or
// asserts; a sized walk only ever moves forward and reports each record whose
// body fits; a dependency list read appends names of 1 to 259 characters,
// each terminated, or nothing; written back and read again it gives the same
// names; read parameters have a finite rect of whole terrain chunks; start
// points are appended only when their records fit; heights only decrease;
// lights are added all or none, one renderer light per entry.
#include <cmath>
#include <cstdint>
#include <cstring>

#include "engine/map/maplight.h"
#include "engine/map/mapmission.h"
#include "engine/map/mappath.h"
#include "engine/map/mapparams.h"
#include "engine/map/mapstage.h"
#include "engine/map/mapvisdata.h"
#include "engine/map/services/mschunk.h"
#include "fuzz/fuzz_support.h"
#include "tools/mapwrite/mapwrite.h"

namespace {

void WriteSeeds(const std::string &dir) {
    fuzz::Bytes names = {0};
    fuzz::PutBytes(&names, MapwNamesChunk({u"\x100\x100", u"props/tree.mdl"}));
    fuzz::WriteSeed(dir, "names", names);
    MapwMap map;
    map.words[1] = 7;
    fuzz::Bytes params = {1};
    fuzz::PutBytes(&params, MapwParamsChunk(map));
    fuzz::WriteSeed(dir, "params", params);
    fuzz::WriteSeed(dir, "sized", {2, 0, 2, 0, 0, 0, 9, 9, 255, 0, 0, 0, 0});
    fuzz::WriteSeed(dir, "stripped", {3, 0, 5, 1, 255});
    map.starts[0].push_back({1, 2, 3, 4});
    map.points.push_back({1, 2});
    fuzz::Bytes mission = {4};
    fuzz::PutBytes(&mission, MapwMissionChunk(map));
    fuzz::WriteSeed(dir, "mission", mission);
    fuzz::Bytes vis = {5, 0x56, 0x49, 0x53, 0x44, 0, 0, 0, 0, 0, 0, 0, 0, 14, 0, 0, 0, 4, 0, 0, 0,
                       0, 0, 0, 0, 0, 0, 0x80, 0x3F, 5, 5, 3, 0, 0, 249};
    fuzz::WriteSeed(dir, "visdata", vis);
    map.lights.push_back(MapwLight{});
    map.lights.push_back(MapwLight{1, 2, 3, 4, 5, {6, 7, 8}, 9});
    fuzz::Bytes light = {6};
    fuzz::PutBytes(&light, MapwLightChunk(map));
    fuzz::WriteSeed(dir, "light", light);
}

void WalkSized(u32 stage, const u8 *begin, const u8 *end) {
    const u8 *cursor = begin;
    u32 records = 0;
    while (cursor < end && records < 100000) {
        const u8 *before = cursor;
        u32 tag = 0, bytes = 0;
        const u32 fits = MsChunkReadAnyTag(stage, &cursor, end, &tag, &bytes);
        if (!fits)
            break;
        FUZZ_CHECK(cursor == before + 5 && tag < 256 && bytes <= (size_t)(end - cursor));
        cursor += bytes;
        ++records;
    }
    cursor = begin;
    while (MsChunkSkipBlock(stage, &cursor, end))
        FUZZ_CHECK(cursor <= end);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    fuzz::SeedModeRun(WriteSeeds);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    fuzz::Reader reader(data, size);
    const u32 selector = reader.Byte() % 7;
    const fuzz::Bytes chunk = reader.Rest();
    const u8 *begin = chunk.data();
    const u8 *end = begin + chunk.size();
    switch (selector) {
    case 0: {
        CArray<char16_t> names;
        if (MapPathRead((u32)chunk.size(), begin, &names)) {
            u32 start = 0;
            for (u32 i = 0; i < names.Count(); ++i)
                if (!names[i]) {
                    FUZZ_CHECK(i - start >= 1 && i - start <= MAP_PATH_MAX_CHARS);
                    start = i + 1;
                }
            FUZZ_CHECK(start == names.Count());
            ArrayAdd(names, u'\0');
            CArray<u8> written;
            MapPathWrite(names.m_data, &written);
            CArray<char16_t> back;
            FUZZ_CHECK(MapPathRead(written.Count(), written.m_data, &back));
            FUZZ_CHECK(back.Count() + 1 == names.Count());
            FUZZ_CHECK(!back.Count() || !memcmp(back.m_data, names.m_data, back.Bytes()));
        } else {
            FUZZ_CHECK(!names.Count());
        }
        break;
    }
    case 1: {
        MapParams params = {};
        if (MapParamsRead(&params, u"fuzz", (u32)chunk.size(), begin)) {
            FUZZ_CHECK(std::isfinite(params.rect.x0) && std::isfinite(params.rect.x1));
            FUZZ_CHECK(params.rect.x1 > params.rect.x0 && params.rect.y1 > params.rect.y0);
            FUZZ_CHECK(params.rect.x1 - params.rect.x0 <= MAP_PARAMS_MAX_CHUNKS * MAP_CHUNK_DIMS);
        }
        break;
    }
    case 2:
        WalkSized(MAP_STAGE_BLOAT, begin, end);
        break;
    case 4: {
        MapMission mission;
        const u32 ok = MapMissionRead(&mission, (u32)chunk.size(), begin);
        u32 records = 0;
        for (const CArray<MapMissionStart> &starts : mission.starts)
            records += starts.Count();
        FUZZ_CHECK(ok || !records);
        FUZZ_CHECK((u64)records * 8 <= chunk.size());
        break;
    }
    case 5: {
        // A map of 1 x 1 chunk: one entry offset.
        const MapParams params = {{0, 0, MAP_CHUNK_DIMS, MAP_CHUNK_DIMS}, 0, {}};
        MapVisData *vis = MapVisDataLoad(params, (u32)chunk.size(), begin);
        if (vis) {
            float heights[MAP_VISDATA_HEIGHTS];
            for (float &h : heights)
                h = 1e30f;
            MapVisDataGetHeights(vis, 0, 0, heights);
            MapVisDataGetHeights(vis, 1, 0, heights);
            float again[MAP_VISDATA_HEIGHTS];
            memcpy(again, heights, sizeof(again));
            MapVisDataGetHeights(vis, 0, 0, again);
            FUZZ_CHECK(!memcmp(again, heights, sizeof(again)));
        }
        MapVisDataDestroy(vis);
        break;
    }
    case 6: {
        MapLight *light = MapLightCreate();
        const u32 ok = MapLightRead(light, (u32)chunk.size(), begin);
        FUZZ_CHECK(ok || !light->entries.Count());
        FUZZ_CHECK(light->entries.Count() == light->lights.Count());
        FUZZ_CHECK((u64)light->entries.Count() * MAP_LIGHT_RECORD_BYTES <= chunk.size());
        MapLightDestroy(light);
        break;
    }
    default: {
        // Stripped: bare tags are read byte by byte up to the end.
        const u8 *cursor = begin;
        u32 tag = 0;
        u32 count = 0;
        while (MsChunkReadAnyTag(MAP_STAGE_STRIP, &cursor, end, &tag))
            ++count;
        FUZZ_CHECK(count == chunk.size() && cursor == end);
        break;
    }
    }
    return 0;
}
