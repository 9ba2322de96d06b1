// Playing sounds: the sound system's play API. A sound is one instance of a
// sound file (or sound script) started by name with flags and one of the five
// sound types; callers steer it through its HSound handle.
//
// A handle outlives its sound: once the sound has ended or was stopped,
// SoundIsPlaying answers 0 until the handle is released. Releasing the
// handle of a one-shot lets it play to its end; releasing the handle of a
// looping sound or a script stops it (SoundDetach first keeps it playing).
//
// What may play: at most 256 sounds hold or wait for a device sound; a new
// one gives way unless it outranks the lowest-ranked of them; each category
// plays at most its current limit; a 3-D one-shot out of hearing never
// starts; 3-D loops are managed: the nearest of each category play, the
// others wait silently (virtual) until they are near enough again.
//
// Client thread only. While the null device is current nothing is made and
// every handle is without a sound.
#pragma once

#include "base/rtl/handle.h"
#include "base/rtl/mathutil.h"
#include "base/rtl/types.h"
#include "engine/sound/sound.h"

HANDLE_DECLARE(HSound);

constexpr u32 SOUND_KEY = HandleMakeKey("asnd");
constexpr float SND_MIN_VOLUME = 0.0f;
constexpr float SND_MAX_VOLUME = 1.0f;
// Flags the callers of SoundPlay and SoundPlay3d may not pass.
constexpr u32 SND_PLAY_NOT_ALLOWED = 0xF0001F80;
constexpr u32 SND_PLAY3D_NOT_ALLOWED = 0xF0000380;
// Sounds that hold or wait for a device sound at most.
constexpr u32 SND_MAX_ACTIVE_SOUNDS = 256;

// A 2-D sound of the file; null with SND_FLAG_NO_HANDLE.
HSound SoundPlay(const char16_t *fileName, u32 flags);
// A 3-D sound at `position`, heard within `range` times the default
// audible range (0: the default range); null with SND_FLAG_NO_HANDLE.
HSound SoundPlay3d(const char16_t *fileName, u32 flags, const MathVec3 &position, float range);
// The sound of the description; null with SND_FLAG_NO_HANDLE.
HSound SoundCreate(const char16_t *fileName, const SoundInfo &info);
// Ends the sound, fading it out over `fadeMs` (0: at once); its handle stays
// valid without it.
void SoundStop(HSound sound, u32 fadeMs);
// Ends every sound, fading out over `fadeMs`, and the music.
void SoundStopAll(u32 fadeMs);
// The sound plays on by itself; the caller still releases the handle.
void SoundDetach(HSound sound);
// 1 while the handle has its sound.
i32 SoundIsPlaying(HSound sound);
// The loudness the sound's level meter last measured (SND_FLAG_LEVEL), 0..0.4.
float SoundGetLevel(HSound sound);
// Volume 0..1 (asserted).
void SoundSetVolume(HSound sound, float volume);
// Moves a movable sound; 0 when the handle no longer has its sound.
i32 SoundSetPosition(HSound sound, const MathVec3 &position);
// A value of a script sound's own table; other sounds ignore it.
void SoundSetScriptValue(HSound sound, u32 key, i32 value);

// --- Tests only ------------------------------------------------------------------

// What a test sees of a live sound.
struct SoundTestSound {
    char16_t fileName[260];
    u32 flags;
    i32 volume;      // millibels
    i32 attenuation; // millibels, as last handed to the device
    MathVec3 position;
    float range;
    u32 category;
    i32 started; // holds a device sound, or is a managed loop
    i32 isVirtual;
    u32 serial; // order of making
};
// Every live sound, in the order they were made.
u32 SoundTestGetSounds(SoundTestSound *sounds, u32 max);
// Sounds started on the file so far (cached entries of that name).
u32 SoundTestCountStarts(const char16_t *fileName);
// Hears of every sound asked for, with the file and the description it was
// asked with, whether or not it comes to play (null: no more).
using SoundTestPlayObserver = void (*)(const char16_t *fileName, const SoundInfo &info);
void SoundTestObservePlays(SoundTestPlayObserver observer);
