// The terrain update and its frame budget. Once per frame the map hands the
// terrain the camera: the terrain keeps a square window of chunks around
// the camera's chunk, loads the chunks that enter it and releases those that
// leave, re-evaluates levels of detail when the camera has moved by half a
// chunk, and then runs queued tasks (trntask.h) until the frame's budget is
// spent. All building, reducing, lighting and texturing thus happens a
// little every frame, never all at once, unless a caller asks for an
// unlimited run.
//
// Work units. Every task step has a cost in units and runs only when the
// rest of the run's budget covers it; otherwise the run stops and the same
// task resumes on a later run. A run has the override x 1000 units when its
// caller gives one, else the larger of the budget setting and the boost x
// 1000. The settings are 3000, 5000 and 5000000 units a frame (a fresh
// terrain has 3000); the boost is 5000 thousand for one run after a camera
// jump of more than half a chunk, 10 thousand while a chunk next to the
// camera waits for full detail, 3 thousand otherwise. Units count in 64 bits.
#pragma once

#include "base/rtl/array.h"
#include "base/rtl/mathutil.h"
#include "base/rtl/types.h"
#include "engine/gr/grmodel.h"
#include "engine/map/terrain/trnchunk.h"
#include "engine/map/terrain/trntables.h"
#include "engine/map/terrain/trntask.h"

struct TerrainData;

constexpr u32 MAP_TERRAIN_BUDGETS = 3;
constexpr u32 TERRAIN_NORMAL_VERTEX_BYTES = 32;
constexpr u32 TERRAIN_FULL_VERTEX_BYTES = 56;
constexpr u32 TERRAIN_FULL_VERTICES = 4096;
constexpr u32 TERRAIN_WINDOW_MAX_RADIUS = 12;
constexpr u32 TERRAIN_BOOST_JUMP = 5000;  // thousands of units
constexpr u32 TERRAIN_BOOST_FULL = 10;
constexpr u32 TERRAIN_BOOST_NORMAL = 3;
constexpr u32 TERRAIN_OVERRIDE_FLUSH = 5000;
constexpr u64 TERRAIN_UNITS_DECIMATE_FINISH = 5000000;

// Update state flags.
enum : u32 {
    TERRAIN_UPDATE_WANTS_FULL = 0x1,    // a chunk next to the camera wants full detail
    TERRAIN_UPDATE_AUTO_OFF = 0x2,      // automatic updates off: no task runs
    TERRAIN_UPDATE_REEVALUATE = 0x4,    // levels of detail must be re-evaluated
    TERRAIN_UPDATE_SKIPPED_RUN = 0x8,   // the last update ran no tasks
};

// Options of a loaded, refreshed or requeued rect.
enum : u32 {
    TERRAIN_RECT_REBOX = 0x1,   // loading: the boxes are made again; refreshing: full-detail chunks rebuild
    TERRAIN_RECT_RELIGHT = 0x2, // light tasks too
};

// Terrain preferences.
enum : u32 {
    TERRAIN_PREF_REFLECTIONS = 1, // 0..3
    TERRAIN_PREF_TEX_QUALITY = 2, // 0..4
};

namespace ITerrain {

struct SplitMessage {
    u32 x, y;
    u32 direction; // 0 left, 1 right, 2 upper, 3 lower
};

struct UpdateState {
    u32 lastSequence;  // the sequence whose installs were last flushed
    TerrainRect window; // chunks loaded; all 0 when empty
    u32 sequenceCounter;
    u32 boost;          // thousands of units
    u64 budget;         // units a frame
    i32 sharedBufferChunk[2];
    MathVec3 cameraPosition;
    MathVec3 cameraTarget;
    i32 cameraChunk[2];
    i32 cameraHalfChunk[2];
    u32 flags; // TERRAIN_UPDATE_*
    u32 modelingIndex, messageIndex, decimateIndex;
    CArray<TerrainCoord> installList{32};
    CArray<TerrainCoord> modelingList{32};
    CArray<SplitMessage> messageQueue{21};
    CArray<TerrainCoord> decimateList{32};
    u8 sharedVertices[TERRAIN_CHUNK_VERTICES * TERRAIN_NORMAL_VERTEX_BYTES];
    u8 *fullVertices; // made by the last full-detail build, for its geoset
    u32 windowRadiusBase;
    // What the last run did: the units charged and the steps run per task
    // type, for the frame statistics.
    u64 lastRunUnits;
    u32 lastRunSteps[TASKS];
};

} // namespace ITerrain

void TerrainUpdateInit(ITerrain::UpdateState *update);
// Frees the lists and the full vertex buffer.
void TerrainUpdateDestroy(ITerrain::UpdateState *update);

// The per-frame update: the camera step, then with `runTasks` a run of the
// queued tasks.
void TerrainUpdate(TerrainData *terrain, const MathVec3 &cameraPosition, const MathVec3 &cameraTarget,
                   u32 runTasks);
// Appends to `models` the models of the visible built chunks of the window
// for view `visIndex` (0 the main view, 1 the reflection).
void TerrainQueueModels(TerrainData *terrain, u32 visIndex, CArray<HGrModel> *models);
// On clears, off sets flag TERRAIN_UPDATE_AUTO_OFF.
void TerrainSetAutoUpdate(TerrainData *terrain, u32 on);
// Setting 0, 1 or 2: 3000, 5000 or 5000000 units a frame.
void TerrainSetBudget(TerrainData *terrain, u32 budget);
// The window radius factor of every terrain (1 or 2; 0 is taken as 1).
void TerrainSetDetailFactor(u32 factor);
// The window radius base: round(distance / 3072.0), at least 3.
void TerrainSetViewDistance(TerrainData *terrain, float distance);
u32 TerrainPrefsGet(u32 pref);
void TerrainPrefsSet(u32 pref, u32 value);
// Hands a changed texture quality to the terrain, which re-textures the
// window.
void TerrainPrefsApply(TerrainData *terrain);
// A run of the queued tasks; a non-zero override gives it that many
// thousand units.
void TerrainTasksRun(TerrainData *terrain, u32 budgetOverride);
// When any task is queued, a run with the override 5000.
void TerrainTasksFlush(TerrainData *terrain);
// Runs the tasks with the override until the chunk is triangulated; with
// the boost at 5000, one run. Stops when the queues run dry.
void TerrainTasksRunUntil(TerrainData *terrain, ITerrain::Chunk *chunk, u32 budgetOverride);
// Starts a new sequence, then queues the built chunks of the rect again
// (TERRAIN_RECT_*).
void TerrainRefreshRect(TerrainData *terrain, const TerrainRect &chunkRect, u32 options);
// Starts a new sequence and loads the rect with the options; when the rect
// ends left of the window's right edge, the up to two chunk columns right of
// it are refreshed with TERRAIN_RECT_REBOX.
void TerrainRequeueRect(TerrainData *terrain, const TerrainRect &chunkRect, u32 options);
