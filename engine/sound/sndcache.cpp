// The decoded sound cache: entries, their loading, sharing and eviction.
#include "engine/sound/sndcache.h"

#include <new>

#include "base/os/win32/exe/errdump/ederror.h"
#include "base/os/win32/ossysteminfo.h"
#include "base/rtl/initorder.h"
#include "base/rtl/log.h"
#include "base/rtl/pool.h"
#include "base/rtl/str.h"
#include "base/services/riff.h"
#include "engine/sound/sndcategory.h"
#include "engine/sound/snddevice.h"
#include "engine/sound/sndfilter.h"
#include "engine/sound/sndint.h"
#include "engine/sound/sndscript.h"

namespace {

// Cache budgets by the machine's physical memory.
constexpr u32 SND_CACHE_SMALL_MIB = 272;
constexpr u32 SND_CACHE_MEDIUM_MIB = 400;
// With SndCacheSetBudget's strict comparisons, a reading of 271 gives 16 MiB, 272 gives 32 MiB and
// 400 gives 64 MiB.
constexpr u32 SND_CACHE_SMALL_BYTES = 0x1000000;
constexpr u32 SND_CACHE_MEDIUM_BYTES = 0x2000000;
constexpr u32 SND_CACHE_LARGE_BYTES = 0x4000000;
// The container type of a sound script file.
constexpr float SND_AUDIBLE_TYPE_VOLUME = 0.01f;

CHashDecl<CSndCacheImp, &CSndCacheImp::m_hashLink> s_entries VX_INIT_PRIORITY(VX_INIT_ENGINE);
CListDecl<CSndCacheImp, &CSndCacheImp::m_pendingLink> s_pending VX_INIT_PRIORITY(VX_INIT_ENGINE);
// Entries whose last sound has left, the longest unused at the head, where SndCacheEvict takes
// them.
CListDecl<CSndCacheImp, &CSndCacheImp::m_lruLink> s_lru VX_INIT_PRIORITY(VX_INIT_ENGINE);
CPool s_entryPool VX_INIT_PRIORITY(VX_INIT_ENGINE);
// Sum of the entries' m_cacheBytes. The two must change together, or the destructor's subtraction
// leaves the total wrong.
u32 s_cacheBytes;
u32 s_cacheLimit;
// Counts entry updates, so that a walk over an entry's sounds tries each
// sound once even when starting one ends others.
u32 s_updateSerial;

// The hash covers the name alone and the flags are compared afterwards, so one file can have
// several entries that differ in their SND_CACHE_ENTRY_FLAGS.
CSndCacheImp *FindEntry(const char16_t *fileName, u32 flags) {
    return s_entries.HashFind(StrHashI(fileName), [&](const CSndCacheImp *entry) {
        return (entry->m_flags & SND_CACHE_ENTRY_FLAGS) == (flags & SND_CACHE_ENTRY_FLAGS) &&
               !StrCmpI(entry->m_name, fileName);
    });
}

// Entries are built by placement new in pool memory, so the destructor is called by hand before
// the block goes back to the pool.
void DestroyEntry(CSndCacheImp *entry) {
    entry->~CSndCacheImp();
    s_entryPool.PoolFree(entry);
}

// The file a sound names; an archive file by its id.
void LogNotFound(const char16_t *fileName) {
    if (const u32 fileId = ExtractArchiveFileId(fileName))
        LogMsg(2, "Sound '%#08x' not found", fileId);
    else
        LogMsg(2, "Sound '%S' not found", fileName);
}

// A sound waits until it has a buffer, a context or virtual status. Update picks the sounds to
// start by this test and keeps the entry pending while it holds for one of them.
bool IsWaiting(const CSoundImp *sound) {
    return !sound->m_buffer && !sound->m_context && !sound->m_virtual;
}

} // namespace

CSndCacheImp::CSndCacheImp() = default;

// The entry's sounds must be gone before this runs. Whatever the entry is still charged for leaves
// the total here.
CSndCacheImp::~CSndCacheImp() {
    ASSERT(!m_sounds.Head());
    if (m_buffer)
        SoundGetDevice()->ReleaseSound(m_buffer);
    ASSERT(s_cacheBytes >= m_cacheBytes);
    s_cacheBytes -= m_cacheBytes;
    ReleaseFile();
    if (m_scriptCode)
        HandleRelease(m_scriptCode);
    if (m_decodeTask)
        HandleRelease(m_decodeTask);
    if (m_meter)
        SndFilterRelease(m_meter);
}

// Unlocks before closing, since the lock belongs to the open file. The cleared fields make a
// second call harmless, which the destructor relies on after Load or Update has already released
// the file.
void CSndCacheImp::ReleaseFile() {
    if (m_fileData) {
        ASSERT(m_file);
        FileUnlock(m_file, m_fileData);
    }
    if (m_file)
        FileClose(m_file);
    m_file = nullptr;
    m_fileData = nullptr;
    m_fileSize = 0;
}

// Leaving the LRU list keeps an entry in use out of reach of SndCacheEvict.
void CSndCacheImp::AddSound(CSoundImp *sound) {
    m_sounds.ListAddTail(sound);
    m_lruLink.Unlink();
}

void CSndCacheImp::RemoveSound(CSoundImp *sound) {
    m_sounds.ListUnlink(sound);
    if (!m_sounds.Head())
        s_lru.ListAddTail(this);
}

void CSndCacheImp::AddBufferBytes() {
    m_cacheBytes += m_bufferSize;
    s_cacheBytes += m_bufferSize;
}

// m_bufferSize must still hold the value that AddBufferBytes charged, otherwise both totals drift.
void CSndCacheImp::ReleaseBufferBytes() {
    ASSERT(s_cacheBytes >= m_bufferSize);
    ASSERT(m_cacheBytes >= m_bufferSize);
    s_cacheBytes -= m_bufferSize;
    m_cacheBytes -= m_bufferSize;
}

SndDeviceSound *CSndCacheImp::DuplicateBuffer() {
    if (!m_valid)
        return nullptr;
    ASSERT(!(m_flags & SND_FLAG_STREAMING));
    if (!m_buffer)
        return nullptr;
    ISndDevice *device = SoundGetDevice();
    if (SndDeviceSound *copy = device->DuplicateSound(m_buffer))
        return copy;
    // When the device gives no duplicate, the entry gives up its own buffer too. Its whole charge
    // is returned and zeroed, so the destructor does not subtract it again.
    device->ReleaseSound(m_buffer);
    m_buffer = nullptr;
    ASSERT(s_cacheBytes >= m_cacheBytes);
    s_cacheBytes -= m_cacheBytes;
    m_cacheBytes = 0;
    return nullptr;
}

// Works on the entry's own file data, which is why a streaming entry keeps its file open and
// locked after Load.
HDecodeTask CSndCacheImp::CreateStreamTask() {
    return SoundDecodeTaskCreate(m_file, m_fileData, m_fileSize, m_flags, m_meter);
}

// The poll is handed m_bufferSize and m_format to fill in; Update then charges that size to the
// cache.
i32 CSndCacheImp::PollTask(HDecodeTask *task, SndDeviceSound **sound) {
    return SoundDecodeTaskPoll(task, sound, &m_bufferSize, &m_format);
}

void CSndCacheImp::StepLevel(u32 ms) {
    if (!m_meter)
        return;
    m_meter->SetStep(ms);
    m_level = m_meter->GetValue();
}

// True means the load step is settled: script, skipped, streaming or decode task created. False
// has two meanings that Update tells apart by m_valid: cleared, the file cannot be had; still set,
// the file is not ready and a later update tries again.
bool CSndCacheImp::Load() {
    // A skipped entry closed its file, so it is opened again here. The mark is cleared first, so
    // if the open fails the entry turns invalid below instead of trying again at each update.
    if (!m_file && m_skipped) {
        m_skipped = 0;
        m_file = FileOpen(m_name, FILE_OPEN_READ, nullptr);
        if (!m_file)
            LogNotFound(m_name);
    }
    if (!m_file) {
        m_valid = 0;
        return false;
    }
    if (!FileIsReady(m_file))
        return false;
    m_fileData = FileLock(m_file, &m_fileSize);
    if (RiffGetType(m_fileSize, m_fileData) == SND_SCRIPT_RIFF_TYPE) {
        if (HRiff riff = RiffOpen(0, m_fileSize, m_fileData)) {
            m_scriptCode = SndScriptCodeCreate(m_name, riff);
            HandleRelease(riff);
        }
        if (!m_scriptCode)
            m_valid = 0;
        // A script entry is charged the size of its file, although the file itself is released
        // straight away.
        m_cacheBytes += m_fileSize;
        s_cacheBytes += m_fileSize;
        ReleaseFile();
        return true;
    }
    // A one-shot of the lesser types is not worth decoding while it would
    // not be heard or the decoder is behind.
    const u32 type = m_flags & SND_FLAG_TYPE;
    const bool lowPriority = !(m_flags & SND_FLAG_LOOPING) && type != SND_TYPE_MUSIC && type != SND_TYPE_DIALOG;
    if (lowPriority && (SoundGetTypeVolume(type) < SND_AUDIBLE_TYPE_VOLUME ||
                        SoundDecodeGetFileTaskCount() >= SoundGetMaxPendingDecodes())) {
        ReleaseFile();
        // m_valid stays set and no task exists, so the next update comes back to Load and weighs
        // volume and decoder load afresh.
        m_skipped = 1;
        return true;
    }
    // Created after the skip check, because a skipped entry runs through Load again and would
    // otherwise replace a meter it already holds.
    if (m_flags & SND_FLAG_LEVEL)
        m_meter = SndFilterCreate(SND_FILTER_LEVEL);
    if (SoundDecodeShouldStream(m_fileData, m_fileSize, m_flags)) {
        // The flag stops Update from loading again, as a streaming entry never gets an m_buffer of
        // its own here.
        m_flags |= SND_FLAG_STREAMING;
        return true;
    }
    m_decodeTask = SoundDecodeTaskCreate(m_file, m_fileData, m_fileSize, m_flags, m_meter);
    return true;
}

// Loads the entry if needed, starts its waiting sounds, then settles whether it stays pending. The
// early returns leave the pending link alone, so SndCacheUpdatePending calls again.
void CSndCacheImp::Update() {
    if (!m_buffer && !m_scriptCode && !(m_flags & SND_FLAG_STREAMING) && m_valid) {
        // An entry that became invalid goes on to end its sounds.
        if (!m_decodeTask && !Load() && m_valid)
            return;
        if (m_decodeTask) {
            SndDeviceSound *sound = nullptr;
            if (!PollTask(&m_decodeTask, &sound))
                return;
            m_buffer = sound;
            // A finished decode without a sound makes the entry invalid, which prevents another
            // decode; its waiting sounds are still tried below.
            m_valid = sound ? 1 : 0;
            AddBufferBytes();
            ReleaseFile();
        }
    }

    const u32 serial = ++s_updateSerial;
    for (;;) {
        // The search restarts at the head each time, since starting a sound can end others and a
        // remembered neighbour might be gone.
        CSoundImp *sound = m_sounds.Head();
        while (sound && (!IsWaiting(sound) || sound->m_tried == serial))
            sound = m_sounds.Next(sound);
        if (!sound)
            break;
        // Marked before the attempt: a sound that is still waiting afterwards is passed over for
        // the rest of this update, so the loop ends.
        sound->m_tried = serial;
        if (m_flags & SND_FLAG_STREAMING) {
            if (!sound->PrepareStream())
                continue;
        }
        if (m_scriptCode) {
            sound->StartScript(m_scriptCode);
        } else if (!sound->Start()) {
            SoundDestroy(sound);
        } else {
            ++m_starts;
        }
    }

    bool waiting = false;
    for (CSoundImp *sound = m_sounds.Head(); sound && !waiting; sound = m_sounds.Next(sound))
        waiting = IsWaiting(sound);
    if (!waiting)
        m_pendingLink.Unlink();
    else if (!m_pendingLink.IsLinked())
        s_pending.ListAddTail(this);
    if (m_meter)
        m_meter->ResetChain();
}

CSoundImp *SndCacheCreateSound(const char16_t *fileName, CSoundHandle *handle, const SoundInfo &info) {
    CSndCacheImp *entry = FindEntry(fileName, info.m_flags);
    if (entry) {
        if ((info.m_flags & SND_FLAG_UNIQUE) && entry->m_sounds.Head())
            return nullptr;
    } else {
        entry = new (s_entryPool.PoolAlloc(sizeof(CSndCacheImp), "CSndCacheImp")) CSndCacheImp;
        entry->m_flags = info.m_flags;
        StrCopy(entry->m_name, fileName, SND_CACHE_NAME_CHARS);
        // The entry is added even if the open below fails. Later requests then find it invalid and
        // do not look for the file again while it stays cached.
        s_entries.HashAdd(entry, StrHashI(fileName));
        entry->m_file = FileOpen(fileName, FILE_OPEN_READ, nullptr);
        if (!entry->m_file) {
            LogNotFound(fileName);
            entry->m_valid = 0;
        }
    }
    // The new sound waits on its entry until an update starts it; an entry
    // that still loads (a skipped file opened again) keeps being updated.
    if (!entry->m_pendingLink.IsLinked())
        s_pending.ListAddTail(entry);
    CSoundImp *sound = SoundMake(entry, handle, info);
    entry->Update();
    return sound;
}

// Until this has run the limit is 0, and SndCacheEvict would empty the whole LRU list.
void SndCacheSetBudget() {
    OsMemoryStatus memory = {};
    OsGetMemoryStatus(&memory);
    if (memory.totalPhysical < SND_CACHE_SMALL_MIB)
        s_cacheLimit = SND_CACHE_SMALL_BYTES;
    else if (memory.totalPhysical < SND_CACHE_MEDIUM_MIB)
        s_cacheLimit = SND_CACHE_MEDIUM_BYTES;
    else
        s_cacheLimit = SND_CACHE_LARGE_BYTES;
}

u32 SndCacheGetBudget() {
    return s_cacheLimit;
}

void SndCacheUpdatePending() {
    CSndCacheImp *next;
    for (CSndCacheImp *entry = s_pending.Head(); entry; entry = next) {
        // Read before the update, which may unlink the entry from this list.
        next = s_pending.Next(entry);
        entry->Update();
    }
}

// Evicts at the limit as well as above it. Entries with sounds are not on the list, so the total
// can stay over budget while they play.
void SndCacheEvict() {
    while (s_cacheBytes >= s_cacheLimit) {
        CSndCacheImp *entry = s_lru.Head();
        if (!entry)
            break;
        DestroyEntry(entry);
    }
}

void SndCacheApplyTypeVolume(u32 type) {
    SndCacheForEachSound([type](CSoundImp *sound) { sound->OnTypeVolume(type); });
}

// Script entries stay. The others must have no sounds left, as the destructor asserts.
void SndCacheDropDecoded() {
    CSndCacheImp *next;
    for (CSndCacheImp *entry = s_entries.Head(); entry; entry = next) {
        next = s_entries.Next(entry);
        if (!entry->IsScript())
            DestroyEntry(entry);
    }
}

void SndCacheDestroyAll() {
    while (CSndCacheImp *entry = s_entries.Head())
        DestroyEntry(entry);
    ASSERT(!s_pending.Head());
    ASSERT(!s_lru.Head());
    // Comes last, because the entries live in the pool's memory.
    s_entryPool.PoolDestroy();
}

u32 SndCacheGetBytes() {
    return s_cacheBytes;
}

// The next sound and entry are read after the callback returns, so the callback must not destroy
// the sound it is given or its entry.
void SndCacheForEachSoundImpl(void (*each)(CSoundImp *sound, void *ctx), void *ctx) {
    for (CSndCacheImp *entry = s_entries.Head(); entry; entry = s_entries.Next(entry))
        for (CSoundImp *sound = entry->m_sounds.Head(); sound; sound = entry->m_sounds.Next(sound))
            each(sound, ctx);
}

// Adds up all entries of the name, whatever their flags. Script starts are not counted.
u32 SndCacheTestCountStarts(const char16_t *fileName) {
    u32 starts = 0;
    for (CSndCacheImp *entry = s_entries.Head(); entry; entry = s_entries.Next(entry))
        if (!StrCmpI(entry->m_name, fileName))
            starts += entry->m_starts;
    return starts;
}
