// The composite data file and its lookups.
#include "vx/composite/compositedata.h"

#include <cstring>

#include "base/os/win32/exe/errdump/ederror.h"
#include "base/rtl/calltrace.h"
#include "base/rtl/file.h"
#include "base/rtl/log.h"
#include "vx/const/const.h"

namespace {

// Archive ids with the top bit are the archive's own temporary names.
constexpr u32 FILE_ID_RESERVED_BIT = 0x80000000u;

// Slots holding textures (whose half-size copy is the next file id).
constexpr u8 s_fileFlags[COMPOSITE_FILE_SLOTS] = {0, 1, 1, 1, 1, 0, 1, 1, 1, 1, 0};

// One race's lists. The ids of all races lie end to end in s_ids, and each profession and type
// owns the slice of `count` ids that begins at `start`.
struct RaceTable {
    u16 count[COMPOSITE_PROFESSIONS][COMPOSITE_TYPES];
    u32 start[COMPOSITE_PROFESSIONS][COMPOSITE_TYPES]; // into s_ids
};

CArray<RaceTable> s_type;
CArray<u16> s_ids;
// The position in this array is the composite id: records are pushed in file order and never
// sorted or removed singly.
CArray<CompositeItemData> s_items;

// Built byte by byte, low byte first (34 12 gives 0x1234), because the file's one-byte header puts
// the values after it at odd addresses.
u32 ReadU16(const u8 *p) {
    return (u32)p[0] | (u32)p[1] << 8;
}

u32 ReadU32(const u8 *p) {
    return (u32)p[0] | (u32)p[1] << 8 | (u32)p[2] << 16 | (u32)p[3] << 24;
}

// Zeroed at once, so each list counts as empty until StoreList fills it.
void StoreCount(void *, u32 raceCount) {
    ArraySetCount(s_type, raceCount);
    if (raceCount)
        memset(s_type.m_data, 0, raceCount * sizeof(RaceTable));
}

// Appends the ids to s_ids. The start is taken before the array grows: with 10 ids stored and 3
// arriving, the list starts at 10 and fills 10 to 12.
void StoreList(void *, u32 race, u32 profession, u32 type, u32 count, const u8 *ids) {
    RaceTable &table = s_type[race];
    table.count[profession][type] = (u16)count;
    table.start[profession][type] = s_ids.Count();
    u16 *out = ArrayAddCount(s_ids, count);
    for (u32 i = 0; i < count; ++i)
        out[i] = (u16)ReadU16(ids + 2 * i);
}

void StoreRecord(void *, u32 flags) {
    CompositeItemData *record = ArrayPush(s_items);
    // StoreFile is called only for the slots present, so the others must already read as 0, which
    // means no file.
    memset(record, 0, sizeof(*record));
    record->flags = flags;
}

void StoreFile(void *, u32 slot, u32 fileId) {
    // The last record is the one StoreRecord has just pushed, which is why the walker must report
    // a record before its files.
    CompositeItemData &record = s_items.Top();
    if (record.fileId[slot] != 0)
        AssertFail("ptr->file[file] == 0", __FILE__, __LINE__);
    record.fileId[slot] = fileId;
}

constexpr CompositeDataCallbacks STORE = {StoreCount, StoreList, StoreRecord, StoreFile};

} // namespace

// Reads one byte of race count, then per race 11 times 20 lists (a 16-bit count and that many
// 16-bit ids), then records up to the end. With 3 races that makes 660 lists. Callbacks run as the
// bytes are read, so on a result of 0 the user may already hold part of the file and has to drop
// it.
u32 CompositeDataParse(const void *data, u32 size, const CompositeDataCallbacks &callbacks, void *user) {
    if (!data || size < 1)
        return 0;
    const u8 *p = (const u8 *)data;
    const u8 *end = p + size;
    const u32 races = *p++;
    callbacks.onCount(user, races);
    for (u32 race = 0; race < races; ++race)
        for (u32 profession = 0; profession < COMPOSITE_PROFESSIONS; ++profession)
            for (u32 type = 0; type < COMPOSITE_TYPES; ++type) {
                if (end - p < 2)
                    return 0;
                const u32 count = ReadU16(p);
                p += 2;
                // A 16-bit count doubles to at most 131070, so the product cannot overflow. The
                // check comes before the callback, which reads all the ids.
                if ((u32)(end - p) < count * 2)
                    return 0;
                callbacks.onList(user, race, profession, type, count, p);
                p += count * 2;
            }
    while (end - p >= 4) {
        const u32 flags = ReadU32(p);
        p += 4;
        callbacks.onRecord(user, flags);
        for (u32 slot = 0; slot < COMPOSITE_FILE_SLOTS; ++slot) {
            // A clear bit means the file has no bytes for that slot. Low bits 0x401, for instance,
            // are followed by two file ids, for slots 0 and 10.
            if (!(flags & (1u << slot)))
                continue;
            if (end - p < 4)
                return 0;
            callbacks.onFile(user, slot, ReadU32(p));
            p += 4;
        }
    }
    return 1;
}

void CompositeDataClear() {
    ArrayClear(s_type);
    ArrayClear(s_ids);
    ArrayClear(s_items);
}

// Clears first because the store callbacks append to s_ids and s_items: old records would
// otherwise shift every composite id. The second clear drops what a broken file left behind.
u32 CompositeDataLoadBytes(const void *data, u32 size) {
    CompositeDataClear();
    if (CompositeDataParse(data, size, STORE, nullptr))
        return 1;
    CompositeDataClear();
    return 0;
}

void CompositeDataLoad(u32 fileId) {
    CallTraceNote("CompositeDataLoad");
    CompositeDataClear();
    u32 error = 0;
    HFile file = FileOpenById(fileId, FILE_OPEN_READ, &error);
    if (!file) {
        // The download may not have delivered it yet: characters are drawn
        // without composite parts rather than the client ending.
        LogMsg(2, "Failed to open composite data file %u (error %u)", fileId, error);
        return;
    }
    u32 bytes = 0;
    bool corrupt = false;
    void *data = FileLock(file, &bytes, &corrupt);
    // Parsed while the file is still locked, as the bytes belong to the lock. The tables keep
    // copies, so nothing points into the data after the unlock.
    const u32 parsed = !corrupt && CompositeDataLoadBytes(data, bytes);
    FileUnlock(file, data);
    FileClose(file);
    if (parsed)
        return;
    // Deleted, so that the next start downloads it again.
    LogMsg(2, "Failed to parse composite data file %u (corrupt)", fileId);
    FileDelete(nullptr, fileId);
    ArchiveSetAutoCommit(nullptr, true);
}

// Returns a pointer into s_ids, good only until the tables are next loaded or cleared. A race
// beyond the table gives null without trying the fallback.
const u16 *CompositeDataGetIds(u32 type, u32 race, u32 profession, u32 *count) {
    if (profession >= COMPOSITE_PROFESSIONS)
        AssertFail("profession < arrsize(s_type[0].count)", __FILE__, __LINE__);
    if (type >= COMPOSITE_TYPES)
        AssertFail("type < arrsize(s_type[0].count[0])", __FILE__, __LINE__);
    if (!count)
        AssertFail("count", __FILE__, __LINE__);
    *count = 0;
    if (race >= s_type.Count())
        return nullptr;
    u32 used = race;
    u32 n = s_type[race].count[profession][type];
    if (!n) {
        // Chapters count from 1 and races from 0, so chapter 3 reads race 2. A chapter of 0, or
        // one beyond the loaded races, reads race 0, which exists because `race` passed the check
        // above.
        const u32 chapter = ConstCharGetProfessionChapter(profession);
        used = chapter ? chapter - 1 : 0;
        if (used >= s_type.Count())
            used = 0;
        n = s_type[used].count[profession][type];
    }
    if (!n)
        return nullptr;
    const u32 start = s_type[used].start[profession][type];
    ASSERT(start + n <= s_ids.Count());
    *count = n;
    return s_ids.m_data + start;
}

const CompositeItemData *CompositeDataGetItem(u32 id) {
    if (!id || id >= s_items.Count())
        return nullptr;
    return &s_items[id];
}

const CompositeItemData *CompositeDataGetItems(u32 *count) {
    if (!count)
        AssertFail("count", __FILE__, __LINE__);
    *count = s_items.Count();
    return s_items.m_data;
}

u32 CompositeDataIsTextureSlot(u32 slot) {
    if (slot >= arrsize(s_fileFlags))
        AssertFail("file < arrsize(s_fileFlags)", __FILE__, __LINE__);
    return s_fileFlags[slot] & 1;
}

u32 CompositeDataIsFileExcluded(u32 fileId) {
    if (!fileId)
        AssertFail("id", __FILE__, __LINE__);
    if (fileId & FILE_ID_RESERVED_BIT)
        AssertFail("!(id & FILE_ID_RESERVED_BIT)", __FILE__, __LINE__);
    return 0;
}

void CompositeDataFormatPath(u32 fileId, char16_t *path, u32 length) {
    if (!fileId)
        AssertFail("fileId", __FILE__, __LINE__);
    if (fileId & FILE_ID_RESERVED_BIT)
        AssertFail("!(fileId & FILE_ID_RESERVED_BIT)", __FILE__, __LINE__);
    if (!path || length < ARCHIVE_FILE_NAME_CHARS)
        AssertFail("pathLength >= FILE_ID_MAX_PATH", __FILE__, __LINE__);
    FormatArchiveFileId(fileId, path);
}

// Lists the file ids as the records hold them, without the step to half-size copies that
// CompositeGetAllFiles makes.
void CompositeGetManifestFiles(u32 count, const u32 *ids, CArray<u32> *files) {
    if (count && !ids)
        AssertFail("!idCount || ids", __FILE__, __LINE__);
    if (!files)
        AssertFail("files", __FILE__, __LINE__);
    for (u32 i = 0; i < count; ++i) {
        const CompositeItemData *item = CompositeDataGetItem(ids[i]);
        if (!item) {
            LogMsg(2, "Unknown composite %u requested for manifest", ids[i]);
            continue;
        }
        if (CompositeItemType(*item) < COMPOSITE_TYPE_FIRST_ITEM)
            LogMsg(1, "Non-item composite %u requested for manifest", ids[i]);
        if (item->flags & COMPOSITE_FLAG_DEV)
            continue;
        for (u32 fileId : item->fileId)
            if (fileId)
                ArrayAdd(*files, fileId);
    }
}

void CompositeAddOutpostFiles(CArray<u32> *files) {
    if (!files)
        AssertFail("files", __FILE__, __LINE__);
    // Starts at 1 because no composite id names record 0.
    for (u32 id = 1; id < s_items.Count(); ++id) {
        const CompositeItemData &item = s_items[id];
        if ((item.flags & COMPOSITE_FLAG_DEV) || CompositeItemType(item) >= COMPOSITE_TYPE_FIRST_ITEM)
            continue;
        for (u32 fileId : item.fileId)
            if (fileId)
                ArrayAdd(*files, fileId);
    }
}

void CompositeGetAllFiles(CArray<u32> *files) {
    if (!files)
        AssertFail("files", __FILE__, __LINE__);
    for (u32 id = 1; id < s_items.Count(); ++id) {
        const CompositeItemData &item = s_items[id];
        if (item.flags & COMPOSITE_FLAG_DEV)
            continue;
        // Needs the slot number, not just the file id, to tell textures from geometry: id 500 is
        // listed as 501 from slot 1 but as 500 from slot 0.
        for (u32 slot = 0; slot < COMPOSITE_FILE_SLOTS; ++slot)
            if (item.fileId[slot])
                ArrayAdd(*files, item.fileId[slot] + CompositeDataIsTextureSlot(slot));
    }
}
