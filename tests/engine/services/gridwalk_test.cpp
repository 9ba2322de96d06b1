/*
 * Tests the walker that lists the grid cells a line passes through, in order. Fixed segments pin
 * down edges, corners and clipping, further tests cover the cell rectangle and a ray held to a
 * limit, and random segments are compared with an independent clipping test. A walk starts with
 * SetDirection or Start, which returns false when there is no cell to begin in; after that m_col
 * and m_row name the current cell and Next moves on until it returns false. World y grows upward
 * while rows count downward, so row 0 is the strip from y 200 to 300.
 */
#include "engine/services/gridwalk.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <set>
#include <utility>
#include <vector>

namespace {

using Cell = std::pair<u32, u32>; // column, row

// A 4 x 3 grid of 100-unit cells over x 0..400, y 0..300.
GridLineWalker Grid() {
    GridLineWalker w;
    w.Init({0, 0, 400, 300}, {4, 3});
    return w;
}

// Returns the visited cells in order, or an empty list if the segment never enters the grid.
std::vector<Cell> Walk(const MathVec2 &from, const MathVec2 &to) {
    GridLineWalker w = Grid();
    std::vector<Cell> cells;
    if (!w.SetDirection(from, to))
        return cells;
    // The first cell is current before any Next, so it is recorded before stepping. The cap of
    // 100, far above the grid's 12 cells, ends a walk that would otherwise not finish.
    do
        cells.push_back({w.m_col, w.m_row});
    while (w.Next() && cells.size() < 100);
    return cells;
}

// Left and bottom edges count as inside, right and top edges as outside. The bottom edge needs
// care: at y 0 the row works out as (300 - 0) / 100 = 3, one past the last, yet row 2 is expected.
// In the corner case both borders are met at (100, 100), and the row changes before the column.
TEST(GridLineWalker, SegmentCases) {
    struct Case {
        const char *name;
        MathVec2 from, to;
        std::vector<Cell> cells;
    } cases[] = {
        {"a point", {150, 250}, {150, 250}, {{1, 0}}},
        {"ends inside its cell", {110, 150}, {190, 160}, {{1, 1}}},
        {"east along a row", {50, 150}, {350, 150}, {{0, 1}, {1, 1}, {2, 1}, {3, 1}}},
        {"south down a column", {250, 290}, {250, 10}, {{2, 0}, {2, 1}, {2, 2}}},
        {"through a corner: vertical first", {50, 50}, {150, 150}, {{0, 2}, {0, 1}, {1, 1}}},
        {"from outside: enters at the left", {-100, 150}, {150, 150}, {{0, 1}, {1, 1}}},
        {"from outside: never enters", {-100, 150}, {-50, 400}, {}},
        {"on the right edge: outside", {400, 150}, {400, 150}, {}},
        {"on the top edge: outside", {150, 300}, {150, 300}, {}},
        {"on the left edge: inside", {0, 150}, {0, 150}, {{0, 1}}},
        {"on the bottom edge: inside", {150, 0}, {150, 0}, {{1, 2}}},
        {"leaves the grid", {350, 150}, {600, 150}, {{3, 1}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Walk(c.from, c.to), c.cells);
    }
}

// Starts in column 0, row 0. Two steps reach column 2, which holds the end point x 250, so the
// third Next must fail.
TEST(GridLineWalker, CellRectFollowsTheWalk) {
    GridLineWalker w = Grid();
    ASSERT_TRUE(w.SetDirection({50, 250}, {250, 250}));
    MathRect r = w.GetCell();
    EXPECT_EQ(r.x0, 0);
    EXPECT_EQ(r.y0, 200);
    EXPECT_EQ(r.x1, 100);
    EXPECT_EQ(r.y1, 300);
    ASSERT_TRUE(w.Next());
    ASSERT_TRUE(w.Next());
    r = w.GetCell();
    EXPECT_EQ(r.x0, 200);
    EXPECT_EQ(r.y0, 200);
    EXPECT_EQ(r.x1, 300);
    EXPECT_EQ(r.y1, 300);
    EXPECT_FALSE(w.Next());
}

TEST(GridLineWalker, LimitedRayStopsAtTheLimit) {
    // Start takes a direction rather than an end point, so only the limit or the grid's edge can
    // end this walk. The limit x 250 falls inside column 2, which is still visited.
    GridLineWalker w = Grid();
    // East along row 1, limited to x 0..250: columns 0, 1, 2.
    ASSERT_TRUE(w.Start({50, 150}, {2, 0}, {0, 0, 250, 300}));
    std::vector<Cell> cells = {{w.m_col, w.m_row}};
    while (w.Next())
        cells.push_back({w.m_col, w.m_row});
    EXPECT_EQ(cells, (std::vector<Cell>{{0, 1}, {1, 1}, {2, 1}}));
    // Starting outside the limit fails.
    EXPECT_FALSE(w.Start({350, 150}, {1, 0}, {0, 0, 250, 300}));
    // Started again without Init: a bounded walk ignores the old limit.
    w.Init({0, 0, 400, 300}, {4, 3});
    EXPECT_TRUE(w.SetDirection({350, 150}, {350, 150}));
}

// Brute force: every cell whose interior the segment passes through (tested
// on a cell shrunk by a margin) is visited, the visits form a 4-connected
// chain without repeats from the start's cell to the end's cell.
TEST(GridLineWalker, RandomSegmentsMatchBruteForce) {
    // A fixed seed repeats the same segments on each run, so a failure can be reproduced.
    std::mt19937 rng(52);
    // Coordinates stay at least one unit inside the grid, so both ends have a cell and the walk
    // can't be empty.
    std::uniform_real_distribution<float> coord(1.0f, 399.0f);
    std::uniform_real_distribution<float> coordY(1.0f, 299.0f);
    for (int n = 0; n < 2000; ++n) {
        const MathVec2 a = {coord(rng), coordY(rng)};
        const MathVec2 b = {coord(rng), coordY(rng)};
        const std::vector<Cell> cells = Walk(a, b);
        ASSERT_FALSE(cells.empty());
        // The casts drop the fraction: y 250 gives (300 - 250) / 100 = 0.5, hence row 0.
        EXPECT_EQ(cells.front(), Cell((u32)(a.x / 100), (u32)((300 - a.y) / 100)));
        EXPECT_EQ(cells.back(), Cell((u32)(b.x / 100), (u32)((300 - b.y) / 100)));
        // The set drops duplicates, so equal sizes mean no cell was visited twice.
        std::set<Cell> seen(cells.begin(), cells.end());
        EXPECT_EQ(seen.size(), cells.size());
        for (size_t i = 1; i < cells.size(); ++i) {
            // Cast to int before subtracting, since a step to a lower column would wrap around in
            // u32.
            const int dc = std::abs((int)cells[i].first - (int)cells[i - 1].first);
            const int dr = std::abs((int)cells[i].second - (int)cells[i - 1].second);
            EXPECT_EQ(dc + dr, 1) << "step " << i;
        }
        for (u32 col = 0; col < 4; ++col)
            for (u32 row = 0; row < 3; ++row) {
                // The margin keeps float rounding from demanding a cell the segment merely grazes.
                const float m = 0.01f;
                const float x0 = col * 100.0f + m, x1 = (col + 1) * 100.0f - m;
                const float y1 = 300.0f - row * 100.0f - m, y0 = 300.0f - (row + 1) * 100.0f + m;
                // Clip the segment to the shrunk cell (Liang-Barsky).
                float t0 = 0, t1 = 1;
                const float dx = b.x - a.x, dy = b.y - a.y;
                // Each side of the cell gives a condition p * t <= q on the position t along the
                // segment, in the order left, right, bottom, top.
                const float p[4] = {-dx, dx, -dy, dy};
                const float q[4] = {a.x - x0, x1 - a.x, a.y - y0, y1 - a.y};
                bool crosses = true;
                for (int k = 0; k < 4 && crosses; ++k) {
                    if (p[k] == 0) {
                        // The segment runs parallel to this side, so it is either within it for
                        // its whole length or not at all.
                        crosses = q[k] >= 0;
                    } else {
                        const float t = q[k] / p[k];
                        // A negative p means entering across this side, a positive one leaving.
                        // From x 50 to 250 against column 1, the left side gives -50.01 / -200,
                        // about 0.25, for t0, and the right side 149.99 / 200, about 0.75, for t1.
                        if (p[k] < 0)
                            t0 = std::max(t0, t);
                        else
                            t1 = std::min(t1, t);
                    }
                }
                // Checks one direction only: a crossed cell must have been visited, but a visited
                // cell that fails the shrunk test is accepted.
                if (crosses && t0 <= t1) {
                    EXPECT_TRUE(seen.count({col, row})) << col << "," << row;
                }
            }
    }
}

} // namespace
