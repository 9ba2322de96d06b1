// Stand-ins of the sound modules not built yet: scripts, reverb and music.
// They keep what the sound system asks of them and do nothing else, except
// where the rule is the whole of it: the plain value table, the dry reverb
// room and the per-sound environment defaults are already what their
// modules will keep. A script file compiles to nothing, so no script sound
// ever starts; environment blocks keep their defaults; a type-3 volume
// change reaches no music.
#include "base/os/win32/exe/errdump/ederror.h"
#include "base/rtl/hash.h"
#include "engine/sound/snddevice.h"
#include "engine/sound/sndint.h"
#include "engine/sound/sndsound.h"

namespace {

// A value of the table, keyed by its 32-bit key.
struct SndValue {
    u32 m_key;
    i32 m_value;
    CHashLink m_link;
};

struct Standins {
    u32 randomSeed = 1;
    SndEnvironment currentEnvironment = {};
};
Standins s_standins;
CHashDecl<SndValue, &SndValue::m_link> s_values;

} // namespace

void SoundSeedRandom(u32 seed) {
    s_standins.randomSeed = seed;
}

void SoundRunScripts() {}

u32 SoundGetScriptQueueCount() {
    return 0;
}

void SoundRestartScripts() {}

HSndScriptCode SndScriptCodeCreate(const char16_t *fileName, HRiff riff) {
    return nullptr;
}

HSndScriptContext SndScriptContextCreate(HSndScriptCode code, const MathVec3 &position, float range, u32 flags) {
    return nullptr;
}

void SndScriptStopChildren(HSndScriptContext context, u32 fadeMs) {}

void SndScriptReset(HSndScriptContext context) {}

void SndScriptSetValue(HSndScriptContext context, u32 key, i32 value) {}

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

void SoundResetSoundEnvironment(SndSoundEnvironment *block) {
    *block = SndSoundEnvironment{0, 0, 0, 0, 0.0f, 0, 1.5f, 0.25f, 0, 0.25f, 0, 1.0f};
}

void SoundSendSoundEnvironment(CSoundImp *sound) {
    if (sound->m_buffer)
        SoundGetDevice()->SetSoundEnvironment(sound->m_buffer, sound->m_environment);
}

void MusicUpdateAll() {}

void MusicApplyTypeVolume(u32 type) {}

void MusicStopAll() {}

void MusicDestroyAll() {}

void SoundStandinReset() {
    SoundFreeValues();
    s_standins.randomSeed = 1;
    s_standins.currentEnvironment = {};
}
