// The storing stage of the downloads (see dlstore.h).
#include "vx/download/dlstore.h"

#include <atomic>

#include "base/compress/cmpapi.h"
#include "base/os/win32/exe/exeheap.h"
#include "base/os/win32/exe/exelock.h"
#include "base/os/win32/exe/exetimer.h"
#include "base/rtl/crc.h"
#include "base/rtl/exe/exefile.h"
#include "base/rtl/hash.h"
#include "base/rtl/list.h"
#include "base/rtl/log.h"
#include "base/rtl/mem.h"
#include "base/services/riff.h"
#include "engine/event/event.h"
#include "engine/gr/img/imgqtex.h"
#include "engine/map/map.h"
#include "engine/model/mdlbloat.h"
#include "engine/model/mdlconvlock.h"
#include "vx/download/dlclient.h"
#include "vx/download/dldeps.h"
#include "vx/download/dlproto.h"

namespace {

constexpr u32 MAGIC_QTEX = 0x58455451; // "QTEX"
constexpr u32 MAGIC_QTTX = 0x58545451; // "QTTX"
constexpr u32 PARK_TRAILER_BYTES = 12;

enum : u32 {
    LIST_BG = 0,
    LIST_FG = 1,
};

// What processing one record came to.
enum : u32 {
    PROCESS_STOP = 0,     // wait: nothing can be done with it now
    PROCESS_DONE = 1,     // stored, parked or dropped: the record goes
    PROCESS_AGAIN = 2,    // waiting for a read or an unfinished conversion
    PROCESS_TO_FG = 3,    // its conversion needs the client context
};

struct FileStoreRecord {
    u32 fileId; // 0 only in the list markers
    CLink workLink;
    u32 priority;
    CHashLink hashLink;
    u32 baseId;
    u32 deltaId;
    u32 deltaOpened; // token of stream 0 of deltaId | FILESTORE_RETIRED
    u32 savedOpened; // token of stream FILESTORE_PARK_STREAM
    u32 savedDataOnDisk;
    u32 crc;
    u32 outputBytes;
    u32 compressedBytes; // 0 once the data is decompressed
    ImgQtexBuildState *incrementalBloat;
    CArray<u8> bloatBytes; // converted bytes (of an unfinished conversion too)
    u8 *data;
    u32 bloatFlags;
    u32 list;
    // Its data failed (the check, the conversion or the parked copy) and it
    // is asked for again: the passes go past it while it has none, so that a
    // file that keeps failing holds up no other.
    bool failed;
};

typedef CListDecl<FileStoreRecord, &FileStoreRecord::workLink> RecordList;

struct WorkList {
    RecordList records;
    FileStoreRecord markers[FILECLI_NUM_PRIORITY];
};

CCritSect s_lock;
CArchiveIo *s_archive;
EventContext *s_clientContext;
u32 s_threshold;
u32 s_interactive;
bool s_started;
bool s_manual;
ExeTimer *s_timer;
std::atomic<u32> s_busy{0};
WorkList s_lists[2];
CHashDecl<FileStoreRecord, &FileStoreRecord::hashLink> s_hash;
u32 s_pending;

struct Locked {
    Locked() { s_lock.Enter(); }
    ~Locked() { s_lock.Leave(); }
    Locked(const Locked &) = delete;
    Locked &operator=(const Locked &) = delete;
};

FileStoreRecord *RecordFind(u32 fileId) {
    return s_hash.HashFindDword(fileId, &FileStoreRecord::fileId);
}

// New records and moved ones enter at the newest end of their section: just
// after the section's marker.
void RecordPlace(FileStoreRecord *rec, u32 list) {
    rec->workLink.Unlink();
    rec->list = list;
    s_lists[list].records.ListInsert(rec, LIST_LINK_AFTER, &s_lists[list].markers[rec->priority]);
}

// A pass works on one record with the lock released, while the file
// client's threads query the record under the lock. What a query reads of it
// (the held data, the parked flag and the delta id) is therefore only changed
// under the lock, each change in one step. The lock is recursive: these are
// called with it held too.
void DataSet(FileStoreRecord *rec, u8 *data) {
    Locked lock;
    if (rec->data)
        MEM_FREE(rec->data);
    rec->data = data;
}

void DataFree(FileStoreRecord *rec) {
    DataSet(rec, nullptr);
}

void SavedSet(FileStoreRecord *rec, u32 onDisk) {
    Locked lock;
    rec->savedDataOnDisk = onDisk;
}

void DeltaIdClear(FileStoreRecord *rec) {
    Locked lock;
    rec->deltaId = 0;
}

void DeltaClose(FileStoreRecord *rec) {
    if (rec->deltaOpened)
        ArchiveIoFileClose(s_archive, rec->deltaId | FILESTORE_RETIRED, 0, &rec->deltaOpened);
}

void SavedClose(FileStoreRecord *rec) {
    if (rec->savedOpened)
        ArchiveIoFileClose(s_archive, rec->fileId, FILESTORE_PARK_STREAM, &rec->savedOpened);
}

void RecordDestroy(FileStoreRecord *rec) {
    DeltaClose(rec);
    SavedClose(rec);
    if (rec->incrementalBloat)
        ImgQtexBuildAbort(&rec->incrementalBloat);
    DataFree(rec);
    rec->workLink.Unlink();
    rec->hashLink.Unlink();
    --s_pending;
    delete rec;
}

void Wake() {
    if (s_timer)
        ExeTimerSet(s_timer, 0, EXE_TIMER_SET_EARLIER_ONLY);
}

// Writes the held data to stream 255 (data, zeros to a multiple of 4, then
// CRC, output bytes and compressed bytes) unless it is there already; the
// memory copy goes either way.
void Park(FileStoreRecord *rec) {
    if (rec->data && !rec->savedDataOnDisk) {
        u32 bytes = rec->compressedBytes ? rec->compressedBytes : rec->outputBytes;
        u32 padded = (bytes + 3) & ~3u;
        CArray<u8> park;
        ArraySetCount(park, padded + PARK_TRAILER_BYTES);
        MemCopy(park.m_data, rec->data, bytes);
        MemZero(park.m_data + bytes, padded - bytes);
        u32 trailer[3] = {rec->crc, rec->outputBytes, rec->compressedBytes};
        MemCopy(park.m_data + padded, trailer, sizeof(trailer));
        u32 opened = 0;
        if (ArchiveIoFileWrite(s_archive, rec->fileId, FILESTORE_PARK_STREAM, park.m_data, park.Count(),
                               FILE_WRITE_RAW, &opened)) {
            SavedSet(rec, 1);
        }
        ArchiveIoFileClose(s_archive, rec->fileId, FILESTORE_PARK_STREAM, &opened);
    }
    DataFree(rec);
}

void DeleteRetiredAndCurrent(u32 fileId, u32 baseId) {
    ArchiveIoFileDelete(s_archive, fileId);
    ArchiveIoFileDelete(s_archive, baseId);
    ArchiveIoFileDelete(s_archive, fileId | FILESTORE_RETIRED);
    ArchiveIoFileDelete(s_archive, baseId | FILESTORE_RETIRED);
}

void PairsSortByBase(CArray<FileDepPair> &pairs) {
    // Insertion into place keeps this simple; tables hold a few thousand
    // records at most and the comparison runs once per table update.
    for (u32 i = 1; i < pairs.Count(); ++i) {
        FileDepPair pair = pairs[i];
        u32 j = i;
        for (; j && pairs[j - 1].baseId > pair.baseId; --j)
            pairs[j] = pairs[j - 1];
        pairs[j] = pair;
    }
}

// A new dependency table arrived as a delta against the old one: the files
// whose base ids it no longer names go.
void DepsCompare(const void *oldData, u32 oldBytes, const void *newData, u32 newBytes) {
    CArray<FileDepPair> oldPairs;
    CArray<FileDepPair> newPairs;
    FileDepParse(oldBytes, oldData, &oldPairs);
    FileDepParse(newBytes, newData, &newPairs);
    PairsSortByBase(oldPairs);
    PairsSortByBase(newPairs);
    u32 n = 0;
    for (u32 i = 0; i < oldPairs.Count(); ++i) {
        while (n < newPairs.Count() && newPairs[n].baseId < oldPairs[i].baseId)
            ++n;
        if (n < newPairs.Count() && newPairs[n].baseId == oldPairs[i].baseId)
            continue;
        DeleteRetiredAndCurrent(oldPairs[i].fileId, oldPairs[i].baseId);
    }
}

// Decompresses the held data (against the delta source when there is one)
// and checks its CRC. False (data gone, failure reported) when either fails.
bool DecompressAndVerify(FileStoreRecord *rec) {
    const void *source = nullptr;
    u32 sourceBytes = 0;
    if (rec->deltaId) {
        if (!rec->deltaOpened)
            AssertFail("deltaFileOpened", __FILE__, __LINE__);
        bool corrupt = false;
        source = ArchiveIoFileLock(s_archive, rec->deltaId | FILESTORE_RETIRED, 0, rec->deltaOpened,
                                   &sourceBytes, &corrupt);
    }
    u8 *output = (u8 *)MEM_ALLOC(rec->outputBytes, 0);
    bool good = CmpDecompress(output, rec->outputBytes, rec->data, rec->compressedBytes, source, sourceBytes);
    if (good)
        good = FileStoreCrc(rec->fileId, output, rec->outputBytes) == rec->crc;
    if (good && rec->deltaId && (rec->baseId == FILESTORE_BASE_DEPS || rec->baseId == FILESTORE_BASE_DEPS_OLD))
        DepsCompare(source, sourceBytes, output, rec->outputBytes);
    if (source)
        ArchiveIoUnlock(source);
    DeltaClose(rec);
    if (good) {
        // The decompressed data replaces the received bytes in one step, so
        // that a query never finds the file without data and asks for it again.
        Locked lock;
        rec->deltaId = 0;
        DataSet(rec, output);
        rec->compressedBytes = 0;
        return true;
    }
    LogMsg(2, "File %#x failed its check and is requested again", rec->fileId);
    MEM_FREE(output);
    // The bad bytes may have come from stream 255: drop it with them, or
    // every later start would read them back and fail the file again.
    // Nothing else is stored under the id of a file that is being stored.
    ArchiveIoFileDelete(s_archive, rec->fileId);
    {
        // Only now does the record stop holding the file: a query before
        // would have the file asked again, and a copy that arrived and was
        // parked in the meantime would go with the stream.
        Locked lock;
        rec->deltaId = 0;
        DataFree(rec);
        rec->savedDataOnDisk = 0;
        rec->failed = true;
    }
    FileCliOnFileFailed(rec->fileId, rec->baseId);
    return false;
}

u32 BloatFlagsOf(u32 type) {
    return type == FILESTORE_TYPE_MAP ? (FILESTORE_BLOAT_CLIENT | FILESTORE_BLOAT_NOT_INTERACTIVE) : 0;
}

// Converts the data into the form the game loads. 0 failed, 1 finished, 2
// unfinished (an incremental step was taken; call again).
u32 Bloat(FileStoreRecord *rec, bool incremental) {
    u32 type = FileStoreGetType(rec->outputBytes, rec->data);
    u32 result = 1;
    switch (type) {
    case FILESTORE_TYPE_TEXTURE: {
        if (!incremental && !rec->incrementalBloat) {
            ArrayClear(rec->bloatBytes);
            result = ImgQtexBuildMips(rec->outputBytes, rec->data, &rec->bloatBytes, nullptr);
            break;
        }
        if (!rec->incrementalBloat)
            ArrayClear(rec->bloatBytes);
        result = ImgQtexBuildMips(rec->outputBytes, rec->data, &rec->bloatBytes, &rec->incrementalBloat);
        if (result == 1 && rec->incrementalBloat)
            return 2;
        break;
    }
    case FILESTORE_TYPE_TERRAIN_TEXTURE:
        ArrayClear(rec->bloatBytes);
        result = MapBloatTerrainTexture(rec->outputBytes, rec->data, &rec->bloatBytes);
        break;
    case FILESTORE_TYPE_MAP:
        result = MapBloatFile(rec->fileId, rec->outputBytes, rec->data, nullptr, nullptr, 0);
        break;
    case FILESTORE_TYPE_MODEL:
    case FILESTORE_TYPE_MODEL_SET: {
        CMdlConvertLock lock;
        result = MdlBloatFile(rec->fileId, rec->outputBytes, rec->data, nullptr);
        break;
    }
    case FILESTORE_TYPE_SERVER_MAP:
        // Never sent to a client: kept as it came, with a line in the log.
        LogMsg(2, "Server map %#x", rec->fileId);
        break;
    default:
        break;
    }
    if (!result)
        return 0;
    u32 converted = rec->bloatBytes.Count();
    if (converted && (converted < rec->outputBytes || MemCmp(rec->bloatBytes.m_data, rec->data, rec->outputBytes)))
        LogMsg(2, "Bloating mismatch %#x type %u", rec->fileId, type);
    return 1;
}

// Deletes the retired names of a base above the file id (all retired
// versions of this base).
void RetiredDelete(u32 fileId, u32 baseId) {
    u32 low = 0;
    u32 high = 0;
    while (ArchiveIoGetLinkRange(s_archive, baseId | FILESTORE_RETIRED, &low, &high) && high > fileId) {
        if (!ArchiveIoFileDelete(s_archive, high))
            break;
    }
}

// Converts and writes the file. True when it is stored.
bool Write(FileStoreRecord *rec, bool deferAllowed, bool draining) {
    if (!rec->incrementalBloat) {
        DeltaClose(rec);
        {
            Locked lock;
            rec->deltaId = 0;
            rec->savedDataOnDisk = 0;
        }
        ArchiveIoFileDelete(s_archive, rec->fileId);
    }
    u32 result = Bloat(rec, deferAllowed || rec->incrementalBloat);
    while (result == 2) {
        if (!draining)
            return false;
        result = Bloat(rec, true);
    }
    if (!result) {
        LogMsg(2, "File %#x could not be converted and is requested again", rec->fileId);
        {
            Locked lock;
            DataFree(rec);
            rec->savedDataOnDisk = 0;
            rec->failed = true;
        }
        FileCliOnFileFailed(rec->fileId, rec->baseId);
        return false;
    }
    const void *bytes = rec->bloatBytes.Count() ? (const void *)rec->bloatBytes.m_data : rec->data;
    u32 count = rec->bloatBytes.Count() ? rec->bloatBytes.Count() : rec->outputBytes;
    u32 opened = 0;
    ArchiveIoFileWrite(s_archive, rec->fileId, 0, bytes, count, 0, &opened);
    ArchiveIoFileClose(s_archive, rec->fileId, 0, &opened);
    RetiredDelete(rec->fileId, rec->baseId);
    if (rec->baseId != rec->fileId) {
        bool linked = ArchiveIoFileLink(s_archive, rec->baseId, rec->fileId);
        if (!linked)
            AssertFail("result", __FILE__, __LINE__);
    }
    if (rec->baseId == FILESTORE_BASE_DEPS || rec->baseId == FILESTORE_BASE_DEPS_OLD) {
        if (rec->bloatBytes.Count())
            AssertFail("!newData.Bytes()", __FILE__, __LINE__);
        if (rec->baseId == FILESTORE_BASE_DEPS)
            FileCliOnDependenciesStored(rec->baseId, rec->outputBytes, rec->data);
    }
    return true;
}

// Reads parked data back. False (record forgotten or failure reported) when
// there is none to be had; `*again` when the read is still running.
bool Unpark(FileStoreRecord *rec, bool *again) {
    *again = false;
    if (!rec->savedOpened &&
        !ArchiveIoFileOpen(s_archive, rec->fileId, FILESTORE_PARK_STREAM, FILE_OPEN_READ, &rec->savedOpened)) {
        SavedSet(rec, 0);
        return false;
    }
    if (!rec->savedOpened) {
        SavedSet(rec, 0);
        return false;
    }
    bool corrupt = false;
    if (!ArchiveIoFileIsReady(s_archive, rec->fileId, FILESTORE_PARK_STREAM, rec->savedOpened, &corrupt)) {
        *again = true;
        return false;
    }
    u32 size = 0;
    const u8 *park = (const u8 *)ArchiveIoFileLock(s_archive, rec->fileId, FILESTORE_PARK_STREAM, rec->savedOpened,
                                                   &size, &corrupt);
    bool valid = false;
    if (size > PARK_TRAILER_BYTES) {
        u32 trailer[3];
        MemCopy(trailer, park + size - PARK_TRAILER_BYTES, sizeof(trailer));
        u32 length = trailer[2] ? trailer[2] : trailer[1];
        // The sizes obey the rule of the file messages they came from: the
        // output is allocated from them before any check of the data.
        bool sizesSound = trailer[1] && trailer[1] <= FILEMSG_FILE_MAX_BYTES && trailer[2] <= trailer[1];
        if (length && length <= size - PARK_TRAILER_BYTES && sizesSound) {
            valid = true;
            rec->crc = trailer[0];
            rec->outputBytes = trailer[1];
            rec->compressedBytes = trailer[2];
            u8 *data = (u8 *)MEM_ALLOC(length, 0);
            MemCopy(data, park, length);
            DataSet(rec, data);
        }
    }
    if (park)
        ArchiveIoUnlock(park);
    SavedClose(rec);
    if (valid)
        return true;
    LogMsg(2, "Parked data of file %#x is unreadable and is requested again", rec->fileId);
    // The stream goes before the record stops holding the file (see
    // DecompressAndVerify).
    ArchiveIoFileDelete(s_archive, rec->fileId);
    {
        Locked lock;
        rec->savedDataOnDisk = 0;
        rec->failed = true;
    }
    FileCliOnFileFailed(rec->fileId, rec->baseId);
    return false;
}

u32 Process(FileStoreRecord *rec, bool deferAllowed, bool draining) {
    if (draining && !rec->incrementalBloat) {
        Park(rec);
        return PROCESS_DONE;
    }
    if (rec->savedDataOnDisk && !rec->data) {
        bool again = false;
        if (!Unpark(rec, &again))
            return again ? PROCESS_AGAIN : PROCESS_STOP;
    }
    if (rec->data && rec->compressedBytes) {
        if (rec->deltaId && !rec->deltaOpened &&
            !ArchiveIoFileOpen(s_archive, rec->deltaId | FILESTORE_RETIRED, 0, FILE_OPEN_READ, &rec->deltaOpened))
            DeltaIdClear(rec);
        if (rec->deltaId && !rec->deltaOpened)
            DeltaIdClear(rec);
        if (rec->deltaId &&
            !ArchiveIoFileIsReady(s_archive, rec->deltaId | FILESTORE_RETIRED, 0, rec->deltaOpened, nullptr))
            return PROCESS_AGAIN;
        if (!DecompressAndVerify(rec))
            return PROCESS_STOP;
    }
    if (!rec->data)
        return PROCESS_STOP;
    if (rec->bloatFlags & FILESTORE_BLOAT_UNKNOWN) {
        rec->bloatFlags = BloatFlagsOf(FileStoreGetType(rec->outputBytes, rec->data));
        if (rec->bloatFlags & FILESTORE_BLOAT_CLIENT) {
            if (!s_clientContext) {
                Park(rec);
                return PROCESS_DONE;
            }
            if (EventContextGetActive() != s_clientContext)
                return PROCESS_TO_FG;
        }
    }
    if (deferAllowed && (rec->bloatFlags & FILESTORE_BLOAT_NOT_INTERACTIVE))
        return PROCESS_STOP;
    return Write(rec, deferAllowed, draining) ? PROCESS_DONE : PROCESS_AGAIN;
}

// One pass over a list, under the lock (released while a record is
// processed). 0 stopped, 2 waiting on something, 3 a record finished.
u32 Pass(u32 list, bool draining) {
    RecordList &records = s_lists[list].records;
    FileStoreRecord *rec = records.Tail();
    while (rec) {
        if (!rec->fileId) {
            rec = records.Prev(rec);
            continue;
        }
        if (!draining && (rec->priority < s_threshold ||
                          (s_interactive && !(rec->bloatFlags & FILESTORE_BLOAT_UNKNOWN) &&
                           (rec->bloatFlags & FILESTORE_BLOAT_NOT_INTERACTIVE))))
            return 0;
        u32 result;
        if (!rec->data && !rec->savedDataOnDisk && !rec->incrementalBloat) {
            // Nothing has arrived: decided under the lock, as
            // FileStoreOnArrival may fill the record at any moment and must
            // not do so while a pass works on it unlocked. Drained, the
            // record goes; otherwise the pass waits for the file (or goes
            // past it when it failed).
            result = draining ? PROCESS_DONE : PROCESS_STOP;
        } else {
            bool defer = s_interactive && !draining;
            s_lock.Leave();
            result = Process(rec, defer, draining);
            s_lock.Enter();
        }
        switch (result) {
        case PROCESS_STOP:
            if (draining) {
                RecordDestroy(rec);
                return 3;
            }
            if (!rec->failed)
                return 0;
            rec = records.Prev(rec);
            break;
        case PROCESS_DONE:
            RecordDestroy(rec);
            return 3;
        case PROCESS_AGAIN:
            return 2;
        case PROCESS_TO_FG: {
            if (list != LIST_BG)
                AssertFail("thread == THREAD_BG", __FILE__, __LINE__);
            FileStoreRecord *prev = records.Prev(rec);
            RecordPlace(rec, LIST_FG);
            rec = prev;
            break;
        }
        default:
            ASSERT_NO_VALID_CASE(result);
        }
    }
    return 0;
}

u32 BackgroundTimer(unsigned_ptr) {
    if (s_busy.exchange(1))
        return 1;
    u32 result;
    u32 interactive;
    {
        Locked lock;
        result = Pass(LIST_BG, false);
        interactive = s_interactive; // FileStoreSetMode changes it on other threads
    }
    s_busy.store(0);
    if (result == 3)
        FileCliCompleteTasks();
    if (result == 2 || result == 3)
        return interactive ? 1 : 0;
    return (u32)EXE_TIMER_NEVER;
}

void QuitHandler(const EventHdr *, const void *) {
    FileStoreQuit();
}

// Brings the ids of a base in order before a new version is fetched, and
// answers the version to ask a delta against.
u32 BaseIdsPrepare(u32 fileId, u32 baseId) {
    for (;;) {
        u32 low = 0;
        u32 high = 0;
        if (!ArchiveIoGetLinkRange(s_archive, baseId, &low, &high) &&
            !ArchiveIoGetLinkRange(s_archive, baseId | FILESTORE_RETIRED, &low, &high))
            return 0;
        u32 lowId = low & ~FILESTORE_RETIRED;
        u32 highId = high & ~FILESTORE_RETIRED;
        if (lowId < baseId) {
            ArchiveIoFileDelete(s_archive, low);
            continue;
        }
        if (highId > fileId) {
            ArchiveIoFileDelete(s_archive, high);
            continue;
        }
        if (!(low & FILESTORE_RETIRED) && low != fileId) {
            ArchiveIoFileLink(s_archive, low | FILESTORE_RETIRED, low);
            ArchiveIoFileDelete(s_archive, low);
            continue;
        }
        if (!(high & FILESTORE_RETIRED) && high != fileId) {
            ArchiveIoFileLink(s_archive, high | FILESTORE_RETIRED, high);
            ArchiveIoFileDelete(s_archive, high);
            continue;
        }
        if (highId == fileId)
            return 0;
        if (!ArchiveIoFileExists(s_archive, high, 0)) {
            ArchiveIoFileDelete(s_archive, high);
            continue;
        }
        if (highId < fileId)
            return highId;
        return lowId < fileId ? lowId : 0;
    }
}

void PrioritiesRaise(FileDepWorkspace **workspace, FileStoreRecord *rec, u32 priority) {
    if (rec->priority >= priority)
        return;
    CArray<FileDepPair> pairs;
    FileDepPair *pair = ArrayAddCount(pairs, 1);
    pair->fileId = rec->fileId;
    pair->baseId = rec->baseId;
    FileDepResolve(&pairs, workspace, false);
    bool raised = false;
    for (u32 i = 0; i < pairs.Count(); ++i) {
        FileStoreRecord *dep = RecordFind(pairs[i].fileId);
        if (dep && dep->priority < priority) {
            dep->priority = priority;
            RecordPlace(dep, dep->list);
            raised = true;
        }
    }
    if (rec->priority < priority) {
        rec->priority = priority;
        RecordPlace(rec, rec->list);
        raised = true;
    }
    if (raised)
        Wake();
}

} // namespace

void FileStoreSetManual(bool manual) {
    s_manual = manual;
}

void FileStoreStart(CArchiveIo *archive, PropContext *timerContext) {
    ASSERT(archive);
    ASSERT(!s_started);
    Locked lock;
    s_archive = archive;
    s_started = true;
    s_threshold = 0;
    s_interactive = 0;
    s_clientContext = EventContextGetActive();
    if (s_clientContext)
        EventSetHandler(EVENT_QUIT, QuitHandler, 0);
    for (u32 l = 0; l < 2; ++l) {
        for (u32 p = 0; p < FILECLI_NUM_PRIORITY; ++p) {
            FileStoreRecord &marker = s_lists[l].markers[p];
            marker.fileId = 0;
            marker.priority = p;
            marker.list = l;
            s_lists[l].records.ListAddTail(&marker);
        }
    }
    if (!s_manual)
        ExeTimerCreate(&s_timer, BackgroundTimer, 0, 0, timerContext);
}

void FileStoreQuit() {
    Locked lock;
    while (s_busy.exchange(1)) {
        s_lock.Leave();
        s_lock.Enter();
    }
    for (;;) {
        FileStoreRecord *rec = s_lists[LIST_FG].records.Tail();
        while (rec && !rec->fileId)
            rec = s_lists[LIST_FG].records.Prev(rec);
        if (!rec)
            break;
        s_lock.Leave();
        Process(rec, false, true);
        s_lock.Enter();
        RecordDestroy(rec);
    }
    if (s_clientContext && EventContextGetActive() == s_clientContext)
        EventClearHandler(EVENT_QUIT, QuitHandler);
    s_clientContext = nullptr;
    s_busy.store(0);
}

void FileStoreStop() {
    if (!s_started)
        return;
    if (s_clientContext)
        AssertFail("!s_clientContext", __FILE__, __LINE__);
    if (s_timer) {
        ExeTimerDestroy(s_timer, EXE_TIMER_DESTROY_WAIT);
        s_timer = nullptr;
    }
    Locked lock;
    for (u32 l = 0; l < 2; ++l) {
        while (Pass(l, true))
            ;
    }
    if (s_pending)
        AssertFail("!s_pending.Head()", __FILE__, __LINE__);
    for (u32 l = 0; l < 2; ++l) {
        for (u32 p = 0; p < FILECLI_NUM_PRIORITY; ++p)
            s_lists[l].markers[p].workLink.Unlink();
    }
    s_archive = nullptr;
    s_started = false;
}

u32 FileStoreQuery(FileDepWorkspace **workspace, u32 priority, u32 fileId, u32 baseId, u32 *deltaId,
                   u32 *pending) {
    if (!(priority < FILECLI_NUM_PRIORITY))
        AssertFail("priority < FILECLI_NUM_PRIORITY", __FILE__, __LINE__);
    if (!((int)fileId > 0))
        AssertFail("(int) fileId > 0", __FILE__, __LINE__);
    if (!((int)baseId > 0))
        AssertFail("(int) baseId > 0", __FILE__, __LINE__);
    Locked lock;
    *deltaId = 0;
    *pending = 0;
    if (FileStoreRecord *rec = RecordFind(fileId)) {
        PrioritiesRaise(workspace, rec, priority);
        *deltaId = rec->deltaId;
        *pending = rec->data ? 1 : rec->savedDataOnDisk;
        return 0;
    }
    u32 low = 0;
    u32 high = 0;
    if (ArchiveIoFileExists(s_archive, fileId, 0) && ArchiveIoGetLinkRange(s_archive, fileId, &low, &high) &&
        low == baseId && high == fileId)
        return 1;
    u32 delta = BaseIdsPrepare(fileId, baseId);
    FileStoreRecord *rec = new FileStoreRecord();
    rec->fileId = fileId;
    rec->priority = priority;
    rec->baseId = baseId;
    rec->deltaId = delta;
    rec->bloatFlags = FILESTORE_BLOAT_UNKNOWN;
    s_hash.HashAdd(rec, HashDword(fileId));
    RecordPlace(rec, LIST_BG);
    ++s_pending;
    *deltaId = delta;
    rec->savedDataOnDisk = ArchiveIoFileExists(s_archive, fileId, FILESTORE_PARK_STREAM) ? 1 : 0;
    if (rec->savedDataOnDisk) {
        *pending = 1;
        if (priority >= s_threshold)
            Wake();
    }
    return 0;
}

void FileStoreOnArrival(u32 fileId, u32 deltaId, u32 crc, u32 outputBytes, u32 compressedBytes, void *data) {
    if (!fileId)
        AssertFail("fileId", __FILE__, __LINE__);
    if (data && !outputBytes)
        AssertFail("outputBytes", __FILE__, __LINE__);
    if (data && !compressedBytes)
        AssertFail("compressedBytes", __FILE__, __LINE__);
    Locked lock;
    if (!s_started) {
        if (data)
            MEM_FREE(data);
        return;
    }
    FileStoreRecord *rec = RecordFind(fileId);
    if (!rec)
        AssertFail("rec", __FILE__, __LINE__);
    if (rec->data)
        AssertFail("!rec->data", __FILE__, __LINE__);
    if (rec->savedDataOnDisk)
        AssertFail("!rec->savedDataOnDisk", __FILE__, __LINE__);
    if (rec->savedOpened)
        AssertFail("!rec->savedFileOpened", __FILE__, __LINE__);
    if (rec->incrementalBloat)
        AssertFail("!rec->incrementalBloat", __FILE__, __LINE__);
    if (!rec->workLink.IsLinked())
        AssertFail("rec->workLink.IsLinked()", __FILE__, __LINE__);
    if (deltaId != rec->deltaId) {
        DeltaClose(rec);
        rec->deltaId = deltaId;
    }
    // The delta source is read while the file waits its turn.
    if (rec->deltaId && !rec->deltaOpened)
        ArchiveIoFileOpen(s_archive, rec->deltaId | FILESTORE_RETIRED, 0, FILE_OPEN_READ, &rec->deltaOpened);
    rec->crc = crc;
    rec->outputBytes = outputBytes;
    rec->compressedBytes = compressedBytes;
    rec->data = (u8 *)data;
    rec->bloatFlags = FILESTORE_BLOAT_UNKNOWN;
    if (rec->priority < s_threshold)
        Park(rec);
    else
        Wake();
}

void FileStoreSetMode(u32 threshold, u32 interactive) {
    Locked lock;
    s_threshold = threshold;
    s_interactive = interactive;
    Wake();
}

void FileStoreResetPriorities() {
    Locked lock;
    for (u32 l = 0; l < 2; ++l) {
        RecordList &records = s_lists[l].records;
        for (FileStoreRecord *rec = records.Head(); rec; rec = records.Next(rec)) {
            if (rec->fileId)
                rec->priority = 0;
        }
        if (!s_started)
            continue;
        records.ListUnlink(&s_lists[l].markers[1]);
        records.ListAddTail(&s_lists[l].markers[1]);
        records.ListUnlink(&s_lists[l].markers[2]);
        records.ListAddTail(&s_lists[l].markers[2]);
    }
}

u32 FileStoreForegroundPass() {
    if (!s_clientContext)
        return 0;
    if (s_clientContext != EventContextGetActive())
        AssertFail("s_clientContext == EventContextGetActive()", __FILE__, __LINE__);
    if (s_busy.exchange(1))
        return 0;
    u32 result;
    {
        Locked lock;
        result = Pass(LIST_FG, false);
    }
    s_busy.store(0);
    return result == 3;
}

void FileStoreCleanup() {
    ArchiveIoSetAutoCommit(s_archive, false);
    CArray<FileDepPair> pairs;
    FileDepGetAll(&pairs);
    PairsSortByBase(pairs);
    CArray<ArchiveFileListRecord> files;
    ArchiveIoListFiles(s_archive, &files);
    u32 lastLow = 0;
    for (u32 i = 0; i < files.Count(); ++i) {
        u32 low = files[i].lowFileId;
        u32 high = files[i].highFileId;
        if (low == lastLow || low < FILESTORE_CLEANUP_MIN_ID || (low & FILESTORE_RETIRED))
            continue;
        lastLow = low;
        // Binary search of the table for the base id.
        u32 lo = 0;
        u32 hi = pairs.Count();
        while (lo < hi) {
            u32 mid = (lo + hi) / 2;
            if (pairs[mid].baseId < low)
                lo = mid + 1;
            else
                hi = mid;
        }
        if (lo == pairs.Count() || pairs[lo].baseId != low || pairs[lo].fileId == high)
            continue;
        ArchiveIoFileLink(s_archive, low | FILESTORE_RETIRED, low);
        ArchiveIoFileDelete(s_archive, low);
        if (high != low) {
            ArchiveIoFileLink(s_archive, high | FILESTORE_RETIRED, high);
            ArchiveIoFileDelete(s_archive, high);
        }
    }
    ArchiveIoSetAutoCommit(s_archive, true);
}

u32 FileStoreCrc(u32 fileId, const void *data, u32 bytes) {
    u8 id[4] = {(u8)fileId, (u8)(fileId >> 8), (u8)(fileId >> 16), (u8)(fileId >> 24)};
    return CrcCompute(CrcCompute(0, data, bytes), id, sizeof(id));
}

u32 FileStoreGetType(u32 bytes, const void *data) {
    switch (RiffGetType(bytes, data)) {
    case 0:
        break;
    case 1:
        return FILESTORE_TYPE_SERVER_MAP;
    case 2:
        return FILESTORE_TYPE_MODEL;
    case 3:
        return FILESTORE_TYPE_MAP;
    case 5:
        return FILESTORE_TYPE_MODEL_SET;
    case 8:
        return FILESTORE_TYPE_CONTAINER_8;
    default:
        LogMsg(2, "Invalid riff type %u", RiffGetType(bytes, data));
        return FILESTORE_TYPE_PLAIN;
    }
    if (bytes > 3) {
        u32 magic;
        MemCopy(&magic, data, 4);
        if (magic == MAGIC_QTEX)
            return FILESTORE_TYPE_TEXTURE;
        if (magic == MAGIC_QTTX)
            return FILESTORE_TYPE_TERRAIN_TEXTURE;
    }
    return FILESTORE_TYPE_PLAIN;
}

void FileStoreRunBackground() {
    while (s_busy.exchange(1))
        ;
    {
        Locked lock;
        while (Pass(LIST_BG, false))
            ;
    }
    s_busy.store(0);
}

u32 FileStorePendingCount() {
    Locked lock;
    return s_pending;
}
