// STAND-IN of the file-server client and its dependency table (see
// dlclient_standin.h); replaced when the file client is built.
#include "vx/download/dlclient_standin.h"

#include "base/os/win32/exe/exelock.h"
#include "base/rtl/mem.h"
#include "vx/download/dlstore.h"

namespace {

// Answers the file client's interface from values that setter functions feed in, and contacts no
// server. Requests, cancels, mode changes and the store's reports pass through Note into a call
// list that can be read back. TableWalk parses dependency tables into records plus one shared
// array of dependency ids, which TableFind and ResolveInto then search. Changes to the static
// state are made under s_mutex; Note takes that lock itself, so callers run it before taking their
// own.
constexpr u32 CLIENT_PORT = 6112;

CCritSect s_mutex;

struct Guard {
    explicit Guard(CCritSect &lock) : m_lock(lock) { m_lock.Enter(); }
    ~Guard() { m_lock.Leave(); }
    Guard(const Guard &) = delete;
    Guard &operator=(const Guard &) = delete;
    CCritSect &m_lock;
};
EFileCliState s_state = FILECLI_STATE_LOOKUP;
EFileCliState s_taskState = FILECLI_STATE_CONNECTED;
FileCliProgress s_progress;
u32 s_programFileId;
u32 s_sequence;
CArray<FileCliStandinCall> s_calls;
// Records of the table: {file id, base id, first dependency, count}.
struct TableRecord {
    u32 fileId;
    u32 baseId;
    // Index into the shared dependency array, not a word position in the table.
    u32 first;
    u32 count;
};
CArray<TableRecord> s_table;
CArray<u32> s_tableDeps;

void Note(u32 what, u32 a, u32 b, u32 count) {
    Guard lock(s_mutex);
    FileCliStandinCall *call = ArrayAddCount(s_calls, 1);
    *call = {what, a, b, count};
}

// Walks a table: 0, or the load error (1 truncated, 2 format, 3 file id 0,
// 4 base id 0, 5 no terminator).
u32 TableWalk(u32 bytes, const void *data, CArray<TableRecord> *records, CArray<u32> *deps) {
    const u8 *p = (const u8 *)data;
    auto word = [&](u32 index) {
        u32 value;
        // Copying bytes lets the table start at an unaligned address.
        MemCopy(&value, p + index * 4, 4);
        return value;
    };
    u32 words = bytes / 4;
    if (bytes < 4)
        return 1;
    if (word(0))
        return 2;
    u32 i = 1;
    // Leftover bytes must fail too: 17 bytes give words = 4, a three-word record ends at i = 4,
    // and the second condition enters once more so that the next check returns 1.
    while (i < words || (bytes % 4 && i == words)) {
        if (i + 2 > words)
            return 1;
        u32 fileId = word(i);
        u32 baseId = word(i + 1);
        if (!fileId)
            return 3;
        if (!baseId)
            return 4;
        u32 j = i + 2;
        while (j < words && word(j))
            ++j;
        if (j >= words)
            return 5;
        // For words 0, 10, 5, 7, 8, 0 the record starts at i = 1 and its terminator is at j = 5:
        // file id 10, base id 5 and 5 - 1 - 2 = 2 dependencies. A later fault leaves the records
        // already appended in the output.
        TableRecord *rec = ArrayAddCount(*records, 1);
        *rec = {fileId, baseId, deps->Count(), j - i - 2};
        for (u32 k = i + 2; k < j; ++k)
            ArrayAdd(*deps, word(k));
        i = j + 1;
    }
    return 0;
}

// The result points into s_table, so the caller must hold s_mutex while using it.
const TableRecord *TableFind(u32 baseId) {
    for (u32 i = 0; i < s_table.Count(); ++i) {
        if (s_table[i].baseId == baseId)
            return &s_table[i];
    }
    return nullptr;
}

void ResolveInto(const TableRecord *rec, CArray<FileDepPair> *out, u32 depth) {
    for (u32 i = 0; i < out->Count(); ++i) {
        if ((*out)[i].baseId == rec->baseId)
            return;
    }
    // A record joins the output only after its dependencies, so the scan above cannot see one
    // still being expanded; the depth limit is what ends a cycle.
    if (depth < 64) {
        for (u32 d = 0; d < rec->count; ++d) {
            if (const TableRecord *dep = TableFind(s_tableDeps[rec->first + d]))
                ResolveInto(dep, out, depth + 1);
        }
    }
    FileDepPair *pair = ArrayAddCount(*out, 1);
    *pair = {rec->fileId, rec->baseId};
}

} // namespace

void FileCliInitialize(CArchiveIo *archive, u32 nameFlags) {
    (void)nameFlags;
    FileStoreStart(archive, nullptr);
}

void FileCliDestroy() {
    FileStoreQuit();
    FileStoreStop();
}

u32 FileCliRequestFiles(const u32 *baseIds, u32 count, u32 flags) {
    Note(1, count ? baseIds[0] : 0, flags, count);
    Guard lock(s_mutex);
    // 0 is never handed out: after 0xFFFFFFFF the first increment wraps to 0 and the second gives
    // 1.
    if (!++s_sequence)
        ++s_sequence;
    return s_sequence;
}

u32 FileCliRequestProgram() {
    Note(2, s_programFileId, 0, 1);
    Guard lock(s_mutex);
    if (!++s_sequence)
        ++s_sequence;
    return s_sequence;
}

EFileCliState FileCliGetProgramFileId(u32 *fileId) {
    Guard lock(s_mutex);
    *fileId = s_programFileId;
    return s_programFileId ? FILECLI_STATE_COMPLETE : s_state;
}

EFileCliState FileCliGetTaskState(u32 sequence) {
    (void)sequence;
    Guard lock(s_mutex);
    return s_taskState;
}

void FileCliCancelTask(u32 sequence) {
    Note(3, sequence, 0, 0);
}

EFileCliState FileCliGetProgress(FileCliProgress *progress) {
    Guard lock(s_mutex);
    *progress = s_progress;
    return s_state;
}

void FileCliSetMode(u32 mode) {
    Note(6, mode, 0, 0);
    // The store gets only the threshold bits and the interactive bit 30: mode 0x40000002 becomes
    // (2, 1), while the call list keeps the whole word.
    FileStoreSetMode(mode & 3, (mode >> 30) & 1);
}

u32 FileCliGetClientPort() {
    return CLIENT_PORT;
}

u32 FileCliUpdate() {
    return FileStoreForegroundPass();
}

void FileCliOnFileFailed(u32 fileId, u32 baseId) {
    Note(4, fileId, baseId, 0);
}

u32 FileCliOnDependenciesStored(u32 baseId, u32 bytes, const void *data) {
    Note(5, baseId, bytes, 0);
    CArray<TableRecord> records;
    CArray<u32> deps;
    u32 error = TableWalk(bytes, data, &records, &deps);
    Guard lock(s_mutex);
    // Only a table that parsed to its end replaces the one in use.
    if (!error) {
        s_table = static_cast<CArray<TableRecord> &&>(records);
        s_tableDeps = static_cast<CArray<u32> &&>(deps);
    }
    return error;
}

struct FileDepWorkspace {
    u32 unused;
};

void FileDepResolve(CArray<FileDepPair> *pairs, FileDepWorkspace **workspace, u32 listedOnly) {
    (void)workspace;
    Guard lock(s_mutex);
    CArray<FileDepPair> out;
    for (u32 i = 0; i < pairs->Count(); ++i) {
        const TableRecord *rec = TableFind((*pairs)[i].baseId);
        if (!rec)
            continue;
        if (listedOnly) {
            // Dependencies are left out here, and a base id listed twice stays twice.
            FileDepPair *pair = ArrayAddCount(out, 1);
            *pair = {rec->fileId, rec->baseId};
        } else {
            ResolveInto(rec, &out, 0);
        }
    }
    *pairs = static_cast<CArray<FileDepPair> &&>(out);
}

void FileDepFreeWorkspace(FileDepWorkspace *workspace) {
    (void)workspace;
}

void FileDepParse(u32 bytes, const void *data, CArray<FileDepPair> *pairs) {
    CArray<TableRecord> records;
    CArray<u32> deps;
    // The error code is not used: the records before a fault still become pairs, added behind what
    // the caller's array holds.
    TableWalk(bytes, data, &records, &deps);
    for (u32 i = 0; i < records.Count(); ++i) {
        FileDepPair *pair = ArrayAddCount(*pairs, 1);
        *pair = {records[i].fileId, records[i].baseId};
    }
}

void FileDepGetAll(CArray<FileDepPair> *pairs) {
    Guard lock(s_mutex);
    for (u32 i = 0; i < s_table.Count(); ++i) {
        FileDepPair *pair = ArrayAddCount(*pairs, 1);
        *pair = {s_table[i].fileId, s_table[i].baseId};
    }
}

void FileCliStandinReset() {
    // s_sequence is left alone, so request numbers keep rising across resets.
    Guard lock(s_mutex);
    s_state = FILECLI_STATE_LOOKUP;
    s_taskState = FILECLI_STATE_CONNECTED;
    s_progress = {};
    s_programFileId = 0;
    ArrayClear(s_calls);
    ArrayClear(s_table);
    ArrayClear(s_tableDeps);
}

void FileCliStandinSetState(EFileCliState state, const FileCliProgress &progress) {
    Guard lock(s_mutex);
    s_state = state;
    s_progress = progress;
}

void FileCliStandinSetProgramFileId(u32 fileId) {
    Guard lock(s_mutex);
    s_programFileId = fileId;
}

void FileCliStandinSetTaskState(EFileCliState state) {
    Guard lock(s_mutex);
    s_taskState = state;
}

void FileCliStandinSetTable(u32 bytes, const void *data) {
    CArray<TableRecord> records;
    CArray<u32> deps;
    // Unlike FileCliOnDependenciesStored, a failed walk still replaces the table, with the records
    // read before the fault.
    TableWalk(bytes, data, &records, &deps);
    Guard lock(s_mutex);
    s_table = static_cast<CArray<TableRecord> &&>(records);
    s_tableDeps = static_cast<CArray<u32> &&>(deps);
}

u32 FileCliStandinCallCount() {
    Guard lock(s_mutex);
    return s_calls.Count();
}

FileCliStandinCall FileCliStandinCallGet(u32 index) {
    // The entry is copied out under the lock; index must be below FileCliStandinCallCount.
    Guard lock(s_mutex);
    return s_calls[index];
}

void FileCliStandinCallsClear() {
    Guard lock(s_mutex);
    ArrayClear(s_calls);
}
