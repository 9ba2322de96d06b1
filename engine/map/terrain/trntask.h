// Terrain task queues: all slow terrain work (building a chunk, choosing and
// reducing its detail, lighting and texturing it) is cut into tasks that
// wait in five queues and run a few at a time within the frame's budget
// (trnupdate.h). Each task carries a sequence number; the queues are worked
// oldest sequence first, and within one sequence in queue order, so that the
// work one camera move causes is finished, queue by queue, before the work
// of a later move begins. Task records come from a pool per type and are
// linked intrusively: queuing, choosing and finishing allocate nothing once
// the pools have grown.
#pragma once

#include "base/rtl/list.h"
#include "base/rtl/pool.h"
#include "base/rtl/types.h"
#include "engine/map/terrain/trntypes.h"

// Task types, in order of precedence: the queue indexes.
enum : u32 {
    TASK_BUILD = 0,
    TASK_PREDECIMATE = 1,
    TASK_DECIMATE = 2,
    TASK_LIGHT = 3,
    TASK_TEXTURE = 4,
    TASK_NONE = 5, // no queue active
    TASKS = 5,
};

namespace ITerrain {

struct TaskHead {
    u32 sequence;
    CLink link;
};

struct BuildTask : TaskHead {
    TerrainCoord coord;
    u32 phase; // 0 build the geometry, 1 create the geoset
};

struct PredecimateTask : TaskHead {
    TerrainCoord coord;
};

// One decimate task serves every chunk listed for it.
struct DecimateTask : TaskHead {
    u32 phase; // 0 triangulate, 1 deliver splits, 2 model
};

struct LightTask : TaskHead {
    TerrainCoord coord;
};

struct TextureTask : TaskHead {
    TerrainCoord coord;
    u32 phase; // 0..5
    u32 step;  // the phase's progress, 0 when queued
};

struct TaskQueue {
    CList<TaskHead> m_queue{&TaskHead::link};
    u32 count;
    u32 headSequence; // the first task's, 0 when empty
};

struct TaskMgr {
    TaskQueue queues[TASKS];
    CPool pools[TASKS]; // build, decimate, light, predecimate, texture
    u32 currentSequence;
    u32 m_activeTask;
    u32 total;
};

} // namespace ITerrain

void TerrainTaskMgrInit(ITerrain::TaskMgr *mgr);
// Frees every queued task and the pools.
void TerrainTaskMgrDestroy(ITerrain::TaskMgr *mgr);
// Appends a task of type 0, 1, 3 or 4 for the chunk at the tail of its
// queue, at phase 0.
void TerrainTaskQueue(ITerrain::TaskMgr *mgr, u32 taskType, u32 sequence, const TerrainCoord &coord);
void TerrainTaskQueueDecimate(ITerrain::TaskMgr *mgr, u32 taskType, u32 sequence);
// The sequence being worked; chooses the next queue first when none is
// active and tasks exist.
u32 TerrainTaskGetSequence(ITerrain::TaskMgr *mgr);
// The first task of a queue, or null.
ITerrain::TaskHead *TerrainTaskGetHead(const ITerrain::TaskMgr *mgr, u32 taskType);
// Removes the first task of the queue; when it is the active queue and has
// no more tasks of the current sequence, moves on.
void TerrainTaskDone(ITerrain::TaskMgr *mgr, u32 taskType);
// Removes every task of the queue for the chunk.
void TerrainTaskRemoveChunk(ITerrain::TaskMgr *mgr, u32 taskType, const TerrainCoord &coord);
