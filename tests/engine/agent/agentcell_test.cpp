// The cell grid: circle rectangles, clipping, the sets a cell keeps, cell
// events of moving agents, and after random moves every agent filed exactly
// in the cells its circle covers.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "tests/engine/agent/agent_fixture.h"

namespace agent_test {
namespace {

using IAgent::CCellGrid;
using IAgent::CellRect;

using AgentCells = AgentFixture;

TEST_F(AgentCells, CircleRectanglesAndClipping) {
    struct Row {
        float x, y, radius;
        CellRect rect;
    } rows[] = {
        {1000, 1000, 10, {0, 0, 1, 1}},
        {2045, 1000, 10, {0, 0, 2, 1}},
        {-900, 5000, 100, {-1, 2, 0, 3}},
        {4000, 4000, 3000, {0, 0, 4, 4}},
        {1000, 1000, 8.4e7f, {-32768, -32768, 32767, 32767}},
        {1000, 1000, 3.0e38f, {-32768, -32768, 32767, 32767}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.x);
        CellRect rect;
        CCellGrid::CircleRect(&rect, {row.x, row.y}, row.radius);
        EXPECT_TRUE(IAgent::CellRectEquals(rect, row.rect))
            << rect.x0 << " " << rect.y0 << " " << rect.x1 << " " << rect.y1;
    }
    const CCellGrid &grid = IAgent::IAgentGetContext()->world[WORLD_SYNC].cells;
    CellRect wide = {-5, -5, 9, 9};
    grid.Clip(&wide);
    EXPECT_TRUE(IAgent::CellRectEquals(wide, {-1, -1, 3, 3}));
    CellRect outside = {7, 7, 9, 9};
    grid.Clip(&outside);
    EXPECT_TRUE(IAgent::CellRectEquals(outside, {3, 3, 3, 3}));

    ASSERT_TRUE(Create(1));
    CBitArray found;
    grid.Query(&found, 0, {0, 0, 1, 1});
    EXPECT_TRUE(found.BitTest(1));
    grid.Query(&found, 0, {0, 0, 0, 1});
    EXPECT_EQ(found.Count(), 0u) << "an empty rectangle finds nobody";
    grid.Query(&found, 0, {-9, -9, 19, 19});
    EXPECT_TRUE(found.BitTest(1)) << "clipped first";
}

TEST_F(AgentCells, ACellKeepsNoTrailingZeroWords) {
    ASSERT_TRUE(Create(3));
    ASSERT_TRUE(Create(40000, {.x = 1100}));
    const CBitArray &cell = IAgent::IAgentGetContext()->world[WORLD_ASYNC].cells.Cell(0, 0, 0);
    EXPECT_EQ(cell.Count(), 40000u / 32 + 1);
    IAgent::IAgentRemoveFromWorlds(40000);
    EXPECT_EQ(cell.Count(), 1u);
    IAgent::IAgentRemoveFromWorlds(3);
    EXPECT_EQ(cell.Count(), 0u);
}

// A moving agent re-files itself when its circle reaches the border of its
// cells; a standing one has no cell event.
TEST_F(AgentCells, CellEventsOfMovingAgents) {
    // Circle radius 0.5 x 56 + 20 = 48; the rectangle of x 1000 ends at
    // x 2048 (cell 1); the edge at 1500 + 48 is 500 from it.
    ASSERT_TRUE(Create(1, {.x = 1500, .flags = 0}));
    EXPECT_EQ(Async(1)->m_timeCellEvent, 0u);
    Move(1, 4000, 1000);
    EXPECT_EQ(Async(1)->m_timeCellEvent, AsyncTime() + 5000);
    Frame(5063);
    EXPECT_EQ(Async(1)->m_cellRect[0].x1, 2);
    EXPECT_TRUE(IAgent::IAgentGetContext()->world[WORLD_ASYNC].cells.Cell(0, 1, 0).BitTest(1));
}

// After random moves (each ending within the step), teleports and flag
// changes, every agent is filed in exactly the clipped circle rectangle of
// where it stands, in both links, and no cell holds anybody else or a
// trailing zero word.
TEST_F(AgentCells, RandomMovesKeepEveryAgentInItsCircleRectangle) {
    std::mt19937 random(1087);
    auto coordinate = [&] { return (float)(random() % 5000) - 500.0f; };
    auto near = [&](float at) { return std::fmin(4500.0f, std::fmax(-500.0f, at + (float)(random() % 3000) - 1500)); };
    const u32 count = 40;
    for (u32 id = 1; id <= count; ++id)
        ASSERT_TRUE(
            Create(id, {.x = coordinate(), .y = coordinate(), .flags = 0, .baseSpeed = 500.0f + random() % 400}));
    const IAgent::AgentContext *context = IAgent::IAgentGetContext();
    for (int step = 0; step < 60; ++step) {
        for (u32 id = 1; id <= count; ++id) {
            const u32 action = random() % 10;
            const MathVec2 at = Where(id);
            if (action < 3)
                Move(id, near(at.x), near(at.y));
            else if (action == 3 && !Async(id)->IsMoving())
                Async(id)->SetFlags(Async(id)->m_flags ^ AGENT_FLAG_INVISIBLE);
            else if (action == 4)
                Async(id)->Teleport({{coordinate(), coordinate()}, 0, 0});
        }
        Frame(5000 + (i32)(random() % 500));
        for (u32 world = 0; world < AGENT_WORLDS; ++world) {
            const CCellGrid &grid = context->world[world].cells;
            for (i32 cy = grid.m_dims.y0; cy < grid.m_dims.y1; ++cy) {
                for (i32 cx = grid.m_dims.x0; cx < grid.m_dims.x1; ++cx) {
                    for (u32 link = 0; link < IAgent::LINKS; ++link) {
                        const CBitArray &cell = grid.Cell(link, cx, cy);
                        if (cell.Count()) {
                            ASSERT_NE(cell.m_data[cell.Count() - 1], 0u) << "a trailing zero word";
                        }
                        for (u32 id = 1; id <= count; ++id) {
                            const CAgent *agent = IAgent::IAgentFind(world, id);
                            ASSERT_FALSE(agent->IsMoving());
                            CellRect want = {};
                            if (link == 1 || !(agent->m_flags & AGENT_FLAG_INVISIBLE))
                                CCellGrid::CircleRect(&want, agent->PositionAt(agent->Now()).position,
                                                      agent->CellRadius());
                            grid.Clip(&want);
                            const bool inside = cx >= want.x0 && cx < want.x1 && cy >= want.y0 && cy < want.y1;
                            ASSERT_EQ(cell.BitTest(id), inside)
                                << "agent " << id << " link " << link << " cell " << cx << "," << cy;
                        }
                    }
                }
            }
        }
    }
}

} // namespace
} // namespace agent_test
