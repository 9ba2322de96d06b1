// The sound device interface: the only boundary between the sound system and
// an output back end. Exactly one device is current at a time; the sound
// system chooses it and nothing outside the sound system calls it.
//
// Two threads call the current device: the decode thread (CreateSound, Lock,
// Unlock, GetPlayPosition, StopLooping, SetVolume, AddRefSound, ReleaseSound,
// HasFailed) and the client thread (everything else, and ReleaseSound and
// SetVolume too), so every device accepts calls from both.
//
// Results typed i32 are 0 for false or failure and 1 for true or success.
// Volumes are millibels (0 full, -10000 silent; below -10000 counts as
// -10000), pans -1 (left) .. 1 (right), frequencies samples per second,
// positions and distances world units, byte positions and sizes bytes of a
// sound's 16-bit PCM data. The listener's up is (0, 0, -1).
#pragma once

#include "base/rtl/handle.h"
#include "base/rtl/mathutil.h"
#include "base/rtl/types.h"
#include "engine/sound/sound.h"
#include "platform/win32/mmreg.h"

// A sound held by a device: reference-counted, made by the device's
// CreateSound or DuplicateSound with one reference, and read only by the
// device that made it.
class SndDeviceSound : public CRefObject {};

// The per-sound environment settings; i32 values are millibels.
struct SndSoundEnvironment {
    i32 m_direct;
    i32 m_directHf;
    i32 m_room;
    i32 m_roomHf;
    float m_roomRolloffFactor;
    i32 m_obstruction;
    float m_unused; // read by no device
    float m_obstructionLfRatio;
    i32 m_occlusion;
    float m_occlusionLfRatio;
    i32 m_exclusion;
    float m_exclusionLfRatio;
};
static_assert(sizeof(SndSoundEnvironment) == 12 * 4, "the per-sound settings are 12 values of 4 bytes");

// Speaker-mode indexes of GetSpeakerMode.
enum : i32 {
    SND_SPEAKERS_TWO = 0, // stereo, headphones, mono or anything else
    SND_SPEAKERS_QUAD = 1,
    SND_SPEAKERS_SURROUND = 2,
    SND_SPEAKERS_5_1 = 3,
    SND_SPEAKERS_7_1 = 4,
};

// The texts of a device that cannot tell its own.
constexpr char SND_UNKNOWN_DEVICE[] = "Unknown Device";
constexpr char SND_UNKNOWN_VENDOR[] = "Unknown Vendor";

class ISndDevice {
public:
    // One reference more.
    virtual void AddRefSound(SndDeviceSound *sound) = 0;
    // A sound of `bytes` bytes of 16-bit PCM in `format`; the data, when
    // given, is copied, else the sound's content is undefined until it is
    // written through Lock and Unlock. The flags select 3-D, pan and
    // frequency control and the ring of a stream. Null on failure.
    virtual SndDeviceSound *CreateSound(u32 flags, const WAVEFORMATEX &format, u32 bytes, const void *data) = 0;
    // Releases everything the device holds.
    virtual void Shutdown() = 0;
    // A second sound that plays the same data on its own, or null.
    virtual SndDeviceSound *DuplicateSound(SndDeviceSound *sound) = 0;
    // Non-zero once the device has lost its driver.
    virtual i32 HasFailed() = 0;
    virtual i32 GetHardwareSoundCount() = 0;
    // Texts for the system information, owned by the device.
    virtual const char *GetDeviceName() = 0;
    // EAX level 0 (none) .. 5.
    virtual i32 GetEaxLevel() = 0;
    // Hardware mixing channels for 2-D and 3-D sounds.
    virtual i32 GetHw2dChannels() = 0;
    virtual i32 GetHw3dChannels() = 0;
    // The play cursor as a byte offset into the sound's data; 0 when the
    // device cannot tell.
    virtual i32 GetPlayPosition(SndDeviceSound *sound, u32 *position) = 0;
    // Speaker-mode index as configured at Initialize.
    virtual i32 GetSpeakerMode() = 0;
    virtual const char *GetVendorName() = 0;
    // Opens the output, after SetForceStereo and with the sound window set.
    virtual i32 Initialize() = 0;
    // Maps `bytes` bytes from `offset` for writing. A region past the end
    // of the data wraps to its start and comes in two parts; without wrap
    // the second is null with 0 bytes. A caller that passes null for the
    // second part asks only for regions that do not wrap. At most one
    // region of a device is locked at a time.
    virtual i32 Lock(SndDeviceSound *sound, u32 offset, u32 bytes, void **first, u32 *firstBytes, void **second,
                     u32 *secondBytes) = 0;
    // Plays the sound from its beginning: its attenuation, looping, pan,
    // frequency and (for a 3-D sound) distances and position from `info`.
    virtual void StartSound(const SoundInfo &info, const WAVEFORMATEX &format, SndDeviceSound *sound) = 0;
    // Non-zero while the sound plays; a sound that does not loop ends by
    // itself at the end of its data.
    virtual i32 IsPlaying(SndDeviceSound *sound) = 0;
    // One reference less; the last stops and frees the sound.
    virtual void ReleaseSound(SndDeviceSound *sound) = 0;
    // Caps taken into account at the next Initialize.
    virtual void SetMaxEaxLevel(i32 level) = 0;
    virtual void SetMaxHardwareSounds(i32 count) = 0;
    // Before Initialize: non-zero configures stereo output whatever the
    // speakers.
    virtual void SetForceStereo(i32 flag) = 0;
    // The distance model for later StartSound calls; the rolloff reaches the
    // listener at once. After a successful Initialize only.
    virtual void Set3dSettings(float rolloff, float minScale, float maxScale, float defaultRange) = 0;
    // Resets the failure state.
    virtual void ClearFailure() = 0;
    // A playing sound goes on to the end of its data and then stops.
    virtual void StopLooping(SndDeviceSound *sound) = 0;
    // Once per frame from the sound update, before HasFailed.
    virtual void Update() = 0;
    virtual void SetFrequency(SndDeviceSound *sound, u32 hz) = 0;
    // Moves and turns the listener.
    virtual void UpdateListener(const MathVec3 &position, const MathVec3 &forward) = 0;
    // The listener's reverb environment.
    virtual void SetEnvironment(const SndEnvironment &environment) = 0;
    virtual void SetPan(SndDeviceSound *sound, float pan) = 0;
    virtual void SetSoundPosition(SndDeviceSound *sound, const MathVec3 &position) = 0;
    virtual void SetSoundEnvironment(SndDeviceSound *sound, const SndSoundEnvironment &settings) = 0;
    virtual void SetVolume(SndDeviceSound *sound, i32 millibels) = 0;
    // Commits a region written after Lock, with what Lock returned.
    virtual void Unlock(SndDeviceSound *sound, void *first, u32 firstBytes, void *second, u32 secondBytes) = 0;

protected:
    // Devices are static objects, never deleted through the interface.
    ~ISndDevice() = default;
};

// The device that makes no sound at all: every query 0 or null, every
// operation harmless on a null sound. It is current while the system is
// stopped.
ISndDevice *SndNullDevice();
// The device that plays silently: it keeps a record of every sound and moves
// its play position with the sound clock, so that sounds end about when
// they would have been heard.
ISndDevice *SndMuteDevice();

// --- Tests only ------------------------------------------------------------------

// What a test sees of one sound of the mute device.
struct SndMuteTestSound {
    u32 flags;
    u32 bytes;
    u32 position;
    i32 playing;
    i32 looping;
    i32 references;
    WAVEFORMATEX format;
};
// The mute device's living sounds, newest first; the count of them.
u32 SndMuteTestGetSounds(SndMuteTestSound *sounds, u32 max);
