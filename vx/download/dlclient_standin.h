// STAND-IN of the file-server client and its dependency table, until they
// are built: the storing stage, the download front end and the splash call
// them by these names. The client here connects nowhere: its state and
// progress come from a table the tests feed, its requests are recorded, and
// the storing stage's reports (failed files, a stored dependency table) are
// recorded too. The dependency table is a real parse of the table format,
// enough for the storing stage's table comparison and clean-up pass.
#pragma once

#include "base/rtl/array.h"
#include "base/rtl/types.h"

class CArchiveIo;

constexpr u32 FILECLI_NUM_PRIORITY = 3;

enum EFileCliState : u32 {
    FILECLI_STATE_LOOKUP = 0,
    FILECLI_STATE_CONNECTING = 1,
    FILECLI_STATE_CONNECTED = 2,
    FILECLI_STATE_COMPLETE = 3,
    FILECLI_STATE_CONNECT_FAILURE = 4,
};

struct FileCliProgress {
    u32 currentBytes;     // received of the file now arriving
    u32 currentSize;      // its compressed size
    u32 downloadIndex;
    u32 skipped;
    u32 bloatIndex;
    u32 totalFileCount;
    u32 totalBytes;       // received since start
    u32 waiting;
};

// {file id, base id}
struct FileDepPair {
    u32 fileId;
    u32 baseId;
};

void FileCliInitialize(CArchiveIo *archive, u32 nameFlags);
void FileCliDestroy();
u32 FileCliRequestFiles(const u32 *baseIds, u32 count, u32 flags);
u32 FileCliRequestProgram();
EFileCliState FileCliGetProgramFileId(u32 *fileId);
EFileCliState FileCliGetTaskState(u32 sequence);
void FileCliCancelTask(u32 sequence);
EFileCliState FileCliGetProgress(FileCliProgress *progress);
void FileCliSetMode(u32 mode);
u32 FileCliGetClientPort();
// The foreground store pass; then tasks complete. Non-zero when a file was
// finished.
u32 FileCliUpdate();
void FileCliOnFileFailed(u32 fileId, u32 baseId);
// 0, or the table's load error.
u32 FileCliOnDependenciesStored(u32 baseId, u32 bytes, const void *data);

struct FileDepWorkspace;
// Dependencies first, each once; unknown base ids are dropped.
void FileDepResolve(CArray<FileDepPair> *pairs, FileDepWorkspace **workspace, u32 listedOnly);
void FileDepFreeWorkspace(FileDepWorkspace *workspace);
void FileDepParse(u32 bytes, const void *data, CArray<FileDepPair> *pairs);
void FileDepGetAll(CArray<FileDepPair> *pairs);

// --- Tests only ----------------------------------------------------------------
void FileCliStandinReset();
void FileCliStandinSetState(EFileCliState state, const FileCliProgress &progress);
void FileCliStandinSetProgramFileId(u32 fileId);
// State that every task (and the program image task) reports.
void FileCliStandinSetTaskState(EFileCliState state);
// The table FileDepGetAll answers (as a table file's bytes).
void FileCliStandinSetTable(u32 bytes, const void *data);
// Recorded calls.
struct FileCliStandinCall {
    u32 what; // 1 request files, 2 request program, 3 cancel, 4 failed, 5 table stored, 6 set mode
    u32 a;
    u32 b;
    u32 count;
};
u32 FileCliStandinCallCount();
FileCliStandinCall FileCliStandinCallGet(u32 index);
void FileCliStandinCallsClear();
