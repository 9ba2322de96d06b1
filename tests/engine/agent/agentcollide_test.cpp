// Collision and obstacle avoidance: the combined radii, which agents stop or
// steer round which, the next contact times against a sweep over all pairs,
// and round obstacles of a generated map: detours, a target inside an
// obstacle, the refused seventh detour and a bridge plane above the ground.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

#include "base/rtl/handle.h"
#include "engine/gr/grdev.h"
#include "engine/map/map.h"
#include "engine/map/mapdata.h"
#include "tests/engine/agent/agent_fixture.h"
#include "tests/engine/map/path/path_fixture.h"

namespace agent_test {
namespace {

constexpr float COLLIDE_INF = std::numeric_limits<float>::infinity();

using AgentCollide = AgentFixture;

TEST_F(AgentCollide, CombinedRadii) {
    ASSERT_TRUE(Create(1, {.x = 500, .radius = 20}));
    ASSERT_TRUE(Create(2, {.x = 1500, .radius = 30}));
    ASSERT_TRUE(Create(3, {.x = 2500, .def = 2, .radius = 30}));
    ASSERT_TRUE(Create(4, {.x = 500, .y = 2000, .radius = 20, .team = 7, .teamRadius = 10}));
    ASSERT_TRUE(Create(5, {.x = 1500, .y = 2000, .radius = 30, .team = 7, .teamRadius = 15}));
    struct Row {
        const char *what;
        u32 a, b;
        float distance;
    } rows[] = {
        {"same definition: both radii and the definition's", 1, 2, 106},
        {"other definitions: the two radii", 1, 3, 50},
        {"team mates: twice the smaller team radius", 4, 5, 20},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        EXPECT_FLOAT_EQ(IAgent::IAgentCombinedRadiusSq(*Async(row.a), *Async(row.b)), row.distance * row.distance);
    }
    // Team mates that target one another meet as strangers do.
    Async(4)->MoveTo({{400, 2000}, 0, 0}, 5, -1);
    EXPECT_FLOAT_EQ(IAgent::IAgentCombinedRadiusSq(*Async(4), *Async(5)), 106.0f * 106.0f);
}

TEST_F(AgentCollide, TimeToContact) {
    // 200 apart closing at 10 per second, touching at 100: 10 s.
    EXPECT_FLOAT_EQ(IAgent::IAgentTimeToContact(200 * 200, 100, -2000, 100 * 100), 10.0f);
    EXPECT_EQ(IAgent::IAgentTimeToContact(200 * 200, 0, 0, 100 * 100), COLLIDE_INF) << "no relative speed";
    EXPECT_EQ(IAgent::IAgentTimeToContact(200 * 200, 100, 2000, 100 * 100), COLLIDE_INF) << "moving apart";
    EXPECT_EQ(IAgent::IAgentTimeToContact(200 * 200, 100, -1, 100 * 100), COLLIDE_INF) << "passing wide";
}

// A moves east at 100 per second with its detours used up; B is made
// touching it at an angle from A's travel, standing or moving.
TEST_F(AgentCollide, WhoStopsWhom) {
    struct Row {
        const char *what;
        float angleDegrees;
        float bSpeed; // B moves along A's travel at this speed
        u32 bFlags;
        bool bIsTarget;
        bool teleport; // A's test counts receding pairs, as after a teleport
        u32 code;      // what A is told; 0 nothing
    } rows[] = {
        {"ahead, standing", 0, 0, AGENT_FLAG_COLLIDE, false, false, NOTIFY_MOVE_STOPPED},
        {"30 degrees off", 30, 0, AGENT_FLAG_COLLIDE, false, false, NOTIFY_MOVE_STOPPED},
        {"70 degrees off", 70, 0, AGENT_FLAG_COLLIDE, false, false, 0},
        {"ahead, without the collide flag", 0, 0, 0, false, false, 0},
        {"ahead, moving away", 0, 300, AGENT_FLAG_COLLIDE, false, false, 0},
        {"ahead, moving away, receding counted", 0, 300, AGENT_FLAG_COLLIDE, false, true, NOTIFY_MOVE_STOPPED},
        {"its target agent", 0, 0, AGENT_FLAG_COLLIDE, true, false, NOTIFY_MOVE_DONE},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        Notes().clear();
        ASSERT_TRUE(Create(1, {.x = 1000, .y = 1000}));
        Async(1)->MoveTo({{3000, 1000}, 0, 0}, row.bIsTarget ? 2 : 0, -1);
        Async(1)->m_movementCookie = 11;
        Async(1)->m_detourCount = 6;
        const float angle = row.angleDegrees * 3.14159265f / 180;
        ASSERT_TRUE(
            Create(2, {.x = 1000 + 90 * std::cos(angle), .y = 1000 + 90 * std::sin(angle), .flags = row.bFlags}));
        if (row.bSpeed) {
            Async(2)->SetMoveSpeed(1.0f, 1);
            Async(2)->SetMaxSpeed(row.bSpeed);
            Async(2)->MoveTo({{4000, 1000 + 90 * std::sin(angle)}, 0, 0}, 0, -1);
        }
        if (row.teleport)
            Async(1)->CollisionTest(AsyncTime(), Async(1)->PositionAt(AsyncTime()), 1, 1);
        Frame(100);
        const std::vector<Note> stopped = NotesOf(NOTIFY_MOVE_STOPPED), done = NotesOf(NOTIFY_MOVE_DONE);
        if (row.code == 0) {
            EXPECT_TRUE(stopped.empty() && done.empty());
            EXPECT_TRUE(Async(1)->IsMoving());
        } else {
            const std::vector<Note> &told = row.code == NOTIFY_MOVE_STOPPED ? stopped : done;
            ASSERT_EQ(told.size(), 1u);
            EXPECT_EQ(told[0].agent, 1u);
            EXPECT_EQ(told[0].cookie, 11u);
            EXPECT_EQ(told[0].other, row.bIsTarget ? 2u : 0u);
            EXPECT_FALSE(Async(1)->IsMoving());
        }
        AgentClearAll(1);
    }
}

// A standing agent in the way is walked round: a detour sideways, then on
// to the target, which is reached.
TEST_F(AgentCollide, AStandingAgentInTheWayIsWalkedRound) {
    ASSERT_TRUE(Create(1, {.x = 1000, .y = 1000}));
    ASSERT_TRUE(Create(2, {.x = 1500, .y = 1000}));
    Move(1, 3000, 1000, 1.0f, 5);
    bool detoured = false;
    float closest = COLLIDE_INF;
    for (int frame = 0; frame < 2000 && NotesOf(NOTIFY_MOVE_DONE).empty(); ++frame) {
        Frame(16);
        detoured |= (Async(1)->m_flags & INTERNAL_FLAG_DETOUR) != 0;
        const MathVec2 a = Where(1);
        closest = std::fmin(closest, std::hypot(a.x - 1500, a.y - 1000));
    }
    EXPECT_TRUE(detoured);
    EXPECT_TRUE(NotesOf(NOTIFY_MOVE_STOPPED).empty());
    ASSERT_EQ(NotesOf(NOTIFY_MOVE_DONE).size(), 1u);
    EXPECT_EQ(NotesOf(NOTIFY_MOVE_DONE)[0].cookie, 5u);
    EXPECT_EQ(Where(1).x, 3000.0f);
    // Contact events wait for the end of their 64-ms block: at 100 units a
    // second the agents overlap by 6.4 at most.
    EXPECT_GE(closest, 96.0f - 6.4f);
}

// For random sets of agents in one cell, none touching, the contact time
// each moving agent's collision test schedules is the earliest over all
// other agents by the cone and closing rules.
TEST_F(AgentCollide, ContactTimesMatchASweepOverAllPairs) {
    std::mt19937 random(4087);
    for (int round = 0; round < 30; ++round) {
        const u32 count = 12;
        std::vector<MathVec2> at;
        while (at.size() < count) {
            const MathVec2 p = {100.0f + (float)(random() % 1800), 100.0f + (float)(random() % 1800)};
            bool apart = true;
            for (const MathVec2 &q : at)
                apart &= std::hypot(p.x - q.x, p.y - q.y) > 200;
            if (apart)
                at.push_back(p);
        }
        for (u32 i = 0; i < count; ++i) {
            const u32 flags = random() % 5 ? AGENT_FLAG_COLLIDE : 0u;
            ASSERT_TRUE(Create(i + 1, {.x = at[i].x, .y = at[i].y, .flags = flags,
                                       .def = 1 + (u32)(random() % 2), .radius = 10.0f + (float)(random() % 30),
                                       .baseSpeed = 20.0f + (float)(random() % 300)}));
        }
        for (u32 i = 0; i < count; ++i) {
            if (random() % 3)
                Move(i + 1, 50.0f + (float)(random() % 1900), 50.0f + (float)(random() % 1900));
        }
        const u32 now = AsyncTime();
        for (u32 i = 1; i <= count; ++i) {
            CAgent *a = Async(i);
            if (!a->IsMoving())
                continue;
            // The sweep: every other agent, closing, both colliding, inside
            // the cone round A's travel.
            u32 best = IAgent::AGENT_MAX_DELAY;
            float bestSeconds = best * 0.001f;
            const MathVec2 p = a->PositionNow(now);
            for (u32 j = 1; j <= count; ++j) {
                const CAgent *b = Async(j);
                if (j == i || !(a->m_flags & b->m_flags & AGENT_FLAG_COLLIDE))
                    continue;
                const MathVec2 q = b->PositionNow(now);
                const MathVec2 rel = {q.x - p.x, q.y - p.y};
                const MathVec2 relV = {b->m_moveVector.x - a->m_moveVector.x, b->m_moveVector.y - a->m_moveVector.y};
                const float dot = rel.x * relV.x + rel.y * relV.y;
                const float cosine = (a->m_moveVector.x * rel.x + a->m_moveVector.y * rel.y) /
                                     (std::hypot(a->m_moveVector.x, a->m_moveVector.y) * std::hypot(rel.x, rel.y));
                if (dot > 0 || !(cosine > 0.5f))
                    continue;
                const float t = IAgent::IAgentTimeToContact(rel.x * rel.x + rel.y * rel.y,
                                                            relV.x * relV.x + relV.y * relV.y, dot,
                                                            IAgent::IAgentCombinedRadiusSq(*a, *b));
                if (t < bestSeconds) {
                    bestSeconds = t;
                    best = std::max(1u, (u32)std::ceil(std::fmin(60000.0f, t * 1000)));
                }
            }
            a->CollisionTest(now, a->PositionAt(now), 1, 0);
            const u32 scheduled = a->m_timeRadiusEvent ? a->m_timeRadiusEvent - now : IAgent::AGENT_MAX_DELAY;
            EXPECT_NEAR((double)scheduled, (double)best, 1.0) << "round " << round << " agent " << i;
        }
        AgentClearAll(1);
    }
}

// A map with one round obstacle of radius 200 on open ground.
class AgentObstacles : public AgentFixture {
protected:
    void SetUp() override {
        AgentFixture::SetUp();
        m_device = GrDeviceCreate(GR_INTERFACE_DEFAULT, 0, nullptr);
        ASSERT_NE(m_device, nullptr);
        GrDeviceSetMode(m_device, GR_MODE_WINDOWED);
        ASSERT_EQ(MapCreate(MAP_NULL_FILE_NAME, 0, nullptr, 0), 1u);
        MapData *map = MapGetCurrent();
        m_rect = map->params.rect;
        const float rect[4] = {m_rect.x0, m_rect.y0, m_rect.x1, m_rect.y1};
        m_centre = {(m_rect.x0 + m_rect.x1) / 2, (m_rect.y0 + m_rect.y1) / 2};
        MapwPath path;
        path.present = true;
        // Listed in every obstacle cell it reaches (rows from the north).
        const u32 columns = (u32)std::ceil((m_rect.x1 - m_rect.x0) / 1024);
        const u32 rows = (u32)std::ceil((m_rect.y1 - m_rect.y0) / 1024);
        std::vector<std::vector<MapwPathCircle>> cells(columns * rows);
        const MapwPathCircle circle = {m_centre.x, m_centre.y, 200};
        for (u32 row = 0; row < rows; ++row) {
            for (u32 column = 0; column < columns; ++column) {
                const float x0 = m_rect.x0 + column * 1024.0f, y1 = m_rect.y1 - row * 1024.0f;
                if (circle.x + circle.radius >= x0 && circle.x - circle.radius <= x0 + 1024 &&
                    circle.y + circle.radius >= y1 - 1024 && circle.y - circle.radius <= y1)
                    cells[row * columns + column].push_back(circle);
            }
        }
        path.grid = MapwPathGridOf(rect, cells);
        path_test::GiveMapPath(map, path);
        AgentSetWorldBounds(m_rect);
    }
    void TearDown() override {
        AgentClearAll(1);
        MapDestroy();
        HandleRelease(m_device);
        AgentFixture::TearDown();
    }
    // An agent `dx` west of the obstacle's centre (and `dy` north).
    u32 West(u32 id, float dx, float dy = 0, u32 flags = AGENT_FLAG_COLLIDE, u32 plane = 0) {
        return Create(id, {.x = m_centre.x - dx, .y = m_centre.y + dy, .flags = flags, .radius = 20, .baseSpeed = 200,
                           .plane = plane});
    }
    // Frames of 16 ms until the agent is told how its movement ended, at
    // most `ms`; the least distance from the obstacle's centre on the way.
    float Run(u32 id, u32 ms) {
        float closest = COLLIDE_INF;
        for (u32 t = 0; t < ms && NotesOf(NOTIFY_MOVE_DONE).empty() && NotesOf(NOTIFY_MOVE_STOPPED).empty(); t += 16) {
            Frame(16);
            const MathVec2 a = Where(id);
            closest = std::fmin(closest, std::hypot(a.x - m_centre.x, a.y - m_centre.y));
        }
        return closest;
    }

    HGrDevice m_device = nullptr;
    MathRect m_rect = {};
    MathVec2 m_centre = {};
};

// The map's answer: when a circle of radius 20 moving from a point meets
// the obstacle (radius 200) inside a box, in seconds.
TEST_F(AgentObstacles, TheMapsObstacleQuery) {
    const MathRect around = {m_centre.x - 2048, m_centre.y - 2048, m_centre.x + 2048, m_centre.y + 2048};
    const MathRect elsewhere = {m_centre.x + 500, m_centre.y + 500, m_centre.x + 900, m_centre.y + 900};
    struct Row {
        const char *what;
        float dx; // west of the centre
        MathVec2 velocity;
        bool inBox;
        float seconds;
    } rows[] = {
        {"closing from 600 west at 200", 600, {200, 0}, true, 1.9f},
        {"moving away", 600, {-200, 0}, true, COLLIDE_INF},
        {"standing", 600, {0, 0}, true, COLLIDE_INF},
        {"touching and closing", 210, {200, 0}, true, 0},
        {"touching and moving away", 210, {-200, 0}, true, COLLIDE_INF},
        {"outside the box", 600, {200, 0}, false, COLLIDE_INF},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        MathVec2 centre = {0, 0};
        float radius = 0;
        const float t = MapQueryObstacle({m_centre.x - row.dx, m_centre.y}, row.velocity, 20,
                                         row.inBox ? around : elsewhere, &centre, &radius);
        if (std::isinf(row.seconds)) {
            EXPECT_TRUE(std::isinf(t));
            continue;
        }
        EXPECT_NEAR(t, row.seconds, 1e-4f);
        EXPECT_EQ(centre.x, m_centre.x);
        EXPECT_EQ(centre.y, m_centre.y);
        EXPECT_EQ(radius, 200.0f);
    }
}

TEST_F(AgentObstacles, ADetourRoundTheObstacleReachesTheTarget) {
    ASSERT_TRUE(West(1, 600, 30));
    Move(1, m_centre.x + 600, m_centre.y + 30, 1.0f, 3);
    const float closest = Run(1, 20000);
    ASSERT_EQ(NotesOf(NOTIFY_MOVE_DONE).size(), 1u);
    EXPECT_TRUE(NotesOf(NOTIFY_MOVE_STOPPED).empty());
    EXPECT_EQ(Where(1).x, m_centre.x + 600);
    // The circle (200) and the agent (20) overlap at most by what the agent
    // walks in the 64-ms block that an obstacle event waits for.
    EXPECT_GE(closest, 220.0f - 200 * 0.064f);
}

TEST_F(AgentObstacles, ATargetInsideTheObstacleStopsTheAgentAtItsEdge) {
    ASSERT_TRUE(West(1, 600));
    Move(1, m_centre.x - 50, m_centre.y, 1.0f, 4);
    Run(1, 10000);
    ASSERT_EQ(NotesOf(NOTIFY_MOVE_STOPPED).size(), 1u);
    EXPECT_EQ(NotesOf(NOTIFY_MOVE_STOPPED)[0].cookie, 4u);
    // Stopped at the edge, less what it walks in an event's 64-ms block.
    EXPECT_LE(m_centre.x - Where(1).x, 220.0f);
    EXPECT_GE(m_centre.x - Where(1).x, 220.0f - 200 * 0.064f);
}

// Without a detour (the seventh of a movement, or a target inside the
// obstacle that the agent ignores) the agent keeps its movement into the
// obstacle and waits for no further obstacle event.
TEST_F(AgentObstacles, WithoutADetourTheAgentKeepsItsMovement) {
    struct Row {
        const char *what;
        u32 flags;
        float targetDx;
        u32 detours;
    } rows[] = {
        {"the seventh detour", AGENT_FLAG_COLLIDE, -600, 6},
        {"a target inside, ignored", AGENT_FLAG_COLLIDE | AGENT_FLAG_IGNORE_BLOCKED_TARGET, 50, 0},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        Notes().clear();
        ASSERT_TRUE(West(1, 600, 0, row.flags));
        Move(1, m_centre.x - row.targetDx, m_centre.y);
        Async(1)->m_detourCount = row.detours;
        Frame(2500); // the edge is 380 away at 200 per second
        EXPECT_TRUE(Async(1)->IsMoving());
        EXPECT_FALSE(Async(1)->m_flags & INTERNAL_FLAG_DETOUR);
        EXPECT_EQ(Async(1)->m_timeObstacleEvent, 0u);
        EXPECT_LT(m_centre.x - Where(1).x, 220.0f);
        EXPECT_TRUE(NotesOf(NOTIFY_MOVE_STOPPED).empty());
        AgentClearAll(1);
    }
}

// An agent on a bridge plane passes over the ground's obstacle.
TEST_F(AgentObstacles, ABridgePlaneCrossesAboveTheObstacle) {
    ASSERT_TRUE(West(1, 600, 0, AGENT_FLAG_COLLIDE, 1));
    Move(1, m_centre.x + 600, m_centre.y);
    const float closest = Run(1, 10000);
    ASSERT_EQ(NotesOf(NOTIFY_MOVE_DONE).size(), 1u);
    EXPECT_LT(closest, 200 * 0.016f) << "straight over the centre";
}

} // namespace
} // namespace agent_test
