// The file client: tasks, shared requests, the pump and completion.
#include "vx/download/dlclient.h"

#include <cstring>

#include "base/os/win32/exe/errdump/ederror.h"
#include "base/os/win32/exe/exeapi.h"
#include "base/os/win32/exe/exeheap.h"
#include "base/os/win32/exe/exelock.h"
#include "base/os/win32/exe/exetimer.h"
#include "base/rtl/array.h"
#include "base/rtl/exe/exefile.h"
#include "base/rtl/hash.h"
#include "base/rtl/log.h"
#include "base/rtl/prop.h"
#include "engine/event/event.h"
#include "vx/download/dldeps.h"
#include "vx/download/dlfind.h"
#include "vx/download/dlstore.h"

namespace {

// FileCliRequest flags.
constexpr u32 REQUEST_COUNTED = 0x80000000;     // counted as downloaded
constexpr u32 REQUEST_FAILED_ONCE = 0x40000000; // failed after arriving: ask whole

// FileCliTask flags.
constexpr u32 TASK_NO_DEPENDENCIES = 0x1;
// Besides signalling the event context on completion, posts the task's sequence to it.
constexpr u32 TASK_POST_EVENT = 0x2;
constexpr u32 TASK_ALL_FILES = 0x4;

// Module state bits.
constexpr u32 STATE_CHOSEN = 0x1;
constexpr u32 STATE_INFO = 0x2;
constexpr u32 STATE_REQUESTED = 0x4;
constexpr u32 STATE_LOADER = 0x8;
constexpr u32 STATE_DEPS_READY = 0x10;
constexpr u32 STATE_DEPS_PARSED = 0x40;

constexpr u32 REQUEST_HASH_SLOTS = 2048;
constexpr u32 TASK_ARRAY_CHUNK = 64;

// One wanted file, shared by every task that needs it. Each entry in a task's records holds a
// reference, and so does an entry in s_inFlight; the request is freed when the last one goes.
struct FileCliRequest {
    u32 refCount;
    u32 fileId; // 0: a cancel marker
    CHashLink hashLink;
    u32 baseId;
    u32 deltaId;
    u32 flags;
    bool inFlight;
};

// One caller's request. Records before nextIndex were already passed by the pump, as sent, in
// flight, pending or stored; those from it on are still to be looked at. While unexpanded is set,
// the records are not filled in yet.
struct FileCliTask {
    u32 priority;
    u32 sequence;
    u32 nextIndex;
    EventContext *eventContext;
    PropContext *propContext;
    u32 flags;
    bool unexpanded;
    CArray<u32> baseIds{TASK_ARRAY_CHUNK};
    CArray<FileCliRequest *> records{TASK_ARRAY_CHUNK};
};

// The record of property-context slot 8: the context's last sequence.
struct FileCliSlot {
    PropContext *context;
    u32 lastSequence;
};

// Created on first use and never freed, so it outlives the other statics. The same thread must be
// able to enter it again: DepLoader and FileCliRequestProgram hold it while calling
// FileCliRequestFront.
CCritSect &ClientLock() {
    static CCritSect *s_lock = new CCritSect;
    return *s_lock;
}

// Under the client lock.
CArchiveIo *s_clientArchive;
u32 s_programFileId;
u32 s_depFileId;
u32 s_thirdValue;
u32 s_state;
// Ordered by falling priority, equal ones in order of arrival; FileCliRequestFront puts its tasks
// ahead of all. The pump walks the list from the front.
CArray<FileCliTask *> s_tasks;
CHashDecl<FileCliRequest, &FileCliRequest::hashLink> s_requests;
// In the order of sending, cancel markers included. FileCliOnServerCanceled relies on this order.
CArray<FileCliRequest *> s_inFlight;
// Number of entries in s_inFlight that stand for real files; cancel markers are left out.
u32 s_outstanding;
u32 s_totalFileCount;
u32 s_downloadIndex;
u32 s_skippedCount;
u32 s_bloatIndex;
u32 s_totalBytes;
PropContext *s_private;
ExeTimer *s_depTimer;
FileDepWorkspace *s_workspace;
bool s_initialized;
u32 s_clientMode;

void FileCliPump();
void CompleteTasks(bool allRecords);

FileCliSlot *Slot(bool create) {
    auto *slot = (FileCliSlot *)PropContextGetSlot(PROP_SLOT_FILECLI);
    if (!slot && create) {
        slot = new FileCliSlot{GetContextSafe(), 0};
        PropContextSetSlot(PROP_SLOT_FILECLI, slot);
    }
    return slot;
}

// Sequences are numbered per property context, so the number alone does not identify a task; a
// caller can find only tasks of its own context.
FileCliTask *TaskFind(u32 sequence) {
    PropContext *context = GetContextSafe();
    for (FileCliTask *task : s_tasks)
        if (task->sequence == sequence && task->propContext == context)
            return task;
    return nullptr;
}

void RequestRelease(FileCliRequest *req) {
    ASSERT(req->refCount);
    if (--req->refCount)
        return;
    // Keeps the progress totals balanced. Each file request adds one to the total when made, one
    // to s_downloadIndex in its lifetime and one to s_bloatIndex here. A request dropped before it
    // arrived gets its download count now and is noted as skipped.
    if (req->fileId) {
        ++s_bloatIndex;
        if (!(req->flags & REQUEST_COUNTED)) {
            ++s_downloadIndex;
            ++s_skippedCount;
        }
    }
    // Destroyed by hand because RequestNew built it in memory from MEM_ALLOC.
    req->~FileCliRequest();
    MEM_FREE(req);
}

// Returns with a reference count of zero: the caller must add the first reference. A fileId of 0
// makes a cancel marker, which is neither hashed nor counted in the totals.
FileCliRequest *RequestNew(u32 fileId, u32 baseId) {
    auto *req = new (MEM_ALLOC(sizeof(FileCliRequest), MEM_FLAG_ZERO)) FileCliRequest();
    req->fileId = fileId;
    req->baseId = baseId;
    if (fileId) {
        // The table has no slots after FileCliDestroy until the next start,
        // and the storing stage may report a failed file in between.
        if (!s_requests.SlotCount())
            s_requests.HashSetSlotCount(REQUEST_HASH_SLOTS);
        s_requests.HashAdd(req, HashDword(fileId));
        ++s_totalFileCount;
    }
    return req;
}

// Also ends cancelled tasks. Requests still in flight survive through the reference s_inFlight
// holds. It signals no event; CompleteTasks does that beforehand.
void TaskDestroy(FileCliTask *task) {
    for (u32 i = 0; i < Count(s_tasks); ++i) {
        if (s_tasks[i] == task) {
            ArrayRemoveOrdered(s_tasks, i);
            break;
        }
    }
    for (FileCliRequest *req : task->records)
        RequestRelease(req);
    delete task;
}

void InFlightRemove(u32 index) {
    FileCliRequest *req = s_inFlight[index];
    ArrayRemoveOrdered(s_inFlight, index);
    req->inFlight = false;
    // The test of fileId comes first so that a marker does not lower s_outstanding, which it never
    // raised.
    if (req->fileId && !--s_outstanding)
        FileSrvSetBusy(false);
    // Comes last because it may free the request.
    RequestRelease(req);
}

void InFlightClear() {
    while (Count(s_inFlight))
        InFlightRemove(Count(s_inFlight) - 1);
}

// Adds the pairs to the task, leaving out stored files.
void TaskAddPairs(FileCliTask *task, const FileDepPair *pairs, u32 count) {
    for (u32 i = 0; i < count; ++i) {
        // A pair without a file id names nothing to fetch.
        if (!pairs[i].fileId)
            continue;
        u32 deltaId = 0, pending = 0;
        if (FileStoreQuery(&s_workspace, task->priority, pairs[i].fileId, pairs[i].baseId, &deltaId, &pending))
            continue;
        // A file already wanted by another task is not requested twice; its existing request gains
        // a reference instead.
        FileCliRequest *req = s_requests.HashFindDword(pairs[i].fileId, &FileCliRequest::fileId);
        if (!req) {
            req = RequestNew(pairs[i].fileId, pairs[i].baseId);
            // The file's data is already there but not stored yet, so it counts as downloaded and
            // skipped while the task still waits for it.
            if (pending) {
                req->flags |= REQUEST_COUNTED;
                ++s_downloadIndex;
                ++s_skippedCount;
            }
        }
        ++req->refCount;
        ArrayAdd(task->records, req);
    }
}

// Expands the task's base ids once the table is ready; false while not.
bool TaskPrepare(FileCliTask *task) {
    if (!task->unexpanded)
        return true;
    // Base ids can be turned into files only with the dependency table. Tasks from
    // FileCliRequestFront are never unexpanded, which lets the table itself be fetched before this
    // point.
    if (!(s_state & STATE_DEPS_READY))
        return false;
    CArray<FileDepPair> pairs;
    if (task->flags & TASK_ALL_FILES) {
        FileDepGetAll(&pairs);
    } else {
        // File id 0 is a placeholder for FileDepResolve to fill in.
        for (u32 base : task->baseIds)
            ArrayAdd(pairs, FileDepPair{0, base});
        FileDepResolve(&pairs, &s_workspace, (task->flags & TASK_NO_DEPENDENCIES) != 0);
    }
    ArrayClear(task->baseIds);
    task->unexpanded = false;
    TaskAddPairs(task, pairs.begin(), Count(pairs));
    return true;
}

// Sends requests for the tasks' files in order of priority, as far as the limit on outstanding
// files allows. It must run under the client lock, and is called again after each event that may
// free room or add work.
void FileCliPump() {
    if (!(s_state & STATE_CHOSEN))
        return;
    u32 batch[2 * FILECLI_BATCH_FILES];
    u32 batchCount = 0;
    for (u32 t = 0; t < Count(s_tasks); ++t) {
        FileCliTask *task = s_tasks[t];
        // A task that cannot be expanded yet holds back all tasks behind it, so less urgent files
        // do not overtake it.
        if (!TaskPrepare(task))
            break;
        while (task->nextIndex < Count(task->records)) {
            FileCliRequest *req = task->records[task->nextIndex];
            u32 deltaId = 0, pending = 0;
            if (FileStoreQuery(&s_workspace, task->priority, req->fileId, req->baseId, &deltaId, &pending) ||
                pending || req->inFlight) {
                ++task->nextIndex;
                continue;
            }
            // A new batch is begun only when a full one still fits under the limit, which avoids a
            // stream of tiny requests. Once begun, a batch may grow until the limit itself is
            // reached.
            if (s_outstanding >= FILECLI_MAX_OUTSTANDING ||
                (!batchCount && s_outstanding > FILECLI_MAX_OUTSTANDING - FILECLI_BATCH_FILES))
                break; // this task waits; later ones may still have work
            // After a failure the file is asked for whole, with delta 0, rather than as a
            // difference to another file.
            req->deltaId = (req->flags & REQUEST_FAILED_ONCE) ? 0 : deltaId;
            req->inFlight = true;
            ++req->refCount;
            ArrayAdd(s_inFlight, req);
            if (!s_outstanding++)
                FileSrvSetBusy(true);
            batch[2 * batchCount] = req->fileId;
            batch[2 * batchCount + 1] = req->deltaId;
            if (++batchCount == FILECLI_BATCH_FILES) {
                FileSrvSendRequest(batch, batchCount);
                batchCount = 0;
            }
            ++task->nextIndex;
        }
    }
    // Sends the last, partly filled batch, which may hold files of several tasks.
    if (batchCount)
        FileSrvSendRequest(batch, batchCount);
}

// Removes stored files from the tasks and finishes those left empty. Normally only records the
// pump has passed are tested; allRecords extends this to the rest, which FileCliCancelTask needs
// after resetting the priorities.
void CompleteTasks(bool allRecords) {
    for (u32 t = 0; t < Count(s_tasks);) {
        FileCliTask *task = s_tasks[t];
        if (task->unexpanded) {
            ++t;
            continue;
        }
        u32 limit = allRecords ? Count(task->records) : task->nextIndex;
        for (u32 i = 0; i < limit;) {
            FileCliRequest *req = task->records[i];
            u32 deltaId = 0, pending = 0;
            if (!FileStoreQuery(&s_workspace, task->priority, req->fileId, req->baseId, &deltaId, &pending)) {
                ++i;
                continue;
            }
            // The next record moves into place i, so i stays, while nextIndex and the limit shrink
            // with the list. With records a, b, c and nextIndex 2, removing a leaves b, c and
            // nextIndex 1, still pointing at c.
            ArrayRemoveOrdered(task->records, i);
            if (i < task->nextIndex)
                --task->nextIndex;
            --limit;
            RequestRelease(req);
        }
        if (Count(task->records)) {
            ++t;
            continue;
        }
        // Copied before TaskDestroy frees the task.
        u32 sequence = task->sequence;
        if (task->eventContext) {
            EventSignal(task->eventContext, sequence);
            if (task->flags & TASK_POST_EVENT)
                EventPost(task->eventContext, 0, 0, &sequence, sizeof(sequence));
        }
        TaskDestroy(task);
    }
}

u32 NextSequence() {
    FileCliSlot *slot = Slot(true);
    u32 sequence = slot->lastSequence + 1;
    // Skips 0 when the counter wraps from 0xFFFFFFFF, because FileCliGetTaskState takes 0 to mean
    // all tasks.
    if (!sequence)
        sequence = 1;
    slot->lastSequence = sequence;
    ASSERT(!TaskFind(sequence));
    return sequence;
}

// The task is not in s_tasks yet; the caller inserts it at the place that suits its priority.
FileCliTask *TaskNew(u32 priority, u32 flags) {
    FileCliTask *task = new FileCliTask;
    task->priority = priority;
    task->sequence = NextSequence();
    task->nextIndex = 0;
    task->eventContext = EventContextGetActive();
    task->propContext = GetContextSafe();
    task->flags = flags;
    task->unexpanded = false;
    return task;
}

void StartLoader() {
    // Needs the server's ids first, and runs once per set of ids: the loader bit stays set until
    // OnCorruptTable clears it. Both FileCliRequestFiles and FileCliOnServerChanged call this, so
    // either may come first.
    if ((s_state & STATE_INFO) && !(s_state & STATE_LOADER) && s_depTimer) {
        s_state |= STATE_LOADER;
        ExeTimerSet(s_depTimer, 0, 0);
    }
}

// A dependency table that does not load: it is deleted, and the server that
// sent it is dropped for good. The program ends only when no server is left
// to send a good one.
void OnCorruptTable(u32 code) {
    // Kept aside because s_depFileId is cleared before the rejection and the fatal message use it.
    const u32 fileId = s_depFileId;
    ArchiveIoFileDelete(s_clientArchive, fileId);
    ArchiveIoFileDelete(s_clientArchive, FILECLI_BASE_DEP_TABLE);
    ArchiveIoCommitWait(s_clientArchive);
    // The next chosen server's values are taken afresh, and the loader
    // runs again for its table. Forgotten before the rejection, which
    // chooses a server that is ready at once and hands its values over
    // right there.
    s_state &= ~(STATE_INFO | STATE_LOADER);
    s_programFileId = s_depFileId = s_thirdValue = 0;
    if (!FileSrvRejectChosen(fileId, code))
        ExeFatal("File %#x:%#x corrupt (%u)", fileId, FILECLI_BASE_DEP_TABLE, code);
}

void LoadTable(u32 bytes, const void *data) {
    const u32 code = FileDepLoad(bytes, data);
    if (code) {
        OnCorruptTable(code);
        return;
    }
    s_state |= STATE_DEPS_PARSED;
    FileStoreCleanup();
    // Set only after the store's cleanup; from here on TaskPrepare expands the waiting tasks.
    s_state |= STATE_DEPS_READY;
}

// Timer callback that takes the table from the archive if a good copy is there, and otherwise
// requests it ahead of everything else. A fetched table comes back through
// FileCliOnDependenciesStored.
u32 DepLoader(unsigned_ptr) {
    ClientLock().Enter();
    if (s_depFileId && !(s_state & STATE_DEPS_READY)) {
        u32 opened = 0;
        if (ArchiveIoFileOpen(s_clientArchive, s_depFileId, 0, FILE_OPEN_READ, &opened) && opened) {
            u32 bytes = 0;
            bool corrupt = false;
            void *data = ArchiveIoFileLock(s_clientArchive, s_depFileId, 0, opened, &bytes, &corrupt);
            // Data reported as corrupt is not parsed at all, but gets an error code so that it
            // takes the same path as a table that fails to load.
            const u32 code = corrupt ? FILEDEP_ERROR_TRUNCATED : FileDepLoad(bytes, data);
            if (data)
                ArchiveIoUnlock(data);
            ArchiveIoFileClose(s_clientArchive, s_depFileId, 0, &opened);
            if (!code) {
                s_state |= STATE_DEPS_PARSED;
                FileStoreCleanup();
                s_state |= STATE_DEPS_READY;
            } else {
                // The archive's copy is bad: fetch it again.
                LogMsg(2, "File %#x:%#x corrupt (%u) in the archive, fetched again", s_depFileId,
                       FILECLI_BASE_DEP_TABLE, code);
                ArchiveIoFileDelete(s_clientArchive, s_depFileId);
                ArchiveIoFileDelete(s_clientArchive, FILECLI_BASE_DEP_TABLE);
                FileCliRequestFront(s_depFileId, FILECLI_BASE_DEP_TABLE);
            }
        } else {
            FileCliRequestFront(s_depFileId, FILECLI_BASE_DEP_TABLE);
        }
    }
    FileCliPump();
    CompleteTasks(false);
    ClientLock().Leave();
    // Does not repeat by itself; StartLoader sets the timer again when needed.
    return (u32)EXE_TIMER_NEVER;
}

// Runs when a property context goes away and takes that context's tasks with it, so none is left
// pointing at it.
void SlotDestroy(void *record) {
    auto *slot = (FileCliSlot *)record;
    ClientLock().Enter();
    for (u32 t = 0; t < Count(s_tasks);) {
        if (s_tasks[t]->propContext == slot->context)
            TaskDestroy(s_tasks[t]);
        else
            ++t;
    }
    ClientLock().Leave();
    delete slot;
}

const u32 s_slotRegistered = PropRegisterDestroy(PROP_SLOT_FILECLI, SlotDestroy);

} // namespace

void FileCliInitialize(CArchiveIo *archive, u32 nameFlags) {
    ClientLock().Enter();
    ASSERT(!s_initialized);
    s_initialized = true;
    s_clientArchive = archive;
    s_requests.HashSetSlotCount(REQUEST_HASH_SLOTS);
    s_private = PropContextCreate(PROP_CONTEXT_NO_RECORDS);
    ExeTimerCreate(&s_depTimer, DepLoader, EXE_TIMER_NEVER, 0, s_private);
    ClientLock().Leave();
    // The store starts before the server connection, since arriving files are handed straight to
    // it. FileCliDestroy stops them in the opposite order.
    FileStoreStart(archive, s_private);
    FileSrvStart(nameFlags);
    (void)s_slotRegistered;
}

void FileCliDestroy() {
    if (s_initialized) {
        FileSrvStop();
        // Done before the lock is taken: DepLoader enters the same lock, so waiting for it while
        // holding the lock could block forever.
        ExeTimerDestroy(s_depTimer, EXE_TIMER_DESTROY_WAIT);
        FileStoreStop();
    }
    // Tasks made before the client started (the storing stage's reports of
    // failed files, requests while no archive was open) go as well.
    ClientLock().Enter();
    s_depTimer = nullptr;
    InFlightClear();
    while (Count(s_tasks))
        TaskDestroy(s_tasks[Count(s_tasks) - 1]);
    ArrayClear(s_tasks);
    ArrayClear(s_inFlight);
    // By now the in-flight list and the tasks have released their references, so no request is
    // left in the table.
    s_requests.HashDestroy();
    if (s_private)
        PropContextDestroy(s_private);
    s_private = nullptr;
    s_programFileId = s_depFileId = s_thirdValue = 0;
    s_state = 0;
    s_outstanding = 0;
    // Cleared after the releases above, which still change these counters.
    s_totalFileCount = s_downloadIndex = s_skippedCount = s_bloatIndex = s_totalBytes = 0;
    FileDepDestroy();
    FileDepFreeWorkspace(s_workspace);
    s_workspace = nullptr;
    s_clientArchive = nullptr;
    s_initialized = false;
    ClientLock().Leave();
}

u32 FileCliRequestFiles(const u32 *baseIds, u32 count, u32 flags) {
    ASSERT(baseIds || !count || (flags & FILECLI_REQUEST_ALL_FILES));
    ClientLock().Enter();
    s_state |= STATE_REQUESTED;
    StartLoader();
    const u32 priority = flags & FILECLI_REQUEST_PRIORITY_MASK;
    ASSERT(priority < FILECLI_NUM_PRIORITY);
    u32 taskFlags = 0;
    if (flags & FILECLI_REQUEST_NO_DEPENDENCIES)
        taskFlags |= TASK_NO_DEPENDENCIES;
    if (flags & FILECLI_REQUEST_POST_EVENT)
        taskFlags |= TASK_POST_EVENT;
    if (flags & FILECLI_REQUEST_ALL_FILES)
        taskFlags |= TASK_ALL_FILES;
    FileCliTask *task = TaskNew(priority, taskFlags);
    u32 at = 0;
    // Goes behind tasks of equal priority: with 3, 2, 2, 0 in the list, a new 2 is inserted at
    // index 3.
    while (at < Count(s_tasks) && s_tasks[at]->priority >= priority)
        ++at;
    ArrayInsert(s_tasks, at, task);
    if (!(taskFlags & TASK_ALL_FILES))
        ArrayAddRange(task->baseIds, baseIds, count);
    // A request for no files has nothing to expand and completes in the CompleteTasks call below,
    // so its event is signalled before the sequence is returned.
    task->unexpanded = (taskFlags & TASK_ALL_FILES) || count;
    const u32 sequence = task->sequence;
    FileCliPump();
    CompleteTasks(false);
    ClientLock().Leave();
    return sequence;
}

// Queues one known file without the dependency table, at the highest priority and ahead of the
// list. It does not pump; callers do that afterwards.
u32 FileCliRequestFront(u32 fileId, u32 baseId) {
    ClientLock().Enter();
    FileCliTask *task = TaskNew(FILECLI_NUM_PRIORITY - 1, 0);
    ArrayInsert(s_tasks, 0, task);
    const FileDepPair pair = {fileId, baseId};
    TaskAddPairs(task, &pair, 1);
    const u32 sequence = task->sequence;
    ClientLock().Leave();
    return sequence;
}

u32 FileCliRequestProgram() {
    ClientLock().Enter();
    // The id must have come from a server already, which FileCliGetProgramFileId reports as
    // complete.
    ASSERT(s_programFileId);
    const u32 sequence = FileCliRequestFront(s_programFileId, FILECLI_BASE_PROGRAM);
    FileCliPump();
    CompleteTasks(false);
    ClientLock().Leave();
    return sequence;
}

EFileCliState FileCliGetProgramFileId(u32 *fileId) {
    ClientLock().Enter();
    *fileId = s_programFileId;
    const EFileCliState state = s_programFileId ? FILECLI_STATE_COMPLETE : (EFileCliState)FileSrvGetState();
    ClientLock().Leave();
    return state;
}

EFileCliState FileCliGetTaskState(u32 sequence) {
    ClientLock().Enter();
    // A task that is no longer listed counts as complete, so a cancelled or unknown sequence does
    // too. Sequence 0 asks about the tasks of all contexts.
    bool complete = sequence ? !TaskFind(sequence) : !Count(s_tasks);
    const EFileCliState state = complete ? FILECLI_STATE_COMPLETE : (EFileCliState)FileSrvGetState();
    ClientLock().Leave();
    return state;
}

void FileCliCancelTask(u32 sequence) {
    ClientLock().Enter();
    if (FileCliTask *task = TaskFind(sequence)) {
        TaskDestroy(task);
        // Only when no task is left is the server told to stop. The marker records the place of
        // the cancel among the requests sent, and its single reference belongs to s_inFlight.
        if (!Count(s_tasks)) {
            FileCliRequest *marker = RequestNew(0, 0);
            marker->refCount = 1;
            marker->inFlight = true;
            ArrayAdd(s_inFlight, marker);
            FileSrvSendCancel();
        }
        FileStoreResetPriorities();
        // Queries every remaining record again with its task's priority, since the reset above
        // dropped the old ones.
        CompleteTasks(true);
    }
    ClientLock().Leave();
}

EFileCliState FileCliGetProgress(FileCliProgress *progress) {
    ASSERT(progress);
    ClientLock().Enter();
    memset(progress, 0, sizeof(*progress));
    progress->downloadIndex = s_downloadIndex;
    progress->skippedCount = s_skippedCount;
    progress->bloatIndex = s_bloatIndex;
    progress->totalFileCount = s_totalFileCount;
    // The file now arriving counts with what arrived whole, so that the
    // front end's estimate moves within a large file.
    FileSrvGetFileProgress(&progress->fileBytes, &progress->fileCompressed);
    progress->totalBytes = s_totalBytes + progress->fileBytes;
    bool waiting = !(s_state & STATE_INFO);
    for (FileCliTask *task : s_tasks)
        waiting = waiting || task->unexpanded;
    progress->waiting = waiting;
    EFileCliState state;
    // With nothing queued, held or outstanding, every request has been released, so both counters
    // must equal the total.
    if (s_programFileId && !Count(s_tasks) && !s_requests.Head() && !s_outstanding) {
        ASSERT(progress->downloadIndex == s_totalFileCount);
        ASSERT(progress->bloatIndex == s_totalFileCount);
        state = FILECLI_STATE_COMPLETE;
    } else {
        state = (EFileCliState)FileSrvGetState();
    }
    ClientLock().Leave();
    return state;
}

void FileCliSetMode(u32 mode) {
    s_clientMode = mode;
    FileStoreSetMode(mode & FILECLI_MODE_STORE_THRESHOLD, (mode & FILECLI_MODE_INTERACTIVE) ? 1 : 0);
    FileSrvSetMode((mode & FILECLI_MODE_LIGHT_WINDOW) ? 1 : 0);
}

u32 FileCliGetClientPort() {
    return FileSrvGetPort();
}

u32 FileCliUpdate() {
    // Runs before the lock is taken; the pump then runs on every update, but completion is checked
    // only if the pass finished something.
    const u32 finished = FileStoreForegroundPass();
    ClientLock().Enter();
    FileCliPump();
    if (finished)
        CompleteTasks(false);
    ClientLock().Leave();
    return finished;
}

void FileCliCompleteTasks() {
    ClientLock().Enter();
    CompleteTasks(false);
    ClientLock().Leave();
}

void FileCliOnServerChanged(u32 programFileId, u32 depFileId, u32 thirdValue) {
    ClientLock().Enter();
    if (programFileId) {
        // The ids of the first server are kept when the connection changes; only OnCorruptTable
        // clears them so that new ones are accepted.
        if (!(s_state & STATE_INFO)) {
            s_programFileId = programFileId;
            s_depFileId = depFileId;
            s_thirdValue = thirdValue;
        }
        s_state |= STATE_CHOSEN | STATE_INFO;
        if (s_state & STATE_REQUESTED)
            StartLoader();
        FileCliPump();
        CompleteTasks(false);
    } else {
        s_state &= ~STATE_CHOSEN;
        // The server is gone and so are its answers. Starting every task from its first record
        // makes the pump ask the next server for whatever is not stored.
        for (FileCliTask *task : s_tasks)
            task->nextIndex = 0;
        InFlightClear();
    }
    ClientLock().Leave();
}

// Takes over the data: it is freed here when the file was not in flight, and otherwise passed to
// the store. Returns 0 for such an unwanted file.
u32 FileCliOnFileArrived(u32 fileId, u32 crc, u32 outputBytes, u32 compressedBytes, u8 *data) {
    ClientLock().Enter();
    FileCliRequest *req = fileId ? s_requests.HashFindDword(fileId, &FileCliRequest::fileId) : nullptr;
    u32 index = 0;
    while (req && index < Count(s_inFlight) && s_inFlight[index] != req)
        ++index;
    if (!req || index == Count(s_inFlight)) {
        ClientLock().Leave();
        MEM_FREE(data);
        return 0;
    }
    s_totalBytes += compressedBytes;
    FileStoreOnArrival(fileId, req->deltaId, crc, outputBytes, compressedBytes, data);
    // A file that arrives again after a failure was counted the first time and must not advance
    // the progress twice.
    if (!(req->flags & REQUEST_COUNTED)) {
        req->flags |= REQUEST_COUNTED;
        ++s_downloadIndex;
    }
    // Comes after the store has taken the file, so that the pump does not see it as missing and
    // request it again. It may also free req, which must not be used below.
    InFlightRemove(index);
    FileCliPump();
    CompleteTasks(false);
    ClientLock().Leave();
    return 1;
}

void FileCliOnServerCanceled(u32 fileId) {
    ClientLock().Enter();
    u32 marker = 0;
    while (marker < Count(s_inFlight) && s_inFlight[marker]->fileId)
        ++marker;
    if (marker < Count(s_inFlight)) {
        // The server names the last file it handled before the cancel. With A, B, C and the marker
        // in flight and B named, keep is 2: C and the marker are removed, A and B stay. If the
        // file is not found, everything up to the marker goes.
        u32 keep = 0; // entries before this index stay in flight
        for (u32 i = 0; i < marker; ++i)
            if (s_inFlight[i]->fileId == fileId)
                keep = i + 1;
        // Counts down so that removals do not shift the entries still to be visited. Requests sent
        // after the marker are untouched.
        for (u32 i = marker + 1; i-- > keep;)
            InFlightRemove(i);
    }
    for (FileCliTask *task : s_tasks)
        task->nextIndex = 0;
    FileCliPump();
    ClientLock().Leave();
}

void FileCliOnFileFailed(u32 fileId, u32 baseId) {
    ClientLock().Enter();
    FileCliRequest *req = s_requests.HashFindDword(fileId, &FileCliRequest::fileId);
    bool dropServer = false;
    if (req) {
        // The first failure only makes the next request ask for the whole file; a second failure
        // of the same request drops the server.
        dropServer = (req->flags & REQUEST_FAILED_ONCE) != 0;
        req->flags |= REQUEST_FAILED_ONCE;
    }
    // The tasks that wanted the file have already moved past it, so a new front task brings it
    // before the pump again.
    FileCliRequestFront(fileId, baseId);
    if (dropServer)
        FileSrvDropChosen();
    FileCliPump();
    CompleteTasks(false);
    ClientLock().Leave();
}

void FileCliOnDependenciesStored(u32 baseId, u32 bytes, const void *data) {
    if (baseId != FILECLI_BASE_DEP_TABLE)
        ASSERT_NO_VALID_CASE(baseId);
    ClientLock().Enter();
    // A table that is already loaded is not replaced by a later one.
    if (!(s_state & STATE_DEPS_READY))
        LoadTable(bytes, data);
    FileCliPump();
    CompleteTasks(false);
    ClientLock().Leave();
}

u32 FileCliTestGetTasks(FileCliTestTask *tasks, u32 max) {
    ClientLock().Enter();
    const u32 count = Count(s_tasks);
    for (u32 i = 0; i < count && i < max; ++i) {
        const FileCliTask *task = s_tasks[i];
        tasks[i] = {task->sequence, task->priority, Count(task->baseIds), Count(task->records),
                    Count(task->records) ? task->records[0]->fileId : 0};
    }
    ClientLock().Leave();
    // The full number of tasks, which may be more than the max entries filled in.
    return count;
}

u32 FileCliTestGetMode() {
    return s_clientMode;
}
