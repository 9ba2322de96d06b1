// The file dependency table: for every base id the game knows, the file id
// of its current version and the base ids it needs (a model its textures, a
// map its models). The table is itself a data file (base id 4097), loaded
// once per run; the file client turns lists of base ids into the
// dependency-ordered file ids to fetch, the storing stage compares old and
// new tables.
//
// Table file, little-endian u32 words: a format word 0, then records to the
// end: file id (non-zero), base id (non-zero), the base ids it depends on
// (non-zero), 0.
//
// The table comes from a file server, so every reader here takes it as
// untrusted: a dependency without a record, a base id listed twice and a
// cycle are logged and skipped, never followed.
#pragma once

#include "base/rtl/array.h"
#include "base/rtl/types.h"

// FileDepLoad results.
enum : u32 {
    FILEDEP_OK = 0,
    FILEDEP_ERROR_TRUNCATED = 1,    // under 4 bytes, or a record under 8
    FILEDEP_ERROR_FORMAT = 2,       // format word not 0
    FILEDEP_ERROR_FILE_ID = 3,      // a file id of 0
    FILEDEP_ERROR_BASE_ID = 4,      // a base id of 0
    FILEDEP_ERROR_UNTERMINATED = 5, // a record without its closing 0
};

struct FileDepPair {
    u32 fileId;
    u32 baseId;
};

// A caller's reusable resolution workspace (opaque).
struct FileDepWorkspace;

// Loads a table into the process-wide table (records add to what is loaded;
// the client loads one table per run). 0, or a FILEDEP_ERROR_* code; a
// table with an error adds nothing.
u32 FileDepLoad(u32 bytes, const void *table);
// Replaces `pairs` (only their base ids are read) by the resolved pairs:
// every needed file once, each after the files it depends on, the inputs in
// their order; base ids without a record are dropped. With listedOnly, only
// the listed base ids that have records, in input order. *workspace is
// created when null and left empty for the next call.
void FileDepResolve(CArray<FileDepPair> *pairs, FileDepWorkspace **workspace, bool listedOnly);
// Appends {file id, base id} of every loaded record, in load order.
void FileDepGetAll(CArray<FileDepPair> *pairs);
// Appends {file id, base id} of every record of a table buffer without
// loading it. A malformed buffer is logged and yields the records before
// the fault.
void FileDepParse(u32 bytes, const void *table, CArray<FileDepPair> *pairs);
// Destroys a workspace (nothing for null).
void FileDepFreeWorkspace(FileDepWorkspace *workspace);
// Frees the loaded table.
void FileDepDestroy();
// Records loaded.
u32 FileDepGetCount();
