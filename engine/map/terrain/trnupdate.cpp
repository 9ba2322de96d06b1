// The terrain update, its window, its task runner and its budget (see
// trnupdate.h).
#include "engine/map/terrain/trnupdate.h"

#include <atomic>
#include <cmath>
#include <cstring>

#include "base/os/win32/exe/errdump/ederror.h"
#include "base/os/win32/exe/exeheap.h"
#include "base/rtl/calltrace.h"
#include "base/rtl/handle.h"
#include "engine/gr/grfvf.h"
#include "engine/gr/grgeo.h"
#include "engine/map/map.h"
#include "engine/map/mapvis.h"
#include "engine/map/terrain/terrain.h"
#include "engine/map/terrain/trngeom.h"
#include "engine/map/terrain/trnlod.h"
#include "engine/map/terrain/trnsplit.h"
#include "engine/map/terrain/trntex.h"

using namespace ITerrain;

namespace {

// Keeps the ground around a moving camera loaded, built, textured and ready to draw, in slices
// held to a budget of work units. CameraStep finds the camera's chunk, MoveWindow loads and
// releases chunks so that the window follows it, and Reevaluate queues work for chunks whose level
// changed. TerrainTasksRun then steps the task at the head of the active queue until a step cannot
// pay its cost. Finished chunks gather in installList and get their models when the sequence
// number changes. The lists, indices and flags in UpdateState let stopped work resume in a later
// run.
constexpr float HALF_CHUNK = 1536.0f;
constexpr float JUMP_SQUARED = 2359296.0f; // half a chunk, squared
constexpr float START_VIEW_DISTANCE = 25000.0f;
constexpr u32 MIN_WINDOW_RADIUS = 3;
// FloorIndex never returns this value, as its results stay within plus or minus 1000000000, so the
// first camera step after TerrainUpdateInit counts as a change of chunk and sets up the window.
constexpr i32 NO_CHUNK = (i32)0x80000000;
constexpr u32 FULL_VERTEX_FORMAT = GR_FVF_POSITION | GR_FVF_NORMAL | GR_FVF_TEXCOORDS(4);
constexpr u32 NORMAL_VERTEX_FORMAT = GR_FVF_POSITION | GR_FVF_NORMAL | GR_FVF_TEXCOORDS(1);
constexpr u32 VIS_CENTRE = 12; // the camera's chunk in the visibility grid of 25 x 25 chunks
constexpr u32 VIS_CHUNKS = 25;
constexpr u32 VIS_CHUNK_LEVEL = 4;

// Costs in work units.
constexpr u32 COST_BUILD = 120;
constexpr u32 COST_BUILD_FULL = 1000;
constexpr u32 COST_GEOSET = 100;
constexpr u32 COST_GEOSET_FULL = 130;
constexpr u32 COST_GEOSET_REBOX = 970;
constexpr u32 COST_GEOSET_REBOX_FULL = 1000;
constexpr u32 COST_PREDECIMATE = 45;
constexpr u32 COST_SPLIT_MESSAGE = 5;
constexpr u32 COST_LIGHT = 1000;
// Upper limit of a decimate step's cost. A fresh run has at least 1000 units, since the smallest
// budget is 3000 and an override counts in thousands, so a step costing 1000 can start in it. A
// cost above that could stop every run at the same task.
constexpr u32 COST_MAX = 1000;

// The preferences are set on the client's thread and read by terrains that
// map conversions make on the download's.
struct Prefs {
    std::atomic<u32> texQuality;
    std::atomic<u32> reflections;
};
Prefs s_prefs = {{2}, {1}};
// Shared by all terrains; MoveWindow multiplies the terrain's own base radius by it.
u32 s_detailFactor = 1;
// Work units for one run, indexed by the budget level given to TerrainSetBudget; level 0 is the
// starting one.
const u64 s_budgets[MAP_TERRAIN_BUDGETS] = {3000, 5000, 5000000};

void CheckClient(const TerrainData *terrain) {
    if (!terrain)
        AssertFail("terrainPtr", __FILE__, __LINE__);
    if (!(terrain->type == TERRAIN_TYPE_CLIENT))
        AssertFail("terrainPtr->type == TERRAIN_TYPE_CLIENT", __FILE__, __LINE__);
}

// floor(v) as an integer, held within a range that any camera fits.
i32 FloorIndex(float v) {
    // Written as a negated comparison so that a NaN also ends here and never reaches the cast,
    // which is undefined for values an i32 cannot hold.
    if (!(v > -1e9f))
        return -1000000000;
    if (v > 1e9f)
        return 1000000000;
    return (i32)std::floor(v);
}

bool RectEmpty(const TerrainRect &r) {
    return r.x0 >= r.x1 || r.y0 >= r.y1;
}

// The upper bounds are exclusive, as in every rect here: {0, 0, 2, 2} contains chunk 1 but not
// chunk 2. Rects that share an edge therefore share no chunk.
bool Contains(const TerrainRect &r, u32 x, u32 y) {
    return x >= r.x0 && x < r.x1 && y >= r.y0 && y < r.y1;
}

Chunk *ChunkAt(TerrainData *terrain, const TerrainCoord &coord) {
    return TerrainChunkMgrGet(&terrain->chunkMgr, coord);
}

// New geometry also needs a new triangulation and texture, so three tasks go in under the same
// sequence number. The decimate task is left to the caller, which queues it once after its loop
// over many chunks.
void QueueBuild(TerrainData *terrain, Chunk *chunk, u32 extraFlags) {
    UpdateState &u = terrain->update;
    chunk->FlagSet(CHUNK_FLAGS_QUEUED_BUILD | extraFlags);
    TerrainTaskQueue(&terrain->taskMgr, TASK_BUILD, u.sequenceCounter, chunk->coord);
    TerrainTaskQueue(&terrain->taskMgr, TASK_PREDECIMATE, u.sequenceCounter, chunk->coord);
    TerrainTaskQueue(&terrain->taskMgr, TASK_TEXTURE, u.sequenceCounter, chunk->coord);
}

void QueueTexture(TerrainData *terrain, Chunk *chunk) {
    chunk->FlagSet(CHUNK_FLAG_QUEUED_TEXTURE);
    TerrainTaskQueue(&terrain->taskMgr, TASK_TEXTURE, terrain->update.sequenceCounter, chunk->coord);
}

// Takes no chunk: the task works through decimateList, which the predecimate tasks fill.
void QueueDecimate(TerrainData *terrain) {
    TerrainTaskQueueDecimate(&terrain->taskMgr, TASK_DECIMATE, terrain->update.sequenceCounter);
}

// Marks a built chunk for model installation once.
void AddInstall(UpdateState &u, Chunk *chunk) {
    if (ChunkIsBuilt(chunk) && !chunk->FlagTest(CHUNK_FLAG_AWAITING_INSTALL)) {
        chunk->FlagSet(CHUNK_FLAG_AWAITING_INSTALL);
        ArrayAdd(u.installList, chunk->coord);
    }
}

// The list holds coordinates instead of pointers, so RunDecimate looks the chunk up again and can
// pass over one that is no longer built. The flag keeps a chunk from being listed twice.
void AddModeling(UpdateState &u, Chunk *chunk) {
    if (!chunk->FlagTest(CHUNK_FLAG_AWAITING_MODELING)) {
        chunk->FlagSet(CHUNK_FLAG_AWAITING_MODELING);
        ArrayAdd(u.modelingList, chunk->coord);
    }
}

// --- Rects -------------------------------------------------------------------------------

void LoadRect(TerrainData *terrain, const TerrainRect &rect, u32 options) {
    ChunkRectIterator it;
    bool queued = false;
    if (!TerrainChunkRectBegin(&terrain->chunkMgr, rect, &it))
        return;
    do {
        Chunk *chunk = TerrainChunkAcquire(&terrain->chunkMgr, {it.x, it.y});
        // A chunk with a waiting build is left as it is, and the options of this call are not
        // added to it. The continue still advances the iterator, as it jumps to the loop
        // condition.
        if (chunk->FlagTest(CHUNK_FLAG_QUEUED_BUILD))
            continue;
        u32 extra = 0;
        if (options & TERRAIN_RECT_REBOX)
            extra |= CHUNK_FLAG_REBOX;
        if (options & TERRAIN_RECT_RELIGHT)
            extra |= CHUNK_FLAG_QUEUED_LIGHT;
        QueueBuild(terrain, chunk, extra);
        if (options & TERRAIN_RECT_RELIGHT)
            TerrainTaskQueue(&terrain->taskMgr, TASK_LIGHT, terrain->update.sequenceCounter, chunk->coord);
        queued = true;
    } while (TerrainChunkRectNext(&it));
    // One decimate task serves the whole rect; none is queued when every chunk already had its
    // build waiting.
    if (queued)
        QueueDecimate(terrain);
}

// Declared ahead because ReleaseRect has to finish a running decimate task.
bool RunDecimate(TerrainData *terrain, DecimateTask *task, u64 *units);

// Takes the chunks of the rect out of every place that still refers to them, then releases them.
// Tasks and lists name chunks by coordinate, and several steps assert that the chunk exists, so
// the clearing has to come before the release.
void ReleaseRect(TerrainData *terrain, const TerrainRect &rect) {
    UpdateState &u = terrain->update;
    TaskMgr &tasks = terrain->taskMgr;
    // A decimate task at work holds chunks of its lists: it finishes first.
    if (tasks.m_activeTask == TASK_DECIMATE) {
        DecimateTask *running = (DecimateTask *)TerrainTaskGetHead(&tasks, TASK_DECIMATE);
        // Each pass grants fresh units, because RunDecimate handles one phase per call and may
        // stop within it. The loop ends when TerrainTaskDone has put another task, or none, at the
        // head of the queue.
        while (running && TerrainTaskGetHead(&tasks, TASK_DECIMATE) == running) {
            u64 units = TERRAIN_UNITS_DECIMATE_FINISH;
            RunDecimate(terrain, running, &units);
        }
    }
    // Drops the record of which chunk the shared buffer belongs to if that chunk is leaving; -1
    // stands for no chunk.
    if (u.sharedBufferChunk[0] >= 0 && Contains(rect, (u32)u.sharedBufferChunk[0], (u32)u.sharedBufferChunk[1]))
        u.sharedBufferChunk[0] = -1;
    TexMgr &tex = terrain->texMgr;
    // The same for the chunk whose texture order was built last, with 0xFFFFFFFF as the mark for
    // none.
    if (tex.m_orderCoord[0] != 0xFFFFFFFF && Contains(rect, tex.m_orderCoord[0], tex.m_orderCoord[1]))
        tex.m_orderCoord[0] = 0xFFFFFFFF;
    ChunkRectIterator it;
    if (!TerrainChunkRectBegin(&terrain->chunkMgr, rect, &it))
        return;
    do {
        Chunk *chunk = *it.cell;
        if (!chunk)
            continue;
        const TerrainCoord coord = {it.x, it.y};
        // Started tasks need their own removal: phase 0 of the build and texture tasks clears the
        // queued flag and sets GEOMETRY_READY or TEXTURING instead, so the flag table below would
        // miss them.
        if (chunk->FlagTest(CHUNK_FLAG_GEOMETRY_READY)) {
            // Its build task waits at the head of the build queue.
            TerrainTaskRemoveChunk(&tasks, TASK_BUILD, coord);
            chunk->FlagClear(CHUNK_FLAG_GEOMETRY_READY);
        } else if (chunk->FlagTest(CHUNK_FLAG_TEXTURING)) {
            // A texture task stopped between phases may hold images, which are freed before the
            // task is removed.
            TerrainTexFreeImages(terrain);
            TerrainTaskRemoveChunk(&tasks, TASK_TEXTURE, coord);
            chunk->FlagClear(CHUNK_FLAG_TEXTURING);
        }
        const struct {
            u32 flag, type;
        } queued[] = {{CHUNK_FLAG_QUEUED_BUILD, TASK_BUILD},
                      {CHUNK_FLAG_QUEUED_PREDECIMATE, TASK_PREDECIMATE},
                      {CHUNK_FLAG_QUEUED_LIGHT, TASK_LIGHT},
                      {CHUNK_FLAG_QUEUED_TEXTURE, TASK_TEXTURE}};
        for (const auto &q : queued) {
            if (chunk->FlagTest(q.flag))
                TerrainTaskRemoveChunk(&tasks, q.type, coord);
            chunk->FlagClear(q.flag);
        }
        // InstallPending asserts that each listed chunk exists, so the entry must go with the
        // chunk. The last entry fills the gap, which changes the order of the list.
        if (chunk->FlagTest(CHUNK_FLAG_AWAITING_INSTALL)) {
            for (u32 i = 0; i < u.installList.Count(); ++i) {
                if (u.installList[i].x == coord.x && u.installList[i].y == coord.y) {
                    u.installList[i] = u.installList[u.installList.Count() - 1];
                    ArrayTruncate(u.installList, u.installList.Count() - 1);
                    break;
                }
            }
        }
        // RunBuild linked the chunk to its neighbours; the links are undone while the chunk still
        // exists.
        TerrainUnlinkNeighbours(chunk);
        TerrainChunkRelease(&terrain->chunkMgr, coord);
    } while (TerrainChunkRectNext(&it));
}

// The parts of `a` outside `b` (which overlaps it): the columns left and
// right of b, then the rows above and below it.
u32 RectMinus(const TerrainRect &a, const TerrainRect &b, TerrainRect out[4]) {
    // The side columns take the full height of a and the rows only the width shared with b, so no
    // chunk appears twice. For a = {0, 0, 4, 4} and b = {1, 1, 5, 5} the parts are {0, 0, 1, 4}
    // and {1, 0, 4, 1}. At most four parts come out, which is the size of the array.
    u32 n = 0;
    if (b.x0 > a.x0)
        out[n++] = {a.x0, a.y0, b.x0, a.y1};
    if (b.x1 < a.x1)
        out[n++] = {b.x1, a.y0, a.x1, a.y1};
    const u32 x0 = a.x0 > b.x0 ? a.x0 : b.x0, x1 = a.x1 < b.x1 ? a.x1 : b.x1;
    if (b.y0 > a.y0)
        out[n++] = {x0, a.y0, x1, b.y0};
    if (b.y1 < a.y1)
        out[n++] = {x0, b.y1, x1, a.y1};
    return n;
}

// Centres the window on chunk (cx, cy), clips it to the grid, and loads or releases only the
// difference from the old window. The centre may lie outside the grid.
void MoveWindow(TerrainData *terrain, i32 cx, i32 cy) {
    UpdateState &u = terrain->update;
    u32 radius = u.windowRadiusBase * s_detailFactor;
    radius = radius > TERRAIN_WINDOW_MAX_RADIUS ? TERRAIN_WINDOW_MAX_RADIUS : radius;
    auto bound = [](i64 v, u32 limit) -> u32 {
        v = v < 0 ? 0 : v;
        return v > limit ? limit : (u32)v;
    };
    const TerrainDims grid = terrain->gridSize;
    // The span is 2 * radius + 1 chunks before clipping: radius 8 gives 17, and cx = 1 with radius
    // 3 gives columns 0 to 4, so x1 is 5. The sums are done in i64 so that a negative edge clips
    // to 0 instead of wrapping.
    TerrainRect next = {bound((i64)cx - radius, grid.x), bound((i64)cy - radius, grid.y),
                        bound((i64)cx + radius + 1, grid.x), bound((i64)cy + radius + 1, grid.y)};
    // Every empty window takes the same form, so the memcmp below finds two of them equal and a
    // camera far outside causes no further work.
    if (RectEmpty(next))
        next = {0, 0, 0, 0};
    const TerrainRect old = u.window;
    if (!memcmp(&next, &old, sizeof(next)))
        return;
    const bool overlap = !RectEmpty(old) && !RectEmpty(next) && next.x0 < old.x1 && old.x0 < next.x1 &&
                         next.y0 < old.y1 && old.y0 < next.y1;
    if (overlap) {
        TerrainRect parts[4];
        const u32 leaving = RectMinus(old, next, parts);
        // Leaving chunks are released before entering ones are loaded; chunks in both windows keep
        // their state and their queued tasks.
        for (u32 i = 0; i < leaving; ++i)
            ReleaseRect(terrain, parts[i]);
        const u32 entering = RectMinus(next, old, parts);
        for (u32 i = 0; i < entering; ++i)
            LoadRect(terrain, parts[i], 0);
    } else {
        if (!RectEmpty(old))
            ReleaseRect(terrain, old);
        if (!RectEmpty(next))
            LoadRect(terrain, next, 0);
    }
    // Stored only after the releases and loads are done.
    u.window = next;
}

// --- Camera step and level re-evaluation ---------------------------------------------------

void Reevaluate(TerrainData *terrain) {
    UpdateState &u = terrain->update;
    // Cleared first because this pass answers the request; CameraStep or TerrainPrefsApply sets it
    // again when another is needed.
    u.flags &= ~TERRAIN_UPDATE_REEVALUATE;
    ChunkRectIterator it;
    if (!TerrainChunkRectBegin(&terrain->chunkMgr, u.window, &it))
        return;
    bool anyBuilt = false;
    do {
        Chunk *chunk = *it.cell;
        if (!ChunkIsBuilt(chunk))
            continue;
        anyBuilt = true;
        u32 change = TERRAIN_LEVEL_SAME;
        TerrainChunkEvaluateLevel(chunk, terrain, u.cameraPosition, &change);
        // A rebuild already brings a texture task with it, so the two cases exclude each other. A
        // plain level change keeps the geometry and only needs a new texture.
        if (change == TERRAIN_LEVEL_REBUILD && !chunk->FlagTest(CHUNK_FLAG_QUEUED_BUILD))
            QueueBuild(terrain, chunk, 0);
        else if (change == TERRAIN_LEVEL_CHANGED && !chunk->FlagTest(CHUNK_FLAG_QUEUED_TEXTURE))
            QueueTexture(terrain, chunk);
        // Every built chunk is predecimated again, even at an unchanged level, since the result
        // depends on the camera position. The flag check avoids a second task for the same chunk.
        if (!chunk->FlagTest(CHUNK_FLAG_QUEUED_PREDECIMATE)) {
            chunk->FlagSet(CHUNK_FLAG_QUEUED_PREDECIMATE);
            TerrainTaskQueue(&terrain->taskMgr, TASK_PREDECIMATE, u.sequenceCounter, chunk->coord);
        }
    } while (TerrainChunkRectNext(&it));
    if (anyBuilt)
        QueueDecimate(terrain);
}

// The four chunks meeting at the chunk corner nearest to the camera, by
// quadrant (the camera's half-chunk within its chunk).
const i32 s_quadrant[4][4][2] = {
    {{-1, -1}, {0, -1}, {-1, 0}, {0, 0}},
    {{0, -1}, {1, -1}, {1, 0}, {0, 0}},
    {{-1, 0}, {-1, 1}, {0, 1}, {0, 0}},
    {{1, 0}, {0, 1}, {1, 1}, {0, 0}},
};

// Updates the flags, the boost and the window for a new camera position. No task is run here,
// apart from a decimate task that ReleaseRect has to finish.
void CameraStep(TerrainData *terrain, const MathVec3 &position, const MathVec3 &target, u32 runTasks) {
    UpdateState &u = terrain->update;
    const float x0 = terrain->worldRect.x0, y1 = terrain->worldRect.y1;
    const i32 rowHalf = FloorIndex((y1 - position.y) / HALF_CHUNK);
    const i32 colHalf = FloorIndex((position.x - x0) / HALF_CHUNK);
    bool wantsFull = false;
    // A camera left of or above the terrain is near none of its chunks.
    if (rowHalf >= 0 && colHalf >= 0) {
        const i32 cx = colHalf / 2, cy = rowHalf / 2;
        // 0 and 1 are the upper half of the chunk, left then right, and 2 and 3 the lower half. A
        // camera 5000 units right of the left edge and 1000 below the top has colHalf 3 and
        // rowHalf 0, so it is in chunk (1, 0), quadrant 1, and chunks (1, 0) and (2, 0) are
        // checked; the two in row -1 are skipped.
        const u32 quadrant = (u32)(colHalf % 2 + 2 * (rowHalf % 2));
        for (const i32 *offset : s_quadrant[quadrant]) {
            const i64 x = (i64)cx + offset[0], y = (i64)cy + offset[1];
            if (x < 0 || y < 0 || x >= terrain->gridSize.x || y >= terrain->gridSize.y)
                continue;
            const Chunk *chunk = ChunkAt(terrain, {(u32)x, (u32)y});
            if (chunk && chunk->FlagTest(CHUNK_FLAG_WANTS_FULL))
                wantsFull = true;
        }
    }
    if (wantsFull)
        u.flags |= TERRAIN_UPDATE_WANTS_FULL;
    else
        u.flags &= ~TERRAIN_UPDATE_WANTS_FULL;
    // u.cameraPosition still holds the position of the previous step, as it is overwritten at the
    // end, so this is the distance moved between two calls.
    const float dx = position.x - u.cameraPosition.x, dy = position.y - u.cameraPosition.y;
    u32 boost = dx * dx + dy * dy > JUMP_SQUARED ? TERRAIN_BOOST_JUMP
                : wantsFull                     ? TERRAIN_BOOST_FULL
                                                : TERRAIN_BOOST_NORMAL;
    // The previous step ran no tasks, so its boost was not used; the larger of the two is kept for
    // the next run.
    if (u.flags & TERRAIN_UPDATE_SKIPPED_RUN) {
        u.flags &= ~TERRAIN_UPDATE_SKIPPED_RUN;
        boost = boost > u.boost ? boost : u.boost;
    }
    u.boost = boost;
    if (!runTasks)
        u.flags |= TERRAIN_UPDATE_SKIPPED_RUN;
    // Half chunks decide when levels are evaluated again, whole chunks when the window moves.
    // Crossing a chunk border also changes the half-chunk index, so the chunk test can sit inside
    // this one.
    if (colHalf != u.cameraHalfChunk[0] || rowHalf != u.cameraHalfChunk[1]) {
        u.cameraHalfChunk[0] = colHalf;
        u.cameraHalfChunk[1] = rowHalf;
        // Work queued from here on belongs to a new sequence, so its chunks are installed apart
        // from those of the earlier ones.
        ++u.sequenceCounter;
        const i32 chunkX = FloorIndex((position.x - x0) / TERRAIN_CHUNK_DIST);
        const i32 chunkY = FloorIndex((y1 - position.y) / TERRAIN_CHUNK_DIST);
        if (chunkX != u.cameraChunk[0] || chunkY != u.cameraChunk[1]) {
            u.cameraChunk[0] = chunkX;
            u.cameraChunk[1] = chunkY;
            MoveWindow(terrain, chunkX, chunkY);
        }
        u.flags |= TERRAIN_UPDATE_REEVALUATE;
    }
    u.cameraPosition = position;
    u.cameraTarget = target;
}

// --- Task steps ------------------------------------------------------------------------------
// Each returns false when the run must stop for lack of budget.

bool Charge(u64 *units, u32 cost) {
    // All or nothing: a refused charge leaves the units as they are. Callers charge before they
    // change anything for that step, so it can be tried again in the next run.
    if (*units < cost)
        return false;
    *units -= cost;
    return true;
}

// Works in two phases that may fall into different runs: phase 0 fills the vertex buffer, phase 1
// makes the geoset from it. The task stays at the head of its queue in between.
bool RunBuild(TerrainData *terrain, BuildTask *task, u64 *units) {
    UpdateState &u = terrain->update;
    Chunk *chunk = ChunkAt(terrain, task->coord);
    if (!chunk)
        AssertFail("chunk", __FILE__, __LINE__);
    const bool full = chunk->FlagTest(CHUNK_FLAG_FULL);
    switch (task->phase) {
    case 0: {
        if (!Charge(units, full ? COST_BUILD_FULL : COST_BUILD))
            return false;
        // Only a chunk's first build sets its place, neighbours, corner heights and level; a
        // rebuild keeps them.
        if (!chunk->FlagTest(CHUNK_FLAG_BUILT)) {
            const TerrainCoord c = task->coord;
            TerrainChunkSetOrigin(chunk, c, terrain->worldRect.x0, terrain->worldRect.y1);
            TerrainLinkNeighbours(&terrain->chunkMgr, chunk);
            const MapMgr &map = terrain->mapMgr;
            // Corner samples in vertex steps, with neighbours sharing their border samples: chunk
            // (2, 1) reads columns 64 and 96 and rows 32 and 64.
            const u32 x = TERRAIN_CHUNK_SIZE * c.x, y = TERRAIN_CHUNK_SIZE * c.y, s = TERRAIN_CHUNK_SIZE;
            TerrainChunkSetCorners(chunk, TerrainMapGetHeight(&map, x, y), TerrainMapGetHeight(&map, x + s, y),
                                   TerrainMapGetHeight(&map, x, y + s), TerrainMapGetHeight(&map, x + s, y + s));
            u32 change = 0;
            TerrainChunkEvaluateLevel(chunk, terrain, u.cameraPosition, &change);
            chunk->FlagSet(CHUNK_FLAG_BUILT);
        }
        // The flag is tested again instead of using `full`, which was read before the first build
        // evaluated the level.
        if (chunk->FlagTest(CHUNK_FLAG_FULL))
            TerrainBuildFullGeometry(&u, terrain, task->coord);
        else
            TerrainBuildNormalGeometry(&u, terrain, task->coord);
        // With the queued flag cleared, a further build can be queued while this one waits for
        // phase 1. From here GEOMETRY_READY tells ReleaseRect about the unfinished task.
        chunk->FlagClear(CHUNK_FLAG_QUEUED_BUILD);
        chunk->FlagSet(CHUNK_FLAG_GEOMETRY_READY);
        task->phase = 1;
        return true;
    }
    case 1: {
        if (!ChunkIsBuilt(chunk))
            AssertFail("ChunkIsBuilt(chunk)", __FILE__, __LINE__);
        const bool rebox = chunk->FlagTest(CHUNK_FLAG_REBOX);
        const u32 cost = rebox ? (full ? COST_GEOSET_REBOX_FULL : COST_GEOSET_REBOX)
                               : (full ? COST_GEOSET_FULL : COST_GEOSET);
        if (!Charge(units, cost))
            return false;
        // Set by LoadRect for TERRAIN_RECT_REBOX. The two fields are computed again once, then the
        // flag is dropped so that later builds pay the lower cost.
        if (rebox) {
            TerrainComputeErrorField(terrain, task->coord);
            TerrainComputePeakField(terrain, task->coord);
            chunk->FlagClear(CHUNK_FLAG_REBOX);
        }
        HGrGeoset geoset;
        if (full) {
            if (!u.fullVertices)
                AssertFail("vertex", __FILE__, __LINE__);
            u16 *indices = (u16 *)MEM_ALLOC(TERRAIN_FULL_INDICES * sizeof(u16), 0);
            TerrainMakeFullIndices(indices);
            geoset = GrGeosetCreate(TERRAIN_FULL_VERTICES, FULL_VERTEX_FORMAT, u.fullVertices, TERRAIN_FULL_INDICES,
                                    indices, GR_GEOSET_ADOPT_INDICES | GR_GEOSET_ADOPT_VERTICES);
            // The geoset adopted the buffer, so the pointer is dropped; TerrainUpdateDestroy would
            // otherwise free memory it no longer owns.
            u.fullVertices = nullptr;
        } else {
            // The shared buffer is not adopted and stays in use for later chunks. The geoset
            // starts without indices, as the triangulation is made later by the decimate task.
            geoset = GrGeosetCreate(TERRAIN_CHUNK_VERTICES, NORMAL_VERTEX_FORMAT, u.sharedVertices, 0, nullptr, 0);
        }
        TerrainChunkSetGeoset(chunk, geoset);
        HandleRelease(geoset);
        chunk->FlagClear(CHUNK_FLAG_GEOMETRY_READY);
        chunk->FlagSet(CHUNK_FLAG_GEOSET_CREATED);
        AddInstall(u, chunk);
        TerrainTaskDone(&terrain->taskMgr, TASK_BUILD);
        return true;
    }
    default:
        ASSERT_NO_VALID_CASE(task->phase);
    }
}

// Adds to decimateList for the following decimate task. For a chunk that is not built the task
// ends without cost.
bool RunPredecimate(TerrainData *terrain, PredecimateTask *task, u64 *units) {
    Chunk *chunk = ChunkAt(terrain, task->coord);
    if (ChunkIsBuilt(chunk)) {
        if (!Charge(units, COST_PREDECIMATE))
            return false;
        chunk->FlagClear(CHUNK_FLAG_QUEUED_PREDECIMATE);
        TerrainChunkPredecimate(chunk, terrain->update.cameraPosition, &terrain->update.decimateList);
    }
    TerrainTaskDone(&terrain->taskMgr, TASK_PREDECIMATE);
    return true;
}

u32 LeafCount(const Chunk *chunk) {
    return chunk->currentBoxMap->leafCount;
}

// Phase 0 triangulates the listed chunks, phase 1 passes splits on to their neighbours, and phase
// 2 builds the index lists of all chunks touched. The position in each list is kept in
// UpdateState, so a run that stops goes on with the same entry.
bool RunDecimate(TerrainData *terrain, DecimateTask *task, u64 *units) {
    UpdateState &u = terrain->update;
    switch (task->phase) {
    case 0:
        // Count is read on each pass because TerrainChunkTriangulate is handed this list and may
        // add to it.
        for (; u.decimateIndex < u.decimateList.Count(); ++u.decimateIndex) {
            Chunk *chunk = ChunkAt(terrain, u.decimateList[u.decimateIndex]);
            if (!ChunkIsBuilt(chunk))
                continue;
            // About 1.4 units per leaf plus 200, in 1/1024 steps: 100 leaves give 348100 >> 10 =
            // 339. From 572 leaves on, the limit of 1000 applies.
            const u32 cost = (LeafCount(chunk) * 1433 + 204800) >> 10;
            if (!Charge(units, cost < COST_MAX ? cost : COST_MAX))
                return false;
            TerrainChunkTriangulate(chunk, terrain->gridSize, &u.decimateList, &u.messageQueue);
            AddModeling(u, chunk);
            AddInstall(u, chunk);
        }
        // Without split messages the second phase is passed over.
        task->phase = u.messageQueue.Count() ? 1 : 2;
        return true;
    case 1:
        for (; u.messageIndex < u.messageQueue.Count(); ++u.messageIndex) {
            // Taken as a copy, because TerrainChunkDeliverSplits is handed the queue and an added
            // message could move its storage.
            const SplitMessage message = u.messageQueue[u.messageIndex];
            Chunk *chunk = ChunkAt(terrain, {message.x, message.y});
            static const i32 step[TERRAIN_DIRS][2] = {{-1, 0}, {1, 0}, {0, -1}, {0, 1}};
            ASSERT(message.direction < TERRAIN_DIRS);
            // Computed in i64 so that a step left of column 0 or above row 0 becomes -1 and fails
            // the range check.
            const i64 nx = (i64)message.x + step[message.direction][0];
            const i64 ny = (i64)message.y + step[message.direction][1];
            if (!ChunkIsBuilt(chunk) || nx < 0 || ny < 0 || nx >= terrain->gridSize.x || ny >= terrain->gridSize.y)
                continue;
            Chunk *neighbour = ChunkAt(terrain, {(u32)nx, (u32)ny});
            if (!ChunkIsBuilt(neighbour))
                continue;
            if (!Charge(units, COST_SPLIT_MESSAGE))
                return false;
            TerrainChunkDeliverSplits(chunk, terrain->gridSize, message.direction, neighbour, &u.messageQueue);
            // The neighbour's triangulation may have changed, so its index list and model are
            // renewed as well.
            AddModeling(u, neighbour);
            AddInstall(u, neighbour);
        }
        task->phase = 2;
        return true;
    case 2:
        for (; u.modelingIndex < u.modelingList.Count(); ++u.modelingIndex) {
            Chunk *chunk = ChunkAt(terrain, u.modelingList[u.modelingIndex]);
            if (!ChunkIsBuilt(chunk))
                continue;
            const u32 cost = LeafCount(chunk) + 100;
            if (!Charge(units, cost < COST_MAX ? cost : COST_MAX))
                return false;
            TerrainChunkBuildIndexList(chunk);
        }
        TerrainTaskDone(&terrain->taskMgr, TASK_DECIMATE);
        // The lists and their indices are reset together; an old index would make the next
        // decimate task skip its first entries.
        ArraySetCount(u.decimateList, 0);
        ArraySetCount(u.messageQueue, 0);
        ArraySetCount(u.modelingList, 0);
        u.decimateIndex = u.messageIndex = u.modelingIndex = 0;
        return true;
    default:
        ASSERT_NO_VALID_CASE(task->phase);
    }
}

bool RunLight(TerrainData *terrain, LightTask *task, u64 *units) {
    Chunk *chunk = ChunkAt(terrain, task->coord);
    if (ChunkIsBuilt(chunk)) {
        if (!Charge(units, COST_LIGHT))
            return false;
        chunk->FlagClear(CHUNK_FLAG_QUEUED_LIGHT);
        chunk->FlagSet(CHUNK_FLAG_LIGHTING);
        const u32 x = TERRAIN_CHUNK_SIZE * task->coord.x, y = TERRAIN_CHUNK_SIZE * task->coord.y;
        // One sample more than the 32 steps each way, to include the far border: chunk (1, 0)
        // gives {32, 0, 65, 33}.
        TerrainIntensityUpdate(terrain, {x, y, x + TERRAIN_CHUNK_SIZE + 1, y + TERRAIN_CHUNK_SIZE + 1});
        chunk->FlagClear(CHUNK_FLAG_LIGHTING);
    }
    TerrainTaskDone(&terrain->taskMgr, TASK_LIGHT);
    return true;
}

// The texture task's phases.
bool TerrainTextureTaskRun(TerrainData *terrain, TextureTask *task, u64 *units) {
    Chunk *chunk = ChunkAt(terrain, task->coord);
    switch (task->phase) {
    case 0:
        if (!ChunkIsBuilt(chunk)) {
            TerrainTaskDone(&terrain->taskMgr, TASK_TEXTURE);
            return true;
        }
        // Records the level at which texturing starts, apart from chunk->level, which may change
        // while the phases run.
        chunk->textureLevel = chunk->level;
        // Cleared at the start and not at the end, so a level change during the work can queue
        // another texture task.
        chunk->FlagClear(CHUNK_FLAG_QUEUED_TEXTURE);
        chunk->FlagSet(CHUNK_FLAG_TEXTURING);
        TerrainTexBuildOrder(terrain, task->coord);
        task->phase = 1;
        return true;
    case 1:
        // In phases 1 to 4 the called function gets the task and the units; this function does not
        // advance the phase itself.
        return TerrainTexShadowPhase(terrain, task, units) != 0;
    case 2:
        return TerrainTexLightPhase(terrain, task, units) != 0;
    case 3:
        return TerrainTexBlendLow(terrain, task, units) != 0;
    case 4:
        return TerrainTexBlendMips(terrain, task, units) != 0;
    case 5:
        // ReleaseRect removes the task of a chunk in texturing, so the chunk must still be here.
        if (!chunk)
            AssertFail("chunk", __FILE__, __LINE__);
        if (!TerrainTexFinalPhase(terrain, task, units))
            return false;
        AddInstall(terrain->update, chunk);
        chunk->FlagClear(CHUNK_FLAG_TEXTURING);
        TerrainTaskDone(&terrain->taskMgr, TASK_TEXTURE);
        return true;
    default:
        ASSERT_NO_VALID_CASE(task->phase);
    }
}

// Gives models to the chunks gathered since the last call. Every entry must still be built and
// flagged, which AddInstall and ReleaseRect keep true.
void InstallPending(TerrainData *terrain) {
    UpdateState &u = terrain->update;
    for (const TerrainCoord &coord : u.installList) {
        Chunk *chunk = ChunkAt(terrain, coord);
        if (!(ChunkIsBuilt(chunk) && chunk->FlagTest(CHUNK_FLAG_AWAITING_INSTALL)))
            AssertFail("ChunkIsBuilt(chunk) && chunk->FlagTest(CHUNK_FLAG_AWAITING_INSTALL)", __FILE__, __LINE__);
        TerrainChunkInstallModel(chunk, terrain);
    }
    ArraySetCount(u.installList, 0);
}

} // namespace

void TerrainUpdateInit(UpdateState *u) {
    u->lastSequence = 0;
    u->window = {0, 0, 0, 0};
    u->sequenceCounter = 0;
    u->boost = TERRAIN_BOOST_NORMAL;
    u->budget = s_budgets[0];
    u->sharedBufferChunk[0] = u->sharedBufferChunk[1] = -1;
    u->cameraPosition = {-50000.0f, 50000.0f, 0.0f};
    u->cameraTarget = {0, 0, 0};
    u->cameraChunk[0] = u->cameraChunk[1] = NO_CHUNK;
    u->cameraHalfChunk[0] = u->cameraHalfChunk[1] = NO_CHUNK;
    u->flags = 0;
    u->modelingIndex = u->messageIndex = u->decimateIndex = 0;
    u->fullVertices = nullptr;
    u->windowRadiusBase = (u32)std::lround(START_VIEW_DISTANCE / TERRAIN_CHUNK_DIST);
    u->lastRunUnits = 0;
    memset(u->lastRunSteps, 0, sizeof(u->lastRunSteps));
}

void TerrainUpdateDestroy(UpdateState *u) {
    ArrayClear(u->installList);
    ArrayClear(u->modelingList);
    ArrayClear(u->messageQueue);
    ArrayClear(u->decimateList);
    // Still set when a full build stopped between filling the vertices and making the geoset.
    if (u->fullVertices)
        MEM_FREE(u->fullVertices);
    u->fullVertices = nullptr;
}

void TerrainUpdate(TerrainData *terrain, const MathVec3 &cameraPosition, const MathVec3 &cameraTarget,
                   u32 runTasks) {
    CheckClient(terrain);
    CallTraceNote("TerrainUpdate");
    CameraStep(terrain, cameraPosition, cameraTarget, runTasks);
    if (runTasks)
        TerrainTasksRun(terrain, 0);
}

void TerrainTasksRun(TerrainData *terrain, u32 budgetOverride) {
    CheckClient(terrain);
    UpdateState &u = terrain->update;
    TaskMgr &tasks = terrain->taskMgr;
    // The run statistics are reset before the early returns, so a run that does nothing reports
    // zero.
    u.lastRunUnits = 0;
    memset(u.lastRunSteps, 0, sizeof(u.lastRunSteps));
    if (u.flags & TERRAIN_UPDATE_AUTO_OFF)
        return;
    // With work in the queues the evaluation waits for the next change of sequence inside the
    // loop; with none it has to happen here, or the run would end at once.
    if (!tasks.total && (u.flags & TERRAIN_UPDATE_REEVALUATE))
        Reevaluate(terrain);
    if (!tasks.total)
        return;
    const u64 boosted = (u64)u.boost * 1000;
    // An override replaces budget and boost alike; otherwise the larger of the two counts. A boost
    // of 4 gives 4000 units, more than the smallest budget of 3000.
    u64 units = budgetOverride ? (u64)budgetOverride * 1000 : (u.budget > boosted ? u.budget : boosted);
    const u64 start = units;
    // A jump boost lasts for one run, while others fall by one per run until they reach the normal
    // value.
    u.boost = u.boost == TERRAIN_BOOST_JUMP ? TERRAIN_BOOST_NORMAL
              : u.boost > TERRAIN_BOOST_NORMAL ? u.boost - 1
                                                : TERRAIN_BOOST_NORMAL;
    bool stopped = false;
    while (units > 0 && !stopped) {
        const u32 sequence = TerrainTaskGetSequence(&tasks);
        if (sequence != u.lastSequence) {
            // Chunks finished during one sequence become visible together.
            InstallPending(terrain);
            u.lastSequence = sequence;
            if (u.flags & TERRAIN_UPDATE_REEVALUATE)
                Reevaluate(terrain);
        }
        // Read after the evaluation above, which may have queued new tasks.
        const u32 taskType = tasks.m_activeTask;
        if (taskType == TASK_NONE)
            break;
        TaskHead *head = TerrainTaskGetHead(&tasks, taskType);
        if (!head || TermCheck((unsigned_ptr)head))
            AssertFail("task", __FILE__, __LINE__);
        bool ran;
        switch (taskType) {
        case TASK_BUILD:
            ran = RunBuild(terrain, static_cast<BuildTask *>(head), &units);
            break;
        case TASK_PREDECIMATE:
            ran = RunPredecimate(terrain, static_cast<PredecimateTask *>(head), &units);
            break;
        case TASK_DECIMATE:
            ran = RunDecimate(terrain, static_cast<DecimateTask *>(head), &units);
            break;
        case TASK_LIGHT:
            ran = RunLight(terrain, static_cast<LightTask *>(head), &units);
            break;
        case TASK_TEXTURE:
            ran = TerrainTextureTaskRun(terrain, static_cast<TextureTask *>(head), &units);
            break;
        default:
            ASSERT_NO_VALID_CASE(taskType);
        }
        // A refused charge ends the run even if a cheaper task waits elsewhere, which keeps the
        // order of the work.
        stopped = !ran;
        if (ran)
            ++u.lastRunSteps[taskType];
        // The counter starts again at 0 once the queues are empty. The last sequence is set to a
        // value outside the normal count, so that a new sequence 0 is still seen as a change and
        // the finished chunks are installed.
        if (!tasks.total) {
            u.sequenceCounter = 0;
            u.lastSequence = 0xFFFFFFFF;
        }
    }
    u.lastRunUnits = start - units;
}

// While TERRAIN_UPDATE_AUTO_OFF is set this does no work, as TerrainTasksRun returns early.
void TerrainTasksFlush(TerrainData *terrain) {
    if (terrain->taskMgr.total)
        TerrainTasksRun(terrain, TERRAIN_OVERRIDE_FLUSH);
}

// Runs tasks until the chunk is triangulated, even when automatic updates are off: the flag is
// lifted for the duration and put back at the end.
void TerrainTasksRunUntil(TerrainData *terrain, Chunk *chunk, u32 budgetOverride) {
    CheckClient(terrain);
    UpdateState &u = terrain->update;
    const u32 autoOff = u.flags & TERRAIN_UPDATE_AUTO_OFF;
    u.flags &= ~TERRAIN_UPDATE_AUTO_OFF;
    // After a jump one large run is made without looking at the chunk.
    if (u.boost == TERRAIN_BOOST_JUMP) {
        TerrainTasksRun(terrain, TERRAIN_OVERRIDE_FLUSH);
    } else {
        // The queues may run dry before the chunk is triangulated: the
        // caller then answers without it.
        while (chunk->FlagTest(CHUNK_FLAG_UNTRIANGULATED) && terrain->taskMgr.total)
            TerrainTasksRun(terrain, budgetOverride);
    }
    u.flags |= autoOff;
}

void TerrainQueueModels(TerrainData *terrain, u32 visIndex, CArray<HGrModel> *models) {
    if (!models)
        AssertFail("models", __FILE__, __LINE__);
    CheckClient(terrain);
    CallTraceNote(visIndex ? "TerrainQueueModels(reflection)" : "TerrainQueueModels");
    UpdateState &u = terrain->update;
    const TerrainRect &window = u.window;
    if (!(window.x0 <= window.x1 && window.y0 <= window.y1))
        AssertFail("MathRectIsValid(rect)", __FILE__, __LINE__);
    if (!RectEmpty(window)) {
        // A chunk adds up to two models, its own and the second one.
        ArrayReserve(*models, 2 * (window.x1 - window.x0) * (window.y1 - window.y0));
        const u32 *vis = MapVisGetLevel(visIndex, VIS_CHUNK_LEVEL, nullptr);
        ChunkRectIterator it;
        TerrainChunkRectBegin(&terrain->chunkMgr, window, &it);
        do {
            Chunk *chunk = *it.cell;
            // The grid is centred on the camera's chunk and has one word per row and one bit per
            // column. With the camera in column 40, chunk column 35 is bit 7. Chunks more than 12
            // away fall outside the grid and are not drawn, even when the window holds them.
            const i64 column = (i64)it.x - u.cameraChunk[0] + VIS_CENTRE;
            const i64 row = (i64)it.y - u.cameraChunk[1] + VIS_CENTRE;
            if (!ChunkIsBuilt(chunk) || column < 0 || row < 0 || column >= VIS_CHUNKS || row >= VIS_CHUNKS)
                continue;
            if (!((vis[row] >> column) & 1))
                continue;
            // Done only for chunks that pass the visibility test, and before the model pointers
            // are read.
            TerrainChunkUpdateBorderModel(chunk, terrain);
            if (chunk->model)
                ArrayAdd(*models, chunk->model);
            if (chunk->secondModel)
                ArrayAdd(*models, chunk->secondModel);
        } while (TerrainChunkRectNext(&it));
    }
    // The chunks have no models until their geometry is built: the coarse
    // ground stands in for them.
    TerrainQueueGround(terrain, models);
}

void TerrainSetAutoUpdate(TerrainData *terrain, u32 on) {
    CheckClient(terrain);
    if (on)
        terrain->update.flags &= ~TERRAIN_UPDATE_AUTO_OFF;
    else
        terrain->update.flags |= TERRAIN_UPDATE_AUTO_OFF;
}

void TerrainSetBudget(TerrainData *terrain, u32 budget) {
    CheckClient(terrain);
    if (!(budget < MAP_TERRAIN_BUDGETS))
        AssertFail("budget < MAP_TERRAIN_BUDGETS", __FILE__, __LINE__);
    terrain->update.budget = s_budgets[budget];
}

// 0 counts as 1, since a factor of 0 would shrink the window to a single chunk. The new factor
// takes effect when the window is next moved.
void TerrainSetDetailFactor(u32 factor) {
    s_detailFactor = factor ? factor : 1;
}

// Only stores the radius; the window follows when the camera next enters another chunk.
void TerrainSetViewDistance(TerrainData *terrain, float distance) {
    CheckClient(terrain);
    const float chunks = distance / TERRAIN_CHUNK_DIST;
    // The limit is tested on the float, so a huge distance never reaches lround. 25000 units are
    // 8.14 chunks and give 8; 6000 are 1.95, which rounds to 2 and is raised to 3.
    const u32 radius = chunks < 64.0f ? (u32)std::lround(chunks) : 64;
    terrain->update.windowRadiusBase = radius < MIN_WINDOW_RADIUS ? MIN_WINDOW_RADIUS : radius;
}

u32 TerrainPrefsGet(u32 pref) {
    switch (pref) {
    case TERRAIN_PREF_REFLECTIONS:
        return s_prefs.reflections;
    case TERRAIN_PREF_TEX_QUALITY:
        return s_prefs.texQuality;
    default:
        AssertFail("No valid case for switch variable '\"Invalid pref\"'", __FILE__, __LINE__);
    }
}

// Changes only the stored value, which a terrain takes up in TerrainPrefsApply or wherever it
// reads the preference. An unknown preference is ignored here, while TerrainPrefsGet asserts.
void TerrainPrefsSet(u32 pref, u32 value) {
    switch (pref) {
    case TERRAIN_PREF_REFLECTIONS:
        s_prefs.reflections = value;
        if (!(s_prefs.reflections < MAP_PREF_REFLECTIONS_TERM))
            AssertFail("s_prefs.reflections < MAP_PREF_REFLECTIONS_TERM", __FILE__, __LINE__);
        break;
    case TERRAIN_PREF_TEX_QUALITY:
        s_prefs.texQuality = value;
        if (!(s_prefs.texQuality < MAP_PREF_TEX_QUALITY_TERM))
            AssertFail("s_prefs.texQuality < MAP_PREF_TEX_QUALITY_TERM", __FILE__, __LINE__);
        break;
    default:
        break;
    }
}

void TerrainPrefsApply(TerrainData *terrain) {
    CheckClient(terrain);
    // Applying the preferences again without a change of quality costs nothing; otherwise the
    // whole window is queued again and worked off at once.
    if (s_prefs.texQuality == terrain->texMgr.m_texQuality)
        return;
    TerrainTexSetQuality(terrain, s_prefs.texQuality);
    TerrainRequeueRect(terrain, terrain->update.window, 0);
    terrain->update.flags |= TERRAIN_UPDATE_REEVALUATE;
    TerrainTasksFlush(terrain);
}

// Renews chunks that are already built and, unlike LoadRect, never creates any.
void TerrainRefreshRect(TerrainData *terrain, const TerrainRect &chunkRect, u32 options) {
    CheckClient(terrain);
    UpdateState &u = terrain->update;
    ++u.sequenceCounter;
    ChunkRectIterator it;
    if (!TerrainChunkRectBegin(&terrain->chunkMgr, chunkRect, &it))
        return;
    bool built = false;
    do {
        Chunk *chunk = *it.cell;
        if (!ChunkIsBuilt(chunk))
            continue;
        if (options & TERRAIN_RECT_RELIGHT)
            TerrainTaskQueue(&terrain->taskMgr, TASK_LIGHT, u.sequenceCounter, chunk->coord);
        if (options & TERRAIN_RECT_REBOX) {
            // Full-detail chunks get a new build, the others only a texture. A full chunk whose
            // build is already waiting goes to the second test.
            if (chunk->FlagTest(CHUNK_FLAG_FULL) && !chunk->FlagTest(CHUNK_FLAG_QUEUED_BUILD)) {
                QueueBuild(terrain, chunk, 0);
                built = true;
            } else if (!chunk->FlagTest(CHUNK_FLAG_QUEUED_TEXTURE)) {
                QueueTexture(terrain, chunk);
            }
        }
    } while (TerrainChunkRectNext(&it));
    // New textures alone leave the triangulation as it is, so only a build needs the decimate
    // task.
    if (built)
        QueueDecimate(terrain);
}

// Rebuilds the chunks of the rect, then refreshes up to two chunk columns to its right.
// TerrainRefreshRect raises the sequence counter again, so that second group belongs to a later
// sequence.
void TerrainRequeueRect(TerrainData *terrain, const TerrainRect &chunkRect, u32 options) {
    CheckClient(terrain);
    UpdateState &u = terrain->update;
    ++u.sequenceCounter;
    LoadRect(terrain, chunkRect, options);
    if (chunkRect.x1 < u.window.x1) {
        // Clipped to the window: a rect ending at column 10 refreshes columns 10 and 11 when the
        // window ends at 20, and only column 10 when it ends at 11.
        const u32 x1 = chunkRect.x1 + 2 < u.window.x1 ? chunkRect.x1 + 2 : u.window.x1;
        const u32 y0 = chunkRect.y0 > u.window.y0 ? chunkRect.y0 : u.window.y0;
        const u32 y1 = chunkRect.y1 < u.window.y1 ? chunkRect.y1 : u.window.y1;
        // TERRAIN_RECT_REBOX here only selects the build or texture work in TerrainRefreshRect; it
        // does not set CHUNK_FLAG_REBOX, as LoadRect does.
        if (y0 < y1)
            TerrainRefreshRect(terrain, {chunkRect.x1, y0, x1, y1}, TERRAIN_RECT_REBOX);
    }
}
