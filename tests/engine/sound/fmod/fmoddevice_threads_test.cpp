// The FMOD device called from two threads as the sound system does: copies
// of one sound made, started and released on both while the mixer plays the
// first on its own thread, which must keep the shared data and the channel
// table whole.
#include "tests/engine/sound/ds/ds_fixture.h"

#include <atomic>
#include <thread>

#include "engine/sound/fmod/fmoddevice.h"

namespace ds_test {
namespace {

class FmodThreads : public DsWorld {
protected:
    void SetUp() override {
        DsWorld::SetUp();
        m_device = FmodDeviceGet();
    }
};

TEST_F(FmodThreads, CopiesComeAndGoWhileTheFirstPlays) {
    PlatformClockLive();
    Open();
    SndDeviceSound *first = Make(SND_FLAG_LOOPING, std::vector<int16_t>(4410, 500));
    Start(first, Info(SND_FLAG_LOOPING));
    std::atomic<u32> played{0};
    auto copies = [&] {
        for (int i = 0; i < 200; ++i) {
            SndDeviceSound *copy = m_device->DuplicateSound(first);
            m_device->AddRefSound(copy);
            m_device->StartSound(Info(SND_FLAG_LOOPING), Format(1), copy);
            m_device->SetVolume(copy, -300 - i);
            played.fetch_add((u32)m_device->IsPlaying(copy));
            m_device->ReleaseSound(copy);
            m_device->SetVolume(first, -i);
            m_device->ReleaseSound(copy);
        }
    };
    std::thread other(copies);
    copies();
    other.join();
    EXPECT_EQ(played.load(), 400u) << "every copy started on a channel of its own";
    EXPECT_EQ(m_device->IsPlaying(first), 1);
    m_device->ReleaseSound(first);
}

} // namespace
} // namespace ds_test
