// The mute device's list of sounds under two threads: the decode thread
// makes, starts, reads and releases sounds while the client thread's
// updates move every playing sound on. Under ThreadSanitizer a walk of the
// list without its lock is a reported race.
#include "tests/engine/sound/sound_fixture.h"

#include <atomic>
#include <thread>

namespace sound_test {
namespace {

using MuteDeviceThreads = SoundWorld;

TEST_F(MuteDeviceThreads, DecodeThreadAndUpdatesShareTheList) {
    SoundSetDevicePref(SND_DEVICE_MUTE);
    SoundInitialize(1);
    ISndDevice *mute = SoundGetDevice();
    ASSERT_EQ(mute, SndMuteDevice());
    WAVEFORMATEX format = {};
    format.wFormatTag = WAVE_FORMAT_PCM;
    format.nChannels = 1;
    format.nSamplesPerSec = 8000;
    format.nBlockAlign = 2;
    format.wBitsPerSample = 16;
    format.nAvgBytesPerSec = 16000;

    // A sound that stays for the whole run, so every update walks a list.
    SndDeviceSound *held = mute->CreateSound(SND_FLAG_LOOPING, format, 1600, nullptr);
    mute->StartSound(SoundInfo{}, format, held);

    constexpr u32 SOUNDS = 2000;
    std::atomic<bool> done{false};
    std::thread decode([&] {
        for (u32 i = 0; i < SOUNDS; ++i) {
            SndDeviceSound *sound = mute->CreateSound(i % 2 ? SND_FLAG_STREAMING : 0, format, 160 + i, nullptr);
            SndDeviceSound *copy = mute->DuplicateSound(sound);
            mute->StartSound(SoundInfo{}, format, sound);
            u32 position = 0;
            mute->GetPlayPosition(sound, &position);
            mute->IsPlaying(copy);
            mute->StopLooping(sound);
            mute->ReleaseSound(copy);
            mute->ReleaseSound(sound);
        }
        done.store(true);
    });
    u32 updates = 0;
    while (!done.load() || updates < 10) {
        Step(1);
        ++updates;
    }
    decode.join();
    EXPECT_EQ(mute->IsPlaying(held), 1);
    u32 position = 0;
    mute->GetPlayPosition(held, &position);
    EXPECT_EQ(position, updates * 16 % 1600);
    mute->ReleaseSound(held);
}

} // namespace
} // namespace sound_test
