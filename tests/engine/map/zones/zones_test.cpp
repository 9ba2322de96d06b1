// The ground cover over Zones chunks made by the map writer: the conversion
// and the load with their refusals, definitions and models, zone coverage
// and the polygon tree, the population and its rules, the level windows, the
// export of placements, the fades and the atlas packing.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "engine/gr/grgeo.h"
#include "engine/gr/grmatfile.h"
#include "engine/gr/grmodel.h"
#include "engine/gr/grtrans.h"
#include "engine/gr/grmaterial.h"
#include "engine/gr/grshader.h"
#include "engine/gr/grtex.h"
#include "engine/gr/img/imgfmt.h"
#include "engine/map/mapdata.h"
#include "engine/map/terrain/terrain.h"
#include "engine/map/zones/zones.h"
#include "engine/map/zones/znmtl.h"
#include "tests/engine/map/terrain_fixture.h"
#include "tests/support/gr_recording_backend.h"
#include "tests/support/map_test_device.h"
#include "tools/mapwrite/mapwrite.h"

namespace {

using Bytes = std::vector<uint8_t>;
using namespace IZones;

// 16 x 16 blocks of 384 units.
const MathRect s_rect = {-3072.0f, -3072.0f, 3072.0f, 3072.0f};

std::u16string Deps(const std::vector<std::u16string> &names) {
    std::u16string deps;
    for (const std::u16string &name : names) {
        deps += name;
        deps.push_back(0);
    }
    deps.push_back(0);
    return deps;
}

Bytes Bloat(const MapwZones &zones, const MathRect &rect = s_rect) {
    const Bytes stripped = MapwZonesChunk(zones);
    CArray<u8> out;
    if (!ZonesBloat(rect, 0, (u32)stripped.size(), stripped.data(), &out))
        return {};
    return Bytes(out.begin(), out.end());
}

ZonesData *Load(const Bytes &bloated, const std::vector<std::u16string> &names, const MathRect &rect = s_rect) {
    const std::u16string deps = Deps(names);
    return ZonesLoad(rect, 0, (u32)bloated.size(), bloated.data(), deps.c_str());
}

ZonesData *Load(const MapwZones &zones, const MathRect &rect = s_rect) {
    const Bytes bloated = Bloat(zones, rect);
    EXPECT_FALSE(bloated.empty());
    return Load(bloated, MapwZonesNames(zones), rect);
}

MapwZonesLayer Layer(float spacing, std::vector<std::u16string> models, uint8_t pattern = 4, float density = 1.0f) {
    MapwZonesLayer layer;
    layer.spacing = spacing;
    layer.models = std::move(models);
    layer.pattern = pattern;
    layer.density = density;
    return layer;
}

// A meadow: one definition with a level-2 layer of trees and a level-0 layer
// of grass, over a square zone, the water deep below the ground.
MapwZones Meadow(uint8_t pattern = 4, float density = 1.0f) {
    MapwZones z;
    MapwZonesDef def;
    def.layers.push_back(Layer(30.0f, {u"tree.mdl", u"bush.mdl"}, pattern, density));
    def.layers.push_back(Layer(5.0f, {u"grass.mdl"}, pattern, density));
    z.defs.push_back(def);
    z.modelList = {{2, 3}};
    MapwZone zone;
    zone.def = 1;
    zone.seed = 7;
    zone.waterCode = 32800;
    zone.points = MapwZonesRect(-1536, -1536, 1536, 1536);
    z.zones.push_back(zone);
    return z;
}

// The u32 at a byte offset.
u32 Word(const Bytes &bytes, size_t at) {
    u32 v;
    memcpy(&v, bytes.data() + at, 4);
    return v;
}

TEST(ZonesChunk, BloatLaysOutTheSubChunks) {
    MapwZones z = Meadow();
    z.defs[0].layers.resize(1);
    z.defs[0].layers[0].models = {u"a", u"b", u"c"};
    z.defs[0].layers.push_back(Layer(5.0f, {}));
    z.modelList.clear();
    z.zones.push_back(z.zones[0]);
    const Bytes bloated = Bloat(z);
    ASSERT_FALSE(bloated.empty());
    EXPECT_EQ(Word(bloated, 0), ZONES_MAGIC);
    EXPECT_EQ(Word(bloated, 4), ZONES_VERSION);
    EXPECT_EQ(bloated[8], 1);
    EXPECT_EQ(Word(bloated, 9), 4u + 86u) << "a definition of 2 layers and 3 models is 86 bytes";
    size_t at = 13 + 4 + 86;
    EXPECT_EQ(bloated[at], 2);
    EXPECT_EQ(Word(bloated, at + 1), 1u);
    at += 5 + 1;
    EXPECT_EQ(bloated[at], 3);
    EXPECT_EQ(Word(bloated, at + 1), 4u) << "the zones' size covers the count";
    EXPECT_EQ(Word(bloated, at + 5), 2u);
    // The zone records follow at once: the first's id and seed.
    EXPECT_EQ(Word(bloated, at + 9), 1u);
    EXPECT_EQ(bloated[at + 13], 7);
}

TEST(ZonesChunk, LoadReadsModelListsAndWaterLevels) {
    struct Case {
        uint16_t code;
        float level;
    };
    const Case waters[] = {{0, -25000.0f}, {32768, 0.0f}, {65535, 24999.0f}};
    MapwZones z = Meadow();
    z.zones.clear();
    for (const Case &c : waters) {
        MapwZone zone;
        zone.waterCode = c.code;
        zone.points = MapwZonesRect(0, 0, 384, 384);
        z.zones.push_back(zone);
    }
    // A zone of 101 vertices is left out; the zones after it load.
    MapwZone big;
    for (int i = 0; i < 101; ++i) {
        const float a = -6.2831855f * (float)i / 101.0f;
        big.points.push_back({500 * std::cos(a), 500 * std::sin(a)});
    }
    z.zones.insert(z.zones.begin() + 1, big);
    z.modelList = {{0, 1}, {2, 2}};
    ZonesData *zones = Load(z);
    ASSERT_NE(zones, nullptr);
    ASSERT_EQ(zones->set.zones.Count(), 3u);
    for (u32 i = 0; i < 3; ++i)
        EXPECT_EQ(zones->set.zones[i]->water, waters[i].level) << i;
    ASSERT_EQ(zones->modelList.Count(), 2u);
    EXPECT_EQ(std::u16string(zones->modelList[0]->name), u"tree.mdl");
    EXPECT_EQ(zones->modelList[0]->width, 16u);
    EXPECT_EQ(zones->modelList[0]->height, 8u);
    EXPECT_EQ(zones->modelList[1]->width, 16u);
    EXPECT_EQ(zones->modelList[1]->height, 16u);
    ZonesDestroy(zones);

    z.modelList.clear();
    zones = Load(z);
    ASSERT_NE(zones, nullptr);
    EXPECT_EQ(zones->modelList.Count(), 0u);
    ZonesDestroy(zones);
}

// What the ground cover would otherwise stop on fails the load.
TEST(ZonesChunk, DamagedChunksAreRefused) {
    struct Case {
        const char *what;
        MapwZones zones;
        int namesShort;
    };
    std::vector<Case> cases;
    auto add = [&](const char *what) -> MapwZones & {
        cases.push_back({what, Meadow(), 0});
        return cases.back().zones;
    };
    add("a scale variance of 0.6").defs[0].layers[1].scale = 0.6f;
    add("a negative scale variance").defs[0].layers[0].scale = -0.1f;
    add("a pattern of 5").defs[0].layers[0].pattern = 5;
    {
        MapwZones &z = add("two definitions with one id");
        z.defs[0].id = 3;
        z.defs.push_back(z.defs[0]);
    }
    add("a model list index beyond the names").modelList = {{3, 0}};
    add("a zone naming a missing definition").zones[0].def = 2;
    add("layer counts that do not add up").defs[0].layers[0].modelCountOverride = 1;
    add("an id past 65535").defs[0].id = 0x10000;
    add("another version").version = 9;
    cases.push_back({"fewer names than models", Meadow(), 1});
    for (const Case &c : cases) {
        const Bytes bloated = Bloat(c.zones);
        if (bloated.empty())
            continue; // refused by the conversion already
        std::vector<std::u16string> names = MapwZonesNames(c.zones);
        names.resize(names.size() - c.namesShort);
        EXPECT_EQ(Load(bloated, names), nullptr) << c.what;
    }
    // Every cut of a good bloated chunk is refused.
    const Bytes good = Bloat(Meadow());
    const std::vector<std::u16string> names = MapwZonesNames(Meadow());
    for (size_t n = 0; n + 5 < good.size(); n += 3)
        EXPECT_EQ(Load(Bytes(good.begin(), good.begin() + n), names), nullptr) << n;
    // A zone whose coverage bitmap lies beyond the coverage bytes: the last
    // zone record's offset sits 20 bytes before the coverage sub-chunk.
    ZonesData *loaded = Load(good, names);
    ASSERT_NE(loaded, nullptr);
    const u32 coverage = loaded->set.coverage.Count();
    ZonesDestroy(loaded);
    Bytes far = good;
    const size_t offsetAt = far.size() - 5 - coverage - 5 - 20;
    EXPECT_EQ(Word(far, offsetAt), 0u);
    const u32 beyond = coverage;
    memcpy(far.data() + offsetAt, &beyond, 4);
    EXPECT_EQ(Load(far, names), nullptr) << "coverage beyond the bytes";
}

TEST(ZonesDefs, LevelsFadesAndIds) {
    struct Level {
        float spacing;
        u32 level;
    };
    for (const Level &c : {Level{9.59f, 0}, Level{9.6f, 1}, Level{19.2f, 2}, Level{76.8f, 4}, Level{200.0f, 4}})
        EXPECT_EQ(ZonesLayerLevel(c.spacing), c.level) << c.spacing;
    struct Fade {
        u32 detail, level, kind;
        float start;
    };
    const Fade fades[] = {{1, 2, 1, 6296.0f}, {1, 1, 2, 2416.0f}, {1, 2, 7, 6296.0f}, {2, 1, 0, 8332.0f},
                          {1, 1, 0, 3916.0f}};
    for (const Fade &f : fades)
        EXPECT_EQ(ZonesLayerFadeStart(f.detail, f.level, f.kind), f.start) << f.level << " " << f.kind;
    struct Extent {
        u32 detail, level, cells;
        float radius;
    };
    const Extent extents[] = {{1, 0, 24, 2208}, {1, 4, 11, 15360}, {2, 0, 84, 7968}, {2, 2, 39, 14592}};
    for (const Extent &e : extents) {
        EXPECT_EQ(ZonesLevelCells(e.detail, e.level), e.cells);
        EXPECT_EQ(ZonesLevelVisibleRadius(e.detail, e.level), e.radius);
    }
    EXPECT_EQ(ZonesImpostorDistance(50.0f), 3000.0f);
    EXPECT_NEAR(ZonesImpostorDistance(2000.0f), 13575.0f, 1.0f);
    EXPECT_EQ(ZonesImpostorDistance(1e6f), 16000.0f);

    ZonesData *zones = ZonesCreate(s_rect, 0);
    const char16_t *names[3] = {u"a", u"B", u"A"};
    const u32 sizes[3][2] = {{8, 8}, {16, 8}, {32, 32}};
    ZonesModelListSet(zones, 3, names, sizes);
    ASSERT_EQ(zones->modelList.Count(), 2u);
    EXPECT_EQ(zones->modelList[1]->clusterIndex, 2u);
    EXPECT_EQ(ZonesModelListFind(zones, u"b"), zones->modelList[1]);

    // Freed ids are taken again, the last freed first.
    const u32 fade = 1, patternCount = 0;
    const float spacing = 30, zero = 0;
    const u8 pattern = 4;
    for (u32 id : {3u, 5u, 0u})
        ZonesDefCreate(&zones->defs, id, nullptr, 1, &fade, &spacing, &zero, &zero, &zero, &pattern, &patternCount,
                       nullptr, nullptr, nullptr);
    EXPECT_NE(zones->defs.m_defArray[6], nullptr) << "id 0 takes the next index";
    ZonesDefPurge(&zones->defs);
    const Def *reused = ZonesDefCreate(&zones->defs, 0, nullptr, 1, &fade, &spacing, &zero, &zero, &zero, &pattern,
                                       &patternCount, nullptr, nullptr, nullptr);
    EXPECT_EQ(reused->id, 6u) << "the last purged id";
    ZonesDefPurge(&zones->defs);
    ZonesDestroy(zones);
}

// The coverage of a zone whose value at 192-unit cell (x, y) is read.
u32 Coverage(const ZonesData *zones, u32 zone, i32 x, i32 y) {
    return ZonesZoneCoverageAt(&zones->set, zones->set.zones[zone], x, y);
}

TEST(ZonesCoverage, CellsInsideAcrossAndOutside) {
    MapwZones z = Meadow();
    z.zones.clear();
    auto zone = [&](std::vector<std::pair<float, float>> points) {
        MapwZone out;
        out.points = std::move(points);
        z.zones.push_back(out);
    };
    zone(MapwZonesRect(0, 0, 768, 768));           // cells 0 to 3 on 192-unit lines
    zone(MapwZonesRect(20, 20, 100, 100));         // inside one cell without touching its edges
    zone(MapwZonesRect(2900, 0, 4000, 192));       // past the map's right edge
    zone(MapwZonesRect(-960, 0, 0, 150));          // five cells wide
    zone({{0, 0}, {0, 600}, {300, 300}, {600, 600}, {600, 0}}); // a reflex corner at the top
    ZonesData *zones = Load(z);
    ASSERT_NE(zones, nullptr);
    const Zone *square = zones->set.zones[0];
    EXPECT_EQ(square->coverageRect[0], 0);
    EXPECT_EQ(square->coverageRect[2], 4);
    for (i32 y = 0; y < 4; ++y)
        for (i32 x = 0; x < 4; ++x)
            EXPECT_EQ(Coverage(zones, 0, x, y), (x == 0 || y == 0 || x == 3 || y == 3) ? 1u : 3u) << x << "," << y;
    EXPECT_EQ(Coverage(zones, 1, 0, 0), 0u) << "the cell's corner lies outside";
    EXPECT_EQ(zones->set.zones[2]->coverageRect[0], 15);
    EXPECT_EQ(zones->set.zones[2]->coverageRect[2], 19) << "clipped to the map, then widened to four cells";
    const Zone *wide = zones->set.zones[3];
    EXPECT_EQ(wide->coverageRect[2] - wide->coverageRect[0], 8) << "five cells stored eight wide";
    for (i32 x = -5; x < 0; ++x)
        EXPECT_EQ(Coverage(zones, 3, x, 0), 1u);
    for (i32 x = 0; x < 3; ++x)
        EXPECT_EQ(Coverage(zones, 3, x, 0), 0u) << "the extra cells";

    // Level cells: a level-0 cell -1 lies in 192-unit cell 0 (division
    // toward zero); a level-2 cell spans two.
    const i32 minusOne[2] = {-1, -1}, inner[2] = {1, 1}, corner[2] = {0, 0};
    EXPECT_EQ(ZonesZoneClassify(&zones->set, square, 0, minusOne), 1u);
    EXPECT_EQ(ZonesZoneClassify(&zones->set, square, 1, inner), 3u);
    EXPECT_EQ(ZonesZoneClassify(&zones->set, square, 2, corner), 1u);
    const i32 away[2] = {10, 10};
    EXPECT_EQ(ZonesZoneClassify(&zones->set, square, 2, away), 0u);

    // Points and circles: exact for the square, conservative at a reflex
    // corner.
    struct Circle {
        u32 zone;
        MathVec2 p;
        float r;
        u32 inside;
    };
    const Circle circles[] = {
        {0, {384, 384}, 300, 1}, {0, {384, 384}, 390, 0}, {0, {100, 384}, 99, 1},
        {0, {100, 384}, 101, 0}, {0, {-10, 384}, 5, 0},  {4, {450, 150}, 100, 1},
        {4, {300, 200}, 50, 1},  {4, {300, 400}, 10, 0},
    };
    for (const Circle &c : circles)
        EXPECT_EQ(ZonesZoneContainsCircle(&zones->set, zones->set.zones[c.zone], c.p, c.r), c.inside)
            << c.zone << " " << c.p.x << "," << c.p.y << " r " << c.r;
    // The same vertices give the same tree.
    ZonesData *again = Load(z);
    ASSERT_EQ(again->set.nodes.Count(), zones->set.nodes.Count());
    EXPECT_EQ(memcmp(again->set.nodes.m_data, zones->set.nodes.m_data, zones->set.nodes.Bytes()), 0);
    ZonesDestroy(again);
    ZonesDestroy(zones);
}

TEST(ZonesAtlas, PackingClasses) {
    struct Case {
        std::vector<std::pair<u32, u32>> sizes;
        u32 w, h;
        bool fits;
    };
    std::vector<Case> cases = {
        {{{16, 16}, {16, 16}, {16, 16}, {32, 32}}, 64, 32, true},
        {std::vector<std::pair<u32, u32>>(16, {512, 512}), 2048, 2048, true},
        {std::vector<std::pair<u32, u32>>(17, {512, 512}), 2048, 2048, false},
        {{{2048, 1024}}, 8, 8, true}, // packed as 8 x 8
        {{{8, 8}}, 8, 8, true},
    };
    for (const Case &c : cases) {
        std::vector<u32> flat;
        for (const auto &s : c.sizes) {
            flat.push_back(s.first);
            flat.push_back(s.second);
        }
        std::vector<u32> places(flat.size());
        u32 atlas[2];
        EXPECT_EQ(ZonesAtlasPack((u32)c.sizes.size(), (const u32(*)[2])flat.data(), atlas, (u32(*)[2])places.data()),
                  c.fits);
        EXPECT_EQ(atlas[0], c.w) << c.sizes.size();
        EXPECT_EQ(atlas[1], c.h) << c.sizes.size();
        if (!c.fits)
            continue;
        // No two textures overlap and each lies inside the atlas.
        for (size_t i = 0; i < c.sizes.size(); ++i) {
            const u32 wi = c.sizes[i].first <= 512 ? c.sizes[i].first : 8, hi = c.sizes[i].first <= 512 ? c.sizes[i].second : 8;
            EXPECT_LE(places[2 * i] + wi, atlas[0]);
            EXPECT_LE(places[2 * i + 1] + hi, atlas[1]);
            for (size_t j = 0; j < i; ++j) {
                const u32 wj = c.sizes[j].first <= 512 ? c.sizes[j].first : 8, hj = c.sizes[j].first <= 512 ? c.sizes[j].second : 8;
                const bool apart = places[2 * i] + wi <= places[2 * j] || places[2 * j] + wj <= places[2 * i] ||
                                   places[2 * i + 1] + hi <= places[2 * j + 1] || places[2 * j + 1] + hj <= places[2 * i + 1];
                EXPECT_TRUE(apart) << i << " and " << j;
            }
        }
    }
}

// A placement's record for comparisons.
std::string Describe(const PlacementInfo &p) {
    char text[256];
    snprintf(text, sizeof(text), "%.3f %.3f %.3f f %.4f %.4f u %.4f s %.3f", p.position.x, p.position.y, p.position.z,
             p.forward.x, p.forward.y, p.up.z, p.scale);
    return std::string(text);
}

std::vector<std::string> Placements(ZonesData *zones, u32 level, u32 skipZero = 0) {
    CArray<PlacementInfo> out;
    ZonesGetPlacements(zones, level, skipZero, &out);
    std::vector<std::string> described;
    for (const PlacementInfo &p : out)
        described.push_back(Describe(p));
    return described;
}

// Pattern 4 at density 1 fills every slot at its offset plus the whole
// jitter and the spacing; the same map grows the same plants whenever it is
// asked, and asking leaves the windows as they were.
TEST(ZonesPopulation, SlotsDeterminismAndWindows) {
    ZonesData *zones = Load(Meadow());
    ASSERT_NE(zones, nullptr);
    CArray<PlacementInfo> out;
    ZonesGetPlacements(zones, 2, 0, &out);
    // The zone covers 8 x 8 level-2 cells of 384 units, each with 5 trees,
    // but for slot 1 of the right column and slot 0 of the top row, which
    // the jitter pushes past the zone's edge.
    ASSERT_EQ(out.Count(), 8u * 8u * 5u - 8u - 8u);
    const float slots[5][2] = {{0.6f, 0.8f}, {0.8f, 0.2f}, {0.4f, 0.4f}, {0.0f, 0.6f}, {0.2f, 0.0f}};
    const float jitter = 0.4f * 384 - 2 * 30;
    for (u32 k = 0; k < 5; ++k) {
        EXPECT_FLOAT_EQ(out[k].position.x, -1536 + slots[k][0] * 384 + jitter + 30) << k;
        EXPECT_FLOAT_EQ(out[k].position.y, -1536 + slots[k][1] * 384 + jitter + 30) << k;
        EXPECT_EQ(out[k].up.z, -1.0f);
    }
    const std::vector<std::string> first = Placements(zones, 2);
    // With the camera in the meadow, the windows hold plants; asking again
    // gives the same and leaves them be.
    ZonesUpdate(zones, {0, 0, -1000}, {0, 500, 0});
    std::vector<u32> words[ZONE_LEVEL_COUNT];
    for (u32 l = 0; l < ZONE_LEVEL_COUNT; ++l)
        words[l] = std::vector<u32>(zones->map.levels[l].cells.begin(), zones->map.levels[l].cells.end());
    u32 held = 0;
    for (u32 w : words[2])
        held += w >> 29;
    EXPECT_EQ(held, 8u * 8u * 5u - 16u);
    EXPECT_EQ(Placements(zones, 2), first);
    EXPECT_EQ(zones->map.m_propsInvalid, 1u);
    u32 heldAfter = 0;
    for (u32 w : zones->map.levels[2].cells)
        heldAfter += w >> 29;
    EXPECT_EQ(heldAfter, held);
    ZonesDestroy(zones);

    // A second load of the same chunk grows the same plants.
    zones = Load(Meadow());
    EXPECT_EQ(Placements(zones, 2), first);
    // Level 0 plants are never models: they carry their cluster model.
    ZonesUpdate(zones, {0, 0, -1000}, {0, 500, 0});
    const i32 cell[2] = {0, 0};
    Placement *grass = nullptr;
    ASSERT_GT(ZonesMapGetCell(&zones->map, 0, cell, &grass, nullptr), 0u);
    EXPECT_EQ(grass->model, nullptr);
    EXPECT_EQ(grass->clusterModel, 1u);
    EXPECT_EQ(grass->mipLevel, 0u);
    ZonesDestroy(zones);
}

// Random and noise patterns, pinned: the plants of a cell depend only on
// the cell, the zone's seed and the level, and these are the plants this
// map grows (reviewed once; a change to the generator, the noise table or
// the slot rules shows here).
TEST(ZonesPopulation, PatternsArePinned) {
    struct Case {
        uint8_t pattern;
        float density;
        size_t count;
        const char *first[3];
    };
    const Case cases[] = {
        {0, 1.0f, 153,
         {"-1270.133 -1151.149 0.000 f 0.2934 -0.9560 u -1.0000 s 1.000",
          "-1437.851 -1236.609 0.000 f -0.6655 -0.7464 u -1.0000 s 1.000",
          "-1343.019 -1427.438 0.000 f -0.9603 -0.2791 u -1.0000 s 1.000"}},
        {1, 1.0f, 110,
         {"-1247.086 -1193.333 0.000 f -0.6262 0.7796 u -1.0000 s 1.000",
          "-1135.628 -1345.909 0.000 f 0.3154 -0.9489 u -1.0000 s 1.000",
          "-1314.455 -1284.251 0.000 f 0.7679 0.6405 u -1.0000 s 1.000"}},
        {2, 1.0f, 140,
         {"-1247.086 -1193.333 0.000 f -0.6262 0.7796 u -1.0000 s 1.000",
          "-1135.628 -1345.909 0.000 f 0.3154 -0.9489 u -1.0000 s 1.000",
          "-1314.455 -1284.251 0.000 f 0.7679 0.6405 u -1.0000 s 1.000"}},
        {3, 0.7f, 64,
         {"350.290 -1339.386 0.000 f 0.9602 0.2793 u -1.0000 s 1.000",
          "221.710 -1342.095 0.000 f -0.9382 -0.3460 u -1.0000 s 1.000",
          "38.517 -1258.155 0.000 f 0.6389 0.7693 u -1.0000 s 1.000"}},
    };
    for (const Case &c : cases) {
        ZonesData *zones = Load(Meadow(c.pattern, c.density));
        const std::vector<std::string> a = Placements(zones, 2);
        ZonesDestroy(zones);
        ASSERT_EQ(a.size(), c.count) << (int)c.pattern;
        for (size_t i = 0; i < 3; ++i)
            EXPECT_EQ(a[i], c.first[i]) << (int)c.pattern << " plant " << i;
        zones = Load(Meadow(c.pattern, c.density));
        EXPECT_EQ(Placements(zones, 2), a) << (int)c.pattern << ": a second load grows the same";
        ZonesDestroy(zones);
    }
    // Pattern 2 grows nothing where noise(0.5) is above 0.5.
    EXPECT_GT(ZonesNoise(0, 0, 0.5f), 0.0f);
    EXPECT_EQ(ZonesNoise(0, 0, 0.5f), 0.0607f);
    EXPECT_FLOAT_EQ(ZonesNoise(1, 0, 0.5f), (0.0607f + 0.5044f) / 2);
}

// A map may carry fewer tile values than tile types (the types are the
// texturing's): the population reads a tile id past the values as value 0,
// and never reads past them. The meadow lies on a flat terrain of 200 tile
// types and 2 values whose west half is id 1 (value 0x2: no plants) and east
// half id 199 (no value): the east half grows what it grows without terrain.
TEST(ZonesPopulation, TileValuesFewerThanTypes) {
    MapwTerrain t = terrain_test::WrittenWorld(s_rect, [](float, float) { return -100.0f; });
    t.tileTypes.assign(200, 3);
    t.tileValues = {0x00, 0x02};
    t.tileIds.resize(64 * 64);
    for (u32 i = 0; i < t.tileIds.size(); ++i)
        t.tileIds[i] = i % 64 < 32 ? 1 : 199;
    TerrainData *terrain = terrain_test::Load(t, s_rect);
    ASSERT_NE(terrain, nullptr);
    u32 count = 0;
    const u32 *values = TerrainGetTileDims(terrain, &count);
    ASSERT_EQ(count, 2u) << "the values' own count, not the types'";
    EXPECT_EQ(values[1], 0x02u);
    EXPECT_EQ(TerrainGetTileType(terrain, {40, 10}), 0u) << "id 199 has no value";
    EXPECT_EQ(TerrainGetTileType(terrain, {10, 10}), 0x02u);

    // Where the plants stand: a rejected plant draws no turn, so the turns of
    // those after it in its cell differ.
    const auto where = [](const PlacementInfo &p) {
        char text[64];
        snprintf(text, sizeof(text), "%.3f %.3f", p.position.x, p.position.y);
        return std::string(text);
    };
    ZonesData *bare = Load(Meadow());
    CArray<PlacementInfo> everywhere;
    ZonesGetPlacements(bare, 2, 0, &everywhere);
    ZonesDestroy(bare);
    // A tree of spacing 30 tests the tiles from 30 units west of it.
    std::vector<std::string> east;
    for (const PlacementInfo &p : everywhere)
        if (p.position.x - 30.0f >= 0.0f)
            east.push_back(where(p));
    ASSERT_FALSE(east.empty());
    ASSERT_LT(east.size(), everywhere.Count());

    ZonesData *zones = Load(Meadow());
    ZonesSetTerrain(zones, terrain);
    CArray<PlacementInfo> grown;
    ZonesGetPlacements(zones, 2, 0, &grown);
    std::vector<std::string> onTerrain;
    for (const PlacementInfo &p : grown) {
        EXPECT_EQ(p.position.z, -100.0f) << "on the ground";
        onTerrain.push_back(where(p));
    }
    EXPECT_EQ(onTerrain, east);
    ZonesDestroy(zones);
    TerrainDestroy(terrain);
}

// The distance fade, the see-through timer and the cluster fade.
TEST(ZonesDraw, FadesAndTimers) {
    ZonesData *zones = ZonesCreate(s_rect, 0);
    IZones::Layer layer = {};
    layer.level = 1;
    layer.fadeStart = 2416.0f;
    float impostor = 0.0f;
    layer.impostorDistances = &impostor;
    Placement p = {};
    p.mipLevel = 1;
    p.layer = &layer;
    zones->map.camera = {0, 0, 0};
    struct Case {
        float d, opacity;
    };
    for (const Case &c : {Case{2000, 1.0f}, Case{3416, 0.5f}, Case{4416, 0.0f}, Case{5000, 0.0f}}) {
        p.position = {c.d, 0, 0};
        ZonesFadeInit(&zones->map, &p);
        EXPECT_NEAR(p.opacity, c.opacity, 0.01f) << c.d; // the distance is the fast square root's
    }
    // A level-1 plant never takes part in the see-through rule.
    p.position = {100, 0, 0};
    p.opacity = 1.0f;
    ZonesFadeUpdate(zones, &p, 0.1f, 0, nullptr);
    EXPECT_EQ(p.opacity, 1.0f);

    // A plant that no longer blocks the view: its timer climbs back to 0.5,
    // then it returns to full opacity within 0.2 seconds and waits 1.5
    // seconds again before it can fade.
    layer.level = 2;
    layer.fadeStart = 6296.0f;
    p.mipLevel = 2;
    p.position = {100, 0, 0};
    p.opacity = 0.2f;
    p.seeThroughTimer = 0.0f;
    for (int step = 0; step < 5; ++step)
        ZonesFadeUpdate(zones, &p, 0.1f, 0, nullptr);
    EXPECT_FLOAT_EQ(p.seeThroughTimer, 0.5f);
    EXPECT_FLOAT_EQ(p.opacity, 0.2f);
    ZonesFadeUpdate(zones, &p, 0.1f, 0, nullptr);
    EXPECT_FLOAT_EQ(p.opacity, 0.6f);
    ZonesFadeUpdate(zones, &p, 0.1f, 0, nullptr);
    EXPECT_EQ(p.opacity, 1.0f);
    EXPECT_EQ(p.seeThroughTimer, 1.5f);

    IZones::Cluster cluster = {};
    cluster.centre[0] = 1800;
    cluster.opacity = 255;
    ZonesClusterFade(&zones->map, &cluster);
    EXPECT_EQ(cluster.opacity, 135);
    cluster.centre[0] = 3000;
    ZonesClusterFade(&zones->map, &cluster);
    EXPECT_EQ(cluster.opacity, 0);
    cluster.centre[0] = 100;
    ZonesClusterFade(&zones->map, &cluster);
    EXPECT_EQ(cluster.opacity, 255);
    ZonesDestroy(zones);
}

// A cluster's material follows the device's capability word: the built-in
// files (windy or plain, tinted on maps of flag 0x20) where the device takes
// both program kinds, the bare programs where it asks for programs by
// constant names, tried once, and the one-layer atlas material otherwise or
// without a light texture.
TEST(ZonesDraw, ClusterMaterialFollowsTheCapabilities) {
    GrRecordingBackend backend;
    HGrDevice device = GrDeviceCreate(GR_INTERFACE_DX9, 0, nullptr);
    ASSERT_NE(device, nullptr);
    GrDeviceSetMode(device, GR_MODE_WINDOWED);
    ASSERT_TRUE(GrDeviceValidate(device));
    const u32 deviceId = backend.m_records.back().deviceId;
    ZonesData *zones = ZonesCreate(s_rect, 0);
    PlacementMap *map = &zones->map;
    map->atlas = GrTextureCreateModifiable(GR_FORMAT_DXT3, {64, 64}, 0, 0x40);
    HGrTexture light = GrTextureCreateModifiable(GR_FORMAT_DXT5, {64, 64}, 0, 0x40);
    ASSERT_NE(map->atlas, nullptr);
    ASSERT_NE(light, nullptr);
    const u32 PS = 0x8000, VS = 0x800000, NAMED = 0x200;
    enum Kind { FILE_MATERIAL, PROGRAMS, ONE_LAYER };
    // Makes the material for a block, checks its kind and returns the
    // cluster's flags.
    auto make = [&](u32 caps, bool withLight, bool windy, Kind kind, u32 file = ZONES_MTL_FILES) {
        GrDeviceSetMetric(device, GR_MODE_WINDOWED, GR_METRIC_CAPS, caps);
        u8 flags = windy ? CLUSTER_FLAG_WINDY : 0;
        HGrMaterial material = ZonesClusterMaterial(map, withLight ? light : nullptr, &flags);
        EXPECT_NE(material, nullptr);
        if (!material)
            return flags;
        EXPECT_TRUE(GrMaterialIsReady(material));
        CIGrMaterial *m = IGrMaterialFromHandle(material);
        EXPECT_TRUE(IGrMaterialIsValid(m));
        EXPECT_EQ(m->m_shader->IsBinary(), kind == FILE_MATERIAL);
        if (kind == FILE_MATERIAL && file < ZONES_MTL_FILES) {
            u32 bytes = 0;
            ZonesMtlBuiltinFile(file, &bytes);
            EXPECT_EQ(static_cast<CIGrShaderBinary *>(m->m_shader)->m_fileData->m_bytes.Count(), bytes);
        }
        if (kind == PROGRAMS)
            EXPECT_EQ(m->m_materialFlags, 0x810080u);
        if (kind == ONE_LAYER)
            EXPECT_EQ(m->m_materialFlags, 0x10080u);
        GrMaterialRelease(material);
        return flags;
    };
    const u8 MULTI = CLUSTER_FLAG_MULTITEXTURED, WINDY = CLUSTER_FLAG_WINDY;

    // Both program kinds: the files, which take the light texture.
    EXPECT_EQ(make(PS | VS, true, false, FILE_MATERIAL, ZONES_MTL_PLAIN), MULTI);
    EXPECT_EQ(make(PS | VS, true, true, FILE_MATERIAL, ZONES_MTL_WINDY), MULTI | WINDY);
    map->mapFlags = 0x20;
    EXPECT_EQ(make(PS | VS, true, true, FILE_MATERIAL, ZONES_MTL_WINDY_TINTED), MULTI | WINDY);
    EXPECT_EQ(make(PS | VS, true, false, FILE_MATERIAL, ZONES_MTL_PLAIN_TINTED), MULTI);
    map->mapFlags = 0;
    // Without a light texture or a program kind: the atlas alone.
    EXPECT_EQ(make(PS | VS, false, true, ONE_LAYER), 0);
    EXPECT_EQ(make(VS, true, true, ONE_LAYER), 0);
    EXPECT_EQ(make(PS, true, false, ONE_LAYER), 0);
    EXPECT_EQ(map->shaderState, 1u);

    // Programs by constant names: the first material is validated, and the
    // wind constants start on the device.
    const size_t before = backend.OfType(DDI_CMD_CREATE_SHADER).size();
    EXPECT_EQ(make(NAMED | PS | VS, true, true, PROGRAMS), MULTI | WINDY);
    EXPECT_EQ(backend.OfType(DDI_CMD_CREATE_SHADER).size(), before + 1);
    EXPECT_EQ(map->shaderState, 2u);
    u32 count = 0;
    const float *constants = nullptr;
    IGrDeviceGetConstants(deviceId, &count, &constants);
    const u32 afs = GrMaterialConstantGet("znAfs"), c1 = GrMaterialConstantGet("znConst1");
    ASSERT_LT(afs, count);
    ASSERT_LT(c1, count);
    EXPECT_EQ(std::vector<float>(constants + 4 * afs, constants + 4 * afs + 4), std::vector<float>(4, 0.0f));
    EXPECT_EQ(std::vector<float>(constants + 4 * c1, constants + 4 * c1 + 4),
              (std::vector<float>{6.2831855f, -3.1415927f, 1.0f, -0.5f}));
    // Later blocks take the programs unchecked.
    EXPECT_EQ(make(NAMED | PS | VS, true, false, PROGRAMS), MULTI);
    EXPECT_EQ(backend.OfType(DDI_CMD_CREATE_SHADER).size(), before + 1);

    // A device that refuses the programs on the first try is not asked
    // again: every block takes the atlas alone.
    map->shaderState = 1;
    backend.AnswerOnce(DDI_CMD_CREATE_SHADER, DDI_RESULT_FAILED);
    EXPECT_EQ(make(NAMED | PS | VS, true, true, ONE_LAYER), 0);
    EXPECT_EQ(map->shaderState, 0u);
    const size_t refused = backend.OfType(DDI_CMD_CREATE_SHADER).size();
    EXPECT_EQ(make(NAMED | PS | VS, true, true, ONE_LAYER), 0);
    EXPECT_EQ(backend.OfType(DDI_CMD_CREATE_SHADER).size(), refused);

    GrTextureRelease(light);
    ZonesDestroy(zones);
    GrDeviceFlush(device);
    HandleRelease(device);
}

// A level-2 plant between the camera and its focus, whose model the view
// ray meets, waits out its timer at full opacity and then fades to 0.2;
// a plant exempt from the rule, one too low for it, or any plant while the
// rule is off keeps full opacity.
TEST(ZonesDraw, SeeThroughWhenAPlantHidesTheView) {
    GrRecordingBackend backend;
    HGrDevice device = GrDeviceCreate(GR_INTERFACE_DX9, 0, nullptr);
    ASSERT_NE(device, nullptr);
    GrDeviceSetMode(device, GR_MODE_WINDOWED);
    ASSERT_TRUE(GrDeviceValidate(device));
    // A wall across the view 100 units ahead of the camera, facing it.
    struct Vertex {
        float x, y, z, nx, ny, nz, u, v;
    };
    const Vertex wall[4] = {{100, -50, 0, -1, 0, 0, 0, 1},
                            {100, -50, -100, -1, 0, 0, 0, 0},
                            {100, 50, 0, -1, 0, 0, 1, 1},
                            {100, 50, -100, -1, 0, 0, 1, 0}};
    const u16 indices[6] = {0, 2, 1, 2, 3, 1};
    HGrGeoset geoset = GrGeosetCreate(4, GR_FVF_POSITION | GR_FVF_NORMAL | GR_FVF_TEXCOORD0, wall, 6, indices, 0);
    HGrTexture texture = GrTextureCreateModifiable(GR_FORMAT_DXT3, {8, 8}, 0, 0x40);
    const u32 op = 7, flags = 0x12;
    HGrMaterial material = GrMaterialCreate(1, &texture, &op, &flags, nullptr, nullptr, 0x80, 10);
    const void *geometry = geoset;
    HGrModel model = GrModelCreate(1, &geometry, &material, nullptr, nullptr);
    ASSERT_NE(model, nullptr);
    GrTransformPush(GR_TRANSFORM_WORLD);
    GrTransformIdentity(GR_TRANSFORM_WORLD);
    GrModelSetWorldTransform(model, 0);
    GrTransformPop(GR_TRANSFORM_WORLD, 1);

    ZonesData *zones = ZonesCreate(s_rect, 0);
    PlacementMap *map = &zones->map;
    map->camera = {0, 0, -50};
    map->focus = {300, 0, -50};
    map->viewDirection = {1, 0, 0};
    map->viewDistance = 300;
    IZones::Layer layer = {};
    layer.level = 2;
    layer.fadeStart = 6296.0f;
    layer.spacing = 30.0f;
    float impostor = 0.0f;
    layer.impostorDistances = &impostor;
    ModelInfo info = {};
    void *entries[1] = {&info};
    layer.modelEntries = entries;
    Placement p = {};
    p.mipLevel = 2;
    p.layer = &layer;
    p.position = {100, 0, 0};
    struct Case {
        const char *what;
        float height;
        u32 exempt, ruleOff;
        bool fades;
    };
    for (const Case &c : {Case{"a tall plant", 120, 0, 0, true}, Case{"an exempt plant", 120, 1, 0, false},
                          Case{"a plant 30 high", 30, 0, 0, false}, Case{"the rule off", 120, 0, 1, false}}) {
        info.height = c.height;
        info.exempt = c.exempt;
        ZonesSetEnabled(zones, c.ruleOff ? 0 : 1);
        p.opacity = 1.0f;
        p.seeThroughTimer = 1.5f;
        // 1.5 seconds at full opacity ...
        for (int step = 0; step < 6; ++step) {
            ZonesFadeUpdate(zones, &p, 0.25f, 1, &model);
            EXPECT_EQ(p.opacity, 1.0f) << c.what << " step " << step;
        }
        // ... then down to 0.2 within 0.4 seconds.
        ZonesFadeUpdate(zones, &p, 0.2f, 1, &model);
        ZonesFadeUpdate(zones, &p, 0.2f, 1, &model);
        EXPECT_NEAR(p.opacity, c.fades ? 0.2f : 1.0f, 1e-5f) << c.what;
        ZonesFadeUpdate(zones, &p, 0.2f, 1, &model);
        EXPECT_NEAR(p.opacity, c.fades ? 0.2f : 1.0f, 1e-5f) << c.what;
    }

    ZonesDestroy(zones);
    GrModelRelease(model);
    GrMaterialRelease(material);
    GrTextureRelease(texture);
    HandleRelease(geoset);
    GrDeviceFlush(device);
    HandleRelease(device);
}

// The first update after a load places every level; a step within a cell
// group moves nothing; a far jump moves every level.
TEST(ZonesWindows, FollowTheCamera) {
    ZonesData *zones = Load(Meadow());
    ASSERT_NE(zones, nullptr);
    for (u32 l = 0; l < ZONE_LEVEL_COUNT; ++l)
        EXPECT_EQ(zones->map.levels[l].active[2], 0) << "empty until the first update";
    ZonesUpdate(zones, {10, 10, 0}, {0, 0, 0});
    for (u32 l = 0; l < ZONE_LEVEL_COUNT; ++l) {
        const Level &level = zones->map.levels[l];
        EXPECT_LT(level.active[0], level.active[2]) << l;
        EXPECT_GE(level.active[0], level.mapCells[0]) << "clipped to the map";
        EXPECT_LE(level.active[2], level.mapCells[2]);
    }
    EXPECT_EQ(zones->map.m_propsInvalid, 0u);
    i32 before[ZONE_LEVEL_COUNT][4];
    for (u32 l = 0; l < ZONE_LEVEL_COUNT; ++l)
        memcpy(before[l], zones->map.levels[l].active, sizeof(before[l]));
    // One level-0 cell to the right, within the same group of four.
    ZonesUpdate(zones, {110, 10, 0}, {0, 0, 0});
    for (u32 l = 0; l < ZONE_LEVEL_COUNT; ++l)
        EXPECT_EQ(memcmp(before[l], zones->map.levels[l].active, sizeof(before[l])), 0) << l;
    // Across a multiple of four: level 0 moves by four cells.
    ZonesUpdate(zones, {390, 10, 0}, {0, 0, 0});
    EXPECT_EQ(zones->map.levels[0].active[0], before[0][0] + 4);
    ZonesDestroy(zones);
}

// Through the map's conversion and load, as a delivered map file takes: a
// damaged chunk fails the conversion.
TEST(ZonesMapChunk, TheMapConvertsAndLoadsItsZones) {
    MapTestDevice device;
    struct Case {
        const char *what;
        bool chunk;
        float scale;
        u32 converted;
        u32 zones;
    };
    const Case cases[] = {
        {"no chunk", false, 0.0f, 1, 0},
        {"a meadow", true, 0.25f, 1, 1},
        {"a scale variance of 0.6", true, 0.6f, 0, 0},
    };
    for (const Case &c : cases) {
        MapwMap map;
        if (c.chunk) {
            MapwZones meadow = Meadow();
            meadow.defs[0].layers[0].scale = c.scale;
            map.chunks.push_back(MapwZonesMapChunk(meadow));
        }
        const Bytes stripped = MapwWriteStripped(map);
        MsProgress progress;
        CArray<u8> converted;
        ASSERT_EQ(MapDataConvert(u"map", (u32)stripped.size(), stripped.data(), MAP_TYPE_CLIENT, MAP_STAGE_BLOAT,
                                 &progress, &converted),
                  c.converted)
            << c.what;
        if (!c.converted)
            continue;
        MapData *loaded = MapDataLoad(MAP_TYPE_CLIENT, u"map", 0, converted.Count(), converted.m_data, &progress);
        ASSERT_NE(loaded, nullptr) << c.what;
        ASSERT_NE(loaded->zones, nullptr);
        EXPECT_EQ(loaded->zones->set.zones.Count(), c.zones) << c.what;
        MapDataDestroy(loaded);
    }
}

} // namespace
