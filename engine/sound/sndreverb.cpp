// Reverb: the listener's environment blended from the environments that
// script sounds select, the dry room, and each playing sound's settings: its
// reverb send from its category and its occlusion, which falls while the map
// hides the sound from the listener and never rises above the reverb fader.
#include <cstring>

#include "base/rtl/initorder.h"
#include "base/rtl/random.h"
#include "engine/map/map.h"
#include "engine/sound/sndcategory.h"
#include "engine/sound/sndint.h"
#include "engine/sound/sndscript.h"
#include "engine/sound/sndsound.h"

namespace {

constexpr u32 ENVIRONMENT_VALUES = sizeof(SndEnvironment) / 4;
constexpr u32 SOUND_ENVIRONMENT_VALUES = sizeof(SndSoundEnvironment) / 4;
// The sounds whose environments blend, at most.
constexpr u32 MIX_SOUNDS = 4;
constexpr i32 SILENT = -10000;

// Limits of one 4-byte value of a record; i32 values are millibels.
struct ValueLimits {
    bool m_integer;
    bool m_clamped;
    float m_min;
    float m_max;
};

constexpr ValueLimits ENVIRONMENT_LIMITS[ENVIRONMENT_VALUES] = {
    {true, true, -10000, 0},     // room
    {true, true, -10000, 0},     // room high frequencies
    {true, true, -10000, 0},     // room low frequencies
    {false, true, 0.0f, 10.0f},  // room rolloff factor
    {false, true, 0.1f, 20.1f},  // decay time
    {false, true, 0.1f, 2.0f},   // decay high-frequency ratio
    {false, true, 0.1f, 2.0f},   // decay low-frequency ratio
    {true, true, -10000, 1000},  // reflections
    {false, true, 0.0f, 0.3f},   // reflections delay
    {false, true, -1.0f, 1.0f},  // reflections pan
    {false, true, -1.0f, 1.0f},
    {false, true, -1.0f, 1.0f},
    {false, true, 0.075f, 0.25f}, // echo time
    {false, true, 0.0f, 1.0f},    // echo depth
    {false, true, 0.04f, 4.0f},   // modulation time
    {false, true, 0.0f, 1.0f},    // modulation depth
    {true, true, -10000, 2000},   // reverb
    {false, true, 0.0f, 1.0f},    // reverb delay
    {false, true, -1.0f, 1.0f},   // reverb pan
    {false, true, -1.0f, 1.0f},
    {false, true, -1.0f, 1.0f},
    {false, true, 0.0f, 1.0f},      // environment diffusion
    {false, true, -100.0f, 0.0f},   // air absorption high frequencies
};

constexpr ValueLimits SOUND_ENVIRONMENT_LIMITS[SOUND_ENVIRONMENT_VALUES] = {
    {true, true, -10000, 1000}, // direct
    {true, true, -10000, 0},    // direct high frequencies
    {true, true, -10000, 1000}, // room
    {true, true, -10000, 0},    // room high frequencies
    {false, true, 0.0f, 10.0f}, // room rolloff factor
    {true, true, -10000, 0},    // obstruction
    {false, false, 0.0f, 0.0f}, // read by no device
    {false, true, 0.0f, 1.0f},  // obstruction low-frequency ratio
    {true, true, -10000, 0},    // occlusion
    {false, true, 0.0f, 1.0f},  // occlusion low-frequency ratio
    {true, true, -10000, 0},    // exclusion
    {false, true, 0.0f, 1.0f},  // exclusion low-frequency ratio
};

constexpr SndSoundEnvironment SOUND_ENVIRONMENT_DEFAULTS = {0, 0, 0, 0, 0.0f, 0, 1.5f, 0.25f, 0, 0.25f, 0, 1.0f};

// Occlusion: the listener's ear stands this far above its position; sounds
// nearer than the distance are never hidden; a hit this far along the line
// hides the sound; a hidden sound keeps 0.4 of its gain, down to 0.2 at the
// far squared distance.
constexpr float EAR_HEIGHT = 120.0f;
constexpr float NEAR_DISTANCE_SQ = 240.0f * 240.0f;
constexpr float HIDING_FRACTION = 0.75f;
constexpr float FAR_DISTANCE_SQ = 35942400.0f;
constexpr u32 SIGHT_FLAGS = 0x1c;
// Sight checks a frame beyond the first checks of new sounds, the quality
// above which they run, the wait between checks of a sound (ms, plus a
// random part) and the gain's pace (a second).
constexpr u32 CHECKS_PER_FRAME = 3;
constexpr u32 CHECK_QUALITY = 2;
constexpr u32 CHECK_WAIT_MS = 1500;
constexpr u32 CHECK_WAIT_RANDOM_MS = 500;
constexpr float GAIN_PER_SECOND = 0.5f;

struct ReverbState {
    SndEnvironment current = {};
    u32 checks = 0;
    SoundSightProc sight = nullptr;
};
ReverbState s_reverb;
// Script sounds that selected an environment, the latest at the tail.
CListDecl<CSoundImp, &CSoundImp::m_environmentLink> s_environmentSounds VX_INIT_PRIORITY(VX_INIT_ENGINE);

float ValueOf(const void *record, u32 index, bool integer) {
    u32 bits;
    memcpy(&bits, (const u8 *)record + 4 * index, 4);
    if (integer) {
        i32 v;
        memcpy(&v, &bits, 4);
        return (float)v;
    }
    float v;
    memcpy(&v, &bits, 4);
    return v;
}

void SetValue(void *record, u32 index, bool integer, float value) {
    if (integer) {
        const i32 v = (i32)value;
        memcpy((u8 *)record + 4 * index, &v, 4);
    } else {
        memcpy((u8 *)record + 4 * index, &value, 4);
    }
}

void Clamp(void *record, const ValueLimits *limits, u32 count) {
    for (u32 i = 0; i < count; ++i) {
        const ValueLimits &l = limits[i];
        if (!l.m_clamped)
            continue;
        const float v = ValueOf(record, i, l.m_integer);
        if (v < l.m_min)
            SetValue(record, i, l.m_integer, l.m_min);
        else if (v > l.m_max)
            SetValue(record, i, l.m_integer, l.m_max);
    }
}

// The record of minimums: no reverb at all.
SndEnvironment Neutral() {
    SndEnvironment e;
    for (u32 i = 0; i < ENVIRONMENT_VALUES; ++i)
        SetValue(&e, i, ENVIRONMENT_LIMITS[i].m_integer, ENVIRONMENT_LIMITS[i].m_min);
    return e;
}

// Adds weight x (environment - minimum) to the mix, value by value.
void AddWeighted(SndEnvironment *mixed, const SndEnvironment &environment, float weight) {
    for (u32 i = 0; i < ENVIRONMENT_VALUES; ++i) {
        const ValueLimits &l = ENVIRONMENT_LIMITS[i];
        const float v = ValueOf(&environment, i, l.m_integer);
        if (l.m_integer) {
            i32 sum;
            memcpy(&sum, (const u8 *)mixed + 4 * i, 4);
            sum += (i32)(weight * (v - l.m_min));
            memcpy((u8 *)mixed + 4 * i, &sum, 4);
        } else {
            SetValue(mixed, i, false, ValueOf(mixed, i, false) + weight * (v - l.m_min));
        }
    }
}

u32 MapSight(const MathVec3 &from, const MathVec3 &to, float *fraction) {
    return MapQuerySight(from, to, SIGHT_FLAGS, fraction, 0.0f);
}

// The gain the sound's occlusion aims at now; a sight check when one is due
// and the frame's budget allows it.
float OcclusionTarget(CSoundImp *sound, bool first) {
    // Times of the sound clock compare by their difference: it wraps, and
    // counted in seconds it would lose its milliseconds within a day.
    const u32 clock = SoundGetTimeMs();
    if (!first && (i32)(clock - sound->m_nextOcclusionCheck) <= 0)
        return sound->m_occlusionGain;
    MathVec3 ear = SoundGetListenerPos();
    ear.z -= EAR_HEIGHT;
    const MathVec3 &at = sound->m_info.m_position;
    const float dx = at.x - ear.x, dy = at.y - ear.y, dz = at.z - ear.z;
    const float distanceSq = dx * dx + dy * dy + dz * dz;
    float target = 1.0f;
    // Only a map hides sounds, and only those with a place in the world.
    const bool mapped = s_reverb.sight || MapIsCreated();
    if (mapped && SoundGetEax() && (sound->m_info.m_flags & SND_FLAG_3D) && distanceSq > NEAR_DISTANCE_SQ &&
        SoundGetQuality() > CHECK_QUALITY && (first || s_reverb.checks < CHECKS_PER_FRAME)) {
        float fraction = 1.0f;
        const SoundSightProc sight = s_reverb.sight ? s_reverb.sight : MapSight;
        const bool hidden = sight(ear, at, &fraction) && fraction < HIDING_FRACTION;
        sound->m_nextOcclusionCheck = clock + CHECK_WAIT_MS + RandomGetRange(0, CHECK_WAIT_RANDOM_MS);
        sound->m_occlusionChecked = 1;
        ++s_reverb.checks;
        if (hidden) {
            float far = distanceSq / FAR_DISTANCE_SQ;
            far = far < 0.0f ? 0.0f : far > 1.0f ? 1.0f : far;
            target = 0.4f - 0.2f * far;
        }
    }
    sound->m_occlusionGain = target;
    return target;
}

// The sound's settings: its reverb send and its occlusion, moving toward
// what the map says at a limited pace, under the reverb fader.
void ComputeSoundEnvironment(CSoundImp *sound) {
    SndSoundEnvironment &block = sound->m_environment;
    const i32 send = SoundGetEax() ? sound->m_category->GetEffects() : SILENT;
    block.m_room = send;
    block.m_roomHf = send;
    const float previous = SoundAttenuationToVolume(block.m_occlusion);
    const bool first = !sound->m_occlusionChecked;
    const float target = OcclusionTarget(sound, first);
    float gain = target;
    if (!first) {
        const float step = GAIN_PER_SECOND * SoundGetElapsedSec();
        if (target > previous)
            gain = previous + step < target ? previous + step : target;
        else
            gain = previous - step > target ? previous - step : target;
    }
    gain = gain < 0.0f ? 0.0f : gain > 1.0f ? 1.0f : gain;
    const i32 occlusion = SoundVolumeToAttenuation(gain);
    const i32 fader = SoundGetReverbFader().m_attenuation;
    block.m_occlusion = occlusion < fader ? occlusion : fader;
    Clamp(&block, SOUND_ENVIRONMENT_LIMITS, SOUND_ENVIRONMENT_VALUES);
}

} // namespace

void SoundResetEax() {
    SndEnvironment &env = s_reverb.current;
    env = SND_ENVIRONMENT_GENERIC;
    env.m_room = SILENT;
    env.m_roomHf = 0;
    env.m_roomLf = 0;
    SoundGetDevice()->SetEnvironment(env);
}

const SndEnvironment &SoundGetCurrentEnvironment() {
    return s_reverb.current;
}

void SoundMixEnvironment() {
    const u32 count = SoundGetEnvironmentCount();
    if (!count || !s_environmentSounds.Head())
        return;
    SndEnvironment mixed = Neutral();
    u32 taken = 0;
    for (CSoundImp *sound = s_environmentSounds.Head(); sound && taken < MIX_SOUNDS;
         sound = s_environmentSounds.Next(sound), ++taken) {
        // An index beyond the list selects nothing: that sound adds no reverb.
        const i32 index = SndScriptGetEnvironment(sound->GetScriptContext());
        if (index < 0 || (u32)index >= count)
            continue;
        AddWeighted(&mixed, SoundGetEnvironment((u32)index), SoundAttenuationToVolume(sound->m_info.m_volume));
    }
    Clamp(&mixed, ENVIRONMENT_LIMITS, ENVIRONMENT_VALUES);
    if (!memcmp(&mixed, &s_reverb.current, sizeof mixed))
        return;
    s_reverb.current = mixed;
    if (SoundGetEax())
        SoundGetDevice()->SetEnvironment(mixed);
}

void SoundUpdateSoundEnvironments() {
    SoundStepReverbFader();
    s_reverb.checks = 0;
    for (u32 i = 0, n = SoundGetActiveCount(); i < n; ++i) {
        CSoundImp *sound = SoundGetActive(i);
        if (!sound->m_buffer)
            continue;
        ComputeSoundEnvironment(sound);
        SoundGetDevice()->SetSoundEnvironment(sound->m_buffer, sound->m_environment);
    }
}

void SoundResetSoundEnvironment(SndSoundEnvironment *block) {
    *block = SOUND_ENVIRONMENT_DEFAULTS;
}

void SoundSendSoundEnvironment(CSoundImp *sound) {
    if (!sound->m_buffer)
        return;
    ComputeSoundEnvironment(sound);
    SoundGetDevice()->SetSoundEnvironment(sound->m_buffer, sound->m_environment);
}

void SoundAddEnvironmentSound(CSoundImp *sound) {
    if (sound->m_environmentLink.IsLinked())
        sound->m_environmentLink.Unlink();
    s_environmentSounds.ListAddTail(sound);
}

void SoundRemoveEnvironmentSound(CSoundImp *sound) {
    if (sound->m_environmentLink.IsLinked())
        sound->m_environmentLink.Unlink();
}

void SoundReverbReset() {
    while (CSoundImp *sound = s_environmentSounds.Head())
        sound->m_environmentLink.Unlink();
    s_reverb = ReverbState{};
}

void SoundTestSetSight(SoundSightProc proc) {
    s_reverb.sight = proc;
}
