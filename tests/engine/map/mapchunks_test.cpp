/*
 * Feeds hand-built mission, visibility and light chunks to their readers, then loads whole maps to
 * see what a refused chunk does to the map around it. Mission and light bytes come from the
 * mapwrite helpers, while VisChunk lays out visibility bytes itself. The case tables mostly cut or
 * alter one good chunk, so a changed result can be traced to that one difference. The outcomes
 * differ by kind: a refused visibility chunk leaves a loaded map without that data, while a
 * refused light chunk makes MapDataLoad return null.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "engine/map/mapdata.h"
#include "engine/map/maplight.h"
#include "engine/map/mapmission.h"
#include "engine/map/mapvisdata.h"
#include "tools/mapwrite/mapwrite.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Reads one mission chunk at several lengths, then checks the values of the whole one. The three
// entries of starts are independent lists, and a cut costs the list it falls in but not those read
// before it.
TEST(MapMission, ReadCases) {
    MapwMap full;
    full.camera[0] = 5;
    full.direction[1] = -1;
    full.starts[0] = {{10, -20, -127, 3}, {1, 2, 127, 4}};
    full.starts[1] = {{7, 8, 0, 9}};
    full.points = {{1.5f, -2.5f}};
    const Bytes bytes = MapwMissionChunk(full);
    // The first 29 bytes are the fixed part and are enough for success with no starts; one byte
    // less fails. A length of 29 + 2 + 13 = 44 ends inside row 0, which holds two records, and the
    // row is then dropped as a whole while the result stays 1. Losing the last byte of the chunk
    // empties list 2 but keeps the 2 and 1 records before it.
    struct Case {
        const char *name;
        u32 bytes;
        u32 result;
        u32 counts[3];
    } cases[] = {
        {"whole", (u32)bytes.size(), 1, {2, 1, 1}},
        {"exactly 29 bytes", 29, 1, {0, 0, 0}},
        {"28 bytes", 28, 0, {0, 0, 0}},
        {"row 0 cut short: it adds nothing", 29 + 2 + 13, 1, {0, 0, 0}},
        {"type-2 records cut short", (u32)bytes.size() - 1, 1, {2, 1, 0}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh object for each case keeps records of an earlier case out of the counts.
        MapMission mission;
        EXPECT_EQ(MapMissionRead(&mission, c.bytes, bytes.data()), c.result);
        for (u32 t = 0; t < MAP_MISSION_START_TYPES; ++t)
            EXPECT_EQ(mission.starts[t].Count(), c.counts[t]) << "type " << t;
    }
    MapMission mission;
    ASSERT_EQ(MapMissionRead(&mission, (u32)bytes.size(), bytes.data()), 1u);
    EXPECT_EQ(mission.cameraPosition.x, 5);
    EXPECT_EQ(mission.cameraDirection.y, -1);
    EXPECT_EQ(mission.starts[0][0].x, 10);
    EXPECT_EQ(mission.starts[0][0].y, -20);
    // The angle is stored as a signed code that is scaled by pi / 127, so -127 gives -pi and 127
    // gives pi.
    EXPECT_FLOAT_EQ(mission.starts[0][0].angle, -3.1415927f);
    EXPECT_FLOAT_EQ(mission.starts[0][1].angle, 3.1415927f);
    EXPECT_EQ(mission.starts[0][1].value, 4u);
    EXPECT_EQ(mission.starts[2][0].y, -2.5f);
    Bytes other = bytes;
    // Byte 4 lies in the fixed part. Changing it makes the read fail although the length is still
    // right.
    other[4] = 9;
    EXPECT_EQ(MapMissionRead(&mission, (u32)other.size(), other.data()), 0u);
}

// A visibility chunk for a map of 2 x 1 chunks: chunk 0 has `entry`, chunk 1
// none. The chunk is sized whole before it is filled: gcc 12's optimiser
// misreads a ranged insert at the end of a vector as writing past it.
Bytes VisChunk(const Bytes &entry, float base, float scale) {
    // Size of the table behind the 16-byte header: two 4-byte offsets, base, scale and the entry's
    // runs. Six bytes of runs give n = 22 and a chunk of 38 bytes.
    const u32 n = 16 + (u32)entry.size();
    Bytes out(16 + n);
    const u32 words[2] = {MAP_VISDATA_SIGNATURE, 0};
    memcpy(out.data(), words, 8);
    const float offset = 12.5f;
    memcpy(out.data() + 8, &offset, 4);
    memcpy(out.data() + 12, &n, 4);
    uint8_t *table = out.data() + 16;
    // Offsets count from the start of the table, so 8 points just behind the two offsets, at base.
    // 0xFFFFFFFF marks a chunk without an entry.
    const u32 offsets[2] = {8, 0xFFFFFFFF};
    memcpy(table, offsets, 8);
    memcpy(table + 8, &base, 4);
    memcpy(table + 12, &scale, 4);
    // An empty vector may return a null pointer, which memcpy must not be given even for zero
    // bytes.
    if (!entry.empty())
        memcpy(table + 16, entry.data(), entry.size());
    return out;
}

// The loader walks the runs of an entry up front and refuses the chunk unless they give exactly
// 256 heights. MapVisDataGetHeights then lowers values in the caller's array but does not raise
// them.
TEST(MapVisData, LoadValidatesEveryEntryAndHeightsOnlyDecrease) {
    MapParams params = {{0, 0, 6144, 3072}, 0, {}};
    // Heights 0..4 at 5 (5, then a run of 3 more), then 0 and a skipped run
    // of 249: 256 in all.
    const Bytes runs = {5, 5, 3, 0, 0, 249};
    // Two equal bytes are followed by a count of further repeats, so a run covers 2 + count
    // heights. {0, 0, 254} gives 256 and loads, 255 gives 257, and 200 gives 202. {7, 7} ends
    // where its count byte should be.
    struct Case {
        const char *name;
        Bytes entry;
        bool loads;
    } cases[] = {
        {"runs", runs, true},
        {"zeros skip everything", {0, 0, 254}, true},
        {"run past 256", {0, 0, 255}, false},
        {"short of 256", {0, 0, 200}, false},
        {"runs past the table", {7, 7}, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes chunk = VisChunk(c.entry, 100.0f, 2.0f);
        MapVisData *vis = MapVisDataLoad(params, (u32)chunk.size(), chunk.data());
        EXPECT_EQ(vis != nullptr, c.loads);
        // Runs for the refused cases as well, so the destroy call has to accept null.
        MapVisDataDestroy(vis);
    }
    const Bytes chunk = VisChunk(runs, 100.0f, 2.0f);
    MapVisData *vis = MapVisDataLoad(params, (u32)chunk.size(), chunk.data());
    ASSERT_NE(vis, nullptr);
    EXPECT_EQ(vis->cx, 2u);
    EXPECT_EQ(vis->cy, 1u);
    EXPECT_EQ(vis->heightOffset, 12.5f);
    float heights[MAP_VISDATA_HEIGHTS];
    for (float &h : heights)
        h = 1000;
    heights[3] = 50; // already higher up: stays
    MapVisDataGetHeights(vis, 0, 0, heights);
    // A height is base + scale * code, here 100 + 2 * 5 = 110. Index 3 keeps its smaller 50. Index
    // 5 has code 0, which is skipped and not taken as 100, so 1000 stays.
    for (u32 i = 0; i < 5; ++i)
        EXPECT_EQ(heights[i], i == 3 ? 50.0f : 110.0f) << i;
    EXPECT_EQ(heights[5], 1000.0f);
    // No entry, and outside the map: untouched.
    MapVisDataGetHeights(vis, 1, 0, heights);
    MapVisDataGetHeights(vis, 5, 5, heights);
    EXPECT_EQ(heights[5], 1000.0f);
    MapVisDataDestroy(vis);

    // Offsets that do not fit the table, another signature, a short table.
    Bytes cut = chunk;
    // Leaves the 16-byte header and 4 bytes of table, and the size field is set to match. The
    // refusal then comes from the two offsets needing 8 bytes, not from a wrong size.
    cut.resize(20);
    const u32 n = 4;
    memcpy(cut.data() + 12, &n, 4);
    EXPECT_EQ(MapVisDataLoad(params, (u32)cut.size(), cut.data()), nullptr);
    Bytes other = chunk;
    other[0] = 'X';
    EXPECT_EQ(MapVisDataLoad(params, (u32)other.size(), other.data()), nullptr);
    // The size field still names the full table, which now reaches one byte past the given length.
    EXPECT_EQ(MapVisDataLoad(params, (u32)chunk.size() - 1, chunk.data()), nullptr);
}

TEST(MapVisData, ARefusedChunkLeavesTheMapWithoutHeights) {
    MapwMap map;
    // The rectangle must span 2 x 1 chunks of 3072 units, because VisChunk writes exactly two
    // offsets.
    map.rect[0] = 0;
    map.rect[1] = 0;
    map.rect[2] = 6144;
    map.rect[3] = 3072;
    // The run covers 2 + 255 = 257 heights, one too many, so the visibility reader refuses the
    // chunk.
    map.chunks.push_back({MAP_KIND_VISDATA, VisChunk({0, 0, 255}, 0, 1), {}});
    const Bytes bloated = MapwWriteBloated(map);
    MsProgress progress;
    MapData *loaded = MapDataLoad(MAP_TYPE_CLIENT, u"map", 0, (u32)bloated.size(), bloated.data(), &progress);
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(loaded->visData, nullptr);
    EXPECT_EQ(loaded->mission.starts[0].Count(), 0u);
    EXPECT_EQ(loaded->mission.cameraPosition.z, -7000.0f);
    MapDataDestroy(loaded);

    // The same map with a run one shorter, 256 heights, does get its data. This ties the null
    // above to the run and not to the way the map is built.
    map.chunks[0].bytes = VisChunk({0, 0, 254}, 0, 1);
    const Bytes good = MapwWriteBloated(map);
    loaded = MapDataLoad(MAP_TYPE_CLIENT, u"map", 0, (u32)good.size(), good.data(), &progress);
    ASSERT_NE(loaded, nullptr);
    EXPECT_NE(loaded->visData, nullptr);
    MapDataDestroy(loaded);
}

// The light chunk: every record becomes an entry and a renderer light; a
// chunk whose header or records do not fit adds nothing.
TEST(MapLight, ReadCases) {
    MapwMap map;
    MapwLight a;
    a.x = -5;
    a.y = 6;
    a.z = -7;
    a.nearDistance = 10;
    // Above the largest signed 32-bit value, so reading it as signed would give a negative range.
    // It is also exact as a float, which allows the plain comparison below.
    a.farDistance = 4000000000u;
    a.color[0] = 1;
    a.color[1] = 2;
    a.color[2] = 3;
    a.intensityCode = 128;
    map.lights = {a, a, a};
    map.lights[1].intensityCode = 0;
    map.lights[2].intensityCode = 255;
    const Bytes good = MapwLightChunk(map);
    struct Case {
        const char *what;
        Bytes bytes;
        u32 result;
        u32 count;
    };
    auto with = [&](u32 offset, u8 value) {
        Bytes b = good;
        b[offset] = value;
        return b;
    };
    // The header is 7 bytes: signature, version at offset 4 and the count from offset 5. Keeping
    // just these and clearing the count's low byte gives a valid chunk with no lights.
    Bytes empty(good.begin(), good.begin() + 7);
    empty[5] = 0;
    const Case cases[] = {
        {"three lights", good, 1, 3},
        {"no lights", empty, 1, 0},
        {"last record short", Bytes(good.begin(), good.end() - 1), 0, 0},
        {"count missing", Bytes(good.begin(), good.begin() + 6), 0, 0},
        {"other signature", with(0, 0x4D), 0, 0},
        {"other version", with(4, 3), 0, 0},
        {"count past the records", with(5, 4), 0, 0},
    };
    for (const Case &c : cases) {
        // Each case starts from a new object, so a count of 0 means that the refused chunk left
        // neither entries nor lights behind.
        MapLight *light = MapLightCreate();
        EXPECT_EQ(MapLightRead(light, (u32)c.bytes.size(), c.bytes.data()), c.result) << c.what;
        EXPECT_EQ(light->entries.Count(), c.count) << c.what;
        EXPECT_EQ(light->lights.Count(), c.count) << c.what;
        if (c.count == 3) {
            const MapLightEntry &e = light->entries[0];
            EXPECT_EQ(e.x, -5.0f);
            EXPECT_EQ(e.z, -7.0f);
            EXPECT_EQ(e.farDistance, 4000000000.0f) << "ranges are unsigned";
            EXPECT_EQ(e.color[2], 3u);
            EXPECT_EQ(e.color[3], 0u);
            // Intensity is (code - 128) * 30 / 128: code 128 gives 0, code 0 gives -30 and code
            // 255 gives 127 * 30 / 128 = 29.765625.
            EXPECT_EQ(e.intensity, 0.0f) << "code 128";
            EXPECT_EQ(light->entries[1].intensity, -30.0f) << "code 0";
            EXPECT_EQ(light->entries[2].intensity, 29.765625f) << "code 255";
        }
        MapLightDestroy(light);
    }
    MapLightDestroy(nullptr);
}

// A refused light chunk fails the map with the chunk line and leaves no
// light behind; a map without the chunk gets an empty record.
TEST(MapLight, MapLoadWithTheChunk) {
    MapwMap map;
    // A valid header with version 2 and a count of 1, but no record behind it.
    map.chunks.push_back({MAP_KIND_LIGHT, {0x4C, 0x49, 0x54, 0x45, 2, 1, 0}, {}});
    const Bytes bad = MapwWriteBloated(map);
    MsProgress progress;
    EXPECT_EQ(MapDataLoad(MAP_TYPE_CLIENT, u"map", 0, (u32)bad.size(), bad.data(), &progress), nullptr);
    map.chunks.clear();
    const Bytes none = MapwWriteBloated(map);
    MapData *loaded = MapDataLoad(MAP_TYPE_CLIENT, u"map", 0, (u32)none.size(), none.data(), &progress);
    ASSERT_NE(loaded, nullptr);
    ASSERT_NE(loaded->light, nullptr);
    EXPECT_EQ(loaded->light->entries.Count(), 0u);
    MapDataDestroy(loaded);
}

} // namespace
