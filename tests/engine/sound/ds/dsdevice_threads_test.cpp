// The DirectSound device called from two threads as the sound system does:
// hardware copies made and released on both keep their count, and a stream
// refilled on one thread while the mixer plays it on its own.
#include "tests/engine/sound/ds/ds_fixture.h"

#include <atomic>
#include <thread>

namespace ds_test {
namespace {

using DsThreads = DsWorld;

TEST_F(DsThreads, HardwareCountHoldsAcrossThreads) {
    AudioControlSetHardwareChannels(32);
    SoundSetHardware3d(1);
    SoundSetDevicePref(SND_DEVICE_DSOUND);
    SoundInitialize(1);
    ASSERT_EQ(SoundGetDevice(), m_device);
    SndDeviceSound *plain = Make(SND_FLAG_3D, std::vector<int16_t>(256, 3));
    std::atomic<u32> made{0};
    auto copies = [&] {
        for (int i = 0; i < 200; ++i) {
            SndDeviceSound *copy = m_device->DuplicateSound(plain);
            if (!copy)
                continue;
            made.fetch_add(1);
            m_device->ReleaseSound(copy);
        }
    };
    std::thread other(copies);
    copies();
    other.join();
    EXPECT_EQ(made.load(), 400u) << "two copies at a time fit in 32 channels";
    EXPECT_EQ(m_device->GetHardwareSoundCount(), 0);
    m_device->ReleaseSound(plain);
}

// On the real clock the capture mixes on its own thread while this one
// writes the stream behind the play cursor.
TEST_F(DsThreads, StreamRefilledWhileTheMixerPlays) {
    PlatformClockLive();
    Open();
    const u32 ringBytes = 4410 * 2;
    SndDeviceSound *stream = m_device->CreateSound(SND_FLAG_STREAMING, Format(1), ringBytes, nullptr);
    ASSERT_NE(stream, nullptr);
    Start(stream, Info(SND_FLAG_STREAMING));
    u32 writeAt = 0;
    for (int i = 0; i < 2000; ++i) {
        u32 play = 0;
        ASSERT_EQ(m_device->GetPlayPosition(stream, &play), 1);
        const u32 free = (play + ringBytes - writeAt) % ringBytes;
        if (free == 0) {
            std::this_thread::yield();
            continue;
        }
        void *first = nullptr, *second = nullptr;
        u32 firstBytes = 0, secondBytes = 0;
        ASSERT_EQ(m_device->Lock(stream, writeAt, free, &first, &firstBytes, &second, &secondBytes), 1);
        memset(first, 0x11, firstBytes);
        if (second)
            memset(second, 0x11, secondBytes);
        m_device->Unlock(stream, first, firstBytes, second, secondBytes);
        writeAt = play;
    }
    EXPECT_EQ(m_device->IsPlaying(stream), 1) << "a stream loops until it is stopped";
    m_device->ReleaseSound(stream);
}

} // namespace
} // namespace ds_test
