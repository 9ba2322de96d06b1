// The agent sounds of the asset pack heard: a character's footstep and a
// blow's hit, played by the agent-sound module through the sound system's
// default device, come out of the headless capture sink, and nothing does
// before them.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <thread>
#include <vector>

#include "engine/sound/snddecode.h"
#include "engine/sound/sndint.h"
#include "engine/sound/sound.h"
#include "engine/sound/soundplay.h"
#include "platform/control/audio_control.h"
#include "platform/control/platform_control.h"
#include "platform/win32/user32.h"
#include "tests/support/assetpack_cache.h"
#include "tests/support/snd_test_device.h"
#include "tests/vx/agentview/av_model_fixture.h"
#include "tools/assetpack/assets_agentview.h"
#include "vx/agentview/avsound.h"
#include "vx/agentview/avtrigger.h"

namespace agentview_sounds_test {

using av_test::AvModelFixture;

constexpr u32 RATE = 44100;
constexpr MathVec3 AT = {300, 200, -40};

class AgentSoundsHeard : public AvModelFixture {
protected:
    void SetUp() override {
        // The pack's archive, packed once per program, is copied to where the
        // fixture opens its archive.
        const bool copied = assetpack_cache::CopyArchive(m_dir.Host("Vx.dat"));
        AvModelFixture::SetUp();
        ASSERT_TRUE(copied);
        AudioControlReset();
        AudioControlSetSink("capture");
        PlatformClockManual(100000, 5000000000ll);
        SoundTestReset();
        SoundDecodeTestSetInline(true);
        static ATOM atom = [] {
            WNDCLASSW wc{};
            wc.lpfnWndProc = [](HWND w, UINT m, WPARAM wp, LPARAM lp) -> LRESULT {
                return DefWindowProcW(w, m, wp, lp);
            };
            wc.lpszClassName = u"TestAgentSounds";
            return RegisterClassW(&wc);
        }();
        ASSERT_NE(atom, 0);
        m_window = CreateWindowExW(0, u"TestAgentSounds", u"", WS_POPUP, 0, 0, 8, 8, nullptr, nullptr, nullptr,
                                   nullptr);
        SoundSetWindow(m_window);
        // The pack's sound categories.
        char16_t categories[ARCHIVE_FILE_NAME_CHARS];
        FormatArchiveFileId(assetpack::SOUND_CATEGORIES_FILE_ID, categories);
        SoundLoadCategories(categories);
        SoundSetDevicePref(SND_DEVICE_AUTO);
        SoundInitialize(1);
        SoundSet3dSettings(1.0f, 0.3f, 100.0f, 1080.0f);
        // The listener stands where the sounds are.
        SoundSetListener(AT, {0, 1, 0});
        SoundUpdate();
        AudioControlSync();
        int16_t frames[2 * 512];
        while (AudioControlCaptureRead(frames, 512) > 0) {
        }
        AvTriggerResetClock();
        AvSoundInit();
        char16_t name[ARCHIVE_FILE_NAME_CHARS];
        FormatArchiveFileId(assetpack::CHAR_MODEL_FILE_BASE, name);
        m_model = ModelCreateEx(name, &AT, MODEL_CREATE_NO_SOUNDS, nullptr);
        ASSERT_NE(m_model, nullptr);
        for (u32 i = 0; i < 5000 && !ModelIsBuilt(m_model); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ASSERT_TRUE(ModelIsBuilt(m_model));
    }
    void TearDown() override {
        if (m_model)
            HandleRelease(m_model);
        AvSoundShutdown();
        SoundTestReset();
        SoundSetWindow(nullptr);
        DestroyWindow(m_window);
        AudioControlReset();
        PlatformClockLive();
        AvModelFixture::TearDown();
    }
    // Sound frames without time until no sound waits for its file (the
    // archive reads on the file system's threads).
    static void Settle() {
        for (u32 i = 0; i < 5000; ++i) {
            SoundUpdate();
            bool waiting = false;
            for (const SoundTestSound &sound : SndLiveSounds())
                waiting = waiting || !sound.started;
            if (!waiting)
                return;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        ADD_FAILURE() << "sounds never started";
    }
    // The loudness of the output of the next `ms` (root mean square of
    // both channels).
    static double Heard(u32 ms) {
        Settle();
        PlatformClockAdvance(ms);
        AudioControlSync();
        const u32 frames = RATE * ms / 1000;
        std::vector<int16_t> stereo(2 * frames);
        EXPECT_EQ(AudioControlCaptureRead(stereo.data(), frames), frames);
        SoundUpdate();
        double sum = 0;
        for (int16_t v : stereo)
            sum += (double)v * v;
        return std::sqrt(sum / (double)stereo.size());
    }

    HWND m_window = nullptr;
    HModel m_model = nullptr;
};

TEST_F(AgentSoundsHeard, FootstepsAndHitsAreInTheCapture) {
    EXPECT_LT(Heard(100), 1.0) << "silence before";
    // A step of boots of material 2 on tile type 3, then a sword's blow on
    // material 0x4, each some 0.16 s long.
    AvSoundPlayFootstep(m_model, 0, 2, 3, AT, true);
    Settle();
    EXPECT_GT(Heard(100), 100.0) << "the footstep";
    Heard(400);
    EXPECT_LT(Heard(100), 1.0) << "over";
    AvSoundPlayHit(m_model, 1, 0x4, AT, 0, false, false, true);
    EXPECT_GT(Heard(100), 100.0) << "the hit";
    Heard(400);
    EXPECT_LT(Heard(100), 1.0) << "over";
}

} // namespace agentview_sounds_test
