// The silent devices: the mute device's sounds play at the pace of real
// sound with the sound clock and end (or wrap) at their size, share their
// record with duplicates, and write into one scratch region; the null device
// answers nothing and accepts everything.
#include "tests/engine/sound/sound_fixture.h"

#include <cstring>

namespace sound_test {
namespace {

using MuteDevice = SoundWorld;

WAVEFORMATEX Format(u32 rate, u16 channels) {
    WAVEFORMATEX format = {};
    format.wFormatTag = WAVE_FORMAT_PCM;
    format.nChannels = channels;
    format.nSamplesPerSec = rate;
    format.wBitsPerSample = 16;
    format.nBlockAlign = (u16)(2 * channels);
    format.nAvgBytesPerSec = rate * format.nBlockAlign;
    return format;
}

// A one-shot sound ends about when it would have been heard, whatever the
// frame rate: its position moves by the frame's milliseconds at its bytes a
// second; then it reads its last byte.
TEST_F(MuteDevice, OneShotEndsWhenItWouldBeHeardTable) {
    struct Row {
        u32 rate;
        u16 channels;
        u32 ms;    // of sound
        u32 frame; // ms between updates
        u32 frames; // until it ends
    };
    const Row rows[] = {
        {44100, 2, 1000, 100, 10}, {44100, 2, 1000, 16, 63}, {22050, 1, 500, 33, 16},
        {8000, 1, 250, 7, 36},     {48000, 2, 100, 200, 1},  {44100, 2, 2000, 5000, 10}, // stalls count 200 ms
    };
    SoundSetDevicePref(SND_DEVICE_MUTE);
    SoundInitialize(1);
    ASSERT_EQ(SoundGetDevice(), SndMuteDevice());
    ISndDevice *mute = SoundGetDevice();
    for (const Row &row : rows) {
        SCOPED_TRACE(testing::Message() << row.rate << " Hz, " << row.ms << " ms, frames of " << row.frame);
        const WAVEFORMATEX format = Format(row.rate, row.channels);
        const u32 bytes = (u32)((u64)format.nAvgBytesPerSec * row.ms / 1000);
        SndDeviceSound *sound = mute->CreateSound(0, format, bytes, nullptr);
        ASSERT_NE(sound, nullptr);
        EXPECT_EQ(mute->IsPlaying(sound), 0) << "made, not started";
        mute->StartSound(SoundInfo{}, format, sound);
        u32 frames = 0;
        u32 position = 0;
        while (mute->IsPlaying(sound) && frames < 10000) {
            Step(row.frame);
            ++frames;
            ASSERT_EQ(mute->GetPlayPosition(sound, &position), 1);
            if (mute->IsPlaying(sound)) {
                const u32 elapsed = frames * (row.frame < 200 ? row.frame : 200);
                EXPECT_EQ(position, (u32)((u64)elapsed * format.nAvgBytesPerSec / 1000));
            }
        }
        EXPECT_EQ(frames, row.frames);
        EXPECT_EQ(position, bytes - 1);
        mute->ReleaseSound(sound);
    }
}

// A looping sound wraps at its size and plays on until it stops looping,
// then ends at its next end; any of the three looping flags loops.
TEST_F(MuteDevice, LoopsWrapUntilTheyStopLooping) {
    SoundSetDevicePref(SND_DEVICE_MUTE);
    SoundInitialize(1);
    ISndDevice *mute = SoundGetDevice();
    const WAVEFORMATEX format = Format(10000, 1); // 20000 bytes a second
    for (u32 flags : {SND_FLAG_LOOPING, SND_FLAG_TIMED_LOOP, SND_FLAG_STREAMING}) {
        SCOPED_TRACE(flags);
        SndDeviceSound *sound = mute->CreateSound(flags, format, 3000, nullptr);
        mute->StartSound(SoundInfo{}, format, sound);
        u32 position = 0;
        Step(100); // 2000
        Step(100); // 4000: wrapped
        mute->GetPlayPosition(sound, &position);
        EXPECT_EQ(position, 1000u);
        for (u32 i = 0; i < 20; ++i)
            Step(100);
        EXPECT_EQ(mute->IsPlaying(sound), 1);
        mute->GetPlayPosition(sound, &position);
        EXPECT_EQ(position, (1000u + 20 * 2000) % 3000);
        mute->StopLooping(sound);
        Step(25); // 2500
        EXPECT_EQ(mute->IsPlaying(sound), 1);
        Step(25);
        EXPECT_EQ(mute->IsPlaying(sound), 0);
        mute->GetPlayPosition(sound, &position);
        EXPECT_EQ(position, 2999u);
        // Started again, it plays from the beginning.
        mute->StartSound(SoundInfo{}, format, sound);
        mute->GetPlayPosition(sound, &position);
        EXPECT_EQ(position, 0u);
        EXPECT_EQ(mute->IsPlaying(sound), 1);
        mute->ReleaseSound(sound);
    }
}

// A duplicate is the same record with one more reference: releasing it
// leaves the sound to its other holder.
TEST_F(MuteDevice, DuplicatesShareTheRecord) {
    ISndDevice *mute = SndMuteDevice();
    const WAVEFORMATEX format = Format(22050, 2);
    SndDeviceSound *sound = mute->CreateSound(0, format, 88200, nullptr);
    SndDeviceSound *copy = mute->DuplicateSound(sound);
    EXPECT_EQ(copy, sound);
    mute->StartSound(SoundInfo{}, format, copy);
    mute->ReleaseSound(copy);
    EXPECT_EQ(mute->IsPlaying(sound), 1);
    mute->AddRefSound(sound);
    mute->ReleaseSound(sound);
    u32 position = 7;
    EXPECT_EQ(mute->GetPlayPosition(sound, &position), 1);
    EXPECT_EQ(position, 0u);
    mute->ReleaseSound(sound);
}

// Every lock hands out the start of one scratch region, grown for a large
// lock, in one part; one lock at a time.
TEST_F(MuteDevice, LocksShareOneScratchRegion) {
    ISndDevice *mute = SndMuteDevice();
    ASSERT_EQ(mute->Initialize(), 1);
    const WAVEFORMATEX format = Format(44100, 2);
    SndDeviceSound *sound = mute->CreateSound(SND_FLAG_STREAMING, format, 6000000, nullptr);
    void *first = nullptr;
    void *second = &first;
    u32 firstBytes = 0, secondBytes = 9;
    ASSERT_EQ(mute->Lock(sound, 5000000, 5000000, &first, &firstBytes, &second, &secondBytes), 1);
    EXPECT_EQ(firstBytes, 5000000u);
    EXPECT_EQ(second, nullptr);
    EXPECT_EQ(secondBytes, 0u);
    memset(first, 0x5A, firstBytes); // the region holds all of it
    mute->Unlock(sound, first, firstBytes, second, secondBytes);
    void *again = nullptr;
    ASSERT_EQ(mute->Lock(sound, 0, 100, &again, &firstBytes, nullptr, nullptr), 1);
    EXPECT_EQ(again, first);
    EXPECT_DEATH(mute->Lock(sound, 0, 100, &again, &firstBytes, nullptr, nullptr), "!s_bufferLocked");
    mute->Unlock(sound, again, firstBytes, nullptr, 0);
    EXPECT_DEATH(mute->Unlock(sound, again, firstBytes, nullptr, 0), "s_bufferLocked");
    mute->ReleaseSound(sound);
    mute->Shutdown();
}

// The null device: no sounds, every query 0, every operation harmless on
// none; it is never initialised.
TEST_F(MuteDevice, NullDeviceAnswersNothing) {
    ISndDevice *null = SndNullDevice();
    const WAVEFORMATEX format = Format(44100, 2);
    EXPECT_EQ(null->CreateSound(SND_FLAG_3D, format, 1000, nullptr), nullptr);
    EXPECT_EQ(null->DuplicateSound(nullptr), nullptr);
    for (i32 answer : {null->HasFailed(), null->GetHardwareSoundCount(), null->GetEaxLevel(),
                       null->GetHw2dChannels(), null->GetHw3dChannels(), null->GetSpeakerMode(),
                       null->IsPlaying(nullptr), null->Initialize()})
        EXPECT_EQ(answer, 0);
    EXPECT_STREQ(null->GetDeviceName(), "Unknown Device");
    EXPECT_STREQ(null->GetVendorName(), "Unknown Vendor");
    EXPECT_STREQ(SndMuteDevice()->GetDeviceName(), "Unknown Device");
    u32 position = 7;
    void *first = &position;
    u32 bytes = 7;
    EXPECT_EQ(null->GetPlayPosition(nullptr, &position), 0);
    EXPECT_EQ(null->Lock(nullptr, 0, 10, &first, &bytes, nullptr, nullptr), 0);
    EXPECT_EQ(position, 7u);
    EXPECT_EQ(first, &position);
    EXPECT_EQ(bytes, 7u);
    null->AddRefSound(nullptr);
    null->StartSound(SoundInfo{}, format, nullptr);
    null->SetVolume(nullptr, -20000);
    null->SetPan(nullptr, 1.0f);
    null->SetFrequency(nullptr, 44100);
    null->SetSoundPosition(nullptr, {1, 2, 3});
    null->SetSoundEnvironment(nullptr, SndSoundEnvironment{});
    null->StopLooping(nullptr);
    null->Unlock(nullptr, nullptr, 0, nullptr, 0);
    null->ReleaseSound(nullptr);
}

} // namespace
} // namespace sound_test
