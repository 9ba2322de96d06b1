// Music that scripts start, on the stepped clock: the cross-fade of a newer
// request heard on the capture sink through the default device, and on the
// data device the requests that wait, the fade-out's cap, the music's volume
// and type, the failures and the script commands that ask about music.
#include <cmath>

#include "engine/sound/fmod/fmoddevice.h"
#include "platform/control/audio_control.h"
#include "platform/win32/user32.h"
#include "tests/engine/sound/script_fixture.h"

namespace sound_test {
namespace {

constexpr u32 RATE = 44100;

// A music file of `frames` MPEG-1 frames (26.1 ms each) of a tone, on
// throughout, or with `pulse` set on for 8 frames and silent for the next 8.
std::vector<u8> ToneMusic(u32 frames, bool pulse = false) {
    std::vector<mp3write::Frame> stream(frames);
    for (u32 n = 0; n < frames; ++n) {
        if (pulse && n % 16 >= 8)
            continue;
        for (u32 gr = 0; gr < 2; ++gr) {
            mp3write::Channel &c = stream[n].granule[gr][0];
            c.globalGain = 180;
            mp3write::SetTones(&c, {10}, 12);
        }
    }
    return mp3write::WriteStream(stream);
}

// The script that plays file 0 as its music and stays while it plays.
std::string MusicScript(const char *file) {
    return std::string("name \"") + file + "\"\npush 0\npush 0\npush 0\npush 0\nplay_music\nwait_children\nend";
}

// --- Through the default device, heard on the capture sink --------------------------

class MusicHeard : public ScriptWorld {
protected:
    void SetUp() override {
        AudioControlReset();
        AudioControlSetSink("capture");
        ScriptWorld::SetUp();
        static ATOM atom = [] {
            WNDCLASSW wc{};
            wc.lpfnWndProc = [](HWND w, UINT m, WPARAM wp, LPARAM lp) -> LRESULT {
                return DefWindowProcW(w, m, wp, lp);
            };
            wc.lpszClassName = u"TestMusicSound";
            return RegisterClassW(&wc);
        }();
        ASSERT_NE(atom, 0);
        m_window = CreateWindowExW(0, u"TestMusicSound", u"", WS_POPUP, 0, 0, 8, 8, nullptr, nullptr, nullptr, nullptr);
        SoundSetWindow(m_window);
        SoundSetDevicePref(SND_DEVICE_AUTO);
        SoundInitialize(1);
        // What the output made before the test counts.
        AudioControlSync();
        int16_t frames[2 * 512];
        while (AudioControlCaptureRead(frames, 512) > 0) {
        }
    }
    void TearDown() override {
        ScriptWorld::TearDown();
        SoundSetWindow(nullptr);
        DestroyWindow(m_window);
        AudioControlReset();
    }
    // One frame of `ms`: the output of that time, mixed before the frame
    // changes what plays, as mono samples of the left channel.
    static std::vector<double> Frame(u32 ms) {
        Settle();
        PlatformClockAdvance(ms);
        AudioControlSync();
        const u32 frames = RATE * ms / 1000;
        std::vector<int16_t> stereo(2 * frames);
        EXPECT_EQ(AudioControlCaptureRead(stereo.data(), frames), frames);
        SoundUpdate();
        std::vector<double> left(frames);
        for (u32 i = 0; i < frames; ++i)
            left[i] = stereo[2 * i];
        return left;
    }
    // Root mean square of the samples.
    static double Rms(const std::vector<double> &samples) {
        double sum = 0;
        for (double v : samples)
            sum += v * v;
        return samples.empty() ? 0 : std::sqrt(sum / (double)samples.size());
    }

    HWND m_window = nullptr;
};

// Three requests in one frame while a music plays: the playing one fades
// out over a second, and only the third is heard afterwards. The third
// pulses, on and off every 209 ms; the others play on throughout, so that
// any of them heard would fill the pulse's silences.
TEST_F(MusicHeard, CrossFadeKeepsOnlyTheNewest) {
    ASSERT_EQ(SoundGetDevice(), FmodDeviceGet()) << "the default device";
    const char *const names[4] = {"first.mp3", "second.mp3", "third.mp3", "fourth.mp3"};
    for (u32 i = 0; i < 4; ++i)
        WriteFile(names[i], ToneMusic(300, i == 3));
    m_held.push_back(PlayScript(ScriptFile("first.scr", MusicScript(names[0])), 0));
    double loud = 0;
    for (u32 i = 0; i < 20; ++i)
        loud = Rms(Frame(50));
    ASSERT_GT(loud, 100.0) << "the first music is heard";

    // One script's three requests, in order.
    std::string three;
    for (u32 i = 1; i < 4; ++i)
        three += std::string("name \"") + names[i] + "\"\n";
    for (u32 i = 0; i < 3; ++i)
        three += "push 0\npush 0\npush 0\npush " + std::to_string(i) + "\nplay_music\n";
    m_held.push_back(PlayScript(ScriptFile("three.scr", three + "wait_children\nend"), 0));
    double rms[60];
    for (u32 t = 0; t < 60; ++t)
        rms[t] = Rms(Frame(50));
    // Before the third opens, the first alone: falling, a third down in
    // 300 ms.
    for (u32 t = 1; t < 7; ++t)
        EXPECT_LT(rms[t], rms[t - 1]) << t;
    EXPECT_NEAR(rms[6], loud * 0.7, loud * 0.1);
    // From a second on: the pulse, whose silences nothing else fills.
    u32 silent = 0, full = 0;
    for (u32 t = 20; t < 60; ++t) {
        silent += rms[t] < loud * 0.01;
        full += rms[t] > loud * 0.9;
    }
    EXPECT_GE(silent, 10u);
    EXPECT_GE(full, 15u);
}

// --- On the data device ---------------------------------------------------------------

class Music : public ScriptSounds {
protected:
    // The device sounds of music streams (their rings), in order.
    std::vector<SndDataDevice::Sound *> Rings() const {
        std::vector<SndDataDevice::Sound *> rings;
        for (SndDataDevice::Sound *sound : m_device.Made())
            if (sound->flags & SND_FLAG_STREAMING)
                rings.push_back(sound);
        return rings;
    }
    HSound PlayMusic(const char *file, u32 flags = 0) {
        const std::u16string script = ScriptFile((std::string(file) + ".scr").c_str(), MusicScript(file));
        HSound sound = PlayScript(script, flags);
        m_held.push_back(sound);
        return sound;
    }
    // Frames without time until `count` rings were made: a music opens its
    // file, then its stream, then starts, a frame for each.
    std::vector<SndDataDevice::Sound *> WaitForRings(size_t count) {
        for (u32 i = 0; i < 20 && Rings().size() < count; ++i)
            Tick(0);
        EXPECT_EQ(Rings().size(), count);
        return Rings();
    }
    static std::vector<u32> Fades() {
        u32 durations[16];
        const u32 n = SoundDecodeTestGetFades(durations, 16);
        return std::vector<u32>(durations, durations + n);
    }
};

// A music that may not be interrupted plays to its end; the request waits
// and then plays; the script that started a music lives as long as it.
TEST_F(Music, UninterruptedMusicPlaysToItsEnd) {
    WriteFile("long.mp3", ToneMusic(20)); // 0.52 s
    WriteFile("next.mp3", ToneMusic(20));
    HSound first = PlayMusic("long.mp3", SND_FLAG_NO_INTERRUPT);
    ASSERT_EQ(WaitForRings(1).size(), 1u);
    EXPECT_TRUE(Rings()[0]->playing);
    HSound second = PlayMusic("next.mp3");
    EXPECT_EQ(MusicTestGetCount(), 2u);
    // Its ring of 152 frames (4 s) plays out, after its lap that holds the
    // end of the data.
    for (u32 i = 0; i < 100 && Rings().size() < 2; ++i) {
        EXPECT_TRUE(Fades().empty());
        EXPECT_EQ(SoundIsPlaying(first), 1);
        Tick(100);
    }
    ASSERT_EQ(Rings().size(), 2u) << "the request starts once the first has ended";
    EXPECT_GE(Rings()[0]->played.size(), 20u * 1152 * 2) << "the first was heard whole";
    for (u32 i = 0; i < 10; ++i)
        Tick(100);
    EXPECT_EQ(SoundIsPlaying(first), 0) << "its script ended with it";
    EXPECT_EQ(SoundIsPlaying(second), 1);
}

// The fade-out of a script is at most 3.5 s; stopping the music stops the
// waiting requests too.
TEST_F(Music, FadeOutAndStop) {
    WriteFile("a.mp3", ToneMusic(100));
    WriteFile("b.mp3", ToneMusic(100));
    PlayMusic("a.mp3");
    WaitForRings(1);
    PlayScript(ScriptFile("fade.scr", "push 8000\nfade_music\nend"), SND_FLAG_NO_HANDLE);
    EXPECT_EQ(Fades(), std::vector<u32>{3500});

    for (u32 i = 0; i < 10; ++i)
        Tick(200);
    PlayMusic("a.mp3");
    WaitForRings(2);
    ASSERT_EQ(MusicTestGetCount(), 1u);
    PlayMusic("b.mp3");
    EXPECT_EQ(MusicTestGetCount(), 2u);
    PlayScript(ScriptFile("stop.scr", "stop_music\nend"), SND_FLAG_NO_HANDLE);
    EXPECT_EQ(MusicTestGetCount(), 1u) << "the waiting request is gone";
    for (u32 i = 0; i < 10; ++i)
        Tick(200);
    EXPECT_EQ(MusicTestGetCount(), 0u);
}

// Music volume: the script sound's volume and type 3 reach it at once;
// other types leave it alone.
TEST_F(Music, VolumeAndType) {
    WriteFile("a.mp3", ToneMusic(100));
    HSound script = PlayMusic("a.mp3");
    ASSERT_EQ(WaitForRings(1).size(), 1u);
    SndDataDevice::Sound *ring = Rings()[0];
    const i32 start = ring->volume;
    EXPECT_EQ(start, SoundGetTypeAttenuation(SND_TYPE_MUSIC));
    SoundSetTypeVolume(SND_TYPE_EFFECT, 0.3f);
    EXPECT_EQ(ring->volume, start);
    SoundSetTypeVolume(SND_TYPE_MUSIC, 0.5f);
    EXPECT_EQ(ring->volume, SoundVolumeToAttenuation(0.5f));
    SoundSetVolume(script, 0.5f);
    EXPECT_EQ(ring->volume, 2 * SoundVolumeToAttenuation(0.5f));
}

// A music that does not open is logged and the next request follows; a
// script file is no music; the script asks whether its music plays.
TEST_F(Music, FailuresAndTheScriptsQuestion) {
    SndLogCapture log;
    WriteFile("a.mp3", ToneMusic(100));
    ScriptFile("script.mp3", "end");
    HSound missing = PlayMusic("missing.mp3");
    Tick(0);
    EXPECT_NE(log.Take().find("missing.mp3' failed to open ("), std::string::npos);
    EXPECT_EQ(MusicTestGetCount(), 0u);
    EXPECT_EQ(SoundIsPlaying(missing), 1) << "the script waits for its music a last time";
    Tick(500);
    EXPECT_EQ(SoundIsPlaying(missing), 0);

    PlayMusic("script.mp3");
    for (u32 i = 0; i < 5; ++i)
        Tick(100);
    EXPECT_EQ(MusicTestGetCount(), 0u);
    EXPECT_TRUE(Rings().empty());
    EXPECT_EQ(log.Take(), "") << "silently";

    PlayScript(ScriptFile("asks.scr", "name \"a.mp3\"\npush 0\npush 0\npush 0\npush 0\nplay_music\n"
                                      "music_playing\npush 5\nset_value\nstop_music\npush 100\nwait\n"
                                      "music_playing\npush 6\nset_value\nend"),
               SND_FLAG_NO_HANDLE);
    for (u32 i = 0; i < 5; ++i)
        Tick(100);
    EXPECT_EQ(SoundGetValue(5), 1);
    EXPECT_EQ(SoundGetValue(6), 0);
}

// On the null device a script's music is a handle without music.
TEST_F(ScriptWorld, NoMusicOnTheNullDevice) {
    SoundSetDevicePref(SND_DEVICE_NULL);
    SoundInitialize(1);
    SoundInfo info = {};
    HMusic music = SoundPlayMusic(u"a.mp3", info);
    EXPECT_EQ(MusicIsPlaying(music), 0);
    EXPECT_EQ(MusicTestGetCount(), 0u);
    HandleRelease(music);
}

} // namespace
} // namespace sound_test
