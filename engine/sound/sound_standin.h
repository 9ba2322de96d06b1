// Stand-in of the sound system until it is built: it opens no device and
// plays nothing; it keeps what it is told so that tests can read it back.
// The life-cycle calls and activity changes are noted in the call trace
// (base/rtl/calltrace.h); shutting down without a start is accepted.
#pragma once

#include "base/rtl/types.h"
#include "platform/win32/wintypes.h"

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
// The window the devices play for (null: none; a device does not start
// without one).
void SoundSetWindow(HWND window);

// Sound types of the volume controls.
enum : u32 {
    SOUND_TYPE_BACKGROUND = 0,
    SOUND_TYPE_EFFECT = 1,
    SOUND_TYPE_UI = 2,
    SOUND_TYPE_MUSIC = 3,
    SOUND_TYPE_DIALOG = 4,
    SOUND_TYPES = 5,
};

// Volumes: the master scale 0..1 over all types, and each type's own 0..1
// (the type is asserted).
void SoundSetMasterScale(float scale);
void SoundSetTypeVolume(u32 type, float volume);
float SoundGetTypeVolume(u32 type);
// Quality level 0..4; values above 3 become 4.
void SoundSetQuality(u32 level);
u32 SoundGetQuality();
// Device options.
void SoundSetGlobalFocus(u32 on);
u32 SoundGetGlobalFocus();
void SoundSetOptimizeStereo(u32 on);
u32 SoundGetOptimizeStereo();
void SoundSetHardware3d(u32 on);
u32 SoundGetHardware3d();
void SoundSetEax(u32 on);
u32 SoundGetEax();
// What the device offers: more than 15 hardware 3-D channels, EAX (non-zero),
// its speaker mode 0..4, and the outside music plug-in's state (0 off).
u32 SoundHasHardware3d();
u32 SoundGetDeviceEaxLevel();
u32 SoundGetDeviceSpeakerMode();
u32 SoundGetMusicPluginState();
// Every option and type volume back to its default; the master scale stays.
void SoundResetOptions();

// The 3-D distance model: rolloff factor, the minimum and maximum distance
// as fractions of the default distance, and the default distance (inches).
void SoundSet3dSettings(float rolloff, float minFraction, float maxFraction, float defaultDistance);

// The sound context the music and the sound scripts read, kept as the values
// of three keys: the music context and its parameter (SoundSetContextValues),
// and a third value (SoundSetContextValue3).
enum : u32 {
    SND_KEY_CONTEXT_A = 0x4DD95B92,
    SND_KEY_CONTEXT_B = 0x9735747C,
    SND_KEY_CONTEXT_C = 0x9F0460BA,
};
void SoundSetContextValues(i32 a, i32 b);
void SoundSetContextValue3(i32 c);

// --- Tests only ----------------------------------------------------------------
// What the stand-in device offers (SoundHasHardware3d, SoundGetDeviceEaxLevel,
// SoundGetDeviceSpeakerMode, SoundGetMusicPluginState).
void SoundStandinSetDevice(u32 hardware3d, u32 eaxLevel, u32 speakerMode, u32 pluginState);
float SoundStandinGetMasterScale();
HWND SoundStandinGetWindow();
// Device preference, and the value set for a key (0 when never set).
u32 SoundStandinGetDevicePref();
u32 SoundStandinGetValue(u32 key);
// The last 3-D distance model set (zeros before any).
struct Sound3dSettings {
    float rolloff;
    float minFraction;
    float maxFraction;
    float defaultDistance;
};
Sound3dSettings SoundStandinGet3dSettings();
// Back to the defaults (options, volumes 1.0, quality 2, no hardware 3-D, no EAX).
void SoundStandinReset();
