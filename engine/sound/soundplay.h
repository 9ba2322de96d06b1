// The sounds that models and the map play, as a recording stand-in until
// playing sounds are built on the sound system: nothing is heard; every
// sound made, moved, given a script value or stopped is recorded for tests
// to read back. A recorded sound plays until a test ends it
// (SoundStandinFinish). The listener and the per-frame update are the sound
// system's (sound.h).
#pragma once

#include "base/rtl/array.h"
#include "base/rtl/handle.h"
#include "base/rtl/mathutil.h"
#include "base/rtl/types.h"
#include "engine/sound/sound.h"

HANDLE_DECLARE(HSound);

constexpr u32 SOUND_KEY = HandleMakeKey("snd ");
constexpr float SND_MIN_VOLUME = 0.0f;
constexpr float SND_MAX_VOLUME = 1.0f;

// A playing 2-D sound, or null.
HSound SoundPlay(const char16_t *fileName, u32 flags);
// A playing positional sound, or null. Releasing the handle stops it.
HSound SoundPlay3d(const char16_t *fileName, u32 flags, const MathVec3 &position, float volume);
// 0 when the handle no longer has a playing sound, else moves it and 1.
u32 SoundSetPosition(HSound sound, const MathVec3 &position);
void SoundSetScriptValue(HSound sound, u32 id, u32 value);
void SoundSetVolume(HSound sound, float volume);
void SoundStop(HSound sound, u32 fadeMs);
void SoundStopAll(u32 fadeMs);

// --- Tests only ----------------------------------------------------------------
struct SoundStandinRecord {
    char16_t fileName[260];
    u32 flags;
    MathVec3 position;
    float volume;
    u32 playing;
    u32 stopFadeMs; // the fade of the SoundStop that ended it
    u32 positionCalls;
    u32 scriptValueCalls;
    u32 lastScriptId, lastScriptValue;
};
// Every sound made since the last reset, in order (including released ones).
u32 SoundStandinCount();
const SoundStandinRecord &SoundStandinGet(u32 index);
// The record of a live handle.
SoundStandinRecord *SoundStandinFind(HSound sound);
// Ends a sound: its next SoundSetPosition answers 0.
void SoundStandinFinish(HSound sound);
// Number of sounds whose handle is still held.
u32 SoundStandinLiveCount();
void SoundStandinResetPlays();
// The listener the sound system holds: position and forward direction.
void SoundStandinGetListener(MathVec3 *position, MathVec3 *direction);
