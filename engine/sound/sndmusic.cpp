// Music: one stream at a time, from a music file or from the music plug-in,
// always through a ring that the decode thread refills. A newer request
// stops the current music with a fade (unless it may not be interrupted)
// and waits; requests that pile up meanwhile collapse to the newest.
#include "base/os/win32/exe/errdump/ederror.h"
#include "base/rtl/exe/exefile.h"
#include "base/rtl/file.h"
#include "base/rtl/initorder.h"
#include "base/rtl/list.h"
#include "base/rtl/log.h"
#include "base/rtl/str.h"
#include "base/services/riff.h"
#include "engine/sound/artistry/artistry.h"
#include "engine/sound/snddecode.h"
#include "engine/sound/snddevice.h"
#include "engine/sound/sndint.h"
#include "engine/sound/sndscript.h"

namespace {

constexpr u32 MUSIC_KEY = HandleMakeKey("amus");
constexpr u32 MUSIC_NAME_CHARS = 260;
constexpr u32 MUSIC_FADE_OUT_MS = 1000;
constexpr u32 MUSIC_MAX_FADE_OUT_MS = 3500;
// The volume envelope steps at most this often.
constexpr u32 MUSIC_ENVELOPE_STEP_MS = 50;

// A music moves forward through these one MusicUpdateAll at a time, and a failed open or unusable
// data ends it without passing the later states. MusicStop can leave from any of the first three.
// MUSIC_STOPPING lasts until the decode task reports its end, and MUSIC_ENDED is what lets the
// next update destroy the music.
enum : u32 {
    MUSIC_OPEN = 0,
    MUSIC_WAIT_FOR_DATA = 1,
    MUSIC_PLAYING = 2,
    MUSIC_STOPPING = 3,
    MUSIC_ENDED = 4,
};

struct SndMusic;

// The object behind an HMusic handle: its last release stops the music.
class CMusicHandle final : public CRefObject {
public:
    ~CMusicHandle() override;
    SndMusic *m_music = nullptr;
};

struct SndMusic {
    CLink m_link;
    // Points back at the handle object whose m_music points here. Whichever side goes first clears
    // the other's pointer, so neither is left dangling.
    CMusicHandle *m_handle = nullptr;
    HDecodeTask m_decodeTask = nullptr;
    SoundInfo m_info = {};
    // Set from the moment the sound starts until MusicStop gives it up; null means there is
    // nothing to step or to set a volume on.
    SndDeviceSound *m_buffer = nullptr;
    u32 m_state = MUSIC_OPEN;
    HFile m_file = nullptr;
    u32 m_ringSize = 0;
    // Stays locked until Destroy, because the decode task is created on this memory.
    const void *m_fileData = nullptr;
    u32 m_fileSize = 0;
    u32 m_lastEnvelopeStep = 0;
    u32 m_fadeOut = MUSIC_FADE_OUT_MS;
    WAVEFORMATEX m_format = {};
    char16_t m_name[MUSIC_NAME_CHARS] = {};
};

// The head is the current music, the tail the newest request.
CListDecl<SndMusic, &SndMusic::m_link> s_musics VX_INIT_PRIORITY(VX_INIT_ENGINE);

void MusicStop(SndMusic *music);

ISndDevice *Device() {
    return SoundGetDevice();
}

// Works from any state, since each resource is tested before it is given back. The handle object
// survives with a null m_music, which is how MusicIsPlaying learns that the music is over.
void Destroy(SndMusic *music) {
    if (music->m_handle)
        music->m_handle->m_music = nullptr;
    if (music->m_fileData)
        FileUnlock(music->m_file, music->m_fileData);
    if (music->m_decodeTask) {
        // The callback carries a bare pointer to this music, so it is removed before the memory
        // goes; the task may outlive this reference.
        SoundDecodeTaskSetEndCallback(music->m_decodeTask, nullptr, nullptr);
        HandleRelease(music->m_decodeTask);
    }
    if (music->m_file)
        FileClose(music->m_file);
    if (music->m_buffer)
        Device()->ReleaseSound(music->m_buffer);
    music->m_link.Unlink();
    delete music;
}

// Destroys every music behind the current one, the newest first.
void DestroyQueued() {
    SndMusic *current = s_musics.Head();
    while (SndMusic *last = s_musics.Tail()) {
        if (last == current)
            break;
        Destroy(last);
    }
}

// Only marks the state; the next MusicUpdateAll sees MUSIC_ENDED and does the destroying.
void OnTaskEnd(void *user) {
    SndMusic *music = (SndMusic *)user;
    if (music == s_musics.Head() && music->m_state == MUSIC_STOPPING)
        music->m_state = MUSIC_ENDED;
}

// Before the sound has started this just stores the result. WaitForData computes it again at the
// start, so a volume set on a waiting music still counts.
void ApplyAttenuation(SndMusic *music) {
    music->m_info.m_attenuation = SoundCalcAttenuation(music->m_info);
    if (music->m_buffer)
        Device()->SetVolume(music->m_buffer, music->m_info.m_attenuation);
}

// The file's name as the log shows it: an archive file by its id.
void LogOpenFailure(const SndMusic *music, u32 error) {
    if (const u32 fileId = ExtractArchiveFileId(music->m_name))
        LogMsg(2, "Music '%#08x' failed to open (%d)", fileId, (i32)error);
    else
        LogMsg(2, "Music '%S' failed to open (%d)", music->m_name, (i32)error);
}

// Tries the plug-in first, unless the music was started as script music, and falls back to the
// named file when the plug-in offers no stream. Returning 0 makes MusicUpdateAll destroy the
// music.
i32 Open(SndMusic *music) {
    i32 stream = 0;
    if (!(music->m_info.m_flags & SND_FLAG_SCRIPT_MUSIC))
        stream = ArtistryOpenStream(SoundGetMusicState());
    if (stream) {
        music->m_decodeTask = SoundDecodeTaskCreatePlugin(stream);
        music->m_info.m_volumeOffset = ArtistryGetStreamVolume(stream);
    } else {
        u32 error = 0;
        music->m_file = FileOpen(music->m_name, FILE_OPEN_READ, &error);
        if (!music->m_file) {
            LogOpenFailure(music, error);
            return 0;
        }
    }
    music->m_state = MUSIC_WAIT_FOR_DATA;
    return 1;
}

// Takes a file music through two stages: first the file must be read and a decode task made for
// it, then later calls poll that task for its ring. A plug-in music already has its task and
// starts at the second stage. Returns 1 to keep waiting or playing, 0 to give up.
i32 WaitForData(SndMusic *music) {
    if (music->m_decodeTask) {
        SndDeviceSound *ring = nullptr;
        if (!SoundDecodeTaskPoll(&music->m_decodeTask, &ring, &music->m_ringSize, &music->m_format))
            return 1;
        // The poll has finished but brought no ring, so there is nothing to play.
        if (!ring)
            return 0;
        music->m_buffer = ring;
        music->m_info.m_attenuation = SoundCalcAttenuation(music->m_info);
        Device()->StartSound(music->m_info, music->m_format, music->m_buffer);
        // Envelope time counts from the start of the sound, not from the request, so waiting for
        // data uses up none of it.
        music->m_lastEnvelopeStep = SoundGetTimeMs();
        music->m_state = MUSIC_PLAYING;
        return 1;
    }
    if (!FileIsReady(music->m_file))
        return 1;
    music->m_fileData = FileLock(music->m_file, &music->m_fileSize);
    // A sound script is no music.
    if (!music->m_fileSize || RiffGetType(music->m_fileSize, music->m_fileData) == SND_SCRIPT_RIFF_TYPE)
        return 0;
    music->m_decodeTask =
        SoundDecodeTaskCreate(music->m_file, music->m_fileData, music->m_fileSize, SND_FLAG_STREAMING, nullptr);
    ASSERT(music->m_decodeTask);
    return 1;
}

void Step(SndMusic *music) {
    SoundInfo &info = music->m_info;
    const u32 clock = SoundGetTimeMs();
    if (!music->m_buffer)
        return;
    // The unsigned difference stays right when the clock wraps. With frames every 16 ms from 1000,
    // the calls at 1016, 1032 and 1048 do nothing; the one at 1064 passes on the full 64 ms, so no
    // time is lost.
    if (clock - music->m_lastEnvelopeStep >= MUSIC_ENVELOPE_STEP_MS) {
        const u32 elapsed = clock - music->m_lastEnvelopeStep;
        music->m_lastEnvelopeStep = clock;
        if (info.m_flags & SND_FLAG_VOLUME_ENV) {
            const i32 offset = info.m_volumeEnv.Step(elapsed);
            if (offset != info.m_volumeOffset) {
                info.m_volumeOffset = offset;
                ApplyAttenuation(music);
            }
            // The last offset stays in m_volumeOffset, so the music holds the level at which the
            // envelope ended.
            if (info.m_volumeEnv.IsFinished())
                info.m_flags &= ~SND_FLAG_VOLUME_ENV;
        }
    }
    // Checked every frame, outside the envelope's interval, so that a sound that ended by itself
    // is noticed at once.
    if (!Device()->IsPlaying(music->m_buffer))
        MusicStop(music);
}

// Stops the music: a playing device sound goes to a fade task; the music
// waits for its stream task to end, or ends at once without one.
void MusicStop(SndMusic *music) {
    // A second stop must change nothing: an ended music still holds its task, and going back to
    // MUSIC_STOPPING would make it wait for an end already reported.
    if (music->m_state == MUSIC_STOPPING || music->m_state == MUSIC_ENDED)
        return;
    if (music->m_buffer) {
        if (Device()->IsPlaying(music->m_buffer))
            SoundDecodeTaskFade(music->m_buffer, music->m_fadeOut, music->m_info.m_attenuation);
        Device()->ReleaseSound(music->m_buffer);
        // Keeps Destroy from releasing the sound twice and later volume changes from reaching it
        // while it fades.
        music->m_buffer = nullptr;
    }
    if (music->m_decodeTask) {
        SoundDecodeTaskSetEndCallback(music->m_decodeTask, OnTaskEnd, music);
        music->m_state = MUSIC_STOPPING;
    } else {
        music->m_state = MUSIC_ENDED;
    }
}

// One frame of the music; 0 once it is over.
i32 Update(SndMusic *music) {
    switch (music->m_state) {
    case MUSIC_OPEN:
        return Open(music);
    case MUSIC_WAIT_FOR_DATA:
        return WaitForData(music);
    case MUSIC_PLAYING:
        Step(music);
        return 1;
    case MUSIC_STOPPING:
        return 1;
    case MUSIC_ENDED:
        return 0;
    default:
        ASSERT_NO_VALID_CASE(music->m_state);
        return 0;
    }
}

CMusicHandle *FindHandle(HMusic handle) {
    CMusicHandle *object = (CMusicHandle *)HandleFind(handle, MUSIC_KEY);
    ASSERT(object);
    return object;
}

// Both links are cut before the stop, because the music lives on without its handle until its fade
// is over and a later update destroys it.
CMusicHandle::~CMusicHandle() {
    if (SndMusic *music = m_music) {
        m_music = nullptr;
        music->m_handle = nullptr;
        MusicStop(music);
    }
}

// Queues the request without opening anything; that happens in MusicUpdateAll once the music is at
// the head. The name is copied for that reason. A current music with SND_FLAG_NO_INTERRUPT plays
// to its end first.
void Create(CMusicHandle *handle, const char16_t *fileName, const SoundInfo &info) {
    SndMusic *music = new SndMusic;
    music->m_info = info;
    music->m_info.m_flags |= SND_FLAG_STREAMING | SND_FLAG_HAS_CATEGORY;
    music->m_info.m_category = SND_CATEGORY_MUSIC;
    ASSERT(!music->m_buffer);
    music->m_handle = handle;
    handle->m_music = music;
    StrCopy(music->m_name, fileName, MUSIC_NAME_CHARS);
    SndMusic *current = s_musics.Head();
    if (current && !(current->m_info.m_flags & SND_FLAG_NO_INTERRUPT))
        MusicStop(current);
    s_musics.ListAddTail(music);
}

} // namespace

HMusic SoundPlayMusic(const char16_t *fileName, const SoundInfo &info) {
    ASSERT(!(info.m_flags & SND_FLAG_NO_HANDLE));
    CMusicHandle *handle = new CMusicHandle;
    HMusic music = (HMusic)HandleCreate(handle, "HMusic", MUSIC_KEY, nullptr, nullptr);
    if (!SoundIsNullDevice())
        Create(handle, fileName, info);
    return music;
}

// Gives 1 for a request still waiting and for a music fading out as well, until Destroy cuts the
// link. A null handle gives 0.
i32 MusicIsPlaying(HMusic handle) {
    return handle && FindHandle(handle)->m_music ? 1 : 0;
}

void MusicSetVolume(HMusic handle, float volume) {
    ASSERT(handle);
    SndMusic *music = FindHandle(handle)->m_music;
    if (!music)
        return;
    music->m_info.m_volume = SoundVolumeToAttenuation(volume);
    ApplyAttenuation(music);
}

// The waiting requests go first so that none of them follows the current music.
// SND_FLAG_NO_INTERRUPT does not protect the current one here.
void MusicStopAll() {
    DestroyQueued();
    if (SndMusic *current = s_musics.Head())
        MusicStop(current);
}

void MusicFadeOut(u32 ms) {
    DestroyQueued();
    if (SndMusic *current = s_musics.Head()) {
        // Set before MusicStop, which reads it: 5000 becomes 3500, 200 stays 200. On a music
        // already stopping it has no effect.
        current->m_fadeOut = ms < MUSIC_MAX_FADE_OUT_MS ? ms : MUSIC_MAX_FADE_OUT_MS;
        MusicStop(current);
    }
}

void MusicDestroyAll() {
    while (SndMusic *music = s_musics.Head())
        Destroy(music);
}

void MusicApplyTypeVolume(u32 type) {
    if (type != SND_TYPE_MUSIC)
        return;
    // Waiting requests need no update, as their attenuation is computed when they start.
    if (SndMusic *current = s_musics.Head())
        ApplyAttenuation(current);
}

void MusicUpdateAll() {
    SndMusic *current = s_musics.Head();
    if (!current || Update(current))
        return;
    Destroy(current);
    // The newest request is the only one left.
    SndMusic *newest = s_musics.Tail();
    if (!newest)
        return;
    // Taken off the list so that the loop below can empty it. With A current and B and C waiting,
    // A's end destroys B and leaves C as the head, which opens at the next call.
    s_musics.ListUnlink(newest);
    while (SndMusic *music = s_musics.Head())
        Destroy(music);
    s_musics.ListAddTail(newest);
}

u32 MusicTestGetCount() {
    u32 n = 0;
    for (SndMusic *music = s_musics.Head(); music; music = s_musics.Next(music))
        ++n;
    return n;
}

u32 MusicTestIsWaitingForFile() {
    const SndMusic *current = s_musics.Head();
    // Without a decode task, this state means Open has succeeded with a file, so m_file is set
    // here.
    return current && current->m_state == MUSIC_WAIT_FOR_DATA && !current->m_decodeTask &&
                   !FileIsReady(current->m_file)
               ? 1
               : 0;
}
