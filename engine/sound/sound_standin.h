// Stand-in of the sound system until it is built: it opens no device and
// plays nothing; it keeps what it is told so that tests can read it back.
// The life-cycle calls and activity changes are noted in the call trace
// (base/rtl/calltrace.h); shutting down without a start is accepted.
#pragma once

#include "base/rtl/types.h"

// Device preferences.
enum : u32 {
    SOUND_DEVICE_AUTO = 0,
    SOUND_DEVICE_FMOD = 1,
    SOUND_DEVICE_DSOUND = 2,
    SOUND_DEVICE_MUTE = 3,
    SOUND_DEVICE_NULL = 4,
};

void SoundSetDevicePref(u32 device);
void SoundSetValue(u32 key, u32 value);
void SoundLoadCategories(const char16_t *path);
void SoundLoadEax(const char16_t *path);
void SoundInitialize(u32 flags);
void SoundShutdown();
void SoundSetAppActive(u32 active);

// --- Tests only ----------------------------------------------------------------
// Device preference, and the value set for a key (0 when never set).
u32 SoundStandinGetDevicePref();
u32 SoundStandinGetValue(u32 key);
// Back to the defaults.
void SoundStandinReset();
