// Props: the writer's stripped chunk bloated into the expected records and
// collision outlines, loaded into props records (and refused when damaged),
// the prop API, the per-frame view lists and queries, and the fade of a
// prop that hides the camera's target.
#include <gtest/gtest.h>

#include <cmath>
#include <map>

#include "engine/map/mapdata.h"
#include "engine/map/sight/sight.h"
#include "tests/engine/map/props/props_fixture.h"
#include "tests/support/map_test_device.h"

namespace {

using namespace props_test;

// MISSING_ID, and MISSING_ID + 1 in the first test, are never stored as model files here, so
// bloating a prop that uses one takes the missing-model path and its record keeps radius 0.
constexpr u32 MODEL_ID = 700, OTHER_ID = 701, MISSING_ID = 702;

// The sections of a bloated chunk by tag, after checking the header.
std::map<u32, Bytes> Sections(const Bytes &chunk) {
    // After the 4-byte magic and the version byte at offset 4, records follow one another as a tag
    // byte, a 32-bit body size and the body. The map holds bodies only, without the 5 header
    // bytes, and a repeated tag would replace the earlier body.
    std::map<u32, Bytes> out;
    EXPECT_GE(chunk.size(), 5u);
    u32 magic;
    memcpy(&magic, chunk.data(), 4);
    EXPECT_EQ(magic, PROPS_CHUNK_MAGIC);
    EXPECT_EQ(chunk[4], PROPS_CHUNK_VERSION);
    size_t at = 5;
    while (at + 5 <= chunk.size()) {
        const u32 tag = chunk[at];
        u32 bytes;
        memcpy(&bytes, &chunk[at + 1], 4);
        out[tag] = Bytes(chunk.begin() + (long)at + 5, chunk.begin() + (long)(at + 5 + bytes));
        at += 5 + bytes;
    }
    // Fewer than 5 leftover bytes end the loop without being read, so this check is what catches a
    // stray tail behind the last record.
    EXPECT_EQ(at, chunk.size());
    return out;
}

// The records are packed without padding, so floats sit at unaligned offsets such as 2; copying
// the bytes avoids an unaligned access. The caller must keep at + sizeof(T) within the buffer.
template <class T>
T Read(const Bytes &b, size_t at) {
    T v;
    memcpy(&v, &b[at], sizeof(T));
    return v;
}

class PropsChunk : public PropsFixture {};

TEST_F(PropsChunk, BloatDecodesAnglesScalesAndOutlines) {
    MapwMap map;
    map.props.present = true;
    map.props.version = 18;
    map.props.names = {Name(MISSING_ID), Name(MISSING_ID + 1)};
    struct Case {
        uint8_t a, b, c, code;
        float scale;
    } cases[] = {{0, 0, 0, 0, 0.0078125f}, {64, 0, 0, 127, 0.99612427f}, {0, 64, 32, 128, 1.00390625f},
                 {200, 17, 99, 255, 1.9922180f}};
    // The four scales lie on one line: 0.0078125 plus the code times about 0.007782. Code 127
    // gives 0.9961 and code 128 gives 1.0039, so neither neighbour of 1 hits it exactly.
    for (const Case &c : cases) {
        MapwProp p;
        p.position[0] = 100.5f;
        p.position[1] = -20;
        p.position[2] = 3;
        p.angles[0] = c.a;
        p.angles[1] = c.b;
        p.angles[2] = c.c;
        p.scaleCode = c.code;
        p.flags = 0x81;
        // The outline is stored as 16-bit offsets from the prop's position, and the second point
        // uses both ends of that range. The record must hold the sums as floats, for example 100.5
        // - 32768, where 16-bit arithmetic would overflow.
        p.outline = {{5, -7}, {-32768, 32767}};
        map.props.props.push_back(p);
    }
    // This pairs id 42 with prop 1, while the texture entry that follows pairs prop 2 with name 1:
    // the prop index stands second here and first there. The byte checks on tags 4 and 6 at the
    // end pin both orders.
    map.props.ids = {{42, 1}};
    map.props.textureNames = {{2, 1}};
    const Bytes bloated = Bloat(map);
    ASSERT_FALSE(bloated.empty());
    // The model is missing: logged once (each file is looked up once), the
    // records keep radius 0.
    EXPECT_EQ(LogCount(u"Prop FileExists"), 1u);
    std::map<u32, Bytes> s = Sections(bloated);
    // The count has to be settled before the lookups, because operator[] on the map adds an empty
    // body for a tag that is absent, and the checks would then read from that empty body.
    ASSERT_EQ(s.size(), 7u);
    const Bytes &records = s[0];
    ASSERT_EQ(Read<u16>(records, 0), 4);
    size_t at = 2;
    for (const Case &c : cases) {
        // An angle byte divides a full turn into 256 steps, so one step is 2 pi / 256. With a = 64
        // (a quarter turn) and b = c = 0, forward comes out as (0, 0, -1) and up as (0, -1, 0);
        // with three zeros they are (0, 1, 0) and (0, 0, -1).
        const double unit = 0.024543693, fa = c.a * unit, fb = c.b * unit, fc = c.c * unit;
        const double forward[3] = {sin(fc) * cos(fb) - cos(fc) * sin(fa) * sin(fb), cos(fc) * cos(fa),
                                   -sin(fc) * sin(fb) - cos(fc) * sin(fa) * cos(fb)};
        const double up[3] = {-sin(fb) * cos(fa), -sin(fa), -cos(fb) * cos(fa)};
        // A record is 48 bytes before its outline: the 16-bit name index at 0, position at 2, up
        // at 14, forward at 26, scale at 38, radius at 42, flags at 46 and the point count at 47.
        EXPECT_EQ(Read<u16>(records, at), 0);
        EXPECT_EQ(Read<float>(records, at + 2), 100.5f);
        EXPECT_EQ(Read<float>(records, at + 10), 3.0f);
        for (u32 i = 0; i < 3; ++i) {
            EXPECT_NEAR(Read<float>(records, at + 14 + 4 * i), up[i], 1e-6);
            EXPECT_NEAR(Read<float>(records, at + 26 + 4 * i), forward[i], 1e-6);
        }
        EXPECT_FLOAT_EQ(Read<float>(records, at + 38), c.scale);
        EXPECT_NE(Read<float>(records, at + 38), 1.0f);
        EXPECT_EQ(Read<float>(records, at + 42), 0.0f);
        EXPECT_EQ(records[at + 46], 0x81);
        ASSERT_EQ(records[at + 47], 2);
        // Outline points are the position plus the raw offset, without the scale: 100.5 + 5 =
        // 105.5 holds for all four cases although their scales run from 0.0078 to 1.99.
        EXPECT_EQ(Read<float>(records, at + 48), 105.5f);
        EXPECT_EQ(Read<float>(records, at + 52), -27.0f);
        EXPECT_EQ(Read<float>(records, at + 56), 100.5f - 32768);
        EXPECT_EQ(Read<float>(records, at + 60), -20.0f + 32767);
        // Each record here takes 48 bytes plus two points of 8 bytes. Records vary in length with
        // their point count, so a reader has to walk them in order.
        at += 64;
    }
    EXPECT_EQ(at, records.size());
    // No model outlines: the path tags are there and empty, apart from the
    // records' own outline points.
    EXPECT_EQ(Read<u32>(s[1], 0), 8u);
    // The 8 read from tag 1 above is four props times two outline points; nothing comes from the
    // model, since its file does not exist.
    EXPECT_EQ(Read<u32>(s[2], 0), 0u);
    EXPECT_EQ(Read<u32>(s[3], 0), 0u);
    EXPECT_EQ(s[4], Bytes({1, 0, 42, 0, 1, 0}));
    EXPECT_EQ(s[6], Bytes({0, 1, 0, 2, 0, 1, 0}));
    EXPECT_TRUE(s[255].empty());
}

TEST_F(PropsChunk, EmptyChunksAndTheOptionalTextureTag) {
    MapwMap map;
    map.props.present = true;
    std::map<u32, Bytes> s = Sections(Bloat(map));
    EXPECT_EQ(s.size(), 6u); // tags 0..4 and 255; no tag 6 without one in the source
    EXPECT_EQ(s.count(6), 0u);
    Props *props = Load(map, Bloat(map));
    ASSERT_NE(props, nullptr);
    EXPECT_EQ(PropsGetCount(props), 0u);
    // The flag alone makes the bloat write tag 6: a zero byte and a 16-bit count of 0. The first
    // test never sets it and gets the tag through its texture name entry.
    map.props.textures = true;
    EXPECT_EQ(Sections(Bloat(map))[6], Bytes({0, 0, 0}));
}

TEST_F(PropsChunk, LoadBuildsPropsWithIdsTexturesAndPathData) {
    StoreModel(MODEL_ID, BoxModel(64));
    MapwMap map;
    map.props.present = true;
    map.props.names = {Name(MODEL_ID), u"tex"};
    // The props stand 1000 units apart along x and have one outline point each, so prop 1's point
    // is number 1 in the shared point store.
    for (uint8_t flags : {0x00, 0x04, 0x02}) {
        MapwProp p;
        p.position[0] = 1000.0f * (float)map.props.props.size();
        p.flags = flags;
        p.outline = {{1, 1}};
        map.props.props.push_back(p);
    }
    map.props.ids = {{7, 0}, {8, 1}};
    map.props.textureNames = {{2, 1}};
    const Bytes bloated = Bloat(map);
    // The same chunk is loaded without and with path data. The ids, flags, textures and stored
    // points must not depend on that choice; only the collision points do, 0 without and 3 with.
    for (u32 withPath : {0u, 1u}) {
        Props *props = Load(map, bloated, withPath);
        ASSERT_NE(props, nullptr);
        ASSERT_EQ(PropsGetCount(props), 3u);
        EXPECT_EQ(PropsFindById(props, 7), 0);
        EXPECT_EQ(PropsFindById(props, 8), 1);
        EXPECT_EQ(PropsFindById(props, 9), -1);
        // Loading is not a plain copy of the flag byte: prop 0 was written with 0x00 and comes
        // back with 0x10, while 0x04 and 0x02 come back unchanged.
        EXPECT_EQ(props->propArray[0]->flags, 0x10u);
        EXPECT_EQ(props->propArray[1]->flags, 0x04u);
        EXPECT_EQ(props->propArray[2]->flags, 0x02u);
        EXPECT_EQ(props->propArray[2]->textureName, std::u16string(u"tex"));
        EXPECT_EQ(props->alwaysList.Count(), 1u);
        EXPECT_EQ(props->pointStore.Count(), 3u);
        EXPECT_EQ(props->propArray[1]->firstPoint, 1u);
        // The record radius is the scale (code 128) times the model's cylinder.
        EXPECT_EQ(PropsGetName(props, 0), nullptr);
        u32 owners = 0;
        PropsGetCollisionCount(props, &owners);
        CArray<IProps::CollisionPoint> points;
        CArray<IProps::Point2> portals;
        PropsGetCollisionPoints(props, &points, &portals);
        EXPECT_EQ(points.Count(), withPath ? 3u : 0u);
        CArray<IProps::Placement> placements;
        PropsGetPlacements(props, &placements);
        ASSERT_EQ(placements.Count(), 3u);
        EXPECT_EQ(placements[0].propId, 7u);
        // Prop 2 has no entry among the ids, and its placement says so with all bits set; its
        // index is still given.
        EXPECT_EQ(placements[2].propId, (u32)-1);
        EXPECT_EQ(placements[2].propIndex, 2u);
    }
}

TEST_F(PropsChunk, MalformedChunksAreRefused) {
    MapwMap map;
    map.props.present = true;
    map.props.names = {Name(MISSING_ID), u"tex"};
    map.props.props.resize(2);
    map.props.ids = {{5, 1}};
    map.props.textureNames = {{1, 1}};
    const Bytes good = Bloat(map);
    ASSERT_NE(Load(map, good), nullptr);
    const std::map<u32, Bytes> sections = Sections(good);
    // Offsets into the chunk: header 5, tag 0 header 5, count 2, records.
    const size_t ids = good.size() - 5 - (5 + 7) - (5 + 6); // body of tag 4 begins 5 bytes later
    struct Case {
        const char *what;
        size_t at;
        uint8_t value;
    } cases[] = {
        {"magic", 0, 0x93},
        {"version", 4, 16},
        {"name index", 12, 2},
        {"tag 0 missing", 5, 9},
        {"id prop index", ids + 5 + 2 + 2, 2},
        {"texture prop index", good.size() - 5 - 4, 2},
        {"texture name index", good.size() - 5 - 2, 2},
        {"texture zero byte", good.size() - 5 - 7, 1},
        {"end tag", good.size() - 5, 7},
    };
    // Each case changes one byte of a chunk that was just shown to load, so a refusal can only
    // come from that byte. The index cases use 2, the first value out of range with two props and
    // two names.
    for (const Case &c : cases) {
        Bytes bad = good;
        bad[c.at] = c.value;
        EXPECT_EQ(Load(map, bad), nullptr) << c.what;
    }
    // Any chunk cut short is refused.
    for (size_t n = 1; n < good.size(); ++n)
        EXPECT_EQ(Load(map, Bytes(good.begin(), good.begin() + (long)n)), nullptr) << n;
    // A name index beyond the list given to the loader.
    MapwMap fewer = map;
    // The chunk itself stays intact here. Its texture entry still refers to name 1, but the loader
    // is now given a list that holds only name 0.
    fewer.props.names.resize(1);
    fewer.props.textureNames.clear();
    EXPECT_EQ(Load(fewer, good), nullptr);
    // The bloat refuses what the load would refuse, so that it never writes
    // a chunk that cannot load.
    std::vector<MapwMap> stripped(5, map);
    // Each copy breaks one rule: a model index of 5 with two names, an id and a texture for prop 2
    // of two, a texture name 2 of two, and a position that is not finite.
    stripped[0].props.props[0].model = 5;
    stripped[1].props.ids[0].second = 2;
    stripped[2].props.textureNames[0].first = 2;
    stripped[3].props.textureNames[0].second = 2;
    stripped[4].props.props[1].position[1] = INFINITY;
    for (const MapwMap &bad : stripped)
        EXPECT_TRUE(Bloat(bad).empty()) << &bad - &stripped[0];
}

// The collision outlines: thinning, polygon and portal ids, owners, own
// outline points, record radii and portal pairs.
TEST_F(PropsChunk, CollisionBuildNumbersPolygonsOwnersAndPortals) {
    // The first five shapes form a polygon and the last two a chain with a portal. The point (0,
    // -9) lies 1 unit from the edge between (-10, -10) and (10, -10), so thinning leaves the four
    // corners.
    MwModel a = BoxModel(20);
    a.shapes = {
        {1, 0, 0, 0, {-10, -10, 0}}, {1, 0, 0, 0, {0, -9, 0}}, // within 2 units of the edge: dropped
        {1, 0, 0, 0, {10, -10, 0}},  {1, 0, 0, 0, {10, 10, 0}}, {1, 2, 0, 0, {-10, 10, 0}},
        {0, 0, 1, 1, {-20, 0, 0}},   {0, 2, 0, 0, {20, 0, 0}},
    };
    StoreModel(MODEL_ID, a);
    MwModel lone = BoxModel(20);
    lone.skeleton.cylinders.clear();
    lone.shapes = {{0, 0, 1, 0, {5, 5, 0}}};
    StoreModel(OTHER_ID, lone);
    MapwMap map;
    map.props.present = true;
    map.props.names = {Name(MODEL_ID), Name(OTHER_ID)};
    // All three props use the first model, at y 2000, 2100 and 2200. The one with flag 0x01
    // contributes its own two outline points in place of the model's polygon and portal.
    for (uint8_t flags : {0x00, 0x00, 0x01}) {
        MapwProp p;
        p.position[0] = 1000;
        p.position[1] = 2000.0f + 100.0f * (float)map.props.props.size();
        p.scaleCode = 128;
        p.flags = flags;
        if (flags)
            p.outline = {{1, 2}, {3, 4}};
        map.props.props.push_back(p);
    }
    const Bytes bloated = Bloat(map);
    ASSERT_FALSE(bloated.empty());
    Props *props = Load(map, bloated, 1);
    ASSERT_NE(props, nullptr);
    const float scale = PropsScaleFromCode(128);
    u32 ownerCount = 0;
    const u16 *owners = PropsGetCollisionCount(props, &ownerCount);
    // The owners are indexed by polygon id, and ids start at 1. Slot 0 belongs to no polygon,
    // polygon 1 is owned by prop 0 and polygon 2 by prop 1, which makes three entries for two
    // polygons.
    ASSERT_EQ(ownerCount, 3u);
    EXPECT_EQ(owners[0], 0);
    EXPECT_EQ(owners[1], 0);
    EXPECT_EQ(owners[2], 1);
    CArray<IProps::CollisionPoint> points;
    CArray<IProps::Point2> portals;
    PropsGetCollisionPoints(props, &points, &portals);
    // Chain points: prop 0's portal chain, prop 1's, prop 2's own outline;
    // then the polygon points of props 0 and 1.
    ASSERT_EQ(points.Count(), 2u + 2u + 2u + 4u + 4u);
    const IProps::CollisionPoint &p0 = points[0];
    // Model points are scaled, moved to the prop and rounded to whole units: 1000 - 20 x
    // 1.00390625 = 979.92 becomes 980.
    EXPECT_EQ(p0.x, roundf(1000 - 20 * scale));
    EXPECT_EQ(p0.y, 2000.0f);
    EXPECT_EQ(p0.flags, (u32)PROPS_COLLISION_PORTAL);
    EXPECT_EQ(p0.portal, 1);
    EXPECT_EQ(p0.partner, 1);
    EXPECT_EQ(points[1].flags, (u32)PROPS_COLLISION_CHAIN_END);
    // Portal and partner numbers run on across the props instead of starting again at 1 for each.
    EXPECT_EQ(points[2].portal, 2);
    EXPECT_EQ(points[2].partner, 2);
    EXPECT_EQ(points[4].x, 1001.0f);
    EXPECT_EQ(points[4].flags, 0u);
    EXPECT_EQ(points[5].flags, (u32)PROPS_COLLISION_CHAIN_END);
    const float expect[4][2] = {{-10, -10}, {10, -10}, {10, 10}, {-10, 10}};
    // The polygon of prop 0 fills points 6 to 9 and that of prop 1 points 10 to 13. Comparing all
    // four corners in order also shows that the dropped point left no gap.
    for (u32 i = 0; i < 4; ++i) {
        EXPECT_EQ(points[6 + i].polygon, 1u);
        EXPECT_EQ(points[10 + i].polygon, 2u);
        EXPECT_EQ(points[6 + i].x, roundf(1000 + expect[i][0] * scale));
        EXPECT_EQ(points[10 + i].y, roundf(2100 + expect[i][1] * scale));
    }
    EXPECT_EQ(points[9].flags, 2u);
    // Each of the two portals takes two entries, its near and its far end. Entry 1 is the far end
    // of the first: 1000 + 20 x 1.00390625 rounds to 1020.
    ASSERT_EQ(portals.Count(), 4u);
    EXPECT_EQ(portals[1].x, roundf(1000 + 20 * scale));
    // Radii: scale times the model's cylinder, also for the 0x01 prop.
    const std::map<u32, Bytes> s = Sections(bloated);
    // The offset is the 2-byte prop count plus the radius at 42 in the record. The first two
    // records have no outline and are 48 bytes long, so the third starts at 2 + 96.
    EXPECT_FLOAT_EQ(Read<float>(s.at(0), 2 + 42), 36 * scale);
    EXPECT_FLOAT_EQ(Read<float>(s.at(0), 2 + 48 + 42), 36 * scale);
    EXPECT_FLOAT_EQ(Read<float>(s.at(0), 2 + 96 + 42), 36 * scale);

    // A portal on the last chain point has no partner point: no portal.
    MapwMap single;
    single.props.present = true;
    single.props.names = {Name(OTHER_ID)};
    single.props.props.resize(1);
    Props *loneProps = Load(single, Bloat(single), 1);
    ASSERT_NE(loneProps, nullptr);
    CArray<IProps::CollisionPoint> lonePoints;
    CArray<IProps::Point2> lonePortals;
    PropsGetCollisionPoints(loneProps, &lonePoints, &lonePortals);
    EXPECT_EQ(lonePoints.Count(), 1u);
    EXPECT_EQ(lonePortals.Count(), 0u);
    // The preset 1 makes sure that the 0 checked below was written by the call.
    u32 none = 1;
    PropsGetCollisionCount(loneProps, &none);
    EXPECT_EQ(none, 0u); // no polygons: no owners at all
}

class PropsApi : public PropsFixture {
protected:
    // A props record of `count` props of the box model at x = 100 + 2000 i.
    Props *Make(u32 count, uint8_t flags = 0, bool storeFirst = true) {
        // With storeFirst false the model file appears only after the bloat. The record then has
        // radius 0, yet the model can still be created from the loaded props.
        if (storeFirst)
            StoreModel(MODEL_ID, BoxModel(200));
        m_map.props.present = true;
        m_map.props.names = {Name(MODEL_ID)};
        // The map is a member and Make may run twice in one test, so the props of the last call
        // are cleared first.
        m_map.props.props.clear();
        for (u32 i = 0; i < count; ++i) {
            MapwProp p;
            p.position[0] = 100.0f + 2000.0f * (float)i;
            p.position[1] = 100;
            p.flags = flags;
            m_map.props.props.push_back(p);
        }
        const Bytes bloated = Bloat(m_map);
        if (!storeFirst)
            StoreModel(MODEL_ID, BoxModel(200));
        return Load(m_map, bloated);
    }
    MapwMap m_map;
};

// The difference between the right and left tile columns the prop is filed under; 0 means that it
// is not in the partition.
u32 TileWidth(const IProps::Prop *prop) {
    return (u32)(prop->entry.m_tileRect[2] - prop->entry.m_tileRect[0]);
}

TEST_F(PropsApi, RadiusFallbackAndRefilingOnModelCreation) {
    // Bloated before the model file existed: radius 0, filed with 200 units.
    Props *props = Make(1, 0, false);
    ASSERT_NE(props, nullptr);
    IProps::Prop *prop = props->propArray[0];
    EXPECT_EQ(TileWidth(prop), 2u); // x 100 +- 200 crosses the tile edge at 0
    // Creating the model brings in its real radius and files the prop again. At 36 units around x
    // 100 it no longer reaches the tile edge at 0 and shrinks from two columns to one.
    PropCreateModel(props, prop);
    ASSERT_NE(prop->model, nullptr);
    EXPECT_EQ(prop->modelData->radius, 36.0f);
    EXPECT_EQ(prop->modelData->extentMax, 72.0f);
    EXPECT_EQ(TileWidth(prop), 1u);
    EXPECT_EQ(ModelGetScale(prop->model), prop->scale);
    EXPECT_EQ(PropsGetName(props, 0), Name(MODEL_ID));
    // The caller owns a reference to the returned model and has to release it, as is done below.
    HModel copy = PropsGetModel(props, 0);
    EXPECT_NE(copy, nullptr);
    HandleRelease(copy);

    // An always-drawn prop never enters the partition.
    Props *always = Make(1, PROP_FLAG_ALWAYS);
    PropCreateModel(always, always->propArray[0]);
    EXPECT_EQ(TileWidth(always->propArray[0]), 0u);
    EXPECT_EQ(always->alwaysList.Count(), 1u);
}

u32 s_painted = 0, s_painterValue = 0;
// The test below only passes the two painters on and compares addresses, which shows whose
// function a shared table entry kept.
void PainterA(HGrTexture, u32 value, u32) {
    ++s_painted;
    s_painterValue = value;
}
void PainterB(HGrTexture, u32, u32) {
    s_painted += 100;
}

TEST_F(PropsApi, ColourAndPainterTablesShareEntries) {
    Props *props = Make(3);
    // The two sets differ in their last value alone, so sharing an entry has to depend on all
    // five. Entry 0 is there before any call, hence three entries for two distinct sets.
    const float v1[5] = {1, 2, 3, 4, 5}, v2[5] = {1, 2, 3, 4, 6};
    PropsSetColorAdjust(props, 0, v1);
    PropsSetColorAdjust(props, 1, v1);
    PropsSetColorAdjust(props, 2, v2);
    EXPECT_EQ(props->colorTable.Count(), 3u);
    EXPECT_EQ(props->propArray[0]->colorIndex, 1);
    EXPECT_EQ(props->propArray[1]->colorIndex, 1);
    EXPECT_EQ(props->propArray[2]->colorIndex, 2);
    PropsSetPainter(props, 0, 9, PainterA);
    // The entry is found by the value 9 alone: the second call shares it, and PainterA stays in
    // place although PainterB was passed. A value of 0 takes the prop back to entry 0.
    PropsSetPainter(props, 1, 9, PainterB);
    EXPECT_EQ(props->painterTable.Count(), 2u);
    EXPECT_EQ(props->propArray[1]->painterIndex, 1);
    EXPECT_EQ(props->painterTable[1].painter, &PainterA);
    PropsSetPainter(props, 1, 0, PainterB);
    EXPECT_EQ(props->propArray[1]->painterIndex, 0);
}

TEST_F(PropsApi, VisModesCycleAndDetailFactor) {
    Props *props = Make(2, PROP_FLAG_NO_PATH);
    PropCreateModel(props, props->propArray[0]);
    HModel model = props->propArray[0]->model;
    EXPECT_EQ(props->visMode, PROPS_VIS_MODE_NORMAL);
    // Seven steps lead through the modes and back to the normal one. The material mode of the
    // model has to be 2 in mode 5 and return to 0 when the cycle moves on.
    for (u32 i = 0; i < 7; ++i) {
        PropsCycleVisMode(props);
        EXPECT_EQ(IModelGetMaterialMode(model), props->visMode == 5 ? 2u : 0u) << props->visMode;
    }
    EXPECT_EQ(props->visMode, PROPS_VIS_MODE_NORMAL);
    struct Case {
        float factor, viewDist;
    } cases[] = {{0, 21504}, {1, 21504}, {1.5f, 32256}, {2, 36864}};
    // The view distance is 21504 times the factor, with factors below 1 counting as 1 and the
    // result capped at 36864: 1.5 gives 32256, while 2 would give 43008. The factor is set before
    // PropsCreate, and the new record is what shows it.
    for (const Case &c : cases) {
        PropsSetDetailFactor(c.factor);
        Props *p = PropsCreate(m_rect);
        EXPECT_EQ(p->viewDist, c.viewDist);
        PropsDestroy(p);
    }
}

class PropsFrame : public PropsApi {};

TEST_F(PropsFrame, ViewListsFollowTheVisibilityWindows) {
    Props *props = Make(2);
    // An always-drawn prop after them.
    IProps::Prop *always = props->propArray[1];
    // Loading filed this prop in the partition. It must leave there before it joins the always
    // list, or the view lists could pick it up from both.
    props->partition.Remove(always);
    always->flags |= PROP_FLAG_ALWAYS;
    ArrayAdd(props->alwaysList, always);
    PropsUpdate(props, {0, 0, -500}, {100, 100, 0}, 50000);
    ASSERT_EQ(props->listMain.Count(), 2u);
    EXPECT_EQ(props->listMain[0], props->propArray[0]);
    EXPECT_EQ(props->listMain[1], always);
    ASSERT_EQ(props->listSecond.Count(), 1u);
    EXPECT_EQ(props->listSecond[0], always);
    SetVisible(MAP_VIS_REFLECT, true);
    SetVisible(MAP_VIS_NORMAL, false);
    PropsUpdate(props, {0, 0, -500}, {100, 100, 0}, 50000);
    EXPECT_EQ(props->listMain.Count(), 1u);
    EXPECT_EQ(props->listSecond.Count(), 2u);
}

TEST_F(PropsFrame, QueuedModelsAndIntersections) {
    Props *props = Make(2, PROP_FLAG_POST_PROC);
    // The update builds the view lists that the queueing and the queries below work on, so it has
    // to come first.
    PropsUpdate(props, {100, -1000, -100}, {100, 100, -100}, 50000);
    CArray<HGrModel> models, extra;
    EXPECT_EQ(PropsQueueModels(props, 0, 0.1f, 1, &models, &extra), 2u);
    EXPECT_EQ(models.Count(), 2u);
    EXPECT_EQ(extra.Count(), 2u);
    for (IProps::Prop *prop : props->propArray) {
        EXPECT_EQ(prop->renderStamp, props->frameStamp);
        EXPECT_EQ(prop->lastFrame, 1u);
    }
    // A ray down through the first square hits its drawn model.
    float dist = 1000;
    // The distance goes in as the reach of the ray and comes out as the hit: from z -500 down to
    // the square at z 0 is 500. It has to be set again before each query.
    EXPECT_EQ(PropsIntersectModels(props, 0, {100, 100, -500}, {0, 0, 1}, &dist), 1u);
    EXPECT_NEAR(dist, 500, 1);
    // The bounding cylinder: radius 36, from z -72 to 0.
    dist = 1000;
    EXPECT_EQ(PropsIntersectBounds(props, 0, {100 - 500, 100, -10}, {1, 0, 0}, &dist), 1u);
    // The ray starts at x -400 and meets the cylinder at 100 - 36 = 64, which is 464 units on. The
    // next one runs at z -100, above the top at -72, and misses.
    EXPECT_NEAR(dist, 464, 2);
    dist = 1000;
    EXPECT_EQ(PropsIntersectBounds(props, 0, {100 - 500, 100, -100}, {1, 0, 0}, &dist), 0u);
    // This ray starts on the cylinder's axis, so the wall lies far beyond the reach of 0.05 passed
    // in.
    dist = 0.05f;
    EXPECT_EQ(PropsIntersectBounds(props, 0, {100, 100, -10}, {1, 0, 0}, &dist), 0u);
    // The second view only: the main list's stamps are not renewed.
    SetVisible(MAP_VIS_NORMAL, false);
    SetVisible(MAP_VIS_REFLECT, true);
    PropsUpdate(props, {100, -1000, -100}, {100, 100, -100}, 50000);
    CArray<HGrModel> second;
    // The array for the extra models may be null, even for props whose flag would fill it.
    EXPECT_EQ(PropsQueueModels(props, 1, 0.1f, 2, &second, nullptr), 2u);
    EXPECT_EQ(second.Count(), 2u);
    CArray<HGrModel> main;
    EXPECT_EQ(PropsQueueModels(props, 0, 0.1f, 2, &main, nullptr), 0u);
    dist = 1000;
    EXPECT_EQ(PropsIntersectModels(props, 0, {100, 100, -500}, {0, 0, 1}, &dist), 0u);
}

// A prop hiding the target fades after 1.5 s at 2 per second down to 0.2,
// and comes back at 4 per second after half a second in the clear.
TEST_F(PropsFrame, OccludingPropsFadeOutAndBack) {
    Props *props = Make(1);
    IProps::Prop *prop = props->propArray[0];
    // An eighth of a second is exact in binary, so the delays add up without rounding and can be
    // compared with EXPECT_EQ.
    const float dt = 0.125f;
    u32 frame = 0;
    // One frame: the update takes the camera and target, and the queueing takes the time step. The
    // fade advances only when both run, in this order.
    auto step = [&](const MathVec3 &camera, const MathVec3 &target) {
        PropsUpdate(props, camera, target, 50000);
        CArray<HGrModel> models;
        PropsQueueModels(props, 0, dt, ++frame, &models, nullptr);
    };
    // The line from the camera to the hidden target has its midpoint at (100, 100, 0), right at
    // the prop. The line to the clear target stays at y -200 and z -1000, well away from it.
    const MathVec3 camera = {100, -200, -1000}, hidden = {100, 400, 1000}, clear = {5000, -200, -1000};
    // Twelve frames of 0.125 s use up the delay of 1.5 s exactly, with the opacity still at 1.
    for (u32 i = 0; i < 12; ++i) {
        step(camera, hidden);
        EXPECT_EQ(prop->opacity, 1.0f) << i;
    }
    EXPECT_EQ(prop->fadeDelay, 0.0f);
    // Each frame takes off 2 x 0.125 = 0.25; the fourth would reach 0 and is held at 0.2.
    const float fading[] = {0.75f, 0.5f, 0.25f, 0.2f, 0.2f};
    for (float o : fading) {
        step(camera, hidden);
        EXPECT_FLOAT_EQ(prop->opacity, o);
    }
    // A camera standing on its target has no view to hide: the frame counts
    // as a clear one, without a log line.
    step(camera, camera);
    EXPECT_FLOAT_EQ(prop->opacity, 0.2f);
    EXPECT_EQ(prop->fadeDelay, 0.125f);
    EXPECT_EQ(LogCount(u"Props: uVec"), 0u);
    for (u32 i = 0; i < 3; ++i) {
        step(camera, clear);
        EXPECT_FLOAT_EQ(prop->opacity, 0.2f);
    }
    EXPECT_EQ(prop->fadeDelay, 0.5f);
    // The delay has counted up to half a second, so the opacity now gains 4 x 0.125 = 0.5 a frame:
    // 0.2 to 0.7, then held at 1. Reaching 1 also puts the delay back to 1.5 s for the next time.
    step(camera, clear);
    EXPECT_FLOAT_EQ(prop->opacity, 0.7f);
    step(camera, clear);
    EXPECT_EQ(prop->opacity, 1.0f);
    EXPECT_EQ(prop->fadeDelay, 1.5f);
    // With fading off nothing fades.
    PropsSetFadeEnabled(props, 0);
    for (u32 i = 0; i < 30; ++i)
        step(camera, hidden);
    EXPECT_EQ(prop->opacity, 1.0f);
}

// The map's conversion bloats the props and builds the line of sight from
// them; the map then loads both.
TEST_F(PropsChunk, MapConversionBloatsPropsAndSight) {
    MapTestDevice device;
    StoreModel(MODEL_ID, BoxModel(64));
    MapwMap map;
    map.fileName = u"props.map";
    map.props.present = true;
    map.props.names = {Name(MODEL_ID)};
    map.props.props.resize(3);
    map.props.props[1].position[0] = 500;
    // Prop 2 is kept out of the line of sight by its flag, which is why the sight data below has
    // two placements for three props.
    map.props.props[2].flags = PROP_FLAG_NO_SIGHT;
    map.props.ids = {{11, 1}};
    map.sight = true;
    const Bytes stripped = MapwWriteStripped(map);
    MsProgress progress;
    CArray<u8> bloated;
    ASSERT_EQ(MapDataConvert(map.fileName.c_str(), (u32)stripped.size(), stripped.data(), MAP_TYPE_CLIENT,
                             MAP_STAGE_BLOAT, &progress, &bloated),
              1u);
    MapData *loaded = MapDataLoad(MAP_TYPE_CLIENT, map.fileName.c_str(), 0, bloated.Count(), bloated.m_data, &progress);
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(PropsGetCount((Props *)loaded->props), 3u);
    Sight *sight = (Sight *)loaded->sight;
    ASSERT_NE(sight, nullptr);
    EXPECT_EQ(sight->data->m_placements.Count(), 2u);
    float fraction = 0;
    // The box is 64 wide around x 0, so a ray from x -100 to 100 meets it near x -32, at 68 / 200
    // = 0.34 of its length. The second ray runs at y 100, beside the box.
    EXPECT_EQ(SightQuery(sight, {-100, 0, -10}, {100, 0, -10}, 0, &fraction, 0), 1u);
    EXPECT_NEAR(fraction, 0.34f, 0.01f);
    EXPECT_EQ(SightQuery(sight, {-100, 100, -10}, {100, 100, -10}, 0, &fraction, 0), 0u);
    MapDataDestroy(loaded);

    // A map with line of sight but no props cannot build it.
    MapwMap noProps;
    noProps.sight = true;
    const Bytes bad = MapwWriteStripped(noProps);
    CArray<u8> none;
    EXPECT_EQ(MapDataConvert(u"x.map", (u32)bad.size(), bad.data(), MAP_TYPE_CLIENT, MAP_STAGE_BLOAT, &progress, &none),
              0u);
}

} // namespace
