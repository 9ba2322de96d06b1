// Terrain task queues (see trntask.h).
#include "engine/map/terrain/trntask.h"

#include <new>

#include "base/os/win32/exe/errdump/ederror.h"

using namespace ITerrain;

namespace {

// The pools in their order: build, decimate, light, predecimate, texture.
u32 PoolOf(u32 taskType) {
    // Pools and queues are numbered differently: TASK_PREDECIMATE is queue 1 but pool 3,
    // TASK_DECIMATE queue 2 but pool 1, TASK_LIGHT queue 3 but pool 2. Code that starts from a
    // task type has to go through here to find its pool.
    switch (taskType) {
    case TASK_BUILD:
        return 0;
    case TASK_DECIMATE:
        return 1;
    case TASK_LIGHT:
        return 2;
    case TASK_PREDECIMATE:
        return 3;
    case TASK_TEXTURE:
        return 4;
    default:
        ASSERT_NO_VALID_CASE(taskType);
    }
}

// Indexed by pool number, not by task type, so the strings must keep the order of PoolOf.
const char *const s_poolTags[TASKS] = {"ITerrain::BuildTask", "ITerrain::DecimateTask", "ITerrain::LightTask",
                                       "ITerrain::PredecimateTask", "ITerrain::TextureTask"};

// The casts rely on each queue holding records of its own type alone. A decimate task has no
// coordinate, so TASK_DECIMATE ends in the assertion.
TerrainCoord *CoordOf(TaskHead *task, u32 taskType) {
    switch (taskType) {
    case TASK_BUILD:
        return &static_cast<BuildTask *>(task)->coord;
    case TASK_PREDECIMATE:
        return &static_cast<PredecimateTask *>(task)->coord;
    case TASK_LIGHT:
        return &static_cast<LightTask *>(task)->coord;
    case TASK_TEXTURE:
        return &static_cast<TextureTask *>(task)->coord;
    default:
        ASSERT_NO_VALID_CASE(taskType);
    }
}

// The record was built by placement new in pool memory, so its destructor is run by hand before
// the memory goes back to the pool it came from. Remove unlinks it first.
void FreeTask(TaskMgr *mgr, u32 taskType, TaskHead *task) {
    task->~TaskHead();
    mgr->pools[PoolOf(taskType)].PoolFree(task);
}

void Append(TaskMgr *mgr, u32 taskType, TaskHead *task, u32 sequence) {
    TaskQueue &queue = mgr->queues[taskType];
    task->sequence = sequence;
    queue.m_queue.ListAddTail(task);
    // Only a task that enters an empty queue becomes its head: after sequences 7 and 8 are
    // appended, headSequence is still 7.
    if (!queue.count++)
        queue.headSequence = sequence;
    ++mgr->total;
}

// Unlinks and frees a task of the queue, keeping the head sequence.
void Remove(TaskMgr *mgr, u32 taskType, TaskHead *task) {
    TaskQueue &queue = mgr->queues[taskType];
    queue.m_queue.ListUnlink(task);
    FreeTask(mgr, taskType, task);
    --queue.count;
    --mgr->total;
    // The head is read again because the removed task may have been the first one. A queue of 7, 9
    // that loses its first task gets 9; an emptied queue gets 0, which means something only
    // together with count.
    const TaskHead *head = queue.m_queue.Head();
    queue.headSequence = head ? head->sequence : 0;
}

// Picks the queue whose first task has the smallest sequence. The comparison is strict, so a tie
// goes to the lower task type: with build at 9, predecimate at 7 and light at 7, predecimate is
// chosen. Only heads are compared, so sequences must not decrease along a queue.
void Choose(TaskMgr *mgr) {
    if (!mgr->total) {
        mgr->currentSequence = 0;
        return;
    }
    u32 best = TASK_NONE;
    // Doubles as the mark for nothing found, so a task must not carry sequence 0xFFFFFFFF: it is
    // never picked, and alone it trips the assertion below.
    u32 bestSequence = 0xFFFFFFFF;
    if (mgr->queues[TASK_BUILD].count) {
        bestSequence = mgr->queues[TASK_BUILD].headSequence;
        if (bestSequence != 0xFFFFFFFF)
            best = TASK_BUILD;
    }
    for (u32 type = TASK_PREDECIMATE; type <= TASK_TEXTURE; ++type) {
        const TaskQueue &queue = mgr->queues[type];
        if (queue.count && queue.headSequence < bestSequence) {
            best = type;
            bestSequence = queue.headSequence;
        }
    }
    if (!(best != TASK_NONE))
        AssertFail("bestTask != TASK_NONE", __FILE__, __LINE__);
    mgr->m_activeTask = best;
    mgr->currentSequence = bestSequence;
}

// After a task of the active queue went and that queue has no more tasks of
// the current sequence: on to the next queue that has.
void Advance(TaskMgr *mgr) {
    if (!(mgr->m_activeTask < TASKS))
        AssertFail("m_activeTask < TASKS", __FILE__, __LINE__);
    // Steps before it tests, so the queue just finished is passed over. The test against TASKS
    // comes first and keeps queues[TASK_NONE], one past the array, from being read.
    do {
        ++mgr->m_activeTask;
        if (!(mgr->m_activeTask <= TASK_NONE))
            AssertFail("m_activeTask <= TASK_NONE", __FILE__, __LINE__);
    } while (mgr->m_activeTask < TASKS && !(mgr->queues[mgr->m_activeTask].count &&
                                            mgr->queues[mgr->m_activeTask].headSequence == mgr->currentSequence));
    // No later queue has the sequence, so all queues are compared afresh, including earlier ones
    // that got work meanwhile. With nothing left the manager stays at TASK_NONE.
    if (mgr->m_activeTask == TASK_NONE) {
        if (!mgr->total)
            mgr->currentSequence = 0;
        else
            Choose(mgr);
    }
}

// Removing from a queue that is not active leaves the choice alone; the active one is kept while
// its head still has the current sequence.
void AdvanceIfDone(TaskMgr *mgr, u32 taskType) {
    if (taskType != mgr->m_activeTask)
        return;
    const TaskQueue &queue = mgr->queues[taskType];
    if (!queue.count || queue.headSequence != mgr->currentSequence)
        Advance(mgr);
}

} // namespace

void TerrainTaskMgrInit(TaskMgr *mgr) {
    for (TaskQueue &queue : mgr->queues) {
        queue.count = 0;
        queue.headSequence = 0;
    }
    mgr->currentSequence = 0;
    mgr->m_activeTask = TASK_NONE;
    mgr->total = 0;
}

void TerrainTaskMgrDestroy(TaskMgr *mgr) {
    // Remove lowers count and total as it goes, so total ends at 0. The records live in the pools,
    // which is why the pools are destroyed only after the last task is gone.
    for (u32 type = 0; type < TASKS; ++type)
        while (TaskHead *task = mgr->queues[type].m_queue.Head())
            Remove(mgr, type, task);
    // Texture, predecimate, light, decimate, build.
    for (u32 pool = TASKS; pool-- > 0;)
        mgr->pools[pool].PoolDestroy();
    for (const TaskQueue &queue : mgr->queues)
        if (queue.m_queue.Head())
            AssertFail("!m_queue.Head()", __FILE__, __LINE__);
    mgr->m_activeTask = TASK_NONE;
    mgr->currentSequence = 0;
}

void TerrainTaskQueue(TaskMgr *mgr, u32 taskType, u32 sequence, const TerrainCoord &coord) {
    CPool &pool = mgr->pools[PoolOf(taskType)];
    const char *tag = s_poolTags[PoolOf(taskType)];
    TaskHead *task;
    switch (taskType) {
    case TASK_BUILD: {
        BuildTask *build = new (pool.PoolAlloc(sizeof(BuildTask), tag)) BuildTask;
        build->coord = coord;
        // Plain new leaves the number fields unset, so every phase and step is written before the
        // task is linked.
        build->phase = 0;
        task = build;
        break;
    }
    case TASK_PREDECIMATE: {
        PredecimateTask *predecimate = new (pool.PoolAlloc(sizeof(PredecimateTask), tag)) PredecimateTask;
        predecimate->coord = coord;
        task = predecimate;
        break;
    }
    case TASK_LIGHT: {
        LightTask *light = new (pool.PoolAlloc(sizeof(LightTask), tag)) LightTask;
        light->coord = coord;
        task = light;
        break;
    }
    case TASK_TEXTURE: {
        TextureTask *texture = new (pool.PoolAlloc(sizeof(TextureTask), tag)) TextureTask;
        texture->coord = coord;
        texture->phase = 0;
        texture->step = 0;
        task = texture;
        break;
    }
    default:
        ASSERT_NO_VALID_CASE(taskType);
    }
    Append(mgr, taskType, task, sequence);
}

void TerrainTaskQueueDecimate(TaskMgr *mgr, u32 taskType, u32 sequence) {
    if (!(taskType == TASK_DECIMATE))
        AssertFail("taskType == TASK_DECIMATE", __FILE__, __LINE__);
    DecimateTask *task =
        new (mgr->pools[PoolOf(TASK_DECIMATE)].PoolAlloc(sizeof(DecimateTask), s_poolTags[PoolOf(TASK_DECIMATE)]))
            DecimateTask;
    task->phase = 0;
    Append(mgr, TASK_DECIMATE, task, sequence);
}

// Queuing never picks a queue; the choice waits until this call finds none active. A sequence once
// chosen stays current even if an older one is queued later. The result is 0 when nothing is
// queued.
u32 TerrainTaskGetSequence(TaskMgr *mgr) {
    if (mgr->total && mgr->m_activeTask == TASK_NONE)
        Choose(mgr);
    return mgr->currentSequence;
}

TaskHead *TerrainTaskGetHead(const TaskMgr *mgr, u32 taskType) {
    ASSERT(taskType < TASKS);
    return mgr->queues[taskType].m_queue.Head();
}

void TerrainTaskDone(TaskMgr *mgr, u32 taskType) {
    ASSERT(taskType < TASKS);
    TaskHead *head = mgr->queues[taskType].m_queue.Head();
    if (!head)
        return;
    // Frees the record, so a pointer got from TerrainTaskGetHead must not be used after this.
    Remove(mgr, taskType, head);
    AdvanceIfDone(mgr, taskType);
}

void TerrainTaskRemoveChunk(TaskMgr *mgr, u32 taskType, const TerrainCoord &coord) {
    TaskQueue &queue = mgr->queues[taskType];
    for (TaskHead *task = queue.m_queue.Head(); task;) {
        // Fetched first, because Remove unlinks and frees the task.
        TaskHead *next = queue.m_queue.Next(task);
        const TerrainCoord *at = CoordOf(task, taskType);
        if (at->x == coord.x && at->y == coord.y) {
            Remove(mgr, taskType, task);
            AdvanceIfDone(mgr, taskType);
        }
        task = next;
    }
}
