// The DirectSound device heard through a private sound server: a tone
// reaches the server's null sink whole, and a server that goes away fails
// the device. Skipped, with the reason, where no server starts.
#include "tests/engine/sound/ds/ds_fixture.h"

#include <chrono>
#include <thread>

#include "tests/support/pulse_server.h"

namespace ds_test {
namespace {

using DsPulse = DsWorld;

constexpr int16_t SQUARE_LEVEL = 8000;

// A 1 kHz square wave that is never 0, so that every frame of it is told
// from the server's silence.
std::vector<int16_t> Square(u32 frames) {
    std::vector<int16_t> samples(frames);
    for (u32 i = 0; i < frames; ++i)
        samples[i] = (i * 2000 / RATE) % 2 ? -SQUARE_LEVEL : SQUARE_LEVEL;
    return samples;
}

u32 NonSilentFrames(const std::vector<int16_t> &stereo, u32 *lastAt) {
    u32 count = 0;
    *lastAt = 0;
    for (u32 i = 0; i < stereo.size() / 2; ++i) {
        if (stereo[2 * i] != 0 || stereo[2 * i + 1] != 0) {
            ++count;
            *lastAt = i;
        }
    }
    return count;
}

TEST_F(DsPulse, ToneReachesTheServerWhole) {
    PulseServer server;
    const std::string why = server.Start();
    if (!why.empty())
        GTEST_SKIP() << "no private sound server: " << why;
    ASSERT_TRUE(server.StartRecording());
    AudioControlSetSink("pulse");
    Open();
    ASSERT_EQ(AudioSinkGet(), AUDIO_SINK_PULSE);
    const u32 toneFrames = Frames(300);
    SndDeviceSound *tone = Make(0, Square(toneFrames));
    Start(tone, Info(0));
    // Wait for the tone and 100 ms of silence after it, however long the
    // server and the recorder take.
    std::vector<int16_t> heard;
    u32 count = 0, lastAt = 0;
    for (int i = 0; i < 300; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        heard = server.Recorded();
        count = NonSilentFrames(heard, &lastAt);
        if (count >= toneFrames && heard.size() / 2 > lastAt + Frames(100))
            break;
    }
    EXPECT_EQ(m_device->IsPlaying(tone), 0);
    m_device->ReleaseSound(tone);
    EXPECT_NEAR(count, toneFrames, toneFrames / 100) << "frames of the tone heard";
    EXPECT_NEAR(Rms(heard, 0) * std::sqrt((double)heard.size() / 2 / count), SQUARE_LEVEL, SQUARE_LEVEL / 100);
}

TEST_F(DsPulse, ServerGoneFailsTheDevice) {
    PulseServer server;
    const std::string why = server.Start();
    if (!why.empty())
        GTEST_SKIP() << "no private sound server: " << why;
    AudioControlSetSink("pulse");
    Open();
    SndDeviceSound *loop = Make(SND_FLAG_LOOPING, Square(Frames(100)));
    Start(loop, Info(SND_FLAG_LOOPING));
    EXPECT_EQ(m_device->IsPlaying(loop), 1);
    server.Kill();
    for (int i = 0; i < 200 && m_device->IsPlaying(loop); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(m_device->IsPlaying(loop), 0);
    EXPECT_EQ(m_device->HasFailed(), 1);
    m_device->ReleaseSound(loop);
}

} // namespace
} // namespace ds_test
