// The water chunk: reflect quality and the 32 noise-layer names from its
// dependency list; fewer names are refused.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/map/mapdata.h"
#include "engine/map/mapwater.h"
#include "tools/mapwrite/mapwrite.h"

namespace {

// The multi-string of `count` names noise0, noise1, ...
std::u16string Names(u32 count) {
    std::u16string out;
    for (u32 i = 0; i < count; ++i) {
        out += u"noise";
        for (char c : std::to_string(i))
            out += (char16_t)c;
        out += u'\0';
    }
    out += u'\0';
    return out;
}

TEST(MapWater, ChunksLoadWithTheirNamesOrAreRefused) {
    struct Case {
        const char *what;
        std::vector<uint8_t> chunk;
        bool bytes;
        u32 names;
        int quality; // -1: refused
    } const cases[] = {
        {"32 names, reflect 1", MapwWaterChunk(1), true, 32, 1},
        {"reflect byte 7 means 1", MapwWaterChunk(7), true, 32, 1},
        {"reflect 0", MapwWaterChunk(0), true, 32, 0},
        {"40 names: the first 32", MapwWaterChunk(0), true, 40, 0},
        {"version 2 keeps quality 0", MapwWaterChunk(1, 2), true, 32, 0},
        {"short chunk keeps quality 0", {1, 0, 0}, true, 32, 0},
        {"only the dependency list: quality 1", {}, false, 32, 1},
        {"31 names", MapwWaterChunk(1), true, 31, -1},
        {"no names", MapwWaterChunk(1), true, 0, -1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const std::u16string names = Names(c.names);
        MapWater *water = MapWaterLoad((u32)c.chunk.size(), c.bytes ? c.chunk.data() : nullptr,
                                       c.names ? names.c_str() : nullptr);
        ASSERT_EQ(water != nullptr, c.quality >= 0);
        if (!water)
            continue;
        EXPECT_EQ(water->m_reflectQuality, (u32)c.quality);
        EXPECT_EQ(std::u16string(MapWaterGetNoiseName(water, 0)), u"noise0");
        EXPECT_EQ(std::u16string(MapWaterGetNoiseName(water, 31)), u"noise31");
        EXPECT_EQ(water->noiseNames.Count(), (u32)Names(32).size());
        EXPECT_EQ(water->m_technique, MAP_WATER_NO_TECHNIQUE);
        MapWaterDestroy(water);
    }
    MapWater *empty = MapWaterCreate();
    EXPECT_EQ(empty->m_reflectQuality, 0u);
    EXPECT_EQ(std::u16string(MapWaterGetNoiseName(empty, 5)), u"");
    EXPECT_EQ(empty->discRadius, 28072.0f);
    MapWaterDestroy(empty);
    MapWaterDestroy(nullptr);
}

// Through the map: 32 names load; 31 fail the map.
TEST(MapWater, TheMapRefusesAWaterChunkOfTooFewNames) {
    for (u32 count : {32u, 31u}) {
        SCOPED_TRACE(count);
        MapwMap map;
        map.chunks.push_back(MapwWaterEntry(1, count));
        const std::vector<uint8_t> bloated = MapwWriteBloated(map);
        MsProgress progress;
        MapData *data = MapDataLoad(MAP_TYPE_CLIENT, u"map", 0, (u32)bloated.size(), bloated.data(), &progress);
        ASSERT_EQ(data != nullptr, count == 32);
        if (data) {
            ASSERT_NE(data->water, nullptr);
            EXPECT_EQ(((MapWater *)data->water)->m_reflectQuality, 1u);
            EXPECT_EQ(std::u16string(MapWaterGetNoiseName((MapWater *)data->water, 0)), u"water/noisea0.dds");
            MapDataDestroy(data);
        }
    }
}

} // namespace
