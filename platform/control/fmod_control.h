// Test controls of the FMOD-shaped sound library (platform/fmod/fmod.h):
// the drivers it lists and what the program set on it at its last start.
// AudioControlReset restores the defaults too.
#pragma once

#include <cstdint>

// One output driver as the library lists it.
struct FmodControlDriver {
    char name[64];
    uint32_t caps;     // FM_CAPS_* bits
    int minFrequency;
    int maxFrequency;
    int speakerMode;   // FM_SPEAKER_* code of the control panel
};

// Replaces the driver list with `count` drivers (null or 0: the default,
// "Primary Sound Driver" and one named after the sink, both with the caps
// that the DirectSound controls claim).
void FmodControlSetDrivers(const FmodControlDriver *drivers, uint32_t count);

// What the program set before and at the library's initialisation, and the
// 3-D settings last given.
struct FmodControlSettings {
    int channelLimit;
    uint32_t mixLength; // 0: never set
    int mixCount;
    int output;         // FM_OUTPUT_* code; FM_OUTPUT_DEFAULT when never set
    int speakerMode;    // -1: never set
    int initChannels;
    float doppler;
    float distanceFactor;
    float rolloff;
};
FmodControlSettings FmodControlGetSettings();

void FmodControlReset();

// For the stand-in: the drivers (up to `max`, the count listed) and the
// record of settings.
uint32_t FmodControlDrivers(FmodControlDriver *out, uint32_t max);
void FmodControlNoteSettings(const FmodControlSettings &settings);
