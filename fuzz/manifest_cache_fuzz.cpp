// The manifest cache file (archive file 5), read back at the next start: a
// file anyone who can write the archive may have changed.
//
// Input: the file's bytes.
//
// Properties: the load always ends with a loaded cache, clean only when the
// bytes were a whole cache file with a mask less than a day old; a version
// marked and saved reads back, with the rest of the cache, exactly as it was
// saved, clean.
#include <cstdint>
#include <cstring>
#include <string>

#include "base/os/win32/ospath.h"
#include "base/rtl/clock.h"
#include "base/rtl/file.h"
#include "fuzz/fuzz_support.h"
#include "platform/control/platform_control.h"
#include "vx/mission/missionmanifestcache.h"

namespace {

// The clock while the target runs: 2026-01-01.
constexpr u64 NOW = 134116992000000000ull;
constexpr u64 HOUR = 36000000000ull;

fuzz::Bytes Image(const MissionManifestCache &cache) {
    CArray<u8> out;
    MissionManifestCacheBuild(&cache, &out);
    return fuzz::Bytes(out.begin(), out.end());
}

void WriteSeeds(const std::string &dir) {
    MissionManifestCache cache;
    MissionManifestCacheClear(&cache);
    cache.maskTime = NOW - HOUR;
    cache.mask[0] = 0x21;
    cache.mask[109] = 0x10;
    cache.versions[0] = 3;
    cache.versions[5] = 9;
    cache.versions[876] = 0xFFFFFFFF;
    const fuzz::Bytes fresh = Image(cache);
    fuzz::WriteSeed(dir, "fresh", fresh);
    cache.maskTime = NOW - 25 * HOUR;
    fuzz::WriteSeed(dir, "a_day_old", Image(cache));
    cache.maskTime = NOW + HOUR;
    fuzz::WriteSeed(dir, "ahead_of_the_clock", Image(cache));
    fuzz::Bytes other = fresh;
    other[4] = 3;
    fuzz::WriteSeed(dir, "other_type", other);
    fuzz::WriteSeed(dir, "truncated", fuzz::Bytes(fresh.begin(), fresh.end() - 100));
    fuzz::WriteSeed(dir, "header_only", fuzz::Bytes(fresh.begin(), fresh.begin() + 5));
}

void Store(const uint8_t *data, size_t size) {
    HFile file = FileOpenById(MANIFEST_CACHE_FILE_ID, FILE_OPEN_WRITE, nullptr);
    FUZZ_CHECK(file);
    FUZZ_CHECK(FileWrite(file, data, (u32)size));
    FileClose(file);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    fuzz::SeedModeRun(WriteSeeds);
    const char *tmp = getenv("TMPDIR");
    std::string folder = fuzz::ScratchFolder(tmp && *tmp ? tmp : "/tmp", "vxmanifestfuzz");
    std::string host = folder + "/Vx.dat";
    std::u16string wide(host.begin(), host.end());
    char16_t full[PATH_MAX_CHARS];
    FUZZ_CHECK(PathFromString(full, wide.c_str(), PATH_MAX_CHARS));
    u32 error = 0;
    // Opened once: a released archive stays open until its last request is
    // done, so reopening it for every input would race with itself.
    HArchive archive = ArchiveOpen(full, FILE_OPEN_READ | FILE_OPEN_WRITE, &error, nullptr);
    FUZZ_CHECK(archive);
    ArchiveSetDefault(archive);
    PlatformClockManual(1000, 0);
    PlatformClockManualSystemTime(NOW);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    Store(data, size);
    static MissionManifestCache s_cache;
    MissionManifestCacheClear(&s_cache);
    MissionManifestCacheEnsureLoaded(&s_cache);
    FUZZ_CHECK(s_cache.flags & MANIFEST_CACHE_FLAG_LOADED);
    // The same bytes through the loader of bytes agree with the archive's.
    static MissionManifestCache s_direct;
    const u32 whole = MissionManifestCacheLoadBytes(&s_direct, data, (u32)size, NOW);
    FUZZ_CHECK(!memcmp(&s_direct, &s_cache, sizeof(s_cache)));
    FUZZ_CHECK(whole || (s_cache.flags & MANIFEST_CACHE_FLAG_DIRTY));
    FUZZ_CHECK(!(s_cache.flags & MANIFEST_CACHE_FLAG_DIRTY) || s_cache.maskTime == NOW || !whole);
    FUZZ_CHECK((s_cache.maskTime <= NOW && NOW - s_cache.maskTime < MANIFEST_CACHE_MASK_LIFETIME) || !whole);

    // A version marked and saved reads back exactly, clean.
    const u32 mission = size ? data[0] * 4u % MISSIONS : 0;
    MissionManifestCacheMarkVersion(&s_cache, mission, (u32)size);
    FUZZ_CHECK(MissionManifestCacheIsCurrent(&s_cache, mission));
    MissionManifestCacheSave(&s_cache);
    FUZZ_CHECK(!(s_cache.flags & MANIFEST_CACHE_FLAG_DIRTY));
    static MissionManifestCache s_again;
    MissionManifestCacheClear(&s_again);
    MissionManifestCacheEnsureLoaded(&s_again);
    if (whole) {
        // Only a whole, fresh mask survives the reload; an empty cache's
        // (time 0) is restarted.
        FUZZ_CHECK(s_again.flags == MANIFEST_CACHE_FLAG_LOADED);
        FUZZ_CHECK(!memcmp(s_again.mask, s_cache.mask, sizeof(s_cache.mask)));
        FUZZ_CHECK(s_again.maskTime == s_cache.maskTime);
    }
    FUZZ_CHECK(!memcmp(s_again.versions, s_cache.versions, sizeof(s_cache.versions)));
    return 0;
}
