// The manifest cache (see missionmanifestcache.h).
#include "vx/mission/missionmanifestcache.h"

#include <cstring>

#include "base/os/win32/exe/errdump/ederror.h"
#include "base/rtl/clock.h"
#include "base/rtl/file.h"
#include "base/rtl/log.h"
#include "base/services/riff.h"

namespace {

// The chunk's bytes copied to `out` when it has exactly `bytes` bytes.
bool ReadChunk(HRiff riff, u32 id, void *out, u32 bytes) {
    // A chunk of any other size, longer or shorter, is refused, so `out` is either filled
    // completely or left untouched.
    u32 size = 0;
    const void *data = RiffChunkLock(riff, id, &size);
    if (!data)
        return false;
    const bool exact = size == bytes;
    if (exact)
        memcpy(out, data, bytes);
    RiffChunkUnlock(riff, id);
    return exact;
}

void WriteChunk(HRiff riff, u32 id, const void *data, u32 bytes) {
    CArray<u8> *chunk = RiffChunkLockWrite(riff, id);
    ArrayAssign(*chunk, (const u8 *)data, bytes);
    RiffChunkUnlockWrite(riff, id);
}

// Reads a whole cache file into `cache` (versions, mask, time); false, with
// `cache` unchanged, when the bytes are not one.
bool ParseFile(MissionManifestCache *cache, const void *data, u32 bytes) {
    if (RiffGetType(bytes, data) != MANIFEST_CACHE_RIFF_TYPE)
        return false;
    HRiff riff = RiffOpen(RIFF_CREATE_NO_COPY, bytes, data);
    if (!riff)
        return false;
    u8 header[MANIFEST_CACHE_HEADER_BYTES];
    u8 mask[MISSION_MASK_BYTES];
    u32 versions[MISSIONS];
    // The chunks go to locals first and `cache` is written only after the last check, so a refused
    // file changes nothing. The && stops at the first chunk that does not fit and leaves the later
    // buffers unset; nothing below may read them unless `whole` is true.
    const bool whole = ReadChunk(riff, MANIFEST_CACHE_CHUNK_HEADER, header, sizeof(header)) &&
                       ReadChunk(riff, MANIFEST_CACHE_CHUNK_MASK, mask, sizeof(mask)) &&
                       ReadChunk(riff, MANIFEST_CACHE_CHUNK_VERSIONS, versions, sizeof(versions));
    HandleRelease(riff);
    u32 count = 0;
    if (whole)
        memcpy(&count, header + 8, sizeof(count));
    if (!whole || count != MISSIONS)
        return false;
    memcpy(&cache->maskTime, header, sizeof(cache->maskTime));
    memcpy(cache->mask, mask, sizeof(mask));
    memcpy(cache->versions, versions, sizeof(versions));
    return true;
}

// The mask has 112 * 8 = 896 bits but `versions` only 877 entries, so ids 877 to 895 would still
// fall inside the mask while running past `versions`. The limit is therefore MISSIONS, not the
// mask's size.
void CheckMission(u32 missionId) {
    if (!(missionId < MISSIONS))
        AssertFail("missionId < MISSIONS", __FILE__, __LINE__);
}

} // namespace

void MissionManifestCacheClear(MissionManifestCache *cache) {
    if (!cache)
        AssertFail("cache", __FILE__, __LINE__);
    memset(cache, 0, sizeof(*cache));
}

u32 MissionManifestCacheLoadBytes(MissionManifestCache *cache, const void *data, u32 bytes, u64 now) {
    if (!cache)
        AssertFail("cache", __FILE__, __LINE__);
    if (bytes && !data)
        AssertFail("!bytes || data", __FILE__, __LINE__);
    MissionManifestCacheClear(cache);
    if (!bytes || !ParseFile(cache, data, bytes)) {
        MissionManifestCacheClear(cache);
        // An empty cache still counts as loaded, so MissionManifestCacheEnsureLoaded does not read
        // the file again.
        cache->flags = MANIFEST_CACHE_FLAG_LOADED | MANIFEST_CACHE_FLAG_DIRTY;
        return 0;
    }
    cache->flags = MANIFEST_CACHE_FLAG_LOADED;
    // A start time ahead of the clock (a damaged file, or a clock set back)
    // would keep the mask for ever; it is cleared like an old one.
    if (cache->maskTime > now || now - cache->maskTime >= MANIFEST_CACHE_MASK_LIFETIME) {
        // Only the mask goes; the versions stay. An age of exactly one day already counts as old.
        memset(cache->mask, 0, sizeof(cache->mask));
        cache->maskTime = now;
        cache->flags |= MANIFEST_CACHE_FLAG_DIRTY;
    }
    return 1;
}

void MissionManifestCacheLoad(MissionManifestCache *cache) {
    const u64 now = TimeGetRealTime();
    u32 error = 0;
    HFile file = FileOpenById(MANIFEST_CACHE_FILE_ID, FILE_OPEN_READ, &error);
    if (!file) {
        MissionManifestCacheLoadBytes(cache, nullptr, 0, now);
        return;
    }
    u32 bytes = 0;
    bool corrupt = false;
    void *data = FileLock(file, &bytes, &corrupt);
    // A file reported as corrupt is passed on as no bytes at all and takes the same path as a
    // missing one. The call copies what it keeps into `cache`, so it has to come before
    // FileUnlock.
    const u32 loaded = MissionManifestCacheLoadBytes(cache, corrupt ? nullptr : data, corrupt ? 0 : bytes, now);
    FileUnlock(file, data);
    FileClose(file);
    if (!loaded && bytes)
        LogMsg(1, "Manifest cache file %u is damaged; starting an empty cache", MANIFEST_CACHE_FILE_ID);
}

void MissionManifestCacheEnsureLoaded(MissionManifestCache *cache) {
    if (!cache)
        AssertFail("cache", __FILE__, __LINE__);
    if (!(cache->flags & MANIFEST_CACHE_FLAG_LOADED))
        MissionManifestCacheLoad(cache);
}

void MissionManifestCacheBuild(const MissionManifestCache *cache, CArray<u8> *out) {
    if (!cache)
        AssertFail("cache", __FILE__, __LINE__);
    if (!out)
        AssertFail("out", __FILE__, __LINE__);
    // This is the layout ParseFile expects: bytes 0 to 7 the start time, 8 to 11 the count. The
    // flags are not stored, as loading sets them anew.
    u8 header[MANIFEST_CACHE_HEADER_BYTES];
    const u32 count = MISSIONS;
    memcpy(header, &cache->maskTime, 8);
    memcpy(header + 8, &count, 4);
    HRiff riff = RiffCreate(MANIFEST_CACHE_RIFF_TYPE);
    WriteChunk(riff, MANIFEST_CACHE_CHUNK_HEADER, header, sizeof(header));
    WriteChunk(riff, MANIFEST_CACHE_CHUNK_MASK, cache->mask, sizeof(cache->mask));
    WriteChunk(riff, MANIFEST_CACHE_CHUNK_VERSIONS, cache->versions, sizeof(cache->versions));
    RiffSerialize(riff, out);
    HandleRelease(riff);
}

void MissionManifestCacheSave(MissionManifestCache *cache) {
    if (!cache)
        AssertFail("cache", __FILE__, __LINE__);
    // A cache that is not loaded is not written, since its contents did not come from the file and
    // would replace it.
    if (!(cache->flags & MANIFEST_CACHE_FLAG_LOADED) || !(cache->flags & MANIFEST_CACHE_FLAG_DIRTY))
        return;
    cache->flags &= ~MANIFEST_CACHE_FLAG_DIRTY;
    CArray<u8> image;
    MissionManifestCacheBuild(cache, &image);
    u32 error = 0;
    HFile file = FileOpenById(MANIFEST_CACHE_FILE_ID, FILE_OPEN_WRITE, &error);
    if (!file) {
        // Still unsaved: the next change tries again.
        cache->flags |= MANIFEST_CACHE_FLAG_DIRTY;
        LogMsg(2, "Failed to write manifest cache file %u (error %u)", MANIFEST_CACHE_FILE_ID, error);
        return;
    }
    FileWrite(file, image.m_data, image.Count());
    FileClose(file);
}

void MissionManifestCacheMarkVersion(MissionManifestCache *cache, u32 missionId, u32 version) {
    CheckMission(missionId);
    // Loading has to come before the change: a load starts by clearing the cache, so a mark made
    // earlier would be lost.
    MissionManifestCacheEnsureLoaded(cache);
    // Mission 148, for example, is byte 18, bit 4, so `bit` is 0x10.
    const u8 bit = (u8)(1u << (missionId % 8));
    if ((cache->mask[missionId / 8] & bit) && cache->versions[missionId] == version)
        return;
    cache->mask[missionId / 8] |= bit;
    cache->versions[missionId] = version;
    cache->flags |= MANIFEST_CACHE_FLAG_DIRTY;
}

u32 MissionManifestCacheIsCurrent(const MissionManifestCache *cache, u32 missionId) {
    if (!cache)
        AssertFail("cache", __FILE__, __LINE__);
    CheckMission(missionId);
    // The shift gives exactly 0 or 1. Nothing is loaded here, so a cache that was cleared and not
    // yet loaded answers 0.
    return (cache->mask[missionId / 8] >> (missionId % 8)) & 1;
}

void MissionManifestCacheRestartMask(MissionManifestCache *cache, u64 now) {
    // Without this load, a later one would clear the cache and put the file's old mask and start
    // time back over the restart.
    MissionManifestCacheEnsureLoaded(cache);
    memset(cache->mask, 0, sizeof(cache->mask));
    cache->maskTime = now;
    cache->flags |= MANIFEST_CACHE_FLAG_DIRTY;
}
