// The manifest cache: per mission, the version of the map manifest whose
// files the client last fetched, and a mask of the missions whose cached
// version the game server has confirmed as current since the mask was
// started. The server reads the mask (request 154) so that it need not
// resend manifests the client already has; a mask older than a day is
// started afresh.
//
// The cache lives in the data archive as file MANIFEST_CACHE_FILE_ID, a
// chunk container of type MANIFEST_CACHE_RIFF_TYPE with three chunks: 0 the
// mask's start time (u64, 100 ns units since 1601) and the mission count
// (u32 MISSIONS), 1 the mask, 2 the versions (MISSIONS u32). A file that is
// missing, damaged or of another layout gives an empty cache, which replaces
// it on the next save.
#pragma once

#include "base/rtl/array.h"
#include "base/rtl/types.h"
#include "vx/mission/missionmap.h"

constexpr u32 MISSION_MASK_BYTES = 112;
static_assert(MISSION_MASK_BYTES * 8 >= MISSIONS, "the mask has a bit per mission");

constexpr u32 MANIFEST_CACHE_FILE_ID = 5;
constexpr u32 MANIFEST_CACHE_RIFF_TYPE = 4;
enum : u32 {
    MANIFEST_CACHE_CHUNK_HEADER = 0,
    MANIFEST_CACHE_CHUNK_MASK = 1,
    MANIFEST_CACHE_CHUNK_VERSIONS = 2,
};
constexpr u32 MANIFEST_CACHE_HEADER_BYTES = 12;
constexpr u32 MANIFEST_CACHE_VERSIONS_BYTES = MISSIONS * 4;
// The mask is kept for one day (100 ns units).
constexpr u64 MANIFEST_CACHE_MASK_LIFETIME = 864000000000ull;

// Cache flags.
enum : u32 {
    MANIFEST_CACHE_FLAG_DIRTY = 0x2,
    MANIFEST_CACHE_FLAG_LOADED = 0x4,
};

struct MissionManifestCache {
    u32 versions[MISSIONS];
    u8 mask[MISSION_MASK_BYTES]; // bit m: byte m / 8, bit m % 8
    u64 maskTime;                // when the mask was started
    u32 flags;
};

// Empties the cache in memory (versions 0, mask clear, time 0, not loaded).
void MissionManifestCacheClear(MissionManifestCache *cache);
// Takes a cache file's bytes at real time `now`: 1 when they are a cache
// file (the mask kept clean when less than a day old, else cleared, started
// at `now` and dirty), 0 for any other bytes, which give an empty dirty
// cache. Either way the cache is loaded.
u32 MissionManifestCacheLoadBytes(MissionManifestCache *cache, const void *data, u32 bytes, u64 now);
// Reads the cache file from the archive, as MissionManifestCacheLoadBytes
// does with the current time; a missing file gives an empty dirty cache.
void MissionManifestCacheLoad(MissionManifestCache *cache);
// Loads the cache when it is not loaded yet.
void MissionManifestCacheEnsureLoaded(MissionManifestCache *cache);
// Appends the cache file's bytes (chunks 0, 1, 2 in this order) to `out`.
void MissionManifestCacheBuild(const MissionManifestCache *cache, CArray<u8> *out);
// Writes the cache file when the cache is loaded and dirty, clearing dirty.
void MissionManifestCacheSave(MissionManifestCache *cache);
// Records that the manifest `version` of `missionId` (below MISSIONS) is
// fetched and current: sets its mask bit and version, dirty when either
// changed.
void MissionManifestCacheMarkVersion(MissionManifestCache *cache, u32 missionId, u32 version);
// Whether the mask bit of `missionId` (below MISSIONS) is set.
u32 MissionManifestCacheIsCurrent(const MissionManifestCache *cache, u32 missionId);
// Clears the mask and starts it at real time `now`, dirty (loading first).
void MissionManifestCacheRestartMask(MissionManifestCache *cache, u64 now);
