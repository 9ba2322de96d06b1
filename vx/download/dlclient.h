// The file client: fetches the data files the archive lacks from a chosen
// file server while the game runs. Callers hand it lists of base ids; it
// expands them through the dependency table (dldeps.h) into the file ids of
// the current versions, leaves out what the archive holds, requests the rest
// from the server (dlfind.h, dlproto.h) and hands each received file to the
// storing stage, which writes it into the archive. A caller learns that its
// files are stored when its request's sequence number is complete
// (FileCliGetTaskState) and its event context is signalled with it.
//
// Process-wide state behind the client lock; property-context slot 8 holds
// only each context's last sequence number. Lock order: the client lock,
// then the server lock, the storing lock or the dependency lock.
#pragma once

#include "base/rtl/types.h"

class CArchiveIo;

constexpr u32 FILECLI_NUM_PRIORITY = 3;
// Reserved base ids.
constexpr u32 FILECLI_BASE_DEP_TABLE = 4097;
constexpr u32 FILECLI_BASE_PROGRAM = 4102;
// At most this many files outstanding at the server, asked for in batches.
constexpr u32 FILECLI_MAX_OUTSTANDING = 32;
constexpr u32 FILECLI_BATCH_FILES = 16;

enum EFileCliState : u32 {
    FILECLI_STATE_LOOKUP = 0,
    FILECLI_STATE_CONNECTING = 1,
    FILECLI_STATE_CONNECTED = 2,
    FILECLI_STATE_COMPLETE = 3,
    FILECLI_STATE_CONNECT_FAILURE = 4,
};

// FileCliRequestFiles flags.
enum : u32 {
    FILECLI_REQUEST_PRIORITY_MASK = 0x3,
    FILECLI_REQUEST_POST_EVENT = 0x10,  // post event 0 with the sequence on completion
    FILECLI_REQUEST_NO_DEPENDENCIES = 0x20,
    FILECLI_REQUEST_ALL_FILES = 0x40,   // every file of the table; the list is ignored
};

// FileCliSetMode bits.
enum : u32 {
    FILECLI_MODE_STORE_THRESHOLD = 0x3,
    FILECLI_MODE_INTERACTIVE = 0x40000000,
    FILECLI_MODE_LIGHT_WINDOW = 0x80000000,
};

struct FileCliProgress {
    u32 fileBytes;          // received of the file now arriving
    u32 fileCompressed;     // its compressed size
    u32 downloadIndex;      // requests counted as downloaded or not needed
    u32 skippedCount;       // requests that needed no download
    u32 bloatIndex;         // requests finished
    u32 totalFileCount;     // requests created
    u32 totalBytes;         // bytes received since start
    u32 waiting;            // 1 while base ids wait for the table or no server answered yet
};

// Works on the archive's file interface (DownloadArchiveGetInterface); the
// calling event context becomes the client context of the storing stage.
void FileCliInitialize(CArchiveIo *archive, u32 nameFlags);
void FileCliDestroy();
// Returns the request's sequence number (never 0).
u32 FileCliRequestFiles(const u32 *baseIds, u32 count, u32 flags);
u32 FileCliRequestProgram();
EFileCliState FileCliGetProgramFileId(u32 *fileId);
EFileCliState FileCliGetTaskState(u32 sequence);
void FileCliCancelTask(u32 sequence);
EFileCliState FileCliGetProgress(FileCliProgress *progress);
void FileCliSetMode(u32 mode);
u32 FileCliGetClientPort();
// Every frame: the foreground store pass, then pump and complete tasks.
// Non-zero when the pass finished a file.
u32 FileCliUpdate();

// --- From the server side and the storing stage ------------------------------------

void FileCliOnServerChanged(u32 programFileId, u32 depFileId, u32 thirdValue);
// 0 when no request of that file id exists (the data is freed).
u32 FileCliOnFileArrived(u32 fileId, u32 crc, u32 outputBytes, u32 compressedBytes, u8 *data);
void FileCliOnServerCanceled(u32 fileId);
void FileCliOnFileFailed(u32 fileId, u32 baseId);
void FileCliOnDependenciesStored(u32 baseId, u32 bytes, const void *data);
// A task of priority 2 at the very front for one already expanded file.
u32 FileCliRequestFront(u32 fileId, u32 baseId);
// Lets the store's background pass complete tasks.
void FileCliCompleteTasks();

// --- Tests only ----------------------------------------------------------------
// One task as the pump sees it: base ids still to expand, files held.
struct FileCliTestTask {
    u32 sequence;
    u32 priority;
    u32 baseIdCount;
    u32 recordCount;
    u32 firstFileId; // of the first file held, 0 when none
};
// Fills up to `max` tasks in pump order; returns how many tasks exist.
u32 FileCliTestGetTasks(FileCliTestTask *tasks, u32 max);
// The last mode word given to FileCliSetMode.
u32 FileCliTestGetMode();
