// The sound page: volumes, quality and device options go to the sound
// system and the preferences at once, and survive in the local profile;
// the reset and the music plug-in status.
#include "tests/vx/ui/dialog/dlgoptions_fixture.h"

#include "engine/sound/artistry/artistry.h"
#include "platform/control/platform_control.h"
#include "tests/support/snd_test_device.h"

namespace {

using dlg_options::OptionsFixture;

class DlgOptSoundPage : public OptionsFixture {
protected:
    FrameId OpenPage() {
        m_dialog = Open(DLG_OPTIONS_STYLE_BASE);
        return DlgOptionsGetPage(m_dialog, DLG_OPTIONS_PAGE_SOUND);
    }
    void TearDown() override {
        if (FrameIsValid(m_dialog))
            FrameDestroy(m_dialog);
        OptionsFixture::TearDown();
    }
    FrameId m_dialog = 0;
};

struct Volume {
    i32 slider;
    u32 type; // SND_NUM_TYPES: the master scale
    u32 pref;
};
const Volume VOLUMES[] = {
    {DLG_OPT_SOUND_MASTER, SND_NUM_TYPES, PREF_VALUE_VOL_MASTER},
    {DLG_OPT_SOUND_MUSIC, SND_TYPE_MUSIC, PREF_VALUE_VOL_MUSIC},
    {DLG_OPT_SOUND_BACKGROUND, SND_TYPE_BACKGROUND, PREF_VALUE_VOL_BACKGROUND},
    {DLG_OPT_SOUND_EFFECT, SND_TYPE_EFFECT, PREF_VALUE_VOL_EFFECT},
    {DLG_OPT_SOUND_DIALOG, SND_TYPE_DIALOG, PREF_VALUE_VOL_DIALOG},
    {DLG_OPT_SOUND_UI, SND_TYPE_UI, PREF_VALUE_VOL_UI},
};

// The sound system's next fade step, where the master scale takes effect.
void NextFadeStep() {
    SoundUpdate();
    PlatformClockAdvance(SoundGetFadeStepMs());
    SoundUpdate();
}

TEST_F(DlgOptSoundPage, LevelsApplyWhileDraggedAndPersist) {
    const FrameId page = OpenPage();
    ASSERT_TRUE(page);
    u32 level = 10;
    for (const Volume &v : VOLUMES) {
        SCOPED_TRACE(v.slider);
        const i32 before = SoundGetTypeAttenuation(SND_TYPE_EFFECT);
        Notify(page, v.slider, CTL_SLIDER_NOTIFY_CHANGE, level);
        const float x = (float)level / 100.0f;
        if (v.type == SND_NUM_TYPES) {
            // The master scale lowers every type once the faders step.
            NextFadeStep();
            EXPECT_EQ(SoundGetTypeAttenuation(SND_TYPE_EFFECT) - before, SoundVolumeToAttenuation(x));
        } else {
            // What is read back is the volume of the millibels it became.
            EXPECT_NEAR(SoundGetTypeVolume(v.type), x, x * 0.0012f);
        }
        EXPECT_EQ(PrefGetValue(v.pref), level);
        level += 13;
    }
    Notify(page, DLG_OPT_SOUND_QUALITY, CTL_SLIDER_NOTIFY_CHANGE, 3);
    EXPECT_EQ(SoundGetQuality(), 3u);
    EXPECT_EQ(SoundGetFadeStepMs(), 30u);
    EXPECT_EQ(PrefGetValue(PREF_VALUE_SOUND_QUALITY), 3u);
    Click(page, DLG_OPT_SOUND_MUTE_INACTIVE, 1);
    EXPECT_EQ(SoundGetGlobalFocus(), 0);
    EXPECT_EQ(PrefGetFlag(PREF_FLAG_SOUND_GLOBAL_FOCUS), 0u);
    Click(page, DLG_OPT_SOUND_MUTE_INACTIVE, 0);
    EXPECT_EQ(SoundGetGlobalFocus(), 1);
    EXPECT_EQ(PrefGetFlag(PREF_FLAG_SOUND_GLOBAL_FOCUS), 1u);
    Click(page, DLG_OPT_SOUND_STEREO, 1);
    EXPECT_EQ(SoundGetOptimizeStereo(), 1);
    EXPECT_EQ(PrefGetFlag(PREF_FLAG_SOUND_OPTIMIZE_STEREO), 1u);
    FrameDestroy(m_dialog);

    // The levels come back from the local profile in the next run.
    PrefSaveLocal();
    PrefTestReset();
    ParamReset();
    PrefInitialize();
    level = 10;
    for (const Volume &v : VOLUMES) {
        EXPECT_EQ(PrefGetValue(v.pref), level) << v.slider;
        level += 13;
    }
    EXPECT_EQ(PrefGetValue(PREF_VALUE_SOUND_QUALITY), 3u);
}

TEST_F(DlgOptSoundPage, HardwareSoundGovernsEax) {
    struct Case {
        i32 eaxLevel;
        bool eaxEnabledAfterCheck;
    } cases[] = {{0, false}, {2, true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.eaxLevel);
        // A device with hardware 3-D channels, in DirectSound's place.
        SndTestDevice device;
        device.m_hw2d = 32;
        device.m_hw3d = 32;
        device.m_eaxLevel = c.eaxLevel;
        SndTestSession session(&device);
        SoundSetHardware3d(1);
        SoundSetEax(1);
        const FrameId page = OpenPage();
        EXPECT_TRUE(FrameIsEnabled(FrameGetChild(page, DLG_OPT_SOUND_HARDWARE_3D)));
        EXPECT_EQ(Checked(page, DLG_OPT_SOUND_HARDWARE_3D), 1u);
        EXPECT_EQ(FrameIsEnabled(FrameGetChild(page, DLG_OPT_SOUND_EAX)), c.eaxLevel != 0);
        // Turning hardware sound off restarts the device in software mode
        // and turns the reverb off.
        const size_t starts = device.Count("Initialize");
        Click(page, DLG_OPT_SOUND_HARDWARE_3D, 0);
        EXPECT_FALSE(FrameIsEnabled(FrameGetChild(page, DLG_OPT_SOUND_EAX)));
        EXPECT_EQ(Checked(page, DLG_OPT_SOUND_EAX), 0u);
        EXPECT_EQ(SoundGetHardware3d(), 0);
        EXPECT_EQ(SoundGetEax(), 0);
        EXPECT_EQ(SoundGet3dMode(), SND_3D_SOFTWARE);
        EXPECT_EQ(device.Count("Initialize"), starts + 1);
        EXPECT_EQ(PrefGetFlag(PREF_FLAG_SOUND_HARDWARE_3D), 0u);
        Click(page, DLG_OPT_SOUND_HARDWARE_3D, 1);
        EXPECT_EQ(FrameIsEnabled(FrameGetChild(page, DLG_OPT_SOUND_EAX)), c.eaxEnabledAfterCheck);
        EXPECT_EQ(SoundGet3dMode(), SND_3D_HARDWARE);
        EXPECT_EQ(device.Count("Initialize"), starts + 2);
        Click(page, DLG_OPT_SOUND_EAX, 1);
        EXPECT_EQ(SoundGetEax(), 1);
        EXPECT_EQ(PrefGetFlag(PREF_FLAG_SOUND_EAX), 1u);
        FrameDestroy(m_dialog);
    }
    // A device without hardware 3-D channels offers neither box.
    SndTestDevice device;
    device.m_eaxLevel = 2;
    SndTestSession session(&device);
    const FrameId page = OpenPage();
    EXPECT_FALSE(FrameIsEnabled(FrameGetChild(page, DLG_OPT_SOUND_HARDWARE_3D)));
    EXPECT_EQ(Checked(page, DLG_OPT_SOUND_HARDWARE_3D), 0u);
}

TEST_F(DlgOptSoundPage, ResetShowsTheSoundSystemsDefaults) {
    const FrameId page = OpenPage();
    for (const Volume &v : VOLUMES)
        Notify(page, v.slider, CTL_SLIDER_NOTIFY_CHANGE, 20);
    Notify(page, DLG_OPT_SOUND_QUALITY, CTL_SLIDER_NOTIFY_CHANGE, 0);
    Click(page, DLG_OPT_SOUND_STEREO, 1);
    Click(page, DLG_OPT_SOUND_MUTE_INACTIVE, 0);
    Notify(page, DLG_OPT_SOUND_RESET, CTLBTN_NOTIFY_CLICKED);
    // The master scale is whole again, the types at the system's default
    // of 0.8 (-193 millibels, shown as 80).
    NextFadeStep();
    EXPECT_EQ(SoundGetTypeAttenuation(SND_TYPE_EFFECT), -193);
    for (const Volume &v : VOLUMES) {
        SCOPED_TRACE(v.slider);
        const u32 shown = v.type == SND_NUM_TYPES ? 100 : 80;
        EXPECT_EQ(SliderValue(page, v.slider), (i32)shown);
        EXPECT_EQ(PrefGetValue(v.pref), shown);
    }
    EXPECT_EQ(SliderValue(page, DLG_OPT_SOUND_QUALITY), (i32)SoundGetQuality());
    EXPECT_EQ(PrefGetValue(PREF_VALUE_SOUND_QUALITY), SoundGetQuality());
    EXPECT_EQ(SoundGetOptimizeStereo(), 0);
    EXPECT_EQ(Checked(page, DLG_OPT_SOUND_STEREO), 0u);
    EXPECT_EQ(PrefGetFlag(PREF_FLAG_SOUND_OPTIMIZE_STEREO), 0u);
    EXPECT_EQ(Checked(page, DLG_OPT_SOUND_MUTE_INACTIVE), SoundGetGlobalFocus() ? 0u : 1u);
}

TEST_F(DlgOptSoundPage, PluginStatusPicture) {
    for (u32 state : {0u, 1u, 2u, 3u, 7u}) {
        SCOPED_TRACE(state);
        ArtistryTestSetPluginStatus((i32)state);
        const FrameId page = OpenPage();
        const FrameId status = FrameGetChild(page, DLG_OPT_SOUND_STATUS);
        ASSERT_TRUE(status);
        EXPECT_EQ(FrameGetChild(status, 0) != 0, state >= 1 && state <= 3);
        FrameDestroy(m_dialog);
    }
}

} // namespace
