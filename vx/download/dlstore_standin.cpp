// Stand-in of the storing stage.
#include "vx/download/dlstore_standin.h"
#include "vx/download/dlarray.h"

#include <cstring>

#include "base/compress/cmpapi.h"
#include "base/os/win32/exe/errdump/ederror.h"
#include "base/os/win32/exe/exeheap.h"
#include "base/os/win32/exe/exelock.h"
#include "base/rtl/array.h"
#include "base/rtl/crc.h"
#include "base/rtl/log.h"
#include "vx/download/dlclient.h"

namespace {

// Keeps a record for each file the client has asked about and turns arrived data into archive
// files. A query adds a record when the file is not stored, the arrival fills it in, and a later
// foreground pass takes it out, decompresses, checks and writes the file, and tells the client if
// that failed. An arrival without a record is dropped, so the query has to come first. Records and
// archive handle are shared under one lock.
struct StoreRecord {
    u32 fileId;
    u32 baseId;
    u32 deltaId;
    u32 crc;
    u32 outputBytes;
    u32 compressedBytes;
    u8 *data; // null until it arrives
};

// Made on first use and not deleted, so the lock stays usable while other statics are destroyed at
// exit.
CCritSect &StoreLock() {
    static CCritSect *s_lock = new CCritSect;
    return *s_lock;
}

// Under the storing lock.
HArchive s_archive;
CArray<StoreRecord> s_records;

// The pointer leads into the array, so it holds only while the lock is held and no record is added
// or removed.
StoreRecord *Find(u32 fileId) {
    for (StoreRecord &rec : s_records)
        if (rec.fileId == fileId)
            return &rec;
    return nullptr;
}

bool IsStored(u32 fileId, u32 baseId) {
    if (!FileExists(s_archive, fileId, 0))
        return false;
    u32 lowest = 0, highest = 0;
    if (baseId == fileId)
        return true;
    // The file's existence is not enough: the base id's links must also end at it. For base 100
    // and file 120 the range must be exactly 100 to 120.
    return FileGetLinkRange(s_archive, fileId, &lowest, &highest) && lowest == baseId && highest == fileId;
}

// Decompresses and checks the record's data; the output (MemAlloc) or null.
u8 *Unpack(const StoreRecord &rec) {
    const void *old = nullptr;
    u32 oldBytes = 0;
    HFile source = nullptr;
    // If the delta source cannot be opened, decompression runs without old data and the check
    // below still decides.
    if (rec.deltaId) {
        source = FileOpenInArchive(s_archive, rec.deltaId, 0, FILE_OPEN_READ, nullptr);
        if (source)
            old = FileLock(source, &oldBytes);
    }
    u8 *output = (u8 *)MEM_ALLOC(rec.outputBytes, 0);
    bool good = CmpDecompress(output, rec.outputBytes, rec.data, rec.compressedBytes, old, oldBytes);
    if (source) {
        FileUnlock(source, old);
        FileClose(source);
    }
    if (good) {
        u8 id[4];
        memcpy(id, &rec.fileId, 4);
        // The CRC runs on over the four id bytes, so good data that came under the wrong file id
        // fails as well.
        good = CrcCompute(CrcCompute(0, output, rec.outputBytes), id, 4) == rec.crc;
    }
    if (!good) {
        MEM_FREE(output);
        return nullptr;
    }
    return output;
}

bool Write(const StoreRecord &rec, const u8 *output) {
    // The previous version goes; the base id moves to the new one.
    u32 lowest = 0, highest = 0;
    // Storing file 120 over base 100 whose links end at 110 deletes 100 and 110 first. Unpack must
    // be done by then, since 110 may be the delta source.
    if (rec.baseId != rec.fileId && FileGetLinkRange(s_archive, rec.baseId, &lowest, &highest) &&
        highest != rec.fileId) {
        FileDelete(s_archive, rec.baseId);
        FileDelete(s_archive, highest);
    }
    HFile file = FileOpenInArchive(s_archive, rec.fileId, 0, FILE_OPEN_WRITE, nullptr);
    if (!file)
        return false;
    const bool written = FileWrite(file, output, rec.outputBytes);
    FileClose(file);
    if (written && rec.baseId != rec.fileId && !FileExists(s_archive, rec.baseId, 0))
        FileLink(s_archive, rec.baseId, rec.fileId);
    return written;
}

} // namespace

void FileStoreStart(HArchive archive) {
    StoreLock().Enter();
    s_archive = archive;
    StoreLock().Leave();
}

void FileStoreStop() {
    StoreLock().Enter();
    // Data that arrived but was not stored yet belongs to its record and is freed here.
    for (StoreRecord &rec : s_records)
        if (rec.data)
            MEM_FREE(rec.data);
    ArrayClear(s_records);
    s_archive = nullptr;
    StoreLock().Leave();
}

u32 FileStoreQuery(FileDepWorkspace **, u32 priority, u32 fileId, u32 baseId, u32 *deltaId, u32 *pending) {
    ASSERT(priority < FILECLI_NUM_PRIORITY);
    ASSERT((int)fileId > 0);
    ASSERT((int)baseId > 0);
    *deltaId = 0;
    *pending = 0;
    StoreLock().Enter();
    u32 stored = 0;
    // A file already asked for keeps its one record, and the answer comes from that.
    if (const StoreRecord *rec = Find(fileId)) {
        *deltaId = rec->deltaId;
        *pending = rec->data != nullptr;
    } else if (IsStored(fileId, baseId)) {
        stored = 1;
    } else {
        u32 lowest = 0, highest = 0;
        // Only an older stored version can serve as delta source: for base 100 and file 120, a
        // range ending at 110 gives 110. If nothing fits, the delta id stays 0.
        if (baseId != fileId && FileGetLinkRange(s_archive, baseId, &lowest, &highest) && highest < fileId &&
            highest >= baseId && FileExists(s_archive, highest, 0))
            *deltaId = highest;
        ArrayAdd(s_records, StoreRecord{fileId, baseId, *deltaId, 0, 0, 0, nullptr});
    }
    StoreLock().Leave();
    return stored;
}

void FileStoreOnArrival(u32 fileId, u32 deltaId, u32 crc, u32 outputBytes, u32 compressedBytes, u8 *data) {
    ASSERT(fileId);
    StoreLock().Enter();
    StoreRecord *rec = Find(fileId);
    // The block is ours even when refused, so it is freed for an unrequested file, a second
    // arrival or a stopped store.
    if (!rec || rec->data || !s_archive) {
        StoreLock().Leave();
        if (data)
            MEM_FREE(data);
        return;
    }
    // The delta id that came with the data replaces the one found by the query, since Unpack must
    // use the source the data was made against.
    rec->deltaId = deltaId;
    rec->crc = crc;
    rec->outputBytes = outputBytes;
    rec->compressedBytes = compressedBytes;
    rec->data = data;
    StoreLock().Leave();
}

void FileStoreSetMode(u32, u32) {}

void FileStoreResetPriorities() {}

u32 FileStoreForegroundPass() {
    StoreLock().Enter();
    StoreRecord rec = {};
    for (u32 i = 0; i < Count(s_records); ++i) {
        if (s_records[i].data) {
            rec = s_records[i];
            // The record goes before the outcome is known, so after a failure a new query can add
            // the file again.
            DlArrayRemove(s_records, i);
            break;
        }
    }
    if (!rec.data) {
        StoreLock().Leave();
        return 0;
    }
    u8 *output = Unpack(rec);
    MEM_FREE(rec.data);
    const bool stored = output && Write(rec, output);
    // Archive work is done under the lock, so a stop cannot clear the handle midway; the client is
    // called after it is released.
    StoreLock().Leave();
    if (!stored) {
        LogMsg(2, "File %#x:%#x failed its check", rec.fileId, rec.baseId);
        if (output)
            MEM_FREE(output);
        FileCliOnFileFailed(rec.fileId, rec.baseId);
        return 1;
    }
    if (rec.baseId == FILECLI_BASE_DEP_TABLE)
        FileCliOnDependenciesStored(rec.baseId, rec.outputBytes, output);
    MEM_FREE(output);
    return 1;
}

void FileStoreCleanup() {}
