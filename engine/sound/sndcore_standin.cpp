// Stand-ins of the sound modules not built yet: the music plug-in bridge, the
// decode thread, the sound cache, playing sounds, scripts, reverb and music.
// They keep what the sound system asks of them and do nothing else, except
// where the rule is the whole of it: the cache's budget, the plain value
// table and the dry reverb room are already what their modules will keep.
#include <atomic>

#include "base/os/win32/exe/errdump/ederror.h"
#include "base/os/win32/ossysteminfo.h"
#include "base/rtl/hash.h"
#include "engine/sound/snddevice.h"
#include "engine/sound/sndint.h"

namespace {

// Cache budgets by the machine's physical memory.
constexpr u32 SND_CACHE_SMALL_MIB = 272;
constexpr u32 SND_CACHE_MEDIUM_MIB = 400;
constexpr u32 SND_CACHE_SMALL_BYTES = 0x1000000;
constexpr u32 SND_CACHE_MEDIUM_BYTES = 0x2000000;
constexpr u32 SND_CACHE_LARGE_BYTES = 0x4000000;

// A value of the table, keyed by its 32-bit key.
struct SndValue {
    u32 m_key;
    i32 m_value;
    CHashLink m_link;
};

struct Standins {
    i32 pluginStatus = 0;
    bool failDecodeThread = false;
    std::atomic<bool> decodeThread{false};
    u32 cacheBudget = 0;
    u32 activeSounds = 0;
    u32 streamingSounds = 0;
    u32 randomSeed = 1;
    SndEnvironment currentEnvironment = {};
};
Standins s_standins;
CHashDecl<SndValue, &SndValue::m_link> s_values;

} // namespace

i32 ArtistryGetPluginStatus() {
    return s_standins.pluginStatus;
}

i32 SoundDecodeThreadStart() {
    ASSERT(!s_standins.decodeThread.load());
    if (s_standins.failDecodeThread)
        return 0;
    s_standins.decodeThread.store(true);
    return 1;
}

void SoundDecodeThreadStop() {
    s_standins.decodeThread.store(false);
}

void SoundDecodeReap() {}

void SndCacheSetBudget() {
    OsMemoryStatus memory = {};
    OsGetMemoryStatus(&memory);
    if (memory.totalPhysical < SND_CACHE_SMALL_MIB)
        s_standins.cacheBudget = SND_CACHE_SMALL_BYTES;
    else if (memory.totalPhysical < SND_CACHE_MEDIUM_MIB)
        s_standins.cacheBudget = SND_CACHE_MEDIUM_BYTES;
    else
        s_standins.cacheBudget = SND_CACHE_LARGE_BYTES;
}

u32 SndCacheGetBudget() {
    return s_standins.cacheBudget;
}

void SndCacheUpdatePending() {}

void SndCacheEvict() {}

void SndCacheApplyTypeVolume(u32 type) {}

void SndCacheDropDecoded() {}

void SndCacheDestroyAll() {}

u32 SndCacheGetBytes() {
    return 0;
}

u32 SndCacheGetFileDecodes() {
    return 0;
}

void SoundCheckFinished() {}

void SoundAllocateVoices() {}

void SoundStepEnvelopes() {}

void SoundApplyAppActive() {}

void SoundRestartScripts() {}

void SoundDestroyActive() {}

void SoundDestroyAll() {}

u32 SoundGetActiveCount() {
    return s_standins.activeSounds;
}

u32 SoundGetStreamingCount() {
    return s_standins.streamingSounds;
}

void SoundSeedRandom(u32 seed) {
    s_standins.randomSeed = seed;
}

void SoundRunScripts() {}

u32 SoundGetScriptQueueCount() {
    return 0;
}

void SoundSetValue(u32 key, i32 value) {
    SndValue *record = s_values.HashFindDword(key, &SndValue::m_key);
    if (!record) {
        record = new SndValue;
        record->m_key = key;
        s_values.HashAdd(record, HashDword(key));
    }
    record->m_value = value;
    SndMusicState *music = SoundGetMusicState();
    if (key == SND_KEY_CONTEXT_A)
        music->m_values[1] = value;
    else if (key == SND_KEY_CONTEXT_C)
        music->m_values[2] = value;
}

void SoundSetContextValues(i32 a, i32 b) {
    SoundSetValue(SND_KEY_CONTEXT_A, a);
    SoundSetValue(SND_KEY_CONTEXT_B, b);
}

void SoundSetContextValue3(i32 c) {
    SoundSetValue(SND_KEY_CONTEXT_C, c);
}

i32 SoundGetValue(u32 key) {
    const SndValue *record = s_values.HashFindDword(key, &SndValue::m_key);
    return record ? record->m_value : 0;
}

void SoundFreeValues() {
    while (SndValue *record = s_values.Head())
        delete record;
}

void SoundResetEax() {
    SndEnvironment &env = s_standins.currentEnvironment;
    env = SND_ENVIRONMENT_GENERIC;
    env.m_room = -10000;
    env.m_roomHf = 0;
    env.m_roomLf = 0;
    SoundGetDevice()->SetEnvironment(env);
}

const SndEnvironment &SoundGetCurrentEnvironment() {
    return s_standins.currentEnvironment;
}

void SoundMixEnvironment() {}

void SoundUpdateSoundEnvironments() {}

void MusicUpdateAll() {}

void MusicApplyTypeVolume(u32 type) {}

void MusicDestroyAll() {}

void SoundStandinSetPluginStatus(i32 status) {
    s_standins.pluginStatus = status;
}

void SoundStandinFailDecodeThread(bool fail) {
    s_standins.failDecodeThread = fail;
}

bool SoundStandinDecodeThreadRunning() {
    return s_standins.decodeThread.load();
}

void SoundStandinSetSoundCounts(u32 active, u32 streaming) {
    s_standins.activeSounds = active;
    s_standins.streamingSounds = streaming;
}

void SoundStandinReset() {
    SoundFreeValues();
    s_standins.pluginStatus = 0;
    s_standins.failDecodeThread = false;
    s_standins.decodeThread.store(false);
    s_standins.cacheBudget = 0;
    s_standins.activeSounds = 0;
    s_standins.streamingSounds = 0;
    s_standins.randomSeed = 1;
    s_standins.currentEnvironment = {};
}
