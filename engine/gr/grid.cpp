// Renderer object ids: the id tables, the per-device marks that route release
// records to the devices holding a resource, and internal references.
#include "base/os/win32/exe/exelock.h"
#include "base/rtl/initorder.h"
#include "base/rtl/log.h"
#include "engine/gr/grint.h"

// Hands out integer ids for renderer objects and tracks which devices have seen them. An
// IGrIdObject takes an id from its type's table when constructed, and IGrIdMarkChanged sets a bit
// per device, type and id. The destructor queues a release record for the marked devices from 1 up
// and then returns the id for reuse. The same marks route texture updates, and a separate bitmap
// per device collects textures to preload. A lock guards each id table; it does not cover the
// device marks.
struct IdMgr {
    CArray<IGrIdObject *> m_refArray{64};
    CArray<u32> m_freeList{64};
    CCritSect m_lock;

    // Slot 0 holds null, so real ids start at 1 and id 0 can stand for no object.
    IdMgr() { ArrayAdd(m_refArray, (IGrIdObject *)nullptr); }
};

namespace {

// The bits of one device for one kind of id.
struct GrIdBits {
    CArray<u32> m_words{64};
};

struct GrIdDeviceMarks {
    GrIdBits m_marks[DDI_IDS];
    GrIdBits m_preload;
    u32 m_preloadCount = 0;
};

IdMgr s_idTables[DDI_IDS] VX_INIT_PRIORITY(VX_INIT_ENGINE);
CArray<GrIdDeviceMarks *> s_deviceMarks VX_INIT_PRIORITY(VX_INIT_ENGINE);
// Set at the first mark of a type and not reset, so types that no device has seen skip the device
// loop.
u32 s_typeMarked[DDI_IDS];

// Frees the marks at exit; the records themselves are plain heap blocks.
struct CIGrIdMarksCleanup {
    // Declared after s_deviceMarks at the same priority, this object is destroyed first, while the
    // array still exists.
    ~CIGrIdMarksCleanup() {
        for (GrIdDeviceMarks *marks : s_deviceMarks)
            delete marks;
        ArrayClear(s_deviceMarks);
    }
} s_marksCleanup VX_INIT_PRIORITY(VX_INIT_ENGINE);

// Grows the array on demand with null entries. The marks are separate heap blocks, so a pointer
// returned here stays good when the array grows.
GrIdDeviceMarks *IGrIdGetMarks(u32 deviceId) {
    if (deviceId >= s_deviceMarks.Count()) {
        u32 old = s_deviceMarks.Count();
        ArraySetCount(s_deviceMarks, deviceId + 1);
        for (u32 i = old; i <= deviceId; ++i)
            s_deviceMarks[i] = nullptr;
    }
    if (!s_deviceMarks[deviceId])
        s_deviceMarks[deviceId] = new GrIdDeviceMarks;
    return s_deviceMarks[deviceId];
}

void BitSet(GrIdBits &bits, u32 id) {
    // Id 70 is bit 6 of word 2. Missing words are added as zeros first.
    u32 word = id / 32;
    if (word >= bits.m_words.Count()) {
        u32 old = bits.m_words.Count();
        ArraySetCount(bits.m_words, word + 1);
        for (u32 i = old; i <= word; ++i)
            bits.m_words[i] = 0;
    }
    bits.m_words[word] |= 1u << (id % 32);
}

bool BitTest(const GrIdBits &bits, u32 id) {
    u32 word = id / 32;
    return word < bits.m_words.Count() && (bits.m_words[word] & (1u << (id % 32)));
}

void BitClear(GrIdBits &bits, u32 id) {
    u32 word = id / 32;
    if (word < bits.m_words.Count())
        bits.m_words[word] &= ~(1u << (id % 32));
}

} // namespace

// ---------------------------------------------------------------------------
// References

void IGrRefAdd(CRefObject *object) {
    ASSERT(object);
    // Relaxed order is enough because the caller must already hold a reference, which keeps the
    // object alive meanwhile.
    object->m_refCount.fetch_add(1, std::memory_order_relaxed);
}

void IGrRefRelease(CRefObject *object) {
    ASSERT(object);
    // Acquire-release order makes other threads' writes to the object visible to the thread that
    // drops the last reference and deletes it.
    i32 prevCount = object->m_refCount.fetch_sub(1, std::memory_order_acq_rel);
    ASSERT(prevCount);
    if (prevCount == 1)
        delete object;
}

// ---------------------------------------------------------------------------
// Id tables

IdMgr *IdMgrTable(u32 type) {
    ASSERT(type < DDI_IDS);
    return &s_idTables[type];
}

u32 IdMgrAlloc(IdMgr *table, IGrIdObject *object) {
    ASSERT(object);
    table->m_lock.Enter();
    u32 id;
    // The id freed last is used first, so a stale id can soon name a different object.
    if (table->m_freeList.Count()) {
        id = table->m_freeList.Top();
        table->m_freeList.m_count--;
        table->m_refArray[id] = object;
    } else {
        id = ArrayAdd(table->m_refArray, object);
    }
    table->m_lock.Leave();
    return id;
}

IGrIdObject *IdMgrGet(IdMgr *table, u32 id) {
    table->m_lock.Enter();
    u32 index = id;
    if (!(index < table->m_refArray.Count()))
        AssertFail("index < m_refArray.Count()", __FILE__, __LINE__);
    IGrIdObject *object = table->m_refArray[index];
    // Only id 0 may yield null. The lock covers the lookup alone, so the caller must keep the
    // object alive while using the pointer.
    if (!(!index || object))
        AssertFail("!index || m_refArray[index]", __FILE__, __LINE__);
    table->m_lock.Leave();
    return object;
}

void IdMgrFree(IdMgr *table, u32 id) {
    table->m_lock.Enter();
    u32 index = id;
    if (!(index < table->m_refArray.Count()))
        AssertFail("index < m_refArray.Count()", __FILE__, __LINE__);
    if (!table->m_refArray[index])
        AssertFail("m_refArray[index]", __FILE__, __LINE__);
    table->m_refArray[index] = nullptr;
    ArrayAdd(table->m_freeList, index);
    table->m_lock.Leave();
}

// Tests without asserting; an id that was freed and handed out again counts as valid.
bool IdMgrIsValid(IdMgr *table, u32 id) {
    table->m_lock.Enter();
    bool valid = id < table->m_refArray.Count() && table->m_refArray[id];
    table->m_lock.Leave();
    return valid;
}

IGrIdObject::IGrIdObject(u32 type) {
    m_type = type;
    if (type < DDI_IDS)
        m_id = (i32)IdMgrAlloc(IdMgrTable(type), this);
}

IGrIdObject::~IGrIdObject() {
    ASSERT((m_id != DDI_INVALID_ID) == (m_type < DDI_IDS));
    if (m_id != DDI_INVALID_ID) {
        ASSERT(m_type < DDI_IDS);
        // The release must come first: after IdMgrFree another thread may get the same id, and the
        // old marks would then be taken for the new object's.
        IGrIdReleaseDevices(m_type, (u32)m_id);
        IdMgrFree(IdMgrTable(m_type), (u32)m_id);
        m_id = DDI_INVALID_ID;
        m_type = DDI_IDS;
    }
}

IGrIdObject *IGrIdGet(u32 type, u32 id) {
    IGrIdObject *ptr = IdMgrGet(IdMgrTable(type), id);
    if (!ptr)
        LogMsg(2, "Dereferenced id object of type %u is null.\n", type);
    ASSERT(ptr);
    ASSERT(ptr->m_type == type);
    return ptr;
}

IGrIdObject *IGrIdFromHandle(const void *handle, u32 accessKey, u32 type) {
    IGrIdObject *ptr = static_cast<IGrIdObject *>(HandleFind(handle, accessKey));
    ASSERT(ptr);
    if (ptr->m_type != type)
        LogMsg(2, "Unexpected type on id object.  Expected %u, got %u.\n", type, ptr->m_type);
    ASSERT(ptr->m_type == type);
    return ptr;
}

// ---------------------------------------------------------------------------
// Device marks

void IGrIdMarkChanged(u32 deviceId, u32 type, u32 id) {
    ASSERT(type < DDI_IDS);
    GrIdDeviceMarks *marks = IGrIdGetMarks(deviceId);
    s_typeMarked[type] = 1;
    BitSet(marks->m_marks[type], id);
}

bool IGrIdIsMarked(u32 deviceId, u32 type, u32 id) {
    ASSERT(type < DDI_IDS);
    if (deviceId >= s_deviceMarks.Count() || !s_deviceMarks[deviceId])
        return false;
    return BitTest(s_deviceMarks[deviceId]->m_marks[type], id);
}

void IGrIdReleaseDevices(u32 type, u32 id) {
    ASSERT(type < DDI_IDS);
    if (!s_typeMarked[type])
        return;
    // Runs from the last device down to 1 and leaves out device 0: a count of 3 visits 2, then 1.
    for (u32 deviceId = s_deviceMarks.Count(); deviceId-- > 1;) {
        GrIdDeviceMarks *marks = s_deviceMarks[deviceId];
        if (!marks || !BitTest(marks->m_marks[type], id))
            continue;
        // Clearing the mark limits the device to one release record until it is marked again.
        BitClear(marks->m_marks[type], id);
        auto *cmd = (DdiCmdReleaseId *)IGrDeviceAllocCommand(deviceId, GR_QUEUE_RELEASE, sizeof(DdiCmdReleaseId));
        cmd->type = DDI_CMD_RELEASE_ID;
        cmd->idType = type;
        cmd->id = (i32)id;
    }
}

void IGrIdQueueTextureUpdate(u32 textureId, const u32 rect[4]) {
    if (!s_typeMarked[DDI_ID_TEXTURE])
        return;
    for (u32 deviceId = s_deviceMarks.Count(); deviceId-- > 1;) {
        GrIdDeviceMarks *marks = s_deviceMarks[deviceId];
        // The mark is kept here, unlike on release, so later updates of the texture reach the
        // device too.
        if (!marks || !BitTest(marks->m_marks[DDI_ID_TEXTURE], textureId))
            continue;
        auto *cmd = (DdiCmdUpdateTexture *)IGrDeviceAllocCommand(deviceId, GR_QUEUE_TEXTURE,
                                                                 sizeof(DdiCmdUpdateTexture));
        cmd->type = DDI_CMD_UPDATE_TEXTURE;
        cmd->textureId = (i32)textureId;
        for (u32 i = 0; i < 4; ++i)
            cmd->rect[i] = rect[i];
    }
}

void IGrDeviceMarkPreload(u32 deviceId, u32 count, const i32 *ids, u32 mask, i32 depth) {
    ASSERT(depth >= 0);
    GrIdDeviceMarks *marks = IGrIdGetMarks(deviceId);
    for (u32 i = 0; i < count; ++i) {
        if (ids[i] == -1)
            continue;
        // The mask counts only for fewer than 32 ids, which keeps the shift in range. Ids {5, -1,
        // 9} with mask 3 mark just 5.
        if (count < 32 && !(mask & (1u << i)))
            continue;
        u32 id = (u32)ids[i];
        // Tested before the bit is set, so a repeated id is counted once.
        if (!BitTest(marks->m_preload, id))
            marks->m_preloadCount++;
        BitSet(marks->m_preload, id);
    }
}

void IGrDeviceQueuePreload(u32 deviceId) {
    if (deviceId >= s_deviceMarks.Count() || !s_deviceMarks[deviceId])
        return;
    GrIdBits &preload = s_deviceMarks[deviceId]->m_preload;
    // The whole bitmap is sent, zero words included, and the bits stay set until
    // IGrDeviceClearPreload. That call keeps the words, so a record of zeros can still be queued
    // after it.
    u32 words = preload.m_words.Count();
    if (!words)
        return;
    auto *cmd = (DdiCmdPreloadTextures *)IGrDeviceAllocCommand(deviceId, GR_QUEUE_TEXTURE, DdiCmdPreloadBytes(words));
    cmd->type = DDI_CMD_PRELOAD_TEXTURES;
    cmd->wordCount = words;
    u32 *dest = cmd->words;
    for (u32 i = 0; i < words; ++i)
        dest[i] = preload.m_words[i];
}

void IGrDeviceClearPreload(u32 deviceId) {
    if (deviceId >= s_deviceMarks.Count() || !s_deviceMarks[deviceId])
        return;
    GrIdDeviceMarks *marks = s_deviceMarks[deviceId];
    for (u32 &word : marks->m_preload.m_words)
        word = 0;
    marks->m_preloadCount = 0;
}

u32 IGrDeviceGetPreloadCount(u32 deviceId) {
    if (deviceId >= s_deviceMarks.Count() || !s_deviceMarks[deviceId])
        return 0;
    return s_deviceMarks[deviceId]->m_preloadCount;
}

// Frees the bit storage but keeps the marks block in its slot, so the device id can be marked
// again. No release records are queued.
void IGrIdFreeDevice(u32 deviceId) {
    if (deviceId >= s_deviceMarks.Count() || !s_deviceMarks[deviceId])
        return;
    GrIdDeviceMarks *marks = s_deviceMarks[deviceId];
    for (GrIdBits &bits : marks->m_marks)
        ArrayClear(bits.m_words);
    ArrayClear(marks->m_preload.m_words);
    marks->m_preloadCount = 0;
}
