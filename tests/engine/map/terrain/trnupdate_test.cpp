// Terrain chunks, the task queues and the per-frame update: chunk records and
// their recycling, neighbour links, the order in which queued work runs, the
// window that follows the camera, and the frame budget, ending with a
// scripted camera flight that prints what each frame did.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "engine/map/mapvis.h"
#include "engine/map/terrain/terrain.h"
#include "tests/engine/map/terrain_fixture.h"
#include "tests/support/map_test_device.h"

using namespace ITerrain;

namespace {

// --- Chunks ------------------------------------------------------------------------------

TEST(TerrainChunks, RecordsAreRecycledOldestFirst) {
    ChunkMgr mgr;
    TerrainChunkMgrInit(&mgr, {128, 96});
    EXPECT_EQ(mgr.m_gridDims.x, 4u);
    EXPECT_EQ(mgr.m_gridDims.y, 3u);
    Chunk *a = TerrainChunkAcquire(&mgr, {1, 2});
    EXPECT_EQ(TerrainChunkAcquire(&mgr, {1, 2}), a) << "the same record twice";
    EXPECT_EQ(a->flags, 0xA00u);
    EXPECT_EQ(a->level, -1);
    Chunk *b = TerrainChunkAcquire(&mgr, {3, 0});
    a->FlagSet(CHUNK_FLAG_BUILT | CHUNK_FLAG_FULL);
    a->level = 2;
    TerrainChunkRelease(&mgr, {1, 2});
    TerrainChunkRelease(&mgr, {3, 0});
    EXPECT_EQ(TerrainChunkMgrGet(&mgr, {1, 2}), nullptr);
    EXPECT_TRUE(a->FlagTest(CHUNK_FLAG_DESTROYED));
    Chunk *c = TerrainChunkAcquire(&mgr, {0, 0});
    EXPECT_EQ(c, a) << "the record released first comes back first";
    EXPECT_EQ(c->flags, 0xA00u);
    EXPECT_EQ(c->level, -1);
    EXPECT_EQ(c->geoset, nullptr);
    EXPECT_EQ(c->model, nullptr);
    EXPECT_EQ(c->currentBoxMap, &c->boxMaps[0]);
    EXPECT_EQ(TerrainChunkAcquire(&mgr, {2, 2}), b);
    EXPECT_DEATH(TerrainChunkMgrGet(&mgr, {4, 0}), "coord.x < m_gridDims.x");
    EXPECT_DEATH(TerrainChunkRelease(&mgr, {1, 1}), "chunk");
    TerrainChunkMgrDestroy(&mgr);
}

TEST(TerrainChunks, OnlyBuiltNeighboursAreLinked) {
    ChunkMgr mgr;
    TerrainChunkMgrInit(&mgr, {96, 64});
    Chunk *left = TerrainChunkAcquire(&mgr, {0, 0});
    Chunk *middle = TerrainChunkAcquire(&mgr, {1, 0});
    Chunk *below = TerrainChunkAcquire(&mgr, {1, 1});
    left->FlagSet(CHUNK_FLAG_BUILT);
    left->coord = {0, 0};
    left->splitLists[TERRAIN_DIR_RIGHT].count = 3;
    middle->coord = {1, 0};
    TerrainLinkNeighbours(&mgr, middle);
    EXPECT_EQ(middle->left, left);
    EXPECT_EQ(left->right, middle);
    EXPECT_EQ(middle->incomingSplits, 0x1) << "the left neighbour holds splits for our left edge";
    EXPECT_EQ(middle->lower, nullptr) << "a neighbour that is not built is not linked";
    (void)below;
    TerrainLinkNeighbours(&mgr, left);
    EXPECT_EQ(left->left, nullptr) << "the left column has no left neighbour";
    TerrainUnlinkNeighbours(middle);
    EXPECT_EQ(left->right, nullptr);
    TerrainChunkMgrDestroy(&mgr);

    u16 indices[TERRAIN_FULL_INDICES];
    TerrainMakeFullIndices(indices);
    EXPECT_EQ(std::vector<u16>(indices + 6, indices + 12), (std::vector<u16>{4, 5, 6, 6, 5, 7}));
    TerrainStackAlloc(3);
    EXPECT_DEATH(TerrainStackAlloc(3), "!s_stack\\[index\\]");
    EXPECT_DEATH(TerrainStackAlloc(4), "index < arrsize\\(s_stack\\)");
    TerrainStackFree(3);
    EXPECT_DEATH(TerrainStackGet(3), "s_stack\\[index\\]");
}

// --- Task queues -------------------------------------------------------------------------

struct Queued {
    u32 type, sequence, x;
};

// Runs the queues dry by hand, noting the order.
std::vector<Queued> Drain(TaskMgr *mgr) {
    std::vector<Queued> order;
    while (mgr->total) {
        const u32 sequence = TerrainTaskGetSequence(mgr);
        const u32 type = mgr->m_activeTask;
        TaskHead *head = TerrainTaskGetHead(mgr, type);
        u32 x = 0;
        if (type == TASK_BUILD)
            x = static_cast<BuildTask *>(head)->coord.x;
        else if (type == TASK_PREDECIMATE)
            x = static_cast<PredecimateTask *>(head)->coord.x;
        else if (type == TASK_TEXTURE)
            x = static_cast<TextureTask *>(head)->coord.x;
        order.push_back({type, sequence, x});
        TerrainTaskDone(mgr, type);
    }
    return order;
}

bool operator==(const Queued &a, const Queued &b) {
    return a.type == b.type && a.sequence == b.sequence && a.x == b.x;
}

TEST(TerrainTasks, OldestSequenceFirstThenQueueOrder) {
    struct Case {
        const char *what;
        std::vector<Queued> queue;
        std::vector<Queued> runs;
    };
    const Case cases[] = {
        {"a texture of sequence 2 before a build of 3",
         {{TASK_BUILD, 3, 1}, {TASK_TEXTURE, 2, 2}},
         {{TASK_TEXTURE, 2, 2}, {TASK_BUILD, 3, 1}}},
        {"within a sequence: build, predecimate, then texture",
         {{TASK_TEXTURE, 2, 1}, {TASK_PREDECIMATE, 2, 2}, {TASK_BUILD, 2, 3}, {TASK_BUILD, 2, 4}},
         {{TASK_BUILD, 2, 3}, {TASK_BUILD, 2, 4}, {TASK_PREDECIMATE, 2, 2}, {TASK_TEXTURE, 2, 1}}},
        {"a later sequence waits for the earlier one in every queue",
         {{TASK_BUILD, 1, 1}, {TASK_BUILD, 2, 2}, {TASK_TEXTURE, 1, 3}, {TASK_PREDECIMATE, 2, 4}},
         {{TASK_BUILD, 1, 1}, {TASK_TEXTURE, 1, 3}, {TASK_BUILD, 2, 2}, {TASK_PREDECIMATE, 2, 4}}},
        {"tasks of sequence 0", {{TASK_TEXTURE, 0, 1}, {TASK_PREDECIMATE, 0, 2}},
         {{TASK_PREDECIMATE, 0, 2}, {TASK_TEXTURE, 0, 1}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        TaskMgr mgr;
        TerrainTaskMgrInit(&mgr);
        for (const Queued &q : c.queue)
            TerrainTaskQueue(&mgr, q.type, q.sequence, {q.x, 0});
        const std::vector<Queued> runs = Drain(&mgr);
        EXPECT_TRUE(runs == c.runs);
        EXPECT_EQ(mgr.m_activeTask, (u32)TASK_NONE);
        EXPECT_EQ(mgr.currentSequence, 0u) << "no task left";
        TerrainTaskMgrDestroy(&mgr);
    }
}

TEST(TerrainTasks, RemovingAChunksTasks) {
    TaskMgr mgr;
    TerrainTaskMgrInit(&mgr);
    TerrainTaskQueue(&mgr, TASK_BUILD, 1, {1, 0});
    TerrainTaskQueue(&mgr, TASK_TEXTURE, 1, {1, 0});
    TerrainTaskQueue(&mgr, TASK_TEXTURE, 1, {2, 0});
    TerrainTaskQueue(&mgr, TASK_TEXTURE, 2, {1, 0});
    TerrainTaskQueueDecimate(&mgr, TASK_DECIMATE, 1);
    EXPECT_EQ(TerrainTaskGetSequence(&mgr), 1u);
    EXPECT_EQ(mgr.m_activeTask, (u32)TASK_BUILD);
    TerrainTaskRemoveChunk(&mgr, TASK_TEXTURE, {1, 0});
    EXPECT_EQ(mgr.m_activeTask, (u32)TASK_BUILD) << "another queue's removal leaves the active one";
    EXPECT_EQ(mgr.queues[TASK_TEXTURE].count, 1u);
    EXPECT_EQ(mgr.queues[TASK_TEXTURE].headSequence, 1u);
    TerrainTaskRemoveChunk(&mgr, TASK_BUILD, {1, 0});
    EXPECT_EQ(mgr.m_activeTask, (u32)TASK_DECIMATE) << "on to the next queue of the sequence";
    EXPECT_EQ(mgr.total, 2u);
    EXPECT_DEATH(TerrainTaskQueueDecimate(&mgr, TASK_LIGHT, 1), "taskType == TASK_DECIMATE");
    EXPECT_DEATH(TerrainTaskQueue(&mgr, TASK_DECIMATE, 1, {0, 0}), "No valid case for switch variable 'taskType'");
    TerrainTaskMgrDestroy(&mgr);
}

// --- Update ------------------------------------------------------------------------------

class TerrainFrames : public testing::Test {
protected:
    void SetUp() override {
        m_quality = TerrainPrefsGet(TERRAIN_PREF_TEX_QUALITY);
        TerrainPrefsSet(TERRAIN_PREF_TEX_QUALITY, 1);
        TerrainSetDetailFactor(1);
        MapVisReset();
    }
    void TearDown() override {
        if (m_terrain)
            TerrainDestroy(m_terrain);
        TerrainPrefsSet(TERRAIN_PREF_TEX_QUALITY, m_quality);
        TerrainSetDetailFactor(1);
        TerrainSetLodFactor(nullptr, 1.0f);
    }
    // A terrain of hills of chunksX x chunksY chunks from (x0, y1) = (0, 0):
    // chunk (cx, cy) spans x 3072 cx .. 3072 (cx + 1), y -3072 (cy + 1) ..
    // -3072 cy.
    TerrainData *Make(u32 chunksX, u32 chunksY) {
        const MapwTerrain t = terrain_test::Written(chunksX, chunksY, [](u32 x, u32 y) {
            return -200.0f * std::sin((float)x * 0.1f) + 2.0f * (float)y;
        });
        m_terrain = terrain_test::Load(t, {0, -3072.0f * (float)chunksY, 3072.0f * (float)chunksX, 0});
        return m_terrain;
    }
    // The centre of chunk (cx, cy), moved by (dx, dy).
    static MathVec3 At(float cx, float cy, float dx = 0, float dy = 0) {
        return {3072.0f * cx + 1536.0f + dx, -3072.0f * cy - 1536.0f + dy, -500.0f};
    }
    void Update(const MathVec3 &eye, u32 runTasks = 1) { TerrainUpdate(m_terrain, eye, {eye.x, eye.y, 0}, runTasks); }
    u32 Loaded() const {
        u32 n = 0;
        for (Chunk *chunk : m_terrain->chunkMgr.grid)
            n += chunk != nullptr;
        return n;
    }
    u32 Built() const {
        u32 n = 0;
        for (Chunk *chunk : m_terrain->chunkMgr.grid)
            n += ChunkIsBuilt(chunk);
        return n;
    }

    MapTestDevice m_device;
    TerrainData *m_terrain = nullptr;
    u32 m_quality = 2;
};

TEST_F(TerrainFrames, TheWindowFollowsTheCamera) {
    Make(20, 20);
    const UpdateState &u = m_terrain->update;
    const u32 sequence = u.sequenceCounter;
    Update(At(10, 10), 0);
    EXPECT_EQ(u.window.x0, 2u);
    EXPECT_EQ(u.window.x1, 19u) << "8 chunks each side of the camera's";
    EXPECT_EQ(Loaded(), 17u * 17u);
    EXPECT_EQ(u.sequenceCounter, sequence + 1);
    const u32 queued = m_terrain->taskMgr.total;
    EXPECT_EQ(queued, 3u * 17 * 17 + 1) << "build, predecimate and texture each, one decimate";

    // Within the half-chunk: neither the sequence nor the window moves.
    Update(At(10, 10, 700, -700), 0);
    EXPECT_EQ(u.sequenceCounter, sequence + 1);
    EXPECT_EQ(u.window.x0, 2u);
    // Into the next half-chunk: a new sequence, the same window.
    Update(At(10, 10, -800, 0), 0);
    EXPECT_EQ(u.sequenceCounter, sequence + 2);
    EXPECT_EQ(u.window.x0, 2u);
    // One chunk to the right: one column goes, one comes.
    Update(At(11, 10), 0);
    EXPECT_EQ(u.window.x0, 3u);
    EXPECT_EQ(u.window.x1, 20u);
    EXPECT_EQ(Loaded(), 17u * 17u);
    EXPECT_EQ(TerrainChunkMgrGet(&m_terrain->chunkMgr, {2, 10}), nullptr);
    EXPECT_NE(TerrainChunkMgrGet(&m_terrain->chunkMgr, {19, 10}), nullptr);
    EXPECT_EQ(m_terrain->taskMgr.total, queued + 1) << "the leaving column's tasks went, the new one's came";

    // High detail widens the window to 12 chunks each side.
    TerrainSetDetailFactor(2);
    Update(At(11, 11));
    EXPECT_EQ(u.window.y0, 0u);
    EXPECT_EQ(u.window.y1, 20u);
    EXPECT_EQ(u.window.x1, 20u);
    // Far away the window is empty and every chunk goes.
    Update({-500000, 500000, 0});
    EXPECT_EQ(u.window.x1, 0u);
    EXPECT_EQ(Loaded(), 0u);
}

TEST_F(TerrainFrames, ASmallTerrainIsOneWindow) {
    Make(3, 2);
    Update(At(1, 1));
    const UpdateState &u = m_terrain->update;
    EXPECT_EQ(u.window.x1, 3u);
    EXPECT_EQ(u.window.y1, 2u);
    const u32 total = m_terrain->taskMgr.total;
    Update(At(2, 0)); // another chunk, the same window
    EXPECT_EQ(Loaded(), 6u);
    EXPECT_LE(m_terrain->taskMgr.total, total) << "nothing new to load";
}

// The budget: the settings' units, the boost after a jump and its decay, a
// step that waits for the next run, and runs switched off.
TEST_F(TerrainFrames, TheFrameBudget) {
    Make(20, 20);
    UpdateState &u = m_terrain->update;
    EXPECT_EQ(u.budget, 3000u) << "a fresh terrain's setting";
    const u64 settings[] = {3000, 5000, 5000000};
    for (u32 i = 0; i < 3; ++i) {
        TerrainSetBudget(m_terrain, i);
        EXPECT_EQ(u.budget, settings[i]);
    }
    EXPECT_DEATH(TerrainSetBudget(m_terrain, 3), "budget < MAP_TERRAIN_BUDGETS");
    TerrainSetBudget(m_terrain, 0);

    // The first update jumps from the fresh camera: 5000 thousand units.
    Update(At(10, 10));
    EXPECT_GT(u.lastRunUnits, 3000u);
    EXPECT_EQ(u.boost, 3u) << "the jump's boost lasts one run";
    EXPECT_EQ(m_terrain->taskMgr.total, 0u);
    EXPECT_EQ(Built(), Loaded());

    // A full-detail build (1000 units) waits when the run has 100.
    Chunk *chunk = TerrainChunkMgrGet(&m_terrain->chunkMgr, {10, 10});
    ASSERT_NE(chunk, nullptr);
    chunk->FlagSet(CHUNK_FLAG_FULL);
    TerrainRefreshRect(m_terrain, {10, 10, 11, 11}, TERRAIN_RECT_REBOX);
    ASSERT_EQ(m_terrain->taskMgr.queues[TASK_BUILD].count, 1u);
    u.budget = 100;
    u.boost = 0;
    TerrainTasksRun(m_terrain, 0);
    EXPECT_EQ(u.lastRunUnits, 0u) << "nothing is built";
    EXPECT_EQ(m_terrain->taskMgr.queues[TASK_BUILD].count, 1u) << "the task waits";
    TerrainSetBudget(m_terrain, 0);
    TerrainTasksRun(m_terrain, 0);
    EXPECT_EQ(m_terrain->taskMgr.queues[TASK_BUILD].count, 0u) << "and runs on the next";
    EXPECT_NE(chunk->pendingGeoset, nullptr);
    EXPECT_TRUE(chunk->FlagTest(CHUNK_FLAG_GEOSET_FULL));

    // Switched off, updates queue work and run none.
    TerrainTasksFlush(m_terrain);
    TerrainSetAutoUpdate(m_terrain, 0);
    Update(At(9, 10));
    EXPECT_EQ(u.lastRunUnits, 0u);
    const u32 waiting = m_terrain->taskMgr.total;
    EXPECT_GT(waiting, 0u);
    Update(At(8, 10));
    EXPECT_GT(m_terrain->taskMgr.total, waiting) << "the queues keep growing";
    TerrainTasksFlush(m_terrain);
    EXPECT_GT(m_terrain->taskMgr.total, waiting) << "a flush runs nothing either";
    TerrainSetAutoUpdate(m_terrain, 1);
    TerrainTasksFlush(m_terrain);
    EXPECT_EQ(m_terrain->taskMgr.total, 0u);
}

// A chunk next to the camera that waits for full detail raises the floor to
// 10 thousand units; a camera left of or above the terrain is next to none.
TEST_F(TerrainFrames, TheBoostNearAChunkWaitingForFullDetail) {
    Make(4, 4);
    UpdateState &u = m_terrain->update;
    Update(At(0, 0, -1000, 1000));
    Chunk *corner = TerrainChunkMgrGet(&m_terrain->chunkMgr, {0, 0});
    ASSERT_NE(corner, nullptr);
    corner->FlagSet(CHUNK_FLAG_WANTS_FULL);
    struct Case {
        const char *what;
        MathVec3 eye;
        u32 boost;
    };
    const Case cases[] = {
        {"in the corner chunk", At(0, 0, -1000, 1000), 10},
        {"in the chunk beside its corner", At(1, 1, -1000, 1000), 10},
        {"far from it", At(3, 3), 3},
        {"left of the terrain", {-100, -100, -500}, 3},
        {"above the terrain", {100, 100, -500}, 3},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        u.cameraPosition = c.eye; // no jump
        u.flags &= ~TERRAIN_UPDATE_SKIPPED_RUN;
        Update(c.eye, 0);
        EXPECT_EQ(u.boost, c.boost);
        EXPECT_EQ((u.flags & TERRAIN_UPDATE_WANTS_FULL) != 0, c.boost == 10);
    }
}

// A flight over an 8 x 8 map at the smallest budget, on the frame count
// alone: it comes in from where a new terrain's camera stands, circles the
// map's centre, then holds still until the queued work is done. Each frame
// prints its window, the steps each queue ran and the units charged; no
// frame charges more than 3000.
TEST_F(TerrainFrames, ACameraFlightStaysWithinTheBudget) {
    MapwTerrain t = terrain_test::Written(8, 8, [](u32 x, u32 y) {
        return -300.0f * std::sin((float)x * 0.03f) * std::cos((float)y * 0.04f);
    });
    m_terrain = terrain_test::Load(t, {-12288, -12288, 12288, 12288});
    TerrainSetBudget(m_terrain, 0);
    const UpdateState &u = m_terrain->update;
    MathVec3 eye = {-50000, 50000, -800};
    const MathVec3 circleStart = {6000, 0, -800};
    u64 total = 0;
    u32 busiest = 0, circling = 0, frame = 0;
    std::string log;
    for (; frame < 3000 && (frame < 400 || m_terrain->taskMgr.total); ++frame) {
        // Straight in at 1000 units a frame, less than half a chunk, then
        // round the centre at 120 units a frame, then still.
        const float dx = circleStart.x - eye.x, dy = circleStart.y - eye.y, d = std::sqrt(dx * dx + dy * dy);
        if (frame >= 400) {
        } else if (!circling && d > 1000) {
            eye.x += 1000 * dx / d;
            eye.y += 1000 * dy / d;
        } else {
            const float a = (float)circling++ * 0.02f;
            eye = {6000 * std::cos(a), 6000 * std::sin(a), -800};
        }
        Update(eye);
        char line[160];
        snprintf(line, sizeof(line), "frame %3u window %u,%u-%u,%u steps %u %u %u %u %u units %llu\n", frame,
                 u.window.x0, u.window.y0, u.window.x1, u.window.y1, u.lastRunSteps[TASK_BUILD],
                 u.lastRunSteps[TASK_PREDECIMATE], u.lastRunSteps[TASK_DECIMATE], u.lastRunSteps[TASK_LIGHT],
                 u.lastRunSteps[TASK_TEXTURE], (unsigned long long)u.lastRunUnits);
        log += line;
        EXPECT_LE(u.lastRunUnits, 3000u) << line;
        total += u.lastRunUnits;
        busiest = u.lastRunUnits > busiest ? (u32)u.lastRunUnits : busiest;
        EXPECT_EQ(u.boost, 3u) << line;
    }
    printf("%s", log.c_str());
    EXPECT_EQ(busiest, 3000u) << "frames of work use their whole budget";
    EXPECT_GT(total, 100000u);
    EXPECT_EQ(m_terrain->taskMgr.total, 0u) << "the queues ran dry";
    EXPECT_LT(frame, 3000u);
    EXPECT_EQ(Loaded(), 64u) << "the map is smaller than the window";
    EXPECT_EQ(Built(), 64u);
    for (Chunk *chunk : m_terrain->chunkMgr.grid) {
        EXPECT_FALSE(chunk->FlagTest(CHUNK_FLAG_UNTRIANGULATED));
        EXPECT_NE(chunk->pendingGeoset, nullptr) << "every chunk has its geoset";
        EXPECT_GE(chunk->textureLevel, 0);
    }
}

} // namespace
