// The sound system: the choice and start of the output device, the
// per-frame update, the listener, the player's sound options, the volumes
// and fades of the five sound types, and the configuration files of the
// sound categories and reverb environments.
//
// Everything here runs on the client thread. The system keeps its state in
// file-level statics: there is one sound system per process, stopped (on
// the null device) until SoundInitialize and again after SoundShutdown.
#pragma once

#include "base/rtl/mathutil.h"
#include "base/rtl/types.h"
#include "engine/sound/sndenvelope.h"
#include "platform/win32/wintypes.h"

// Device preferences, chosen from at SoundInitialize.
enum : u32 {
    SND_DEVICE_AUTO = 0, // DirectSound with hardware 3-D sound on, else FMOD
    SND_DEVICE_FMOD = 1,
    SND_DEVICE_DSOUND = 2,
    SND_DEVICE_MUTE = 3, // plays silently at the pace of real sound
    SND_DEVICE_NULL = 4, // no device at all
    SND_NUM_DEVICES = 5,
};

// 3-D modes, from the hardware-3-D option and the device's channels.
enum : u32 {
    SND_3D_HARDWARE = 0,
    SND_3D_HARDWARE_FEW = 1,
    SND_3D_SOFTWARE = 2,
};

// Sound types: each has a volume of the player's and a fader.
constexpr u32 SND_TYPE_BACKGROUND = 0;
constexpr u32 SND_TYPE_EFFECT = 1;
constexpr u32 SND_TYPE_UI = 2;
constexpr u32 SND_TYPE_MUSIC = 3;
constexpr u32 SND_TYPE_DIALOG = 4;
constexpr u32 SND_NUM_TYPES = 5;

constexpr u32 SND_NUM_QUALITIES = 5;

// Sound flags of SoundInfo (the low four bits are the sound type; 0 takes
// the category's type when the sound is made).
constexpr u32 SND_FLAG_TYPE = 0xF;
constexpr u32 SND_FLAG_LOOPING = 0x10;       // loops until stopped
constexpr u32 SND_FLAG_UNIQUE = 0x20;        // nothing made while the file already has a sound
constexpr u32 SND_FLAG_NO_HANDLE = 0x40;     // fire and forget; never with looping
constexpr u32 SND_FLAG_HAS_VOLUME = 0x80;    // volume offset valid (scripts)
constexpr u32 SND_FLAG_HAS_PAN = 0x100;      // pan valid (scripts); a panned sound is never 3-D
constexpr u32 SND_FLAG_HAS_PITCH = 0x200;    // pitch valid (scripts)
constexpr u32 SND_FLAG_3D = 0x400;           // positioned
constexpr u32 SND_FLAG_MOVABLE = 0x800;      // may move while it plays
constexpr u32 SND_FLAG_HAS_RANGE = 0x1000;   // its own range; dropped when the range is 0
constexpr u32 SND_FLAG_PRIORITY = 0x2000;    // ranks above types 0 and 1
constexpr u32 SND_FLAG_TIMED_LOOP = 0x4000;  // loops for its loop time, then ends
constexpr u32 SND_FLAG_NO_INTERRUPT = 0x8000; // a music that a newer music does not stop
constexpr u32 SND_FLAG_LEVEL = 0x10000;      // keeps a level meter
constexpr u32 SND_FLAG_HAS_CATEGORY = 0x40000;
constexpr u32 SND_FLAG_VOLUME_ENV = 0x80000; // volume envelope running
constexpr u32 SND_FLAG_PITCH_ENV = 0x100000;
constexpr u32 SND_FLAG_PAN_ENV = 0x200000;
constexpr u32 SND_FLAG_SCRIPT_MUSIC = 0x10000000; // music of a script's play command
constexpr u32 SND_FLAG_COUNTED = 0x20000000;      // counted in its category's playing sounds
constexpr u32 SND_FLAG_STREAMING = 0x40000000;    // plays through a ring the decode thread refills
constexpr u32 SND_FLAG_HANDLELESS = 0x80000000;   // made without a handle
// Any of these makes a device sound loop.
constexpr u32 SND_FLAGS_LOOPING = SND_FLAG_LOOPING | SND_FLAG_TIMED_LOOP | SND_FLAG_STREAMING;

// Category ids of the sounds that name none and of the music.
constexpr u32 SND_CATEGORY_DEFAULT = 0xD2FA8D3F; // "default"
constexpr u32 SND_CATEGORY_MUSIC = 0x300A2B5B;   // "music"

// Keys of the sound value table.
enum : u32 {
    SND_KEY_CONTEXT_A = 0x4DD95B92,
    SND_KEY_CONTEXT_B = 0x9735747C,
    SND_KEY_CONTEXT_C = 0x9F0460BA,
    SND_KEY_FAST_BUFFERS = 0x636FFF0F, // switch "sndfastbuf"
    SND_KEY_OUTPUT_WINMM = 0x30311CD0, // switch "sndwinmm"
    SND_KEY_OUTPUT_ASIO = 0x30027BEA,  // switch "sndasio"
};

// The description of a sound to play, as the devices read it. Volumes and
// the attenuation are millibels (-10000 silent .. 0 full), the pan runs
// from -1 (left) to 1 (right), the pitch is a factor on the sample rate and
// the range and position are world units.
struct SoundInfo {
    u32 m_flags;
    i32 m_volumeOffset; // with SND_FLAG_HAS_VOLUME (scripts)
    i32 m_volume;       // the caller's volume
    i32 m_attenuation;  // what was last computed and handed to the device
    float m_pan;
    float m_pitch;
    float m_range;
    u32 m_loopTime; // ms, with SND_FLAG_TIMED_LOOP
    MathVec3 m_position;
    u32 m_category; // with SND_FLAG_HAS_CATEGORY
    // Envelopes that run with their flags: the volume offset's (millibels),
    // the pitch's and the pan's.
    SndEnvelope<i32> m_volumeEnv;
    SndEnvelope<float> m_pitchEnv;
    SndEnvelope<float> m_panEnv;
};

// A reverb environment as the devices take it; i32 fields are millibels.
struct SndEnvironment {
    i32 m_room;
    i32 m_roomHf;
    i32 m_roomLf;
    float m_roomRolloffFactor;
    float m_decayTime;
    float m_decayHfRatio;
    float m_decayLfRatio;
    i32 m_reflections;
    float m_reflectionsDelay;
    float m_reflectionsPan[3];
    float m_echoTime;
    float m_echoDepth;
    float m_modulationTime;
    float m_modulationDepth;
    i32 m_reverb;
    float m_reverbDelay;
    float m_reverbPan[3];
    float m_environmentDiffusion;
    float m_airAbsorptionHf;
};
static_assert(sizeof(SndEnvironment) == 23 * 4, "an environment is 23 values of 4 bytes");

// The generic room: every value of an environment that nothing else gives.
extern const SndEnvironment SND_ENVIRONMENT_GENERIC;

// What the music plug-in reads when its music starts: 1, the last values of
// the context keys A and C, and the three values of the last script music
// command.
struct SndMusicState {
    i32 m_values[6];
};

// --- Start and stop --------------------------------------------------------------

// The preference the next SoundInitialize chooses its device by.
void SoundSetDevicePref(u32 preference);
// The application window the devices play for (null: none).
void SoundSetWindow(HWND window);
HWND SoundGetWindow();
// Read before SoundInitialize: the category file and the reverb file, by
// path or archive file name (see the file formats in sndcategory.h).
// SoundLoadEax returns 1 when reverb environments are known afterwards.
void SoundLoadCategories(const char16_t *fileName);
i32 SoundLoadEax(const char16_t *fileName);
// Starts the system on the device of the preference; a device that fails to
// start leaves the system stopped on the null device. A seed of 0 takes one
// from the thread's random generator.
void SoundInitialize(u32 seed);
// Stops everything and falls back to the null device.
void SoundShutdown();

// --- Per frame -------------------------------------------------------------------

// The whole per-frame work; returns the sound clock.
u32 SoundUpdate();
// The listener's position and forward direction (up is (0, 0, -1)); the
// device learns them at the next 3-D commit, and only once they moved or
// turned by more than the quality's thresholds.
void SoundSetListener(const MathVec3 &position, const MathVec3 &forward);
// The distance model: rolloff 0..10 (asserted), the minimum and maximum
// distance as scales of a sound's range, and the range of a sound without
// its own.
void SoundSet3dSettings(float rolloff, float minScale, float maxScale, float defaultRange);

// --- Options ---------------------------------------------------------------------

// Keep sounds audible while the application is inactive.
void SoundSetGlobalFocus(i32 on);
i32 SoundGetGlobalFocus();
// Use the device's 3-D hardware; a change restarts a running device.
void SoundSetHardware3d(i32 on);
i32 SoundGetHardware3d();
// Reverb environments; turning it off resets the reverb.
void SoundSetEax(i32 on);
i32 SoundGetEax();
// Stereo output whatever the speakers; a change restarts a running device.
void SoundSetOptimizeStereo(i32 on);
i32 SoundGetOptimizeStereo();
// Quality 0..4: below 0 becomes 0, above 3 becomes 4.
void SoundSetQuality(i32 quality);
u32 SoundGetQuality();
// Whether the application is active; inactive, sounds fall silent unless
// the global-focus option is on.
void SoundSetAppActive(i32 active);
i32 SoundGetAppActive();
// Every option and type volume to its default (volumes 0.8); the master
// scale and the device preference stay.
void SoundResetOptions();

// What the device offers: more than 15 hardware 3-D channels, EAX, its
// speaker mode 0..4 (two, four, surround, 5.1, 7.1), and the state of the
// music plug-in (0 not installed, 1 unusable, 2 loaded, 3 playing).
i32 SoundHasHardware3d();
i32 SoundGetDeviceEaxLevel();
i32 SoundGetDeviceSpeakerMode();
i32 SoundGetMusicPluginState();

// Performance figures: 0 active sounds that do not stream, 1 streaming
// sounds, 2 waiting script sounds, 3 bytes of decoded sound held, 4 whole
// file decodes; any other index 0.
u32 SoundGetStat(u32 index);

// --- Volumes ---------------------------------------------------------------------

// Volume 0..1 (asserted) to millibels: -10000 below 0.01, else
// 2000 log10(volume) truncated.
i32 SoundVolumeToAttenuation(float volume);
float SoundAttenuationToVolume(i32 millibels);
// The player's volume of a type (asserted), clamped to 0..1; what is read
// back is the volume of the millibels it became.
void SoundSetTypeVolume(u32 type, float volume);
float SoundGetTypeVolume(u32 type);
// Fades the type to `scale` (0..1, asserted) of its volume over `ms`.
void SoundFadeTypeVolume(u32 type, float scale, u32 ms);
// The scale of every type, clamped to 0..1; it takes effect at the next
// fade step.
void SoundSetMasterScale(float scale);
// The type's fader attenuation plus its volume.
i32 SoundGetTypeAttenuation(u32 type);
// A sound's attenuation: silent while the application is inactive (unless
// global focus), else its type's, its own volume and offset and its
// category's volume, clamped to -10000..0.
i32 SoundCalcAttenuation(const SoundInfo &info);

// --- Values ----------------------------------------------------------------------

// The table of keyed values that scripts and devices read (0 when unset).
void SoundSetValue(u32 key, i32 value);
i32 SoundGetValue(u32 key);
// The game's context for the music and the scripts: the first value also
// goes to the music state, the second beside it (screen or game context
// changes, agent views); the third is the map's (map ready).
void SoundSetContextValues(i32 a, i32 b);
void SoundSetContextValue3(i32 c);
// SoundGetValue of the first context value.
i32 SoundGetContextValue();

// Callbacks that scripts call by key, each with its user data; a key is
// registered once. Unregistering or calling an absent key does nothing.
void SoundRegisterCallback(void (*fn)(void *user), u32 key, void *user);
void SoundUnregisterCallback(u32 key);
void SoundCallCallback(u32 key);

// --- Tests only ------------------------------------------------------------------

class ISndDevice;

// Puts a device in the place of a preference's (null: the preference's
// device is absent again).
void SoundTestSetDevice(u32 preference, ISndDevice *device);
// Shuts the system down and brings every state of it back to the program's
// start, absent devices included.
void SoundTestReset();
