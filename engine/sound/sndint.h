// What the modules of the sound system share among themselves: the state of
// the sound main module for the other modules, the faders, and the calls the
// main module makes into the modules of playing sounds, the decode thread,
// the sound cache, scripts, reverb and music.
#pragma once

#include "base/rtl/handle.h"
#include "base/rtl/mathutil.h"
#include "base/rtl/types.h"
#include "base/services/riff.h"
#include "engine/sound/sound.h"

class ISndDevice;

// --- State of the sound main module (client thread) ------------------------------

ISndDevice *SoundGetDevice();
// True while the current device is the null device: the system's own work
// is skipped then.
bool SoundIsNullDevice();
u32 SoundGet3dMode();
u32 SoundGetVoiceLimit();
// The sound clock: ExeTimeGetMs as the last SoundUpdate read it.
u32 SoundGetTimeMs();
float SoundGetTimeSec();
// The clock's step at the last update, at most 200 ms.
u32 SoundGetElapsedMs();
float SoundGetElapsedSec();
// The listener the device was last told (or is told at the next commit).
const MathVec3 &SoundGetListenerPos();
const MathVec3 &SoundGetListenerForward();
// (maximum-distance scale x default range)^2.
float SoundGetAudibleRangeSq();
// 1 when idle down to 0 under full load, smoothed.
float SoundGetLoadFactor();
// Something the device's 3-D picture depends on changed.
void SoundSet3dDirty();
SndMusicState *SoundGetMusicState();
// Tuning values of the current quality.
u32 SoundGetMaxPendingDecodes();
u32 SoundGetFadeStepMs();
u32 SoundGetDecodeStepsPerRun();
float SoundGetMoveThresholdSq();

// --- Faders (sndvolume.cpp) ------------------------------------------------------

// A fader moves a level from `from` to `to` between two times of the sound
// clock; its attenuation is that of scale x level.
struct SoundTypeFader {
    float m_scale;
    float m_from;
    float m_to;
    u32 m_start;
    u32 m_end;
    i32 m_attenuation;
    i32 m_fading; // must still be stepped
};

// Starts a fade of the fader to `level` over `ms` from the level its
// attenuation stands for now.
void SoundFaderStart(SoundTypeFader *fader, float level, u32 ms);
// One step of the fader at the sound clock.
void SoundFaderStep(SoundTypeFader *fader);
// Steps every type fader that is fading and applies each stepped type.
void SoundStepTypeFaders();
// Starts a fade of the reverb fader.
void SoundFadeReverb(float level, u32 ms);
// One step of the reverb fader while it fades.
void SoundStepReverbFader();
const SoundTypeFader &SoundGetReverbFader();
// Volumes and faders as at program start.
void SoundVolumesReset();

// --- Reverb environments (sndcategory.cpp) ---------------------------------------

// The environments of the reverb file, in file order.
u32 SoundGetEnvironmentCount();
const SndEnvironment &SoundGetEnvironment(u32 index);
void SoundFreeEnvironments();

// --- Music plug-in, decode thread, cache and playing sounds -----------------------
// (artistry/artistry.h, snddecode.h, sndcache.h, sndsound.h and soundplay.h
// hold the rest of their interfaces.)

// Sound cache: its byte budget from the machine's memory at start; waiting
// entries and eviction each frame; a type's volume reaching every sound;
// decoded entries dropped at a device restart, all entries at shut-down.
void SndCacheSetBudget();
u32 SndCacheGetBudget();
void SndCacheUpdatePending();
void SndCacheEvict();
void SndCacheApplyTypeVolume(u32 type);
void SndCacheDropDecoded();
void SndCacheDestroyAll();
u32 SndCacheGetBytes();

// Playing sounds: end checks, voice allocation and envelope steps each
// frame; the application's activity reaching the active sounds; at a device
// restart the active sounds go, at shut-down all sounds go.
void SoundCheckFinished();
void SoundAllocateVoices();
void SoundStepEnvelopes();
void SoundApplyAppActive();
void SoundDestroyActive();
void SoundDestroyAll();
u32 SoundGetActiveCount();
u32 SoundGetStreamingCount();

// --- Scripts (sndscript.cpp), reverb (sndreverb.cpp) and music (sndmusic.cpp) ----

HANDLE_DECLARE(HSndScriptCode);
HANDLE_DECLARE(HSndScriptContext);
HANDLE_DECLARE(HMusic);
class CSoundImp;
struct SndSoundEnvironment;

// Scripts: the sound generator's seed, the due scripts each frame, the
// value table and callbacks freed at shut-down, the script sounds' children
// released at a device restart (their scripts then run from the start).
void SoundSeedRandom(u32 seed);
void SoundRunScripts();
u32 SoundGetScriptQueueCount();
void SoundFreeValues();
void SoundRestartScripts();
HSndScriptCode SndScriptCodeCreate(const char16_t *fileName, HRiff riff);
// A script sound's context: made by its start, stopped, or its children
// stopped with a fade.
HSndScriptContext SndScriptContextCreate(HSndScriptCode code, const MathVec3 &position, float range, u32 flags);
void SndScriptStopChildren(HSndScriptContext context, u32 fadeMs);
void SndScriptReset(HSndScriptContext context);
void SndScriptSetValue(HSndScriptContext context, u32 key, i32 value);

// Reverb: the dry room, the mixing at each 3-D commit and the per-sound
// settings each frame; a new sound's settings start at their defaults and
// reach the device when a 3-D sound starts.
void SoundResetEax();
const SndEnvironment &SoundGetCurrentEnvironment();
void SoundMixEnvironment();
void SoundUpdateSoundEnvironments();
void SoundResetSoundEnvironment(SndSoundEnvironment *block);
void SoundSendSoundEnvironment(CSoundImp *sound);
// A script sound that selected an environment goes to the tail of the
// environment sounds; a destroyed sound leaves them.
void SoundAddEnvironmentSound(CSoundImp *sound);
void SoundRemoveEnvironmentSound(CSoundImp *sound);
// The reverb as at program start.
void SoundReverbReset();

// Music, which only scripts start: a music of the file with the info (a
// handle without music on the null device); whether the handle still has
// its music; its volume 0..1 (asserted). Each frame; type 3's volume; all
// of it stopped with its fade, all of it stopped with the current one
// fading over `ms` (at most 3500), and all of it at once.
HMusic SoundPlayMusic(const char16_t *fileName, const SoundInfo &info);
i32 MusicIsPlaying(HMusic music);
void MusicSetVolume(HMusic music, float volume);
void MusicUpdateAll();
void MusicApplyTypeVolume(u32 type);
void MusicStopAll();
void MusicFadeOut(u32 ms);
void MusicDestroyAll();

// --- Tests only ------------------------------------------------------------------

// A line of sight from `from` to `to`: 1 when blocked, with the blocking
// fraction of the line in *fraction.
typedef u32 (*SoundSightProc)(const MathVec3 &from, const MathVec3 &to, float *fraction);
// Occlusion takes a map as loaded and asks `proc` in place of the current
// map's sight query; null goes back to the map.
void SoundTestSetSight(SoundSightProc proc);
// Music objects in existence: the current one and the waiting requests.
u32 MusicTestGetCount();
// 1 while the current music waits for the file system to read its file.
u32 MusicTestIsWaitingForFile();
