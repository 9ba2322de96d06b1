// The DirectSound device on the capture sink and the stepped clock: a test
// makes and plays sounds through the device, moves the clock, and reads back
// exactly the output frames of that time.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "engine/sound/ds/dsdevice.h"
#include "engine/sound/sndint.h"
#include "engine/sound/sound.h"
#include "platform/audio/audio.h"
#include "platform/control/audio_control.h"
#include "platform/control/platform_control.h"
#include "platform/win32/user32.h"

namespace ds_test {

constexpr u32 RATE = 44100;
// Frames of the output in `ms` milliseconds.
constexpr u32 Frames(u32 ms) {
    return RATE * ms / 1000;
}

inline WAVEFORMATEX Format(u32 channels, u32 rate = RATE) {
    WAVEFORMATEX f = {};
    f.wFormatTag = WAVE_FORMAT_PCM;
    f.nChannels = (WORD)channels;
    f.nSamplesPerSec = rate;
    f.nBlockAlign = (WORD)(channels * 2);
    f.nAvgBytesPerSec = rate * f.nBlockAlign;
    f.wBitsPerSample = 16;
    return f;
}

// A mono tone of `hz` of `frames` frames with the peak `peak`.
inline std::vector<int16_t> Tone(double hz, u32 frames, double peak, u32 rate = RATE) {
    std::vector<int16_t> samples(frames);
    for (u32 i = 0; i < frames; ++i)
        samples[i] = (int16_t)std::lround(peak * std::sin(2.0 * M_PI * hz * i / rate));
    return samples;
}

// Root mean square of one channel of stereo frames.
inline double Rms(const std::vector<int16_t> &stereo, u32 channel) {
    double sum = 0;
    const size_t frames = stereo.size() / 2;
    for (size_t i = 0; i < frames; ++i)
        sum += (double)stereo[2 * i + channel] * stereo[2 * i + channel];
    return frames ? std::sqrt(sum / (double)frames) : 0.0;
}

class DsWorld : public testing::Test {
protected:
    void SetUp() override {
        AudioControlReset();
        AudioControlSetSink("capture");
        PlatformClockManual(100000, 5000000000ll);
        SoundTestReset();
        static ATOM atom = [] {
            WNDCLASSW wc{};
            wc.lpfnWndProc = [](HWND w, UINT m, WPARAM wp, LPARAM lp) -> LRESULT {
                return DefWindowProcW(w, m, wp, lp);
            };
            wc.lpszClassName = u"TestDsSound";
            return RegisterClassW(&wc);
        }();
        ASSERT_NE(atom, 0);
        m_window = CreateWindowExW(0, u"TestDsSound", u"", WS_POPUP, 0, 0, 8, 8, nullptr, nullptr, nullptr, nullptr);
        ASSERT_NE(m_window, nullptr);
        SoundSetWindow(m_window);
        m_device = DsDeviceGet();
    }
    void TearDown() override {
        m_device->Shutdown();
        m_device->ClearFailure();
        SoundTestReset();
        SoundSetWindow(nullptr);
        DestroyWindow(m_window);
        AudioControlReset();
        PlatformClockLive();
    }

    // The sound system as at program start, with the window.
    void ResetSystem() {
        SoundTestReset();
        SoundSetWindow(m_window);
    }
    // Opens the device with the sound system's default distance model.
    void Open() {
        ASSERT_EQ(m_device->Initialize(), 1);
        m_device->Set3dSettings(1.0f, 0.3f, 100.0f, 1080.0f);
        Drain();
    }
    // Forgets whatever was captured up to now.
    void Drain() {
        AudioControlSync();
        int16_t frames[2 * 512];
        while (AudioControlCaptureRead(frames, 512) > 0) {
        }
    }
    // The output of the next `ms` milliseconds, as stereo samples.
    std::vector<int16_t> Play(u32 ms) {
        PlatformClockAdvance(ms);
        AudioControlSync();
        std::vector<int16_t> out(2 * Frames(ms));
        const u32 got = AudioControlCaptureRead(out.data(), Frames(ms));
        EXPECT_EQ(got, Frames(ms));
        return out;
    }
    // A sound with the samples, mono unless said.
    SndDeviceSound *Make(u32 flags, const std::vector<int16_t> &samples, u32 channels = 1, u32 rate = RATE) {
        const WAVEFORMATEX f = Format(channels, rate);
        SndDeviceSound *sound = m_device->CreateSound(flags, f, (u32)(samples.size() * 2), samples.data());
        EXPECT_NE(sound, nullptr);
        return sound;
    }
    void Start(SndDeviceSound *sound, const SoundInfo &info, u32 channels = 1, u32 rate = RATE) {
        m_device->StartSound(info, Format(channels, rate), sound);
    }
    static SoundInfo Info(u32 flags, i32 attenuation = 0) {
        SoundInfo info = {};
        info.m_flags = flags;
        info.m_attenuation = attenuation;
        info.m_pitch = 1.0f;
        return info;
    }

    HWND m_window = nullptr;
    ISndDevice *m_device = nullptr;
};

} // namespace ds_test
