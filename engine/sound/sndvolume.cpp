// Sound types, volumes and fades: the player's volume of each type, the
// faders that cinematics and scripts move and that carry the master scale,
// and the attenuation of a sound composed from them.
#include <cmath>

#include "base/os/win32/exe/errdump/ederror.h"
#include "base/rtl/types.h"
#include "engine/sound/sndcategory.h"
#include "engine/sound/sndint.h"

namespace {

// Attenuations here are hundredths of a decibel, so this floor is -100 dB. SoundCalcAttenuation
// clamps to it, and volumes too small to hear are mapped straight to it.
constexpr i32 SND_SILENT = -10000;
// 0.01 is -4000, so the scale jumps from there to SND_SILENT. The cut also keeps log10 away from
// 0.
constexpr float SND_AUDIBLE_VOLUME = 0.01f;
// The attenuation of 0.8, every type's volume at program start.
constexpr i32 SND_START_VOLUME = -193;
// A fader at rest: full scale and levels, no attenuation and not fading, so the step functions
// skip it.
constexpr SoundTypeFader SND_FADER_START = {1.0f, 1.0f, 1.0f, 0, 0, 0, 0};

i32 s_volume[SND_NUM_TYPES] = {SND_START_VOLUME, SND_START_VOLUME, SND_START_VOLUME, SND_START_VOLUME,
                               SND_START_VOLUME};
SoundTypeFader s_faders[SND_NUM_TYPES] = {SND_FADER_START, SND_FADER_START, SND_FADER_START, SND_FADER_START,
                                          SND_FADER_START};
SoundTypeFader s_reverbFader = SND_FADER_START;

float Clamp01(float value) {
    return value < 0.0f ? 0.0f : value > 1.0f ? 1.0f : value;
}

// A type's new volume or fade step reaches the sounds of that type, and the
// music's for type 3.
void ApplyType(u32 type) {
    SndCacheApplyTypeVolume(type);
    if (type == SND_TYPE_MUSIC)
        MusicApplyTypeVolume(type);
}

} // namespace

i32 SoundVolumeToAttenuation(float volume) {
    ASSERT(volume >= 0.0f);
    ASSERT(volume <= 1.0f);
    if (volume < SND_AUDIBLE_VOLUME)
        return SND_SILENT;
    const i32 result = (i32)(2000.0f * std::log10(volume));
    ASSERT(result <= 0);
    return result;
}

// The inverse of the above except at the bottom, where SND_SILENT comes back as 0.00001 and not as
// 0.
float SoundAttenuationToVolume(i32 millibels) {
    return std::pow(10.0f, (float)millibels / 2000.0f);
}

void SoundSetTypeVolume(u32 type, float volume) {
    ASSERT((unsigned)type < arrsize(s_volume));
    const i32 attenuation = SoundVolumeToAttenuation(Clamp01(volume));
    // Compared after conversion, so a change too small to alter the whole number costs no pass
    // over the sounds.
    if (attenuation == s_volume[type])
        return;
    s_volume[type] = attenuation;
    ApplyType(type);
}

float SoundGetTypeVolume(u32 type) {
    ASSERT((unsigned)type < arrsize(s_volume));
    // Truncation shows in the result: a volume set to 0.8 reads back as about 0.801.
    return Clamp01(SoundAttenuationToVolume(s_volume[type]));
}

void SoundFadeTypeVolume(u32 type, float scale, u32 ms) {
    ASSERT(type < SND_NUM_TYPES);
    ASSERT(scale >= 0.0f && scale <= 1.0f);
    SoundFaderStart(&s_faders[type], scale, ms);
}

// The fade targets stay as they are. Setting m_fading makes the next SoundStepTypeFaders compute
// the attenuation again with the new scale, even for a type whose fade is over.
void SoundSetMasterScale(float scale) {
    scale = Clamp01(scale);
    for (SoundTypeFader &fader : s_faders) {
        fader.m_scale = scale;
        fader.m_fading = 1;
    }
}

i32 SoundGetTypeAttenuation(u32 type) {
    ASSERT(type < SND_NUM_TYPES);
    // Adding attenuations multiplies volumes: a fader at 0.5 (-602) on a type volume of 0.8 (-193)
    // gives -795.
    return s_faders[type].m_attenuation + s_volume[type];
}

i32 SoundCalcAttenuation(const SoundInfo &info) {
    if (!SoundGetAppActive() && !SoundGetGlobalFocus())
        return SND_SILENT;
    i32 attenuation = SoundGetTypeAttenuation(info.m_flags & SND_FLAG_TYPE) + info.m_volume + info.m_volumeOffset;
    if (info.m_flags & SND_FLAG_HAS_CATEGORY)
        attenuation += SoundCategoryFind(info.m_category)->GetVolume();
    return attenuation < SND_SILENT ? SND_SILENT : attenuation > 0 ? 0 : attenuation;
}

// Only records the fade; the attenuation moves at the next step. With ms 0 start and end are
// equal, and that step goes straight to the target.
void SoundFaderStart(SoundTypeFader *fader, float level, u32 ms) {
    fader->m_start = SoundGetTimeMs();
    fader->m_end = fader->m_start + ms;
    fader->m_from = SoundAttenuationToVolume(fader->m_attenuation);
    fader->m_to = level;
    fader->m_fading = 1;
}

void SoundFaderStep(SoundTypeFader *fader) {
    const u32 clock = SoundGetTimeMs();
    // Times of the sound clock compare by their difference: it wraps.
    if ((i32)(fader->m_end - clock) >= 0 && (i32)(fader->m_end - fader->m_start) > 0) {
        u32 duration = fader->m_end - fader->m_start;
        if (duration <= 1)
            duration = 1;
        // From 1 to 0 over 1000 ms, 250 ms in: the level is 0.75 and, at scale 1, the attenuation
        // -249.
        const float level = Clamp01(fader->m_from + (fader->m_to - fader->m_from) *
                                                        (float)(i32)(clock - fader->m_start) / (float)duration);
        fader->m_attenuation = SoundVolumeToAttenuation(Clamp01(fader->m_scale * level));
    } else {
        // Past the end, or with no duration, the target is taken exactly and the fader goes to
        // rest.
        fader->m_attenuation = SoundVolumeToAttenuation(Clamp01(fader->m_scale * fader->m_to));
        fader->m_fading = 0;
    }
}

void SoundStepTypeFaders() {
    for (u32 type = 0; type < SND_NUM_TYPES; ++type) {
        if (!s_faders[type].m_fading)
            continue;
        SoundFaderStep(&s_faders[type]);
        // Applied even when the step has just cleared m_fading, otherwise the sounds would miss
        // the final value.
        ApplyType(type);
    }
}

void SoundFadeReverb(float level, u32 ms) {
    SoundFaderStart(&s_reverbFader, level, ms);
}

void SoundStepReverbFader() {
    if (s_reverbFader.m_fading)
        SoundFaderStep(&s_reverbFader);
}

const SoundTypeFader &SoundGetReverbFader() {
    return s_reverbFader;
}

void SoundVolumesReset() {
    for (u32 type = 0; type < SND_NUM_TYPES; ++type) {
        s_volume[type] = SND_START_VOLUME;
        s_faders[type] = SND_FADER_START;
    }
    s_reverbFader = SND_FADER_START;
}
