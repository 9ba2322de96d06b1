// Occluders: the chunk reader (through the map writer's chunks), the tree
// and the collection, compared with a brute-force distance filter.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "engine/map/mapdata.h"
#include "engine/map/occluders/occluders.h"
#include "tests/support/gr_model_fixture.h"
#include "tests/support/map_test_device.h"
#include "tools/mapwrite/mapwrite.h"

namespace {

using Bytes = std::vector<uint8_t>;

// A quad around `c`, 100 units a side, in the x-z plane.
MapwOccluder Quad(uint32_t id, float x, float y, float z) {
    return {id, {{x - 50, y, z - 50}, {x + 50, y, z - 50}, {x + 50, y, z + 50}, {x - 50, y, z + 50}}};
}

OccluderSet *Load(const Bytes &chunk) {
    return OccludersLoad((u32)chunk.size(), chunk.data());
}

std::vector<u32> CollectIds(OccluderSet *set, const float eye[3], CArray<MathVec3> *points = nullptr) {
    CArray<MathVec3> local{21};
    CArray<MathVec3> &out = points ? *points : local;
    u32 count = 99;
    OccludersCollect(set, eye, &out, &count);
    EXPECT_EQ(out.Count(), 4 * count);
    std::vector<u32> ids;
    for (u32 i = 0; i < count; ++i) {
        // Each occluder's four corners in order; find it by its first one.
        for (u32 k = 0; k < OccludersGetCount(set); ++k) {
            const Occluder *o = OccludersGet(set, k);
            if (!memcmp(&o->points[0], &out[4 * i], sizeof(MathVec3)) &&
                !memcmp(&o->points[2], &out[4 * i + 2], sizeof(MathVec3))) {
                ids.push_back(o->id);
                break;
            }
        }
    }
    EXPECT_EQ(ids.size(), count);
    return ids;
}

TEST(Occluders, ChunksLoadOrAreRefused) {
    const std::vector<MapwOccluder> two = {Quad(7, 0, 0, 0), Quad(8, 500, 0, 0)};
    Bytes good = MapwOccludersChunk(two);
    Bytes badSignature = good;
    badSignature[0] ^= 1;
    Bytes missingTag = good;
    missingTag[8] = 1;
    Bytes truncated(good.begin(), good.end() - 6);
    struct Case {
        const char *what;
        Bytes chunk;
        int count; // -1: refused
    } const cases[] = {
        {"two quads", good, 2},
        {"no occluders", MapwOccludersChunk({}), 0},
        {"short header", Bytes(good.begin(), good.begin() + 7), -1},
        {"wrong signature", badSignature, -1},
        {"version 2", MapwOccludersChunk(two, 2), -1},
        {"no list tag", missingTag, -1},
        {"a record cut short", truncated, -1},
        {"no end tag", MapwOccludersChunk(two, 1, true), -1},
        {"count without its bytes", Bytes(good.begin(), good.begin() + 10), -1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        OccluderSet *set = Load(c.chunk);
        ASSERT_EQ(set != nullptr, c.count >= 0);
        if (set) {
            EXPECT_EQ(OccludersGetCount(set), (u32)c.count);
            OccludersDestroy(set);
        }
    }
    OccludersDestroy(nullptr);
}

// The renderer reads four corners per occluder: records of another point
// count (none, three, five) or with a coordinate that is not a number are
// skipped with a log line, the others load.
TEST(Occluders, RecordsWithoutFourPointsAreSkipped) {
    MapwOccluder none = {1, {}}, three = Quad(2, 0, 0, 0), five = Quad(3, 0, 0, 0);
    three.points.pop_back();
    five.points.push_back({1, 2, 3});
    MapwOccluder nan = Quad(5, 0, 0, 0), huge = Quad(6, 3e38f, 0, 0);
    nan.points[1][2] = std::nanf("");
    huge.points[0][0] = huge.points[1][0] = 3.4e38f; // the sum overflows
    GrLogCapture log;
    OccluderSet *set = Load(MapwOccludersChunk({none, three, Quad(4, 10, 20, 30), five, nan, huge}));
    ASSERT_NE(set, nullptr);
    ASSERT_EQ(OccludersGetCount(set), 1u);
    const Occluder *o = OccludersGet(set, 0);
    EXPECT_EQ(o->id, 4u);
    EXPECT_EQ(o->centre.x, 10.0f);
    EXPECT_EQ(o->centre.y, 20.0f);
    EXPECT_EQ(o->centre.z, 30.0f);
    bool logged = false;
    for (const std::u16string &line : log.Lines())
        logged |= line.find(u"5 records without exactly 4 finite points skipped") != std::u16string::npos;
    EXPECT_TRUE(logged);
    OccludersDestroy(set);
}

TEST(Occluders, CollectionReachesExactlyTheRange) {
    OccluderSet *set = Load(MapwOccludersChunk({Quad(1, 20000.0f, 0, 0), Quad(2, 0, -20000.1f, 0)}));
    ASSERT_NE(set, nullptr);
    const float eye[3] = {0, 0, 0};
    CArray<MathVec3> points{21};
    EXPECT_EQ(CollectIds(set, eye, &points), std::vector<u32>{1});
    EXPECT_EQ(points[0].x, 20000.0f - 50);
    OccludersDestroy(set);

    set = Load(MapwOccludersChunk({}));
    EXPECT_EQ(CollectIds(set, eye), std::vector<u32>{});
    OccludersDestroy(set);
}

// The first two occluders are the root's pivots; the third goes below the
// nearer (the second on a tie), whose radius becomes the distance.
TEST(Occluders, TheTreeSortsByTheNearerPivot) {
    for (float x : {100.0f, 500.0f}) {
        SCOPED_TRACE(x);
        OccluderSet *set = Load(MapwOccludersChunk({Quad(1, 0, 0, 0), Quad(2, 1000, 0, 0), Quad(3, x, 0, 0)}));
        const float eye[3] = {0, 0, 0};
        CollectIds(set, eye);
        OccluderNodeView root;
        OccludersViewNode(set, OccludersGetRoot(set), &root);
        ASSERT_TRUE(root.pivot[0] && root.pivot[1]);
        EXPECT_EQ(root.pivot[0]->id, 1u);
        EXPECT_EQ(root.pivot[1]->id, 2u);
        const u32 side = x < 500.0f ? 0 : 1;
        EXPECT_EQ(root.child[1 - side], nullptr);
        ASSERT_NE(root.child[side], nullptr);
        OccluderNodeView below;
        OccludersViewNode(set, root.child[side], &below);
        EXPECT_EQ(below.pivot[0]->id, 3u);
        EXPECT_NEAR(root.radius[side], side ? 500.0f : 100.0f, 1.0f);
        EXPECT_EQ(root.radius[1 - side], 0.0f);
        OccludersDestroy(set);
    }
}

// Random sets and eyes: the tree finds exactly the occluders a brute-force
// filter of the centres' distances finds, including subtrees whose pivot
// is far but whose radius reaches back within range.
TEST(Occluders, CollectionEqualsABruteForceFilter) {
    std::mt19937 random(57);
    std::uniform_real_distribution<float> coord(-60000.0f, 60000.0f);
    for (u32 round = 0; round < 20; ++round) {
        std::vector<MapwOccluder> list;
        const u32 n = 1 + random() % 300;
        for (u32 i = 0; i < n; ++i)
            list.push_back(Quad(i, coord(random), coord(random), coord(random) * 0.05f));
        OccluderSet *set = Load(MapwOccludersChunk(list));
        ASSERT_NE(set, nullptr);
        for (u32 e = 0; e < 10; ++e) {
            const float eye[3] = {coord(random), coord(random), coord(random) * 0.05f};
            std::vector<u32> found = CollectIds(set, eye);
            std::vector<u32> expected;
            for (u32 k = 0; k < OccludersGetCount(set); ++k) {
                const Occluder *o = OccludersGet(set, k);
                const float dx = o->centre.x - eye[0], dy = o->centre.y - eye[1], dz = o->centre.z - eye[2];
                if (dx * dx + dy * dy + dz * dz <= OCCLUDERS_RANGE * OCCLUDERS_RANGE)
                    expected.push_back(o->id);
            }
            std::sort(found.begin(), found.end());
            EXPECT_EQ(found, expected) << "round " << round << " eye " << e;
        }
        OccludersDestroy(set);
    }
}

// Through the map: the chunk loads with the map; a malformed one fails it.
TEST(Occluders, TheMapLoadsItsOccluders) {
    MapTestDevice device;
    MapwMap map;
    map.chunks.push_back(MapwOccludersEntry({Quad(5, 0, 0, 0), Quad(6, 10, 0, 0)}));
    MsProgress progress;
    Bytes bloated = MapwWriteBloated(map);
    MapData *data = MapDataLoad(MAP_TYPE_CLIENT, u"map", 0, (u32)bloated.size(), bloated.data(), &progress);
    ASSERT_NE(data, nullptr);
    ASSERT_NE(data->occluders, nullptr);
    EXPECT_EQ(OccludersGetCount((OccluderSet *)data->occluders), 2u);
    MapDataDestroy(data);

    map.chunks[0].bytes = MapwOccludersChunk({Quad(5, 0, 0, 0)}, 3);
    bloated = MapwWriteBloated(map);
    EXPECT_EQ(MapDataLoad(MAP_TYPE_CLIENT, u"map", 0, (u32)bloated.size(), bloated.data(), &progress), nullptr);
}

TEST(Occluders, DrawingThemIsNotAvailable) {
    GrLogCapture log;
    OccludersDebugReport();
    std::vector<std::u16string> lines = log.Lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], u"Occlusion plane rendering is only enabled for Dev. build versions.");
    OccluderSet *set = OccludersCreate();
    CArray<HGrModel> list;
    OccludersQueueDebugModels(set, &list);
    EXPECT_EQ(list.Count(), 0u);
    OccludersDestroy(set);
}

} // namespace
