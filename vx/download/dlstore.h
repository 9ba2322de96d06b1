// The storing stage of the downloads: turns a file received from a file
// server into a stored file of the data archive. It keeps the compressed
// bytes (parked in stream 255 of the file when it may not be stored yet),
// decompresses them, whole or as a delta against the previous version,
// checks the CRC-32 over the data followed by the file id, converts the
// file into the form the game loads, writes stream 0 and links the base id
// to the new version.
//
// Ids: a stored version is named by its file id and its base id; the id
// with the top bit set (file id | FILESTORE_RETIRED) names a retired
// previous version that only serves as a delta source until the new one is
// stored.
//
// Files are stored one at a time in passes over two work lists, most
// urgent priority first and oldest first within a priority; a pass never
// overtakes a file that has not arrived, unless that file failed (its
// check, its conversion or its parked copy) and is asked for again: a file
// that keeps failing holds up no other. The background pass runs on the
// timer thread, the foreground pass (conversions that need the client's
// event context) from FileCliUpdate on that context.
#pragma once

#include "base/rtl/array.h"
#include "base/rtl/types.h"

class CArchiveIo;
struct EventContext;
struct FileDepWorkspace;
struct PropContext;

constexpr u32 FILESTORE_RETIRED = 0x80000000;
// The stream that holds parked (not yet stored) data.
constexpr u8 FILESTORE_PARK_STREAM = 255;
// Reserved base ids: the dependency table (4097, and 4096 treated like it
// but never loaded) and the program image.
constexpr u32 FILESTORE_BASE_DEPS_OLD = 4096;
constexpr u32 FILESTORE_BASE_DEPS = 4097;
constexpr u32 FILESTORE_BASE_PROGRAM = 4102;
// Stored files whose lowest id is below this are left alone by the clean-up.
constexpr u32 FILESTORE_CLEANUP_MIN_ID = 8192;

// Conversion flags of a record.
enum : u32 {
    FILESTORE_BLOAT_CLIENT = 0x1,      // the conversion runs on the client context
    FILESTORE_BLOAT_NOT_INTERACTIVE = 0x2, // not run while storing is interactive
    FILESTORE_BLOAT_UNKNOWN = 0x80000000,
};

// File types of the conversion table.
enum : u32 {
    FILESTORE_TYPE_PLAIN = 0,
    FILESTORE_TYPE_TEXTURE = 1,
    FILESTORE_TYPE_SERVER_MAP = 2,
    FILESTORE_TYPE_MAP = 3,
    FILESTORE_TYPE_MODEL = 4,
    FILESTORE_TYPE_MODEL_SET = 5,
    FILESTORE_TYPE_TERRAIN_TEXTURE = 6,
    FILESTORE_TYPE_CONTAINER_8 = 7,
};

// Starts the stage on the archive: the calling event context (may be none)
// becomes the client context, which gets a quit handler; the background
// timer runs in `timerContext`.
void FileStoreStart(CArchiveIo *archive, PropContext *timerContext);
// Stores or parks everything and forgets the archive. The client context
// must be gone (FileStoreQuit) first.
void FileStoreStop();
// The quit of the client context: drains the foreground list; later
// conversions that need the context are parked.
void FileStoreQuit();

// 1 when the file is stored. Otherwise a record is made (or found; its
// priority and those of its dependencies are raised to `priority`, resolved
// in the caller's dependency workspace): `*deltaId` is the older version to
// ask a delta against (0: whole file) and `*pending` 1 when the data is held
// (in memory or parked).
u32 FileStoreQuery(FileDepWorkspace **workspace, u32 priority, u32 fileId, u32 baseId, u32 *deltaId,
                   u32 *pending);
// Takes over `data` (MEM_ALLOC'd, `compressedBytes` long; null when the
// arrival only announces a new delta id), which the stage frees.
void FileStoreOnArrival(u32 fileId, u32 deltaId, u32 crc, u32 outputBytes, u32 compressedBytes, void *data);
// Priority threshold (files below it are parked on arrival) and whether
// storing is interactive (incremental conversions, maps wait).
void FileStoreSetMode(u32 threshold, u32 interactive);
void FileStoreResetPriorities();
// One foreground pass on the client context: 1 when a file was finished.
u32 FileStoreForegroundPass();
// Retires outdated stored files against the loaded dependency table.
void FileStoreCleanup();

// The CRC a file server announces for the data of `fileId`.
u32 FileStoreCrc(u32 fileId, const void *data, u32 bytes);
// The file type of downloaded data (FILESTORE_TYPE_*).
u32 FileStoreGetType(u32 bytes, const void *data);

// --- Tests only ----------------------------------------------------------------
// With manual set before FileStoreStart, no background timer is made and the
// test runs the background passes itself.
void FileStoreSetManual(bool manual);
// Runs background passes on the calling thread until one ends with nothing
// done (no timer thread involved): for tests that step the stage.
void FileStoreRunBackground();
// Records not yet finished.
u32 FileStorePendingCount();
