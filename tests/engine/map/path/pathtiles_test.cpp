// The ground's walkability tiles: which 96-unit tiles each trapezoid of
// the ground plane clears, as the tile map the map's debug view shows.
#include <gtest/gtest.h>

#include <set>
#include <utility>
#include <vector>

#include "engine/map/path/path.h"
#include "engine/map/path/pathtiles.h"
#include "tests/engine/map/path/path_fixture.h"

namespace path_test {
namespace {

// The tile grid's top-left corner is the map rect's (x0, y1).
constexpr float X0 = RECT[0], Y1 = RECT[3];

TEST(PathTiles, TrapezoidsClearTheTilesOfTheirSpans) {
    struct Case {
        const char *what;
        std::vector<MapwPathPlane> planes;
        std::set<std::pair<u32, u32>> cleared; // column, row
    };
    MapwPathPlane narrow, sloped, ground, deck, flat;
    // 10 units wide, three tile rows high.
    narrow.trapezoids = {Trap(Y1 - 288, X0 + 100, X0 + 110, Y1, X0 + 100, X0 + 110)};
    // Its top 48 units into row 0 and 10 wide there; 96 units lower it is
    // 205 wide; its bottom ends row 1.
    sloped.trapezoids = {Trap(Y1 - 240, X0, X0 + 400, Y1 - 48, X0, X0 + 10)};
    ground.trapezoids = {Trap(Y1 - 96, X0, X0 + 50, Y1, X0, X0 + 50)};
    deck.trapezoids = {Trap(Y1 - 960, X0 + 960, X0 + 1920, Y1 - 480, X0 + 960, X0 + 1920)};
    // Zero height: clears nothing.
    flat.trapezoids = {Trap(Y1 - 96, X0, X0 + 500, Y1 - 96, X0, X0 + 500)};
    const Case cases[] = {
        {"narrower than a tile", {narrow}, {{1, 0}, {1, 1}, {1, 2}}},
        {"top inside a tile row", {sloped}, {{0, 0}, {0, 1}, {1, 1}, {2, 1}}},
        {"prop planes clear nothing", {ground, deck}, {{0, 0}}},
        {"no height", {flat}, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        MapwPath written = Planes(c.planes);
        written.props.assign(c.planes.size(), 0);
        PathData path(Load(written));
        ASSERT_NE(path.get(), nullptr);
        u32 dims[2] = {};
        CArray<u8> tiles;
        PathGetTileMap(path.get(), dims, &tiles);
        const u32 width = dims[0], height = dims[1];
        ASSERT_EQ(width, 53u) << "5120 / 96, rounded";
        ASSERT_EQ(height, 32u);
        ASSERT_EQ(tiles.Count(), width * height);
        std::set<std::pair<u32, u32>> cleared;
        for (u32 row = 0; row < height; ++row)
            for (u32 column = 0; column < width; ++column) {
                const u8 tile = tiles[row * width + column];
                EXPECT_TRUE(tile == 0 || tile == 1);
                if (tile == 0)
                    cleared.insert({column, row});
            }
        EXPECT_EQ(cleared, c.cleared);
    }
}

// Without planes the whole map rect is unwalkable; a rect under half a tile
// on a side has no tiles.
TEST(PathTiles, WithoutPlanesNoTileIsWalkable) {
    struct Case {
        MathRect rect;
        u32 columns, rows;
    };
    const Case cases[] = {
        {MAP_RECT, 53, 32},
        {{0, 0, 250, 100}, 3, 1}, // 2.6 x 1.04 tiles
        {{0, 0, 47, 960}, 0, 10},
        {{0, 0, 0, 0}, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.rect.x1 << " x " << c.rect.y1);
        PathData path(PathCreate(c.rect, 0, nullptr));
        u32 dims[2] = {99, 99};
        CArray<u8> tiles;
        ArraySetCount(tiles, 5); // replaced, not appended to
        PathGetTileMap(path.get(), dims, &tiles);
        EXPECT_EQ(dims[0], c.columns);
        EXPECT_EQ(dims[1], c.rows);
        ASSERT_EQ(tiles.Count(), c.columns * c.rows);
        for (u8 tile : tiles)
            ASSERT_EQ(tile, 1);
    }
}

} // namespace
} // namespace path_test
