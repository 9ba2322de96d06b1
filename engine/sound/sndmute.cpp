// The mute device: nothing is heard, but every sound has a record whose play
// position moves with the sound clock, so that whatever waits for a sound to
// end, and the streams that the decode thread refills, work as with a real
// device.
#include "base/os/win32/exe/errdump/ederror.h"
#include "base/os/win32/exe/exelock.h"
#include "base/rtl/array.h"
#include "base/rtl/initorder.h"
#include "base/rtl/list.h"
#include "engine/sound/snddevice.h"
#include "engine/sound/sndint.h"

namespace {

// Bytes of the scratch region at Initialize: 25 seconds of 44.1 kHz 16-bit
// stereo.
constexpr u32 MUTE_BUFFER_BYTES = 4410000;
constexpr u32 MUTE_BUFFER_SLACK = 4096;
constexpr u32 MUTE_BUFFER_CHUNK = 256;

class CMuteSound final : public SndDeviceSound {
public:
    ~CMuteSound() override;

    CLink m_link; // in s_sounds
    WAVEFORMATEX m_format;
    u32 m_flags;
    i32 m_playing;
    i32 m_looping;
    u32 m_bytes;
    u32 m_position;
    // Bytes x milliseconds of play not yet worth a whole byte, so that many
    // short steps add up to the time they stand for.
    u32 m_remainder;
};

// The living sounds, newest first, and their play state: the decode thread
// creates and releases sounds, the client thread starts them and moves them
// on, either may ask about them.
CCritSect s_lock VX_INIT_PRIORITY(VX_INIT_ENGINE);
CListDecl<CMuteSound, &CMuteSound::m_link> s_sounds VX_INIT_PRIORITY(VX_INIT_ENGINE);

// The one region every lock hands out; only the decode thread locks.
CArray<u8> s_buffer VX_INIT_PRIORITY(VX_INIT_ENGINE){MUTE_BUFFER_CHUNK};
i32 s_bufferLocked;

CMuteSound::~CMuteSound() {
    s_lock.Enter();
    m_link.Unlink();
    s_lock.Leave();
}

CMuteSound *Mute(SndDeviceSound *sound) {
    ASSERT(sound);
    return static_cast<CMuteSound *>(sound);
}

// Moves a playing sound on by `ms` of play; at the end of its data a looping
// sound wraps, any other stops on its last byte. Under s_lock.
void Advance(CMuteSound *sound, u32 ms) {
    if (!sound->m_playing)
        return;
    if (!sound->m_bytes) {
        sound->m_playing = 0;
        return;
    }
    const u64 byteMs = (u64)ms * sound->m_format.nAvgBytesPerSec + sound->m_remainder;
    sound->m_remainder = (u32)(byteMs % 1000);
    const u64 position = sound->m_position + byteMs / 1000;
    if (position < sound->m_bytes) {
        sound->m_position = (u32)position;
    } else if (sound->m_looping) {
        sound->m_position = (u32)(position % sound->m_bytes);
    } else {
        sound->m_position = sound->m_bytes - 1;
        sound->m_playing = 0;
    }
}

class MuteDevice final : public ISndDevice {
public:
    void AddRefSound(SndDeviceSound *sound) override { Mute(sound)->m_refCount.fetch_add(1); }

    SndDeviceSound *CreateSound(u32 flags, const WAVEFORMATEX &format, u32 bytes, const void *data) override {
        CMuteSound *sound = new CMuteSound;
        sound->m_refCount.store(1);
        sound->m_format = format;
        sound->m_flags = flags;
        sound->m_playing = 0;
        sound->m_looping = (flags & SND_FLAGS_LOOPING) ? 1 : 0;
        sound->m_bytes = bytes;
        sound->m_position = 0;
        sound->m_remainder = 0;
        s_lock.Enter();
        s_sounds.ListAddHead(sound);
        s_lock.Leave();
        return sound;
    }

    void Shutdown() override { ArrayClear(s_buffer); }

    // The same record: a duplicate shares its position and play state.
    SndDeviceSound *DuplicateSound(SndDeviceSound *sound) override {
        AddRefSound(sound);
        return sound;
    }

    i32 HasFailed() override { return 0; }
    i32 GetHardwareSoundCount() override { return 0; }
    const char *GetDeviceName() override { return SND_UNKNOWN_DEVICE; }
    i32 GetEaxLevel() override { return 0; }
    i32 GetHw2dChannels() override { return 0; }
    i32 GetHw3dChannels() override { return 0; }

    i32 GetPlayPosition(SndDeviceSound *sound, u32 *position) override {
        s_lock.Enter();
        *position = Mute(sound)->m_position;
        s_lock.Leave();
        return 1;
    }

    i32 GetSpeakerMode() override { return 0; }
    const char *GetVendorName() override { return SND_UNKNOWN_VENDOR; }

    i32 Initialize() override {
        ArraySetCount(s_buffer, MUTE_BUFFER_BYTES);
        return 1;
    }

    // Every region is the start of the scratch region: what is written is
    // discarded.
    i32 Lock(SndDeviceSound *sound, u32 offset, u32 bytes, void **first, u32 *firstBytes, void **second,
             u32 *secondBytes) override {
        ASSERT(!s_bufferLocked);
        s_bufferLocked = 1;
        if (bytes >= s_buffer.Count())
            ArraySetCount(s_buffer, bytes + MUTE_BUFFER_SLACK);
        *first = s_buffer.m_data;
        *firstBytes = bytes;
        if (second)
            *second = nullptr;
        if (secondBytes)
            *secondBytes = 0;
        return 1;
    }

    void StartSound(const SoundInfo &info, const WAVEFORMATEX &format, SndDeviceSound *sound) override {
        CMuteSound *mute = Mute(sound);
        s_lock.Enter();
        mute->m_position = 0;
        mute->m_remainder = 0;
        mute->m_playing = 1;
        s_lock.Leave();
    }

    i32 IsPlaying(SndDeviceSound *sound) override {
        s_lock.Enter();
        const i32 playing = Mute(sound)->m_playing;
        s_lock.Leave();
        return playing;
    }

    void ReleaseSound(SndDeviceSound *sound) override {
        CMuteSound *mute = Mute(sound);
        const i32 prevCount = mute->m_refCount.fetch_sub(1);
        ASSERT(prevCount);
        if (prevCount == 1)
            delete mute;
    }

    void SetMaxEaxLevel(i32) override {}
    void SetMaxHardwareSounds(i32) override {}
    void SetForceStereo(i32) override {}
    void Set3dSettings(float, float, float, float) override {}
    void ClearFailure() override {}

    void StopLooping(SndDeviceSound *sound) override {
        s_lock.Enter();
        Mute(sound)->m_looping = 0;
        s_lock.Leave();
    }

    // Every frame: the playing sounds move on by the sound clock's step.
    void Update() override {
        const u32 ms = SoundGetElapsedMs();
        s_lock.Enter();
        for (CMuteSound *sound = s_sounds.Head(); sound; sound = s_sounds.Next(sound))
            Advance(sound, ms);
        s_lock.Leave();
    }

    void SetFrequency(SndDeviceSound *, u32) override {}
    void UpdateListener(const MathVec3 &, const MathVec3 &) override {}
    void SetEnvironment(const SndEnvironment &) override {}
    void SetPan(SndDeviceSound *, float) override {}
    void SetSoundPosition(SndDeviceSound *, const MathVec3 &) override {}
    void SetSoundEnvironment(SndDeviceSound *, const SndSoundEnvironment &) override {}
    void SetVolume(SndDeviceSound *, i32) override {}

    void Unlock(SndDeviceSound *, void *, u32, void *, u32) override {
        ASSERT(s_bufferLocked);
        s_bufferLocked = 0;
    }
};

MuteDevice s_muteDevice;

} // namespace

ISndDevice *SndMuteDevice() {
    return &s_muteDevice;
}

u32 SndMuteTestGetSounds(SndMuteTestSound *sounds, u32 max) {
    u32 count = 0;
    s_lock.Enter();
    for (CMuteSound *sound = s_sounds.Head(); sound; sound = s_sounds.Next(sound)) {
        if (count < max)
            sounds[count] = {sound->m_flags,   sound->m_bytes,   sound->m_position,      sound->m_playing,
                             sound->m_looping, sound->m_refCount.load(), sound->m_format};
        ++count;
    }
    s_lock.Leave();
    return count;
}
