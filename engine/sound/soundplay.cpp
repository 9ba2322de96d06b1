// Playing sounds: the play API, the life of a sound from its making to its
// end, the rules that decide which sounds may play, envelopes and level
// meters, and the per-frame end checks.
#include "engine/sound/soundplay.h"

#include <new>

#include "base/os/win32/exe/errdump/ederror.h"
#include "base/rtl/initorder.h"
#include "base/rtl/pool.h"
#include "base/rtl/str.h"
#include "engine/sound/sndcache.h"
#include "engine/sound/sndcategory.h"
#include "engine/sound/sndscript.h"
#include "engine/sound/sndsound.h"

namespace {

// Makes, starts, steps and ends sounds. SoundCreate hands a request to the cache; SoundMake builds
// the sound and queues it by rank; Start then gives it a device sound, refuses it, or leaves a 3-D
// loop virtual until SoundAllocateVoices finds it a place. SoundDestroy undoes all of this and
// cuts the tie to the caller's handle, which may outlive the sound. The per-frame functions walk
// the shared lists: one for ends, one for envelopes and level meters, one for 3-D loops. The
// counts of live, streaming and category sounds hold only while making and destroying stay paired.
constexpr u32 SND_RANK_LOOPING = 6;
constexpr u32 SND_RANK_PRIORITY = 2;
constexpr u32 SND_ENVELOPE_FLAGS = SND_FLAG_VOLUME_ENV | SND_FLAG_PITCH_ENV | SND_FLAG_PAN_ENV;

CPool s_soundPool VX_INIT_PRIORITY(VX_INIT_ENGINE);
// Sounds that hold or may hold a device sound, the lowest rank on top.
CPriQDecl<CSoundImp, &CSoundImp::m_activeLink> s_activeQueue VX_INIT_PRIORITY(VX_INIT_ENGINE);
// Started one-shots, checked for their end.
CListDecl<CSoundImp, &CSoundImp::m_checkLink> s_checkSnd VX_INIT_PRIORITY(VX_INIT_ENGINE);
// Sounds with envelopes or a level meter.
CListDecl<CSoundImp, &CSoundImp::m_envelopeLink> s_envSounds VX_INIT_PRIORITY(VX_INIT_ENGINE);
// 3-D loops that the voice allocation manages.
CListDecl<CSoundImp, &CSoundImp::m_loopLink> s_loopSounds VX_INIT_PRIORITY(VX_INIT_ENGINE);
// Scratch list that SoundAllocateVoices refills on each call. SoundDestroy does not take sounds
// out of it, so its pointers must not be used between calls.
CArray<CSoundImp *> s_candidates VX_INIT_PRIORITY(VX_INIT_ENGINE);
// Streaming sounds that hold their ring, and sounds alive.
u32 s_streaming;
// Raised in SoundMake and lowered in SoundDestroy; SoundDestroyAll gives the pool's memory back
// only when it is 0.
u32 s_live;
u32 s_serial;
SoundTestPlayObserver s_playObserver;

ISndDevice *Device() {
    return SoundGetDevice();
}

// The handle itself must exist, but its m_sound is null once the sound has ended, so callers test
// that before use.
CSoundHandle *FindHandle(HSound sound) {
    CSoundHandle *handle = (CSoundHandle *)HandleFind(sound, SOUND_KEY);
    ASSERT(handle);
    return handle;
}

// The rank is taken once, on insertion. A flag that changes while the sound is queued does not
// move it.
void ActiveInsert(CSoundImp *sound) {
    sound->m_activeLink.m_priority = (i32)SoundGetRank(sound->m_info.m_flags);
    s_activeQueue.PriQInsert(sound);
}

// The link test lets SoundDestroy call this for virtual and script sounds, which have left the
// queue already.
void ActiveRemove(CSoundImp *sound) {
    if (sound->m_activeLink.IsLinked())
        s_activeQueue.PriQRemove(sound);
}

// Category first, then the nearer.
bool CandidateBefore(const CSoundImp *a, const CSoundImp *b) {
    if (a->m_info.m_category != b->m_info.m_category)
        return a->m_info.m_category < b->m_info.m_category;
    return a->m_sortKey < b->m_sortKey;
}

// Insertion sort in place. Sounds given as (category 5, key 9), (2, 100), (5, 4) end as (2, 100),
// (5, 4), (5, 9), so each category forms one run with its nearest first.
void SortCandidates() {
    CSoundImp **items = s_candidates.m_data;
    for (u32 i = 1; i < s_candidates.m_count; ++i) {
        CSoundImp *moving = items[i];
        u32 k = i;
        for (; k > 0 && CandidateBefore(moving, items[k - 1]); --k)
            items[k] = items[k - 1];
        items[k] = moving;
    }
}

float DistanceSq(const MathVec3 &a, const MathVec3 &b) {
    const float dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
    return dx * dx + dy * dy + dz * dz;
}

} // namespace

// --- Handles -----------------------------------------------------------------------

CSoundHandle::~CSoundHandle() {
    // Both links are cut before SoundDestroy, so it does not write back into a handle that is
    // being destroyed. Loops and scripts end with their handle; a plain one-shot plays on to its
    // end.
    CSoundImp *sound = m_sound;
    if (!sound)
        return;
    m_sound = nullptr;
    sound->m_handle = nullptr;
    if ((sound->m_info.m_flags & SND_FLAG_LOOPING) || sound->m_context)
        SoundDestroy(sound);
}

// --- The sound -----------------------------------------------------------------------

CSoundImp::CSoundImp() {
    SoundResetSoundEnvironment(&m_environment);
}

CSoundImp::~CSoundImp() = default;

// Afterwards closing the handle finds no sound, so even a loop plays on without its owner.
void CSoundImp::Detach() {
    if (m_handle)
        m_handle->m_sound = nullptr;
    m_handle = nullptr;
}

void CSoundImp::SetPosition(const MathVec3 &position) {
    if (!(m_info.m_flags & SND_FLAG_MOVABLE))
        return;
    // A small move is dropped without being stored, so slow movement adds up. With a squared
    // threshold of 4, a move to 1 unit away gives 1 and is ignored; the next, to 2 units away,
    // gives 4 and is applied.
    if (DistanceSq(position, m_info.m_position) < SoundGetMoveThresholdSq())
        return;
    m_info.m_position = position;
    if (m_context) {
        SndScriptSetPosition(m_context, position);
        return;
    }
    SoundSet3dDirty();
    if (m_buffer)
        Device()->SetSoundPosition(m_buffer, position);
}

void CSoundImp::SetVolume(float volume) {
    // The sound keeps millibels, while a script context is given the volume as the caller passed
    // it.
    m_info.m_volume = SoundVolumeToAttenuation(volume);
    if (m_context)
        SndScriptSetVolume(m_context, volume);
    ApplyAttenuation();
}

void CSoundImp::ApplyAttenuation() {
    // The result is stored even when there is no device sound. The device is called only on a
    // change, which keeps the per-frame envelope steps cheap.
    const i32 attenuation = SoundCalcAttenuation(m_info);
    if (attenuation == m_info.m_attenuation)
        return;
    m_info.m_attenuation = attenuation;
    if (m_buffer)
        Device()->SetVolume(m_buffer, attenuation);
}

// Called repeatedly: the first call creates the task, later ones poll it, and 0 means not done
// yet. A result of 1 means the task has ended, not that it worked; on failure m_buffer stays null
// and the cache entry is invalidated.
i32 CSoundImp::PrepareStream() {
    if (!m_streamTask) {
        ASSERT(!(m_info.m_flags & SND_FLAG_STREAMING));
        m_streamTask = m_entry->CreateStreamTask();
        m_info.m_flags |= SND_FLAG_STREAMING;
        return 0;
    }
    SndDeviceSound *ring = nullptr;
    if (!m_entry->PollTask(&m_streamTask, &ring))
        return 0;
    m_buffer = ring;
    if (!ring) {
        m_entry->Invalidate();
    } else {
        // SoundDestroy takes back these bytes and this count when it sees the streaming flag
        // together with a buffer, so both must be added exactly where the ring is taken.
        m_entry->AddBufferBytes();
        ++s_streaming;
    }
    return 1;
}

// Returns 0 when the sound may not play and leaves it undestroyed. The checks run from the sound's
// own audibility to the queue limit and then the category limit, and no device sound is duplicated
// before all have passed.
i32 CSoundImp::Start() {
    ASSERT(m_category);
    const u32 clock = SoundGetTimeMs();
    m_startTime = m_lastEnvelopeStep = m_lastLevelStep = clock;
    const WAVEFORMATEX &format = m_entry->GetFormat();
    // Only mono data has a place in the world.
    if ((m_info.m_flags & (SND_FLAG_3D | SND_FLAG_MOVABLE)) && format.nChannels > 1)
        m_info.m_flags &= ~(SND_FLAG_3D | SND_FLAG_MOVABLE);
    if (m_info.m_flags & SND_FLAG_3D) {
        // A 3-D loop gets no device sound here and skips the limits below. It joins the loop list
        // as virtual, and SoundAllocateVoices revives it when it is near enough and its category
        // has room.
        if (m_info.m_flags & SND_FLAG_LOOPING) {
            s_loopSounds.ListAddTail(this);
            MakeVirtual();
            return 1;
        }
        float distanceSq;
        if (!(m_info.m_flags & SND_FLAG_STREAMING) && !SoundIsAudible(m_info, &distanceSq))
            return 0;
    }
    // SoundMake has already queued this sound, so the lowest one may be this very sound; the ranks
    // are then equal and it is refused, never destroyed here. A dialog of rank 5 pushes out an
    // effect of rank 1, but an effect does not push out another effect.
    if (s_activeQueue.m_count >= SND_MAX_ACTIVE_SOUNDS) {
        CSoundImp *top = s_activeQueue.Root();
        if (SoundGetRank(m_info.m_flags) <= SoundGetRank(top->m_info.m_flags))
            return 0;
        SoundDestroy(top);
    }
    // Checked after the eviction, because a destroyed sound of the same category has by then given
    // its place back.
    if (m_category->GetNumPlaying() >= m_category->GetMaxSounds())
        return 0;
    if (!(m_info.m_flags & SND_FLAG_STREAMING)) {
        ASSERT(!m_buffer);
        m_buffer = m_entry->DuplicateBuffer();
    }
    if (!m_buffer)
        return 0;
    // The flag records that this sound was counted, so SoundDestroy lowers the category's count
    // for exactly those sounds that raised it.
    m_info.m_flags |= SND_FLAG_COUNTED;
    m_category->IncNumPlaying();
    if (!(m_info.m_flags & SND_FLAG_LOOPING))
        s_checkSnd.ListAddTail(this);
    m_info.m_attenuation = SoundCalcAttenuation(m_info);
    if (m_info.m_flags & SND_FLAG_3D) {
        SoundSendSoundEnvironment(this);
        SoundSet3dDirty();
    }
    Device()->StartSound(m_info, format, m_buffer);
    return 1;
}

// Virtual and script sounds have no playing device sound of their own to ask, yet they have not
// ended, so they count as playing.
i32 CSoundImp::IsPlaying() {
    if (m_virtual || m_context)
        return 1;
    return m_buffer && Device()->IsPlaying(m_buffer) ? 1 : 0;
}

// Values set before the file was known to be a script are handed over now. The sound then leaves
// the active queue, so it no longer takes up one of its places.
void CSoundImp::StartScript(HSndScriptCode code) {
    m_context = SndScriptContextCreate(code, m_info.m_position, m_info.m_range, m_info.m_flags);
    for (const PendingValue &pending : m_pendingValues)
        SndScriptSetValue(m_context, pending.key, pending.value);
    ArrayClear(m_pendingValues);
    ActiveRemove(this);
    SndScriptQueueAdd(this);
}

void CSoundImp::OnTypeVolume(u32 type) {
    if ((m_info.m_flags & SND_FLAG_TYPE) == type)
        ApplyAttenuation();
}

float CSoundImp::GetLevel() {
    return m_context ? SndScriptGetLevel(m_context) : m_entry->GetLevel();
}

void CSoundImp::StopScript() {
    if (m_context)
        SndScriptReset(m_context);
}

void CSoundImp::MakeVirtual() {
    m_virtual = 1;
    ActiveRemove(this);
    // A stream keeps its ring while virtual. Other sounds release their buffer, and the pointer is
    // cleared so that SoundDestroy does not release it again.
    if (!(m_info.m_flags & SND_FLAG_STREAMING) && m_buffer) {
        Device()->ReleaseSound(m_buffer);
        m_buffer = nullptr;
    }
}

void CSoundImp::Revive() {
    m_virtual = 0;
    ActiveInsert(this);
    if (m_buffer) {
        // A stream keeps its ring while virtual; one that never played yet
        // (a 3-D loop is virtual from its start) starts now.
        if (Device()->IsPlaying(m_buffer))
            return;
    } else {
        m_buffer = m_entry->DuplicateBuffer();
        if (!m_buffer)
            return;
    }
    // SoundApplyAppActive walks the active queue, which a virtual sound has left, so the stored
    // attenuation may be out of date and is computed afresh before the start.
    m_info.m_attenuation = SoundCalcAttenuation(m_info);
    SoundSendSoundEnvironment(this);
    SoundSet3dDirty();
    Device()->StartSound(m_info, m_entry->GetFormat(), m_buffer);
}

// Makes the sound but does not start it. The order matters: the category gives a missing type, the
// attenuation needs that type and the envelopes' first values, and the queue needs the type for
// the rank.
CSoundImp *SoundMake(CSndCacheImp *entry, CSoundHandle *handle, const SoundInfo &info) {
    CSoundImp *sound = new (s_soundPool.PoolAlloc(sizeof(CSoundImp), "CSoundImp")) CSoundImp;
    ++s_live;
    sound->m_info = info;
    sound->m_serial = ++s_serial;
    if (handle) {
        sound->m_handle = handle;
        handle->m_sound = sound;
    }
    sound->m_entry = entry;
    entry->AddSound(sound);
    SoundInfo &i = sound->m_info;
    if (!(i.m_flags & SND_FLAG_HAS_CATEGORY)) {
        i.m_category = SoundGetDefaultCategory();
        i.m_flags |= SND_FLAG_HAS_CATEGORY;
    }
    if (!(i.m_flags & SND_FLAG_HAS_VOLUME))
        i.m_volumeOffset = 0;
    // An envelope without keys has nothing to run.
    if (i.m_volumeEnv.IsEmpty())
        i.m_flags &= ~SND_FLAG_VOLUME_ENV;
    if (i.m_pitchEnv.IsEmpty())
        i.m_flags &= ~SND_FLAG_PITCH_ENV;
    if (i.m_panEnv.IsEmpty())
        i.m_flags &= ~SND_FLAG_PAN_ENV;
    // Step(0) takes each envelope's value at no elapsed time, so the sound starts there. It must
    // come after the volume offset was zeroed above, or that would wipe the envelope's first
    // value.
    if (i.m_flags & (SND_FLAG_LEVEL | SND_ENVELOPE_FLAGS)) {
        s_envSounds.ListAddTail(sound);
        if (i.m_flags & SND_FLAG_PITCH_ENV)
            i.m_pitch = i.m_pitchEnv.Step(0);
        if (i.m_flags & SND_FLAG_PAN_ENV)
            i.m_pan = i.m_panEnv.Step(0);
        if (i.m_flags & SND_FLAG_VOLUME_ENV)
            i.m_volumeOffset = i.m_volumeEnv.Step(0);
    }
    sound->m_category = SoundCategoryFind(i.m_category);
    // Type 0 means none was named, so the category's type is put into the low four bits, which are
    // still empty.
    if (!(i.m_flags & SND_FLAG_TYPE))
        i.m_flags |= sound->m_category->GetSoundType() & SND_FLAG_TYPE;
    i.m_attenuation = SoundCalcAttenuation(i);
    ActiveInsert(sound);
    return sound;
}

// Once this returns the sound must be out of every list: SoundCheckFinished and SoundDestroyActive
// loop on the head of theirs until it changes. The streaming bytes go back to the entry before
// RemoveSound, after which the entry is not used again.
void SoundDestroy(CSoundImp *sound) {
    if (sound->m_handle) {
        sound->m_handle->m_sound = nullptr;
        sound->m_handle = nullptr;
    }
    if ((sound->m_info.m_flags & SND_FLAG_STREAMING) && sound->m_buffer) {
        sound->m_entry->ReleaseBufferBytes();
        --s_streaming;
    }
    sound->m_entry->RemoveSound(sound);
    if (sound->m_buffer)
        Device()->ReleaseSound(sound->m_buffer);
    if (sound->m_info.m_flags & SND_FLAG_COUNTED) {
        ASSERT(sound->m_category->GetNumPlaying());
        sound->m_category->DecNumPlaying();
    }
    SndScriptQueueRemove(sound);
    SoundRemoveEnvironmentSound(sound);
    if (sound->m_context)
        HandleRelease(sound->m_context);
    if (sound->m_streamTask)
        HandleRelease(sound->m_streamTask);
    ActiveRemove(sound);
    // The memory comes from the pool through placement new, so the destructor is called by hand
    // before the block is returned.
    sound->~CSoundImp();
    s_soundPool.PoolFree(sound);
    --s_live;
}

CSoundImp *SoundGetActive(u32 index) {
    ASSERT(index < s_activeQueue.m_count);
    return s_activeQueue.m_data[index];
}

// Looping is tested first and outranks every type: a looping effect has 6, a dialog 5, a
// background sound with the priority flag 2, a plain effect 1 and a plain background sound 0. A
// timed loop does not count as looping here.
u32 SoundGetRank(u32 flags) {
    if (flags & SND_FLAG_LOOPING)
        return SND_RANK_LOOPING;
    switch (flags & SND_FLAG_TYPE) {
    case SND_TYPE_DIALOG:
        return 5;
    case SND_TYPE_MUSIC:
        return 4;
    case SND_TYPE_UI:
        return 3;
    default:
        break;
    }
    if (flags & SND_FLAG_PRIORITY)
        return SND_RANK_PRIORITY;
    return (flags & SND_FLAG_TYPE) == SND_TYPE_EFFECT ? 1 : 0;
}

// Writes the distance only for a 3-D sound, so a caller that reads it otherwise must set it
// beforehand.
i32 SoundIsAudible(const SoundInfo &info, float *distanceSq) {
    if (!(info.m_flags & SND_FLAG_3D))
        return 1;
    const float d2 = DistanceSq(info.m_position, SoundGetListenerPos());
    *distanceSq = d2;
    float limit = SoundGetAudibleRangeSq();
    // The limit is a squared distance, so the range is squared too. With a squared audible range
    // of 4 and a range of 10 the limit is 400, and the sound is heard closer than 20 units.
    if ((info.m_flags & SND_FLAG_HAS_RANGE) && info.m_range != 0.0f)
        limit *= info.m_range * info.m_range;
    return d2 < limit ? 1 : 0;
}

// --- Per frame -------------------------------------------------------------------

void SoundCheckFinished() {
    // Destroys finished sounds from the head until it meets one still alive, moves that to the
    // tail and stops. Each call thus passes over at most one living sound, and a finished one
    // behind others waits its turn.
    const u32 clock = SoundGetTimeMs();
    while (CSoundImp *sound = s_checkSnd.Head()) {
        // The unsigned difference stays right when the clock wraps: a start at 0xFFFFFFF0 and a
        // clock of 0x10 give 32 ms.
        const bool alive = (sound->m_info.m_flags & SND_FLAG_TIMED_LOOP)
                               ? clock - sound->m_startTime < sound->m_info.m_loopTime
                               : sound->IsPlaying() != 0;
        if (!alive) {
            SoundDestroy(sound);
            continue;
        }
        s_checkSnd.ListAddTail(sound);
        break;
    }
}

// The first pass collects the audible loops and makes the others virtual, the second gives out the
// places of each category from the nearest on. With a maximum of 2 and squared distances 1, 4 and
// 9, the first two play and the third becomes virtual.
void SoundAllocateVoices() {
    ArrayTruncate(s_candidates, 0);
    for (CSoundImp *sound = s_loopSounds.Head(); sound; sound = s_loopSounds.Next(sound)) {
        float distanceSq = 0.0f;
        if (SoundIsAudible(sound->m_info, &distanceSq)) {
            sound->m_sortKey = (sound->m_info.m_flags & SND_FLAG_3D) ? distanceSq : 0.0f;
            ArrayAdd(s_candidates, sound);
        } else if (!sound->m_context && !sound->m_virtual) {
            sound->MakeVirtual();
        }
    }
    SortCandidates();
    u32 category = 0;
    i32 n = 0;
    for (u32 i = 0; i < s_candidates.m_count; ++i) {
        CSoundImp *sound = s_candidates[i];
        if (!i || sound->m_info.m_category != category) {
            category = sound->m_info.m_category;
            n = 0;
        }
        // This count is separate from the category's count of playing sounds, which 3-D loops do
        // not enter because Start returns before raising it.
        if (n < sound->m_category->GetMaxSounds()) {
            if (sound->m_virtual && !sound->m_context)
                sound->Revive();
            ++n;
        } else if (!sound->m_context && !sound->m_virtual) {
            sound->MakeVirtual();
        }
    }
}

void SoundStepEnvelopes() {
    const u32 clock = SoundGetTimeMs();
    CSoundImp *next;
    for (CSoundImp *sound = s_envSounds.Head(); sound; sound = next) {
        // Taken first because the sound may be unlinked below.
        next = s_envSounds.Next(sound);
        SoundInfo &info = sound->m_info;
        // Without a device sound nothing is stepped and the last step time stays. When a virtual
        // loop is revived, its next step therefore covers the whole time it was away.
        if ((info.m_flags & SND_ENVELOPE_FLAGS) && clock - sound->m_lastEnvelopeStep >= SoundGetFadeStepMs() &&
            sound->m_buffer) {
            const u32 dt = clock - sound->m_lastEnvelopeStep;
            sound->m_lastEnvelopeStep = clock;
            if (info.m_flags & SND_FLAG_VOLUME_ENV) {
                // The offset must be stored before ApplyAttenuation, which computes from it. When
                // the envelope finishes, only the flag goes and the last offset remains in force.
                info.m_volumeOffset = info.m_volumeEnv.Step(dt);
                sound->ApplyAttenuation();
                if (info.m_volumeEnv.IsFinished())
                    info.m_flags &= ~SND_FLAG_VOLUME_ENV;
            }
            if (info.m_flags & SND_FLAG_PITCH_ENV) {
                const float pitch = info.m_pitchEnv.Step(dt);
                if (pitch != info.m_pitch) {
                    info.m_pitch = pitch;
                    const u32 rate = sound->m_entry->GetFormat().nSamplesPerSec;
                    // The pitch scales the file's own sample rate: 1.5 at 22050 Hz sets 33075 Hz.
                    Device()->SetFrequency(sound->m_buffer, (u32)(pitch * (float)rate));
                }
                if (info.m_pitchEnv.IsFinished())
                    info.m_flags &= ~SND_FLAG_PITCH_ENV;
            }
            if (info.m_flags & SND_FLAG_PAN_ENV) {
                const float pan = info.m_panEnv.Step(dt);
                if (pan != info.m_pan) {
                    info.m_pan = pan;
                    Device()->SetPan(sound->m_buffer, pan);
                }
                if (info.m_panEnv.IsFinished())
                    info.m_flags &= ~SND_FLAG_PAN_ENV;
            }
            // A sound with a level meter stays listed after its envelopes have finished.
            if (!(info.m_flags & (SND_ENVELOPE_FLAGS | SND_FLAG_LEVEL))) {
                sound->m_envelopeLink.Unlink();
                continue;
            }
        }
        if ((info.m_flags & SND_FLAG_LEVEL) && sound->IsPlaying()) {
            const u32 ms = clock - sound->m_lastLevelStep;
            // Two calls within the same millisecond would give a step of 0, so at least 1 is
            // passed.
            sound->m_entry->StepLevel(ms ? ms : 1);
            sound->m_lastLevelStep = clock;
        }
    }
}

void SoundApplyAppActive() {
    for (u32 i = 0; i < s_activeQueue.m_count; ++i)
        s_activeQueue.m_data[i]->ApplyAttenuation();
}

void SoundDestroyActive() {
    // SoundDestroy takes the sound out of the queue, so the root is read anew each time. Virtual
    // loops are not in the queue, which is why the loop list is emptied as well.
    while (CSoundImp *sound = s_activeQueue.Root())
        SoundDestroy(sound);
    while (CSoundImp *sound = s_loopSounds.Head())
        SoundDestroy(sound);
}

void SoundDestroyAll() {
    SndScriptDestroyAll();
    SoundDestroyActive();
    ASSERT(!s_checkSnd.Head());
    s_activeQueue.PriQClear();
    ArrayClear(s_candidates);
    // With a sound still alive the pool must stay, since destroying it would free memory in use.
    if (!s_live)
        s_soundPool.PoolDestroy();
}

u32 SoundGetActiveCount() {
    return s_activeQueue.m_count;
}

u32 SoundGetStreamingCount() {
    return s_streaming;
}

// --- The play API --------------------------------------------------------------------

HSound SoundPlay(const char16_t *fileName, u32 flags) {
    ASSERT(!(flags & SND_PLAY_NOT_ALLOWED));
    SoundInfo info = {};
    // The rest of the info is zero, and a volume of 0 millibels is full volume.
    info.m_flags = flags;
    return SoundCreate(fileName, info);
}

HSound SoundPlay3d(const char16_t *fileName, u32 flags, const MathVec3 &position, float range) {
    ASSERT(!(flags & SND_PLAY3D_NOT_ALLOWED));
    SoundInfo info = {};
    info.m_flags = flags | SND_FLAG_3D | SND_FLAG_HAS_RANGE;
    info.m_range = range;
    info.m_position = position;
    return SoundCreate(fileName, info);
}

HSound SoundCreate(const char16_t *fileName, const SoundInfo &request) {
    if (!fileName)
        AssertFail("filename", __FILE__, __LINE__);
    // The observer sees the request as the caller made it, before flags are adjusted and even on
    // the null device.
    if (s_playObserver)
        s_playObserver(fileName, request);
    SoundInfo info = request;
    HSound sound = nullptr;
    CSoundHandle *handle = nullptr;
    if (info.m_flags & SND_FLAG_NO_HANDLE) {
        // No caller would hold anything to stop such a loop with.
        ASSERT((info.m_flags & SND_FLAG_LOOPING) == 0);
        info.m_flags |= SND_FLAG_HANDLELESS;
    } else {
        handle = new CSoundHandle;
        sound = (HSound)HandleCreate(handle, "HSound", SOUND_KEY, nullptr, nullptr);
    }
    // The handle was made before this test, so callers on the null device still get a valid one;
    // with no sound behind it, SoundIsPlaying gives 0 and the setters do nothing.
    if (SoundIsNullDevice())
        return sound;
    if (info.m_range == 0.0f)
        info.m_flags &= ~SND_FLAG_HAS_RANGE;
    if (info.m_flags & SND_FLAG_HAS_PAN)
        info.m_flags &= ~SND_FLAG_3D;
    SndCacheCreateSound(fileName, handle, info);
    return sound;
}

void SoundStop(HSound sound, u32 fadeMs) {
    CSoundImp *imp = FindHandle(sound)->m_sound;
    if (!imp)
        return;
    if (imp->m_context)
        SndScriptStopChildren(imp->m_context, fadeMs);
    // The fade must be set up before SoundDestroy, which releases the buffer and frees the info
    // holding the attenuation it starts from. The handle loses its sound at once, whatever the
    // fade time.
    if (fadeMs && imp->m_buffer)
        SoundDecodeTaskFade(imp->m_buffer, fadeMs, imp->m_info.m_attenuation);
    SoundDestroy(imp);
}

void SoundStopAll(u32 fadeMs) {
    // Fades need the device sounds, so they are set up before everything is destroyed.
    if (fadeMs) {
        for (u32 i = 0; i < s_activeQueue.m_count; ++i) {
            CSoundImp *sound = s_activeQueue.m_data[i];
            if (!sound->m_virtual && sound->m_buffer)
                SoundDecodeTaskFade(sound->m_buffer, fadeMs, sound->m_info.m_attenuation);
        }
    }
    MusicStopAll();
    SoundDestroyAll();
    MusicDestroyAll();
}

void SoundDetach(HSound sound) {
    if (CSoundImp *imp = FindHandle(sound)->m_sound)
        imp->Detach();
}

i32 SoundIsPlaying(HSound sound) {
    // Tells whether the sound still exists, not whether it is heard: one still loading or virtual
    // also gives 1.
    return FindHandle(sound)->m_sound ? 1 : 0;
}

float SoundGetLevel(HSound sound) {
    CSoundImp *imp = FindHandle(sound)->m_sound;
    return imp ? imp->GetLevel() : 0.0f;
}

void SoundSetVolume(HSound sound, float volume) {
    CSoundHandle *handle = FindHandle(sound);
    ASSERT(volume >= SND_MIN_VOLUME);
    ASSERT(volume <= SND_MAX_VOLUME);
    if (CSoundImp *imp = handle->m_sound)
        imp->SetVolume(volume);
}

i32 SoundSetPosition(HSound sound, const MathVec3 &position) {
    CSoundImp *imp = FindHandle(sound)->m_sound;
    if (!imp)
        return 0;
    imp->SetPosition(position);
    // 1 means the sound exists; the move may still have been ignored as too small or because the
    // sound is not movable.
    return 1;
}

void SoundSetScriptValue(HSound sound, u32 key, i32 value) {
    CSoundImp *imp = FindHandle(sound)->m_sound;
    if (!imp)
        return;
    if (imp->m_context) {
        SndScriptSetValue(imp->m_context, key, value);
        return;
    }
    // Not started yet: the file may still turn out to be a script.
    if (imp->m_buffer || imp->m_virtual)
        return;
    // One value is kept per key, the latest; StartScript passes them on.
    for (CSoundImp::PendingValue &pending : imp->m_pendingValues) {
        if (pending.key == key) {
            pending.value = value;
            return;
        }
    }
    ArrayAdd(imp->m_pendingValues, CSoundImp::PendingValue{key, value});
}

// --- Tests ---------------------------------------------------------------------------

u32 SoundTestGetSounds(SoundTestSound *sounds, u32 max) {
    u32 count = 0;
    SndCacheForEachSound([&](CSoundImp *sound) {
        // Sounds beyond the caller's array are skipped and not counted, so the result never
        // exceeds max.
        if (count >= max)
            return;
        SoundTestSound &out = sounds[count++];
        StrCopy(out.fileName, sound->m_entry->GetName(), 260);
        const SoundInfo &info = sound->m_info;
        out.flags = info.m_flags;
        out.volume = info.m_volume;
        out.attenuation = info.m_attenuation;
        out.position = info.m_position;
        out.range = info.m_range;
        out.category = info.m_category;
        // A 3-D loop counts as started once it is in the loop list, even while it is virtual and
        // has no buffer.
        out.started = sound->m_buffer || sound->m_loopLink.IsLinked() || sound->m_context ? 1 : 0;
        out.isVirtual = sound->m_virtual;
        out.serial = sound->m_serial;
    });
    // In the order they were made.
    for (u32 i = 1; i < count; ++i) {
        const SoundTestSound moving = sounds[i];
        u32 k = i;
        for (; k > 0 && sounds[k - 1].serial > moving.serial; --k)
            sounds[k] = sounds[k - 1];
        sounds[k] = moving;
    }
    return count;
}

u32 SoundTestCountStarts(const char16_t *fileName) {
    return SndCacheTestCountStarts(fileName);
}

void SoundTestObservePlays(SoundTestPlayObserver observer) {
    s_playObserver = observer;
}
