// The FMOD-shaped sound library of the stand-in platform layer: a C
// interface with a system object, its output drivers, sounds made from
// memory and channels that play them, served by the platform's software
// mixer (platform/audio/audio.h).
//
// A system opens the output when it is created and closes it when it is
// released. Channel changes of volume, pan, frequency and looping reach the
// mixer at once; 3-D positions and distances of channels take effect at the
// next listener change or system update, so that a frame's moves are heard
// together. Once the output's sink is lost every call that needs it answers
// FM_ERR_OUTPUT_LOST and no channel plays. Every call may come from any
// thread; channels stay valid until FmChannelStop.
#pragma once

#include <cstdint>

enum FmResult : int32_t {
    FM_OK = 0,
    FM_ERR_INVALID_PARAM = 1,
    FM_ERR_MEMORY = 2,
    FM_ERR_OUTPUT = 3,      // no output opens
    FM_ERR_OUTPUT_LOST = 4, // the output went away while open
    FM_ERR_NOT_READY = 5,   // the call needs an initialised system
    FM_ERR_NO_CHANNEL = 6,  // every channel is in use
    FM_ERR_FORMAT = 7,
};

// Sound modes of FmSystemCreateSound.
constexpr uint32_t FM_MODE_LOOP_OFF = 0x1;
constexpr uint32_t FM_MODE_LOOP_NORMAL = 0x2;
constexpr uint32_t FM_MODE_2D = 0x8;
constexpr uint32_t FM_MODE_3D = 0x10;
constexpr uint32_t FM_MODE_SAMPLE = 0x40;        // decoded into memory, not streamed
constexpr uint32_t FM_MODE_OPEN_MEMORY = 0x800;  // the data is in memory, copied
constexpr uint32_t FM_MODE_OPEN_RAW = 0x1000;    // raw PCM as the creation record says
constexpr uint32_t FM_MODE_3D_WORLD = 0x80000;   // positions and distances in world units

// Sample-format codes of the creation record.
constexpr int FM_FORMAT_PCM16 = 2;

// Capability bits of a driver.
constexpr uint32_t FM_CAPS_HARDWARE_EMULATED = 0x2; // mixed in software behind the driver
constexpr uint32_t FM_CAPS_REVERB_2 = 0x100;
constexpr uint32_t FM_CAPS_REVERB_3 = 0x200;
constexpr uint32_t FM_CAPS_REVERB_4 = 0x400;

// Speaker-mode codes.
constexpr int FM_SPEAKER_RAW = 0;
constexpr int FM_SPEAKER_MONO = 1;
constexpr int FM_SPEAKER_STEREO = 2;
constexpr int FM_SPEAKER_QUAD = 3;
constexpr int FM_SPEAKER_SURROUND = 4;
constexpr int FM_SPEAKER_5_1 = 5;
constexpr int FM_SPEAKER_7_1 = 6;

// Output types; the stand-in plays every one through the platform's sink.
constexpr int FM_OUTPUT_DEFAULT = 0;
constexpr int FM_OUTPUT_WAVE = 7;
constexpr int FM_OUTPUT_LOW_LATENCY = 10;

// The time unit of FmChannelGetPosition: bytes into the sound's data.
constexpr uint32_t FM_TIME_PCM_BYTES = 2;

// The creation record of a sound from raw memory: 108 bytes, every field
// not named here 0.
struct FmCreateInfo {
    int32_t size; // 108
    uint32_t length; // bytes of data
    int32_t reserved0;
    int32_t channels;
    int32_t frequency;
    int32_t format; // FM_FORMAT_*
    int32_t reserved[21];
};
static_assert(sizeof(FmCreateInfo) == 108, "the creation record is 108 bytes");

struct FmVector {
    float x, y, z;
};

struct FmSystem;
struct FmSound;
struct FmChannel;

// --- System ------------------------------------------------------------------

FmResult FmSystemCreate(FmSystem **out);
// Stops every channel, frees every sound and closes the output.
FmResult FmSystemRelease(FmSystem *system);
FmResult FmSystemGetDriverCount(FmSystem *system, int *count);
// The driver's name, cut to `chars` - 1 characters; `id` may be null.
FmResult FmSystemGetDriverName(FmSystem *system, int driver, char *name, int chars, void *id);
FmResult FmSystemGetDriverCaps(FmSystem *system, int driver, uint32_t *caps, int *minFrequency, int *maxFrequency,
                               int *speakerMode);
// Before FmSystemInit: channels beyond the hardware's, mixing buffers,
// output type and speaker mode.
FmResult FmSystemSetChannelLimit(FmSystem *system, int channels);
FmResult FmSystemSetMixBuffers(FmSystem *system, uint32_t length, int count);
FmResult FmSystemSetOutput(FmSystem *system, int output);
FmResult FmSystemSetSpeakerMode(FmSystem *system, int mode);
FmResult FmSystemInit(FmSystem *system, int channels, uint32_t flags, void *extra);
FmResult FmSystemGetHardwareChannels(FmSystem *system, int *channels2d, int *channels3d, int *total);
// Once per frame: applies the 3-D changes; FM_ERR_OUTPUT_LOST once the
// output went away.
FmResult FmSystemUpdate(FmSystem *system);
FmResult FmSystemSet3dSettings(FmSystem *system, float doppler, float distanceFactor, float rolloff);
// Listener 0 only; applies the 3-D changes.
FmResult FmSystemSet3dListener(FmSystem *system, int listener, const FmVector *position, const FmVector *velocity,
                               const FmVector *forward, const FmVector *up);
// A sound of 16-bit PCM from memory (FM_MODE_OPEN_MEMORY | FM_MODE_OPEN_RAW
// with the record), the data copied.
FmResult FmSystemCreateSound(FmSystem *system, const void *data, uint32_t mode, const FmCreateInfo *info,
                             FmSound **out);
// Plays the sound on a free channel (index -1), from its start, paused or
// not.
FmResult FmSystemPlaySound(FmSystem *system, int index, FmSound *sound, bool paused, FmChannel **out);

// --- Sounds ------------------------------------------------------------------

// The sound goes; channels that play it play on.
FmResult FmSoundRelease(FmSound *sound);
// `bytes` bytes from `offset` for writing, wrapping at the end in two parts.
FmResult FmSoundLock(FmSound *sound, uint32_t offset, uint32_t bytes, void **first, void **second,
                     uint32_t *firstBytes, uint32_t *secondBytes);
FmResult FmSoundUnlock(FmSound *sound, void *first, void *second, uint32_t firstBytes, uint32_t secondBytes);

// --- Channels ----------------------------------------------------------------

// Stops and frees the channel.
FmResult FmChannelStop(FmChannel *channel);
FmResult FmChannelSetPaused(FmChannel *channel, bool paused);
// Amplitude 0..1.
FmResult FmChannelSetVolume(FmChannel *channel, float volume);
// -1 left .. 1 right.
FmResult FmChannelSetPan(FmChannel *channel, float pan);
FmResult FmChannelSetFrequency(FmChannel *channel, float hz);
// -1 loops for ever, 0 plays to the end of the sound.
FmResult FmChannelSetLoopCount(FmChannel *channel, int count);
FmResult FmChannelSet3dAttributes(FmChannel *channel, const FmVector *position, const FmVector *velocity);
FmResult FmChannelSet3dMinMaxDistance(FmChannel *channel, float minDistance, float maxDistance);
FmResult FmChannelGetPosition(FmChannel *channel, uint32_t *position, uint32_t unit);
FmResult FmChannelIsPlaying(FmChannel *channel, bool *playing);
