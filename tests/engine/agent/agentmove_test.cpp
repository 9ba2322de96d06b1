// The agent API and the agent's movement: ids that are and are not agents,
// the world bounds and their cells, the two clocks, clearing with and without
// a flush, segment times, turns and their rate limits, facing modes, flags
// and the cells of an invisible agent, and a movement without speed.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "base/rtl/log.h"
#include "tests/engine/agent/agent_fixture.h"

namespace agent_test {
namespace {

constexpr float MOVE_PI = 3.14159265358979f;
constexpr float MOVE_INF = std::numeric_limits<float>::infinity();

using AgentApi = AgentFixture;

// Creating id 5 grows the array to six slots, so 4 is an empty slot inside it and 6 lies past its
// end; both must read as invalid. Removal has two stages: the id stops being valid at once, while
// the objects in both worlds live on until the next dispatch.
TEST_F(AgentApi, ValidIdsAndRemovalBeforeTheDestroyNotification) {
    ASSERT_TRUE(Create(5));
    EXPECT_EQ(AgentIsValid(0), 0u);
    EXPECT_EQ(AgentIsValid(5), 1u);
    EXPECT_EQ(AgentIsValid(4), 0u) << "an empty slot";
    EXPECT_EQ(AgentIsValid(6), 0u) << "beyond the array";
    // Starts at a value no lookup here returns, so the checks show that a failed lookup overwrites
    // both outputs with 0 and null instead of leaving them alone.
    u32 def = 99;
    void *data = nullptr;
    EXPECT_EQ(AgentGetDef(5, &def, &data), 1u);
    EXPECT_EQ(def, 1u);
    EXPECT_EQ(data, ClassData(5));
    EXPECT_EQ(AgentGetDef(6, &def, &data), 0u);
    EXPECT_EQ(def, 0u);
    EXPECT_EQ(data, nullptr);

    IAgent::IAgentRemoveFromWorlds(5);
    EXPECT_EQ(AgentIsValid(5), 0u);
    EXPECT_NE(Async(5), nullptr) << "the object stays until its destroy notification";
    EXPECT_NE(Sync(5), nullptr);
    // A frame of 0 ms moves no clock but still dispatches, which is when the destroy notification
    // goes out and both copies are deleted.
    Frame(0);
    EXPECT_EQ(Async(5), nullptr);
    EXPECT_EQ(Sync(5), nullptr);
    ASSERT_EQ(NotesOf(NOTIFY_DESTROY).size(), 1u);
    EXPECT_EQ(NotesOf(NOTIFY_CREATE).size(), 1u);
}

TEST_F(AgentApi, IdsFromTheLimitOnAndTwiceAreRefusedWithALogLine) {
    // Static because the lambda below has no captures, as its use as a plain handler function
    // requires. It outlives the test, so it is cleared before use.
    static std::vector<std::u16string> s_lines;
    s_lines.clear();
    auto capture = [](int, const char16_t *text) { s_lines.push_back(text); };
    LogHandlerAdd(capture);
    EXPECT_EQ(Create(AGENT_ID_LIMIT), 0u);
    EXPECT_EQ(Create(0), 0u);
    // The highest id that is accepted. The second try with it is refused because the slot is
    // taken, not because of its range.
    EXPECT_EQ(Create(AGENT_ID_LIMIT - 1), 1u);
    EXPECT_EQ(Create(AGENT_ID_LIMIT - 1), 0u);
    LogHandlerRemove(capture);
    // One line for each refusal: the id at the limit, id 0 and the duplicate.
    EXPECT_EQ(s_lines.size(), 3u);
    EXPECT_EQ(IAgent::IAgentGetContext()->world[WORLD_SYNC].agentArray.Count(), AGENT_ID_LIMIT);
}

TEST_F(AgentApi, WorldBoundsAndTheirCells) {
    const IAgent::AgentContext *context = IAgent::IAgentGetContext();
    EXPECT_EQ(context->worldDims.x0, -1024.0f);
    EXPECT_EQ(context->worldDims.y0, -1024.0f);
    EXPECT_EQ(context->worldDims.x1, 5120.0f);
    EXPECT_EQ(context->worldDims.y1, 5120.0f);
    for (u32 world = 0; world < AGENT_WORLDS; ++world) {
        const IAgent::CCellGrid &cells = context->world[world].cells;
        EXPECT_EQ(cells.m_dims.x0, -1);
        EXPECT_EQ(cells.m_dims.y0, -1);
        EXPECT_EQ(cells.m_dims.x1, 3);
        EXPECT_EQ(cells.m_dims.y1, 3);
        // The upper bounds are exclusive, so -1 to 3 is four cells a side and 4 x 4 = 16 in all.
        EXPECT_EQ(cells.m_cellCount, 16u);
    }
    // A map 4096 terrain steps of 96 units wide needs 193 cells a side.
    AgentSetWorldBounds({0, 0, 393216, 393216});
    EXPECT_EQ(context->world[WORLD_SYNC].cells.m_dims.x1, 193);
    ASSERT_TRUE(Create(1, {.x = 393000, .y = 393000}));
    // 393216 / 2048 = 192 and 393000 / 2048 = 191.9, so the agent lies in cell 191, and the
    // exclusive end of its rectangle is 192.
    EXPECT_EQ(Async(1)->m_cellRect[0].x1, 192);
}

TEST_F(AgentApi, TheSyncClockWaitsForTheServerWhileFramesPass) {
    const u32 sync = AgentGetTime();
    for (int frame = 0; frame < 10; ++frame)
        Frame(16);
    EXPECT_EQ(AgentGetTime(), sync);
    // Ten frames of 16 ms reach the shown clock in full, while the sync clock moves only through
    // the explicit advance below.
    EXPECT_EQ(AsyncTime(), 160u);
    IAgent::IAgentAdvanceSync(100);
    EXPECT_EQ(AgentGetTime(), sync + 100);
}

TEST_F(AgentApi, ClearAllWithAndWithoutFlush) {
    for (u32 id = 1; id <= 3; ++id)
        ASSERT_TRUE(Create(id, {.x = 500.0f * id}));
    AgentClearAll(0);
    for (u32 id = 1; id <= 3; ++id) {
        EXPECT_EQ(AgentIsValid(id), 0u);
        EXPECT_NE(Async(id), nullptr) << "kept until the next dispatch";
    }
    EXPECT_TRUE(NotesOf(NOTIFY_DESTROY).empty());
    // Delivers the three removals that the clear without a flush left pending, and frees the ids
    // for the second half of the test.
    Frame(0);
    EXPECT_EQ(NotesOf(NOTIFY_DESTROY).size(), 3u);
    EXPECT_EQ(NotesOf(NOTIFY_DESTROY)[0].agent, 3u) << "highest id first";

    for (u32 id = 1; id <= 3; ++id)
        ASSERT_TRUE(Create(id));
    // Drops the earlier create and destroy notes, so the count of 3 below can come only from the
    // flushing clear.
    Notes().clear();
    // With a flush the removals are delivered inside the call itself: no frame follows before the
    // checks, and the slots of both worlds are already null.
    AgentClearAll(1);
    EXPECT_EQ(NotesOf(NOTIFY_DESTROY).size(), 3u);
    for (u32 world = 0; world < AGENT_WORLDS; ++world) {
        for (CAgent *agent : IAgent::IAgentGetContext()->world[world].agentArray)
            EXPECT_EQ(agent, nullptr);
    }
    // The clearing mark must be down again once the call returns.
    EXPECT_EQ(IAgent::IAgentGetContext()->apiClearing, 0u);
}

// Segment times: the end of a straight move is the distance over the speed,
// floored; a target within 1.0 ends 1 ms after the command.
TEST_F(AgentApi, SegmentEndsAtTheDistanceOverTheSpeed) {
    // Worked ends: 250 / (100 x 0.5) = 5 s = 5000 ms, and 100 / 300 = 0.3333 s, floored to 333 ms.
    struct Row {
        const char *what;
        float baseSpeed, moveSpeed, dx;
        u32 endMs;
    } rows[] = {
        {"250 units at 100 x 0.5", 100, 0.5f, 250, 5000},
        {"within 1.0 snaps", 100, 1.0f, 0.9f, 1},
        {"floored", 300, 1.0f, 100, 333},
    };
    // Each row takes a new id on its own line, 300 units from the next, because the agents of
    // earlier rows stay in the world.
    u32 id = 1;
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        Notes().clear();
        ASSERT_TRUE(Create(id, {.x = 1000, .y = 300.0f * id, .flags = 0, .baseSpeed = row.baseSpeed}));
        const u32 start = AsyncTime();
        Move(id, 1000 + row.dx, 300.0f * id, row.moveSpeed, 40 + id);
        // Stops 1 ms short of the expected end, so that the single millisecond after it pins the
        // end exactly. For the snapping row this is a frame of 0 ms.
        Frame((i32)row.endMs - 1);
        EXPECT_TRUE(NotesOf(NOTIFY_MOVE_DONE).empty());
        Frame(1);
        ASSERT_EQ(NotesOf(NOTIFY_MOVE_DONE).size(), 1u);
        const Note done = NotesOf(NOTIFY_MOVE_DONE)[0];
        EXPECT_EQ(done.time, start + row.endMs);
        EXPECT_EQ(done.cookie, 40 + id);
        EXPECT_EQ(done.other, 0u);
        EXPECT_EQ(Where(id).x, 1000 + row.dx);
        // Starts at 1, so the zero read back must have been written by the call.
        float vx = 1, vy = 1;
        AgentGetMoveVector(&vx, &vy, id);
        EXPECT_EQ(vx, 0.0f);
        ++id;
    }
}

TEST_F(AgentApi, PositionMovesLinearlyAlongTheSegment) {
    ASSERT_TRUE(Create(1, {.x = 1000, .y = 1000, .flags = 0}));
    Move(1, 1000, 2000, 0.5f);
    float vx, vy;
    AgentGetMoveVector(&vx, &vy, 1);
    // Base speed 100 times move speed 0.5 gives 50 units per second, so the 2000 ms below cover
    // 100 units.
    EXPECT_FLOAT_EQ(vy, 50.0f);
    Frame(2000);
    EXPECT_FLOAT_EQ(Where(1).y, 1100.0f);
    AgentStopMove(1, 77);
    EXPECT_TRUE(NotesOf(NOTIFY_MOVE_STOPPED).empty()) << "told at the next dispatch";
    Frame(0);
    ASSERT_EQ(NotesOf(NOTIFY_MOVE_STOPPED).size(), 1u);
    EXPECT_EQ(NotesOf(NOTIFY_MOVE_STOPPED)[0].cookie, 77u);
    // Runs well past other timers: a stopped segment must neither move the agent further nor
    // report an arrival later.
    Frame(5000);
    EXPECT_FLOAT_EQ(Where(1).y, 1100.0f);
    EXPECT_TRUE(NotesOf(NOTIFY_MOVE_DONE).empty());
}

// Without a base speed the movement cannot start: the agent stays where it
// stands, and goes on once it has a speed.
TEST_F(AgentApi, AMovementWithoutSpeedWaitsForOne) {
    ASSERT_TRUE(Create(1, {.x = 1000, .y = 1000, .flags = 0, .baseSpeed = 0}));
    Move(1, 1200, 1000);
    Frame(10000);
    EXPECT_EQ(Where(1).x, 1000.0f);
    // The create note must stand alone: a movement that cannot start reports neither an end nor a
    // stop.
    EXPECT_TRUE(Notes().size() == 1u && Notes()[0].code == NOTIFY_CREATE);
    // The pending movement starts from this moment and not from the command: 200 units at 100 per
    // second take the whole 2000 ms of the next frame.
    Async(1)->SetMaxSpeed(100);
    Frame(2000);
    ASSERT_EQ(NotesOf(NOTIFY_MOVE_DONE).size(), 1u);
    EXPECT_EQ(Where(1).x, 1200.0f);
}

TEST_F(AgentApi, RotationRatesAreClampedAndTurnsTakeTheShortWay) {
    ASSERT_TRUE(Create(1));
    // The first two rows hit the upper and the lower limit of the rate, the third lies between
    // them and is applied as given.
    struct Row {
        float from, to, rate, appliedRate;
    } rows[] = {
        {0, 1, 100, 62.831856f},
        {0, 1, 0.001f, 0.03141593f},
        {3.0f, -3.0f, 1.0f, 1.0f},
    };
    for (const Row &row : rows) {
        AgentSetFacing(1, {std::cos(row.from), std::sin(row.from)}, 1);
        AgentRotateTo(1, row.to, row.rate, 9);
        EXPECT_FLOAT_EQ(Async(1)->m_rotationRate, row.appliedRate);
        AgentStopRotate(1, 0);
    }
    // 3.0 to -3.0 passes through pi: 2 pi - 6 = 0.283 rad at 1 rad/s.
    Notes().clear();
    AgentSetFacing(1, {std::cos(3.0f), std::sin(3.0f)}, 1);
    AgentRotateTo(1, -3.0f, 1.0f, 9);
    EXPECT_EQ(Async(1)->m_timeRotationEnd - AsyncTime(), 283u);
    // Half of the 283 ms, which leaves the agent facing about 3.141. The sign of atan2 flips at
    // pi, hence the absolute value.
    Frame(141);
    MathVec2 facing;
    AgentGetFacing(&facing, 1);
    EXPECT_NEAR(std::fabs(std::atan2(facing.y, facing.x)), MOVE_PI, 0.01f);
    Frame(142);
    ASSERT_EQ(NotesOf(NOTIFY_ROTATE_DONE).size(), 1u);
    EXPECT_EQ(NotesOf(NOTIFY_ROTATE_DONE)[0].cookie, 9u);
    AgentGetFacing(&facing, 1);
    EXPECT_NEAR(std::atan2(facing.y, facing.x), -3.0f, 1e-5f);

    // Plus infinity turns without end.
    AgentSetFacing(1, {1, 0}, 1);
    AgentRotateTo(1, MOVE_INF, 1.0f, 0);
    Frame(100000);
    // The one note is from the turn before; the endless turn adds none.
    EXPECT_EQ(NotesOf(NOTIFY_ROTATE_DONE).size(), 1u);
    AgentGetFacing(&facing, 1);
    // 100 s at 1 rad/s is 100 rad. Sixteen full turns are 100.53, so the remainder is about -0.53,
    // in the same range that atan2 returns.
    EXPECT_NEAR(std::atan2(facing.y, facing.x), std::remainder(100.0f, 2 * MOVE_PI), 0.01f);
}

TEST_F(AgentApi, TurningWhileMovingNeedsPersistentRotation) {
    ASSERT_TRUE(Create(1, {.x = 1000, .flags = 0}));
    ASSERT_TRUE(Create(2, {.x = 1000, .y = 2000, .flags = AGENT_FLAG_PERSISTENT_ROTATION}));
    for (u32 id : {1u, 2u}) {
        Move(id, 1500, Where(id).y);
        // Ignored for agent 1, which is walking without the persistent flag; agent 2 turns while
        // it walks.
        AgentRotateTo(id, 1.0f, 1.0f, 0);
    }
    EXPECT_FALSE(Async(1)->IsRotating());
    EXPECT_TRUE(Async(2)->IsRotating());
}

// Facing modes for travel along +x (d = (1, 0), d turned by -90 degrees =
// (0, -1)).
TEST_F(AgentApi, FacingModes) {
    ASSERT_TRUE(Create(1));
    const float s5 = 1 / std::sqrt(5.0f), s2 = 1 / std::sqrt(2.0f);
    // Modes 0, 9 and 15 expect the facing set beforehand, since they leave it as it was.
    struct Row {
        u32 mode;
        MathVec2 facing;
    } rows[] = {
        {1, {1, 0}},         {2, {2 * s5, -s5}}, {3, {2 * s5, s5}}, {4, {-1, 0}}, {5, {-s2, -s2}},
        {6, {-s2, s2}},      {7, {0, -1}},       {8, {0, 1}},       {0, {0.6f, 0.8f}},
        {9, {0.6f, 0.8f}},   {15, {0.6f, 0.8f}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.mode);
        // Sets a facing that none of the modes 1 to 8 produces for this direction, so a mode that
        // changes nothing can be told from one that does.
        AgentSetFacing(1, {0.6f, 0.8f}, 1);
        AgentSetFacing(1, {1, 0}, row.mode);
        MathVec2 facing;
        AgentGetFacing(&facing, 1);
        EXPECT_NEAR(facing.x, row.facing.x, 1e-6f);
        EXPECT_NEAR(facing.y, row.facing.y, 1e-6f);
    }
}

TEST_F(AgentApi, TheInvisibleFlagTakesAnAgentOutOfTheLinkZeroCellsAtOnce) {
    ASSERT_TRUE(Create(1));
    const IAgent::CCellGrid &cells = IAgent::IAgentGetContext()->world[WORLD_ASYNC].cells;
    EXPECT_TRUE(cells.Cell(0, 0, 0).BitTest(1));
    CAgent *agent = Async(1);
    // The destroying bit is passed in on purpose: SetFlags must drop it, or a caller could mark
    // the agent as going away.
    agent->SetFlags(AGENT_FLAG_COLLIDE | AGENT_FLAG_INVISIBLE | INTERNAL_FLAG_DESTROYING);
    EXPECT_FALSE(cells.Cell(0, 0, 0).BitTest(1));
    EXPECT_TRUE(cells.Cell(1, 0, 0).BitTest(1)) << "still on the look-out";
    EXPECT_FALSE(agent->m_flags & INTERNAL_FLAG_DESTROYING) << "internal bits are the agent's own";
    EXPECT_TRUE(agent->IsInWorld());
    // Clearing the flag puts the agent back into the link zero cell at once, without a frame
    // between.
    agent->SetFlags(AGENT_FLAG_COLLIDE);
    EXPECT_TRUE(cells.Cell(0, 0, 0).BitTest(1));
}

TEST_F(AgentApi, TeamChangesAreToldWithTheNewToken) {
    ASSERT_TRUE(Create(1));
    Async(1)->SetTeamToken(44);
    // Both copies change, yet a single note is expected, because the sync copy changes silently.
    Sync(1)->SetTeamToken(44);
    Frame(0);
    ASSERT_EQ(NotesOf(NOTIFY_TEAM).size(), 1u) << "only the shown agent tells";
    EXPECT_EQ(NotesOf(NOTIFY_TEAM)[0].cookie, 44u);
    EXPECT_EQ(AgentGetTeamToken(1), 44u);
}

} // namespace
} // namespace agent_test
