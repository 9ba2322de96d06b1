// The obstacle grid made when a map's Path chunk is converted: which cells
// list a plant, what is left out, the stored form's limits, and the ground
// cover's plants of levels 2 to 4 becoming the circles that the obstacle
// query and the walkable-point test meet.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "engine/map/path/pathbuild.h"
#include "engine/map/zones/zones.h"
#include "tests/engine/map/path/pathbuild_fixture.h"
#include "tests/support/model_archive_fixture.h"

namespace path_test {
namespace {

struct Circle {
    float x, y, radius;
    bool operator==(const Circle &o) const { return x == o.x && y == o.y && radius == o.radius; }
};

// The written grid read back: each cell's circles.
struct Grid {
    uint32_t columns = 0, rows = 0, total = 0;
    std::vector<std::vector<Circle>> cells;
};

Grid Read(const CArray<u8> &bytes) {
    Grid grid;
    uint16_t dims[3];
    memcpy(dims, bytes.m_data, 6);
    grid.columns = dims[0];
    grid.rows = dims[1];
    grid.total = dims[2];
    const u8 *cell = bytes.m_data + 6;
    const u8 *circles = cell + 3 * grid.columns * grid.rows;
    EXPECT_EQ(bytes.Count(), 6 + 3 * grid.columns * grid.rows + 12 * grid.total);
    for (uint32_t i = 0; i < grid.columns * grid.rows; ++i, cell += 3) {
        uint16_t first;
        memcpy(&first, cell + 1, 2);
        std::vector<Circle> list(cell[0]);
        EXPECT_LE(first + cell[0], grid.total) << "cell " << i;
        if (!list.empty() && first + cell[0] <= grid.total)
            memcpy(list.data(), circles + 12 * first, 12 * list.size());
        grid.cells.push_back(list);
    }
    return grid;
}

IZones::PlacementInfo Plant(float x, float y, float radius) {
    IZones::PlacementInfo p = {};
    p.position = {x, y, 0};
    p.radius = radius;
    p.scale = 1;
    return p;
}

Grid Build(const MathRect &rect, const std::vector<IZones::PlacementInfo> &plants) {
    CArray<u8> bytes;
    PathBuildObstacleGrid(rect, (u32)plants.size(), plants.data(), &bytes);
    return Read(bytes);
}

// 3 x 2 cells of 1024 units; row 0 along the north edge (y 1024..2048).
const MathRect GRID_RECT = {0, 0, 3072, 2048};

// Each plant is listed in every cell that its radius plus 100 units
// reaches, in the order given; plants without a radius, beyond the map or
// with a bad radius are in none.
TEST(PathObstacleBuild, CellsListThePlantsTheyReach) {
    struct Case {
        const char *what;
        IZones::PlacementInfo plant;
        std::vector<uint32_t> cells; // row * 3 + column
    };
    const Case cases[] = {
        {"well inside one cell", Plant(500, 1500, 50), {0}},
        {"its margin crosses the east border", Plant(950, 1500, 10), {0, 1}},
        {"its margin stops short of the east border", Plant(900, 1500, 20), {0}},
        {"at the corner of four cells", Plant(1024, 1024, 1), {0, 1, 3, 4}},
        {"reaching past the map's edge", Plant(3050, 30, 40), {5}},
        {"beyond the map", Plant(-500, 500, 40), {}},
        {"its margin just touching the west edge", Plant(-150, 500, 50), {}},
        {"no radius", Plant(500, 500, 0), {}},
        {"a negative radius", Plant(500, 500, -5), {}},
        {"no position", Plant(NAN, 500, 5), {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        LogCapture log;
        const Grid grid = Build(GRID_RECT, {c.plant});
        ASSERT_EQ(grid.columns, 3u);
        ASSERT_EQ(grid.rows, 2u);
        EXPECT_EQ(grid.total, c.cells.size());
        std::vector<uint32_t> listed;
        for (uint32_t i = 0; i < grid.cells.size(); ++i) {
            if (grid.cells[i].empty())
                continue;
            listed.push_back(i);
            EXPECT_EQ(grid.cells[i], (std::vector<Circle>{{c.plant.position.x, c.plant.position.y, c.plant.radius}}));
        }
        EXPECT_EQ(listed, c.cells);
        const bool bad = !(c.plant.radius >= 0) || std::isnan(c.plant.position.x);
        EXPECT_EQ(log.Count("negative or invalid radius"), bad ? 1u : 0u);
    }

    // Cells hold their plants in the order given, each cell's run after the
    // one before it.
    const Grid two = Build(GRID_RECT, {Plant(1000, 1500, 30), Plant(1100, 1500, 30), Plant(600, 1500, 30)});
    EXPECT_EQ(two.cells[0], (std::vector<Circle>{{1000, 1500, 30}, {1100, 1500, 30}, {600, 1500, 30}}));
    EXPECT_EQ(two.cells[1], (std::vector<Circle>{{1000, 1500, 30}, {1100, 1500, 30}}));
    EXPECT_EQ(two.total, 5u);
}

// A cell's count is stored in a byte: one that more than 255 plants reach
// keeps its first 255 and says so; its neighbours keep all of theirs.
TEST(PathObstacleBuild, CrowdedCellsKeepTheirFirst255) {
    std::vector<IZones::PlacementInfo> plants;
    for (int i = 0; i < 300; ++i)
        plants.push_back(Plant(100.0f + (float)i, 1500, 5));
    plants.push_back(Plant(1500, 1500, 5));
    LogCapture log;
    const Grid grid = Build(GRID_RECT, plants);
    ASSERT_EQ(grid.cells[0].size(), 255u);
    EXPECT_EQ(grid.cells[0].front().x, 100.0f);
    EXPECT_EQ(grid.cells[0].back().x, 354.0f) << "the first 255 in order";
    EXPECT_EQ(grid.cells[1], (std::vector<Circle>{{1500, 1500, 5}}));
    EXPECT_EQ(grid.total, 256u);
    EXPECT_EQ(log.Count("1 cells reach more than 255 plants"), 1u);
}

// The ground cover of a written map becomes the obstacles of its converted
// Path chunk: plants of levels 2 to 4 whose models have a radius, scaled;
// level-1 plants and plants without a radius are not obstacles.
class PathGroundCover : public ModelArchiveFixture {
protected:
    void TearDown() override {
        if (m_zones)
            ZonesDestroy(m_zones);
        ModelArchiveFixture::TearDown();
    }

    // A model whose collision cylinder has `radius` (none when 0).
    void StorePlant(u32 id, float radius) {
        MwModel m = MwSquareModel(20);
        m.geometry.materials[0].textures.clear();
        m.skeleton.sequences[0].end = 0;
        m.skeleton.cylinders.clear();
        if (radius)
            m.skeleton.cylinders = {MwCylinder{1, radius, 200, 0}};
        StoreModel(id, m);
    }

    ZonesData *Load(const MapwZones &written, const MathRect &rect) {
        const std::vector<uint8_t> stripped = MapwZonesChunk(written);
        CArray<u8> bloated;
        if (!ZonesBloat(rect, 0, (u32)stripped.size(), stripped.data(), &bloated))
            return nullptr;
        std::u16string deps;
        for (const std::u16string &n : MapwZonesNames(written)) {
            deps += n;
            deps += u'\0';
        }
        deps += u'\0';
        m_zones = ZonesLoad(rect, 0, bloated.Count(), bloated.m_data, deps.c_str());
        return m_zones;
    }

    ZonesData *m_zones = nullptr;
};

// One layer of each of levels 1 to 4 (spacings 15, 30, 60 and 100), each
// model a radius of its own, and a level-3 model without one, over a zone
// of x 512..2560, y 512..2560 of a 3072-unit map.
MapwZones LevelsOneToFour(const std::vector<std::u16string> &models) {
    MapwZones z;
    MapwZonesDef def;
    const float spacings[] = {15, 30, 60, 60, 100};
    for (size_t i = 0; i < models.size(); ++i) {
        MapwZonesLayer layer;
        layer.spacing = spacings[i];
        layer.models = {models[i]};
        layer.pattern = 4;
        layer.density = 0.2f;
        def.layers.push_back(layer);
    }
    z.defs.push_back(def);
    MapwZone zone;
    zone.def = 1;
    zone.seed = 11;
    zone.waterCode = 32800;
    zone.points = MapwZonesRect(512, 512, 2560, 2560);
    z.zones.push_back(zone);
    return z;
}

TEST_F(PathGroundCover, PlantsOfLevelsTwoToFourAreObstacles) {
    enum : u32 { LEVEL1 = 830, LEVEL2, LEVEL3, BARE, LEVEL4 };
    StorePlant(LEVEL1, 7);
    StorePlant(LEVEL2, 12);
    StorePlant(LEVEL3, 24);
    StorePlant(BARE, 0);
    StorePlant(LEVEL4, 48);
    BuildMap map(1, 1, [](float, float) { return 0.0f; });
    ZonesData *zones = Load(LevelsOneToFour({Name(LEVEL1), Name(LEVEL2), Name(LEVEL3), Name(BARE), Name(LEVEL4)}),
                            map.rect);
    ASSERT_NE(zones, nullptr);
    const std::vector<uint8_t> bloated = Convert(map, {{1500, 1500}}, 0, nullptr, nullptr, nullptr, zones);
    ASSERT_FALSE(bloated.empty());
    EXPECT_EQ(Convert(map, {{1500, 1500}}, 0, nullptr, nullptr, nullptr, zones), bloated) << "the same every time";
    EXPECT_EQ(BuiltChecksum(bloated), 0xFE6BD37Au) << "reviewed golden value";
    PathData path(LoadBytes(bloated, map.rect));
    ASSERT_NE(path.get(), nullptr);
    const IPath::ObstacleGrid &grid = path->staticData->obstacles;
    ASSERT_EQ(grid.columns * grid.rows, 9u);
    u32 byRadius[64] = {};
    for (const IPath::ObstacleCircle &c : grid.circles) {
        ASSERT_LT(c.radius, 64.0f);
        ++byRadius[(u32)c.radius];
    }
    EXPECT_EQ(byRadius[7], 0u) << "level 1 is not an obstacle";
    EXPECT_GT(byRadius[12], 0u);
    EXPECT_GT(byRadius[24], 0u);
    EXPECT_GT(byRadius[48], 0u);
    EXPECT_EQ(byRadius[12] + byRadius[24] + byRadius[48], grid.circles.Count()) << "nothing without a radius";

    // A plant stands in the way: its centre is not walkable, a mover
    // heading for it from 300 units west touches it, one heading away
    // does not.
    const IPath::ObstacleCircle &c = grid.circles[grid.circles.Count() / 2];
    EXPECT_EQ(PathIsPointWalkable(path.get(), map.rect, {c.x, c.y, 0, nullptr}), 0u);
    MathVec2 center;
    float radius = 0;
    const MathVec2 start = {c.x - 300, c.y};
    const float f = PathQueryObstacle(path.get(), map.rect, start, {600, 0}, 10, map.rect, &center, &radius);
    ASSERT_TRUE(std::isfinite(f));
    EXPECT_LE(f, (300 - 10 - c.radius) / 600 + 1e-4f) << "this plant or one met before it";
    EXPECT_TRUE(std::isinf(PathQueryObstacle(path.get(), map.rect, {c.x + 1, c.y}, {0, 0}, 10, map.rect, &center,
                                             &radius)));
}

} // namespace
} // namespace path_test
