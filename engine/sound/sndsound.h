// A playing sound as the sound system keeps it: one instance of a sound
// file with its own description, device sound and place in the lists that
// decide which sounds may play. Shared by the modules of the sound system;
// callers outside it hold HSound handles (soundplay.h).
#pragma once

#include "base/rtl/array.h"
#include "base/rtl/list.h"
#include "base/rtl/priq.h"
#include "base/rtl/types.h"
#include "engine/sound/snddecode.h"
#include "engine/sound/snddevice.h"
#include "engine/sound/sndint.h"
#include "engine/sound/sound.h"

class CSndCacheImp;
class CSoundImp;
class SndCategory;

// The object behind an HSound handle. Its last release cuts its link to the
// sound; a looping sound or a script sound then goes with it, a one-shot
// plays on to its end.
class CSoundHandle final : public CRefObject {
public:
    ~CSoundHandle() override;
    CSoundImp *m_sound = nullptr;
};

class CSoundImp {
public:
    CSoundImp();
    ~CSoundImp();
    CSoundImp(const CSoundImp &) = delete;
    CSoundImp &operator=(const CSoundImp &) = delete;

    // The sound plays on without its handle.
    void Detach();
    void SetPosition(const MathVec3 &position);
    void SetVolume(float volume);
    HSndScriptContext GetScriptContext() const { return m_context; }
    SndDeviceSound *GetBuffer() const { return m_buffer; }
    i32 GetAttenuation() const { return m_info.m_attenuation; }
    bool IsVirtual() const { return m_virtual != 0; }
    // For a streaming entry: asks for the sound's own stream, then polls it;
    // 1 once the stream is ready (with or without its ring).
    i32 PrepareStream();
    // Starts the sound on its entry's data; 0 when it may not play.
    i32 Start();
    i32 IsPlaying();
    void StartScript(HSndScriptCode code);
    // A sound of the type recomputes its attenuation.
    void OnTypeVolume(u32 type);
    float GetLevel();
    void StopScript();

    // Recomputes the attenuation and hands a change to the device.
    void ApplyAttenuation();
    // Stops being virtual and plays from the beginning, when it can.
    void Revive();
    // Becomes virtual: no longer in the active queue, and without a device
    // sound unless it streams.
    void MakeVirtual();

    CLink m_cacheLink;       // in its entry's sounds
    CLink m_environmentLink; // in the reverb mixer's environment sounds
    CPriQLink m_activeLink = {}; // in the active queue: the rank, lowest on top
    CPriQLink m_scriptLink = {}; // in the script queue: the due time
    CLink m_checkLink;       // in the started one-shots
    CLink m_envelopeLink;    // in the sounds with envelopes or a level meter
    CLink m_loopLink;        // in the managed 3-D loops
    SoundInfo m_info;
    float m_sortKey = 0.0f; // squared distance at the last voice allocation
    CSoundHandle *m_handle = nullptr;
    SndDeviceSound *m_buffer = nullptr;
    HSndScriptContext m_context = nullptr;
    // Script values given while the file is still on its way; the script
    // takes them when it starts.
    struct PendingValue {
        u32 key;
        i32 value;
    };
    CArray<PendingValue> m_pendingValues;
    CSndCacheImp *m_entry = nullptr;
    u32 m_startTime = 0;
    u32 m_lastEnvelopeStep = 0;
    u32 m_lastLevelStep = 0;
    HDecodeTask m_streamTask = nullptr;
    i32 m_virtual = 0;
    SndSoundEnvironment m_environment = {};
    SndCategory *m_category = nullptr;
    // The sound clock's ms of the next sight check, once a first was made.
    u32 m_nextOcclusionCheck = 0;
    i32 m_occlusionChecked = 0;
    float m_occlusionGain = 1.0f;
    // Order of making, and the entry update that last tried to start it.
    u32 m_serial = 0;
    u32 m_tried = 0;
};

// Makes a sound on `entry` for the handle object (none for a handleless
// sound); the entry's update starts it.
CSoundImp *SoundMake(CSndCacheImp *entry, CSoundHandle *handle, const SoundInfo &info);
// Destroys a sound: its handle loses it, its entry lets it go, its device
// sound and category count are given back.
void SoundDestroy(CSoundImp *sound);
// The rank by which sounds give way to each other: looping 6, types 4, 3, 2
// as 5, 4, 3, a priority sound 2, type 1 1, anything else 0.
u32 SoundGetRank(u32 flags);
// The sound at `index` (below SoundGetActiveCount) of the sounds that hold
// or may hold a device sound, in no particular order.
CSoundImp *SoundGetActive(u32 index);
// Whether the sound is within its audible range; *distanceSq receives the
// squared distance of a 3-D sound from the listener.
i32 SoundIsAudible(const SoundInfo &info, float *distanceSq);
