// The platform's mixer and output: the sink each VX_AUDIO value chooses and
// the line that says each fall-back, the desktop's sound server found and
// lost, the capture's WAV file, linear resampling, the millibel scale, and
// the 3-D gains of a listener turned in the world.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/audio/audio.h"
#include "platform/control/audio_control.h"
#include "platform/control/platform_control.h"
#include "tests/support/pulse_server.h"
#include "tests/support/scoped_env.h"
#include "tests/support/scratch_dir.h"

namespace {

class AudioOutput : public testing::Test {
protected:
    void SetUp() override {
        AudioControlReset();
        PlatformClockManual(5000, 0);
    }
    void TearDown() override {
        AudioControlReset();
        PlatformClockLive();
        unsetenv("VX_AUDIO");
    }
    // The next `ms` of output.
    static std::vector<int16_t> Run(uint32_t ms) {
        PlatformClockAdvance(ms);
        AudioControlSync();
        std::vector<int16_t> out(2 * AUDIO_RATE * ms / 1000);
        EXPECT_EQ(AudioControlCaptureRead(out.data(), AUDIO_RATE * ms / 1000), AUDIO_RATE * ms / 1000);
        return out;
    }
};

uint32_t U32(const std::string &s, size_t at) {
    return (uint8_t)s[at] | (uint8_t)s[at + 1] << 8 | (uint8_t)s[at + 2] << 16 | (uint32_t)(uint8_t)s[at + 3] << 24;
}

std::string ReadFile(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST_F(AudioOutput, SinkChoice) {
    const struct {
        const char *variable; // VX_AUDIO, or null for none
        const char *control;  // the control's choice in its place, or null
        bool opens;
        AudioSinkKind kind;
    } rows[] = {
        {"none", nullptr, false, AUDIO_SINK_NONE},
        {"capture", nullptr, true, AUDIO_SINK_CAPTURE},
        {"speakers", nullptr, false, AUDIO_SINK_NONE},
        {"capture:/nonexistent-folder/x.wav", nullptr, false, AUDIO_SINK_NONE},
        {"none", "capture", true, AUDIO_SINK_CAPTURE},
        {"capture", "none", false, AUDIO_SINK_NONE},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.variable);
        setenv("VX_AUDIO", row.variable, 1);
        AudioControlSetSink(row.control);
        EXPECT_EQ(AudioOpen("test"), row.opens);
        EXPECT_EQ(AudioSinkGet(), row.kind);
        if (row.opens)
            AudioClose();
        EXPECT_EQ(AudioSinkGet(), AUDIO_SINK_NONE);
    }
}

// Every output other than the one asked for is said with the reason and
// what plays instead; an output that opens as asked says nothing.
TEST_F(AudioOutput, FallBacksAreLoggedWithTheOutputChosen) {
    ScratchDir dir("vx-audio");
    // A server address where nothing listens, as on a machine without a
    // sound server.
    ScopedEnv server("PULSE_SERVER", "unix:" + dir.Path() + "/no-server");
    const struct {
        const char *variable; // VX_AUDIO, or null for none
        AudioSinkKind kind;
        const char *said[2]; // what the line holds, or nothing
    } rows[] = {
        {nullptr, AUDIO_SINK_CAPTURE, {"no sound server answered", "silent capture"}},
        {"pulse", AUDIO_SINK_NONE, {"VX_AUDIO=pulse, but no sound server answered", "no sound output"}},
        {"speakers", AUDIO_SINK_NONE, {"VX_AUDIO=\"speakers\" is none of", "no sound output"}},
        {"capture:/nonexistent-folder/x.wav", AUDIO_SINK_NONE,
         {"\"/nonexistent-folder/x.wav\" cannot be written", "no sound output"}},
        {"capture", AUDIO_SINK_CAPTURE, {}},
        {"none", AUDIO_SINK_NONE, {}},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.variable ? row.variable : "(unset)");
        ScopedEnv variable("VX_AUDIO", row.variable);
        testing::internal::CaptureStderr();
        const bool opened = AudioOpen("test");
        const std::string said = testing::internal::GetCapturedStderr();
        EXPECT_EQ(AudioSinkGet(), row.kind);
        if (opened)
            AudioClose();
        if (!row.said[0]) {
            EXPECT_EQ(said, "");
            continue;
        }
        EXPECT_EQ(said.rfind("audio: ", 0), 0u) << said;
        EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
        for (const char *part : row.said)
            EXPECT_NE(said.find(part), std::string::npos) << part << " in " << said;
    }
}

// Without VX_AUDIO the output finds a desktop's server where libpulse looks
// for it (the runtime folder), and says it when the server goes away.
TEST_F(AudioOutput, DesktopServerFoundAndItsLossLogged) {
    PulseServer server;
    const std::string why = server.StartAsDesktop();
    if (!why.empty())
        GTEST_SKIP() << "no private sound server: " << why;
    unsetenv("VX_AUDIO");
    testing::internal::CaptureStderr();
    ASSERT_TRUE(AudioOpen("test"));
    EXPECT_EQ(AudioSinkGet(), AUDIO_SINK_PULSE);
    AudioClip *clip = AudioClipCreate(1, 4 * AUDIO_BLOCK_FRAMES);
    AudioVoice *voice = AudioVoiceCreate(clip, AUDIO_RATE);
    AudioVoicePlay(voice, true);
    server.Kill();
    for (int i = 0; i < 400 && !AudioSinkLost(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_TRUE(AudioSinkLost());
    AudioVoiceDestroy(voice);
    AudioClipRelease(clip);
    AudioClose();
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_EQ(said.find("no sound server answered"), std::string::npos) << said;
    EXPECT_NE(said.find("audio: the sound server stopped taking sound"), std::string::npos) << said;
}

// The file is a whole WAV file after every block, and at the close.
TEST_F(AudioOutput, CaptureFileIsAWavFile) {
    ScratchDir dir("vx-audio");
    const std::string path = dir.Path() + "/out.wav";
    setenv("VX_AUDIO", ("capture:" + path).c_str(), 1);
    ASSERT_TRUE(AudioOpen(nullptr));
    AudioControlSync();
    AudioClip *clip = AudioClipCreate(1, 8);
    const int16_t samples[4] = {100, -200, 300, -400};
    memcpy(AudioClipData(clip), samples, 8);
    AudioClipWritten(clip);
    AudioVoice *voice = AudioVoiceCreate(clip, AUDIO_RATE);
    AudioVoicePlay(voice, false);
    Run(30);
    std::string file = ReadFile(path);
    ASSERT_EQ(file.size(), 44u + 3 * AUDIO_BLOCK_FRAMES * 4);
    EXPECT_EQ(file.substr(0, 4), "RIFF");
    EXPECT_EQ(U32(file, 4), file.size() - 8);
    EXPECT_EQ(file.substr(8, 8), "WAVEfmt ");
    EXPECT_EQ(U32(file, 24), AUDIO_RATE);
    EXPECT_EQ(U32(file, 28), AUDIO_RATE * 4);
    EXPECT_EQ(file.substr(36, 4), "data");
    EXPECT_EQ(U32(file, 40), file.size() - 44);
    const int16_t *pcm = reinterpret_cast<const int16_t *>(file.data() + 44);
    EXPECT_EQ(pcm[0], 100);
    EXPECT_EQ(pcm[1], 100);
    EXPECT_EQ(pcm[6], -400);
    EXPECT_EQ(pcm[8], 0) << "a one-shot ends";
    AudioVoiceDestroy(voice);
    AudioClipRelease(clip);
    Run(10);
    AudioClose();
    file = ReadFile(path);
    EXPECT_EQ(U32(file, 40), 4 * AUDIO_BLOCK_FRAMES * 4);
}

// Half the output rate steps half a frame at a time: every other output
// frame lies halfway between two input frames.
TEST_F(AudioOutput, LinearResampling) {
    AudioControlSetSink("capture");
    ASSERT_TRUE(AudioOpen("test"));
    AudioControlSync();
    AudioClip *clip = AudioClipCreate(2, 4 * 4);
    const int16_t frames[8] = {0, 1000, 1000, -1000, 3000, 0, -3000, 500};
    memcpy(AudioClipData(clip), frames, sizeof frames);
    AudioVoice *voice = AudioVoiceCreate(clip, AUDIO_RATE / 2);
    AudioVoicePlay(voice, true);
    const std::vector<int16_t> out = Run(10);
    const int16_t expected[] = {0, 1000, 500, 0, 1000, -1000, 2000, -500, 3000, 0, 0, 250, -3000, 500, -1500, 750,
                                0,    1000};
    for (size_t i = 0; i < sizeof expected / sizeof expected[0]; ++i)
        EXPECT_EQ(out[i], expected[i]) << "sample " << i;
    EXPECT_EQ(AudioVoiceGetPosition(voice), (AUDIO_BLOCK_FRAMES / 2 % 4) * 4);
    AudioVoiceDestroy(voice);
    AudioClipRelease(clip);
    AudioClose();
}

TEST(AudioGain, Millibels) {
    const struct {
        int32_t millibels;
        float gain;
    } rows[] = {{0, 1.0f}, {-602, 0.5f}, {-2000, 0.1f}, {-6000, 0.001f}, {-10000, 0.0f}, {-12000, 0.0f}};
    for (const auto &row : rows)
        EXPECT_NEAR(AudioGainFromMillibels(row.millibels), row.gain, row.gain * 0.001f + 1e-7f) << row.millibels;
}

// The right of a listener is up x forward, whatever way it faces; the far
// ear keeps a quarter.
TEST(Audio3d, SideFollowsTheListener) {
    AudioClip *clip = AudioClipCreate(1, 4);
    AudioVoice *voice = AudioVoiceCreate(clip, AUDIO_RATE);
    const AudioVoice3d source = {{10, 0, 0}, 10, 1000, true};
    AudioVoiceSet3d(voice, &source);
    const struct {
        AudioVec forward, up;
        float left, right;
    } rows[] = {
        {{0, 1, 0}, {0, 0, -1}, 0.25f, 1.0f},  // the world's own: +x is right
        {{0, -1, 0}, {0, 0, -1}, 1.0f, 0.25f}, // turned round
        {{1, 0, 0}, {0, 0, -1}, 1.0f, 1.0f},   // facing it
        {{0, 0, 1}, {0, 1, 0}, 0.25f, 1.0f},   // another up, and still +x on the right
    };
    for (const auto &row : rows) {
        AudioListenerSet({{0, 0, 0}, row.forward, row.up, 1.0f});
        float left = 0, right = 0;
        AudioVoiceGains3d(voice, &left, &right);
        EXPECT_NEAR(left, row.left, 1e-5f);
        EXPECT_NEAR(right, row.right, 1e-5f);
    }
    AudioListenerSet({{0, 0, 0}, {0, 1, 0}, {0, 0, -1}, 1.0f});
    AudioVoiceDestroy(voice);
    AudioClipRelease(clip);
}

} // namespace
