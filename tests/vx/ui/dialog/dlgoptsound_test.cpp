// The sound page: volumes, quality and device options go to the sound
// system and the preferences at once, and survive in the local profile;
// the reset and the music plug-in status.
#include "tests/vx/ui/dialog/dlgoptions_fixture.h"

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
    u32 type; // SOUND_TYPES: the master scale
    u32 pref;
};
const Volume VOLUMES[] = {
    {DLG_OPT_SOUND_MASTER, SOUND_TYPES, PREF_VALUE_VOL_MASTER},
    {DLG_OPT_SOUND_MUSIC, SOUND_TYPE_MUSIC, PREF_VALUE_VOL_MUSIC},
    {DLG_OPT_SOUND_BACKGROUND, SOUND_TYPE_BACKGROUND, PREF_VALUE_VOL_BACKGROUND},
    {DLG_OPT_SOUND_EFFECT, SOUND_TYPE_EFFECT, PREF_VALUE_VOL_EFFECT},
    {DLG_OPT_SOUND_DIALOG, SOUND_TYPE_DIALOG, PREF_VALUE_VOL_DIALOG},
    {DLG_OPT_SOUND_UI, SOUND_TYPE_UI, PREF_VALUE_VOL_UI},
};

TEST_F(DlgOptSoundPage, LevelsApplyWhileDraggedAndPersist) {
    const FrameId page = OpenPage();
    ASSERT_TRUE(page);
    u32 level = 10;
    for (const Volume &v : VOLUMES) {
        SCOPED_TRACE(v.slider);
        Notify(page, v.slider, CTL_SLIDER_NOTIFY_CHANGE, level);
        const float scale = v.type == SOUND_TYPES ? SoundStandinGetMasterScale() : SoundGetTypeVolume(v.type);
        EXPECT_FLOAT_EQ(scale, (float)level / 100.0f);
        EXPECT_EQ(PrefGetValue(v.pref), level);
        level += 13;
    }
    Notify(page, DLG_OPT_SOUND_QUALITY, CTL_SLIDER_NOTIFY_CHANGE, 3);
    EXPECT_EQ(SoundGetQuality(), 3u);
    EXPECT_EQ(PrefGetValue(PREF_VALUE_SOUND_QUALITY), 3u);
    Click(page, DLG_OPT_SOUND_MUTE_INACTIVE, 1);
    EXPECT_EQ(SoundGetGlobalFocus(), 0u);
    EXPECT_EQ(PrefGetFlag(PREF_FLAG_SOUND_GLOBAL_FOCUS), 0u);
    Click(page, DLG_OPT_SOUND_MUTE_INACTIVE, 0);
    EXPECT_EQ(SoundGetGlobalFocus(), 1u);
    EXPECT_EQ(PrefGetFlag(PREF_FLAG_SOUND_GLOBAL_FOCUS), 1u);
    Click(page, DLG_OPT_SOUND_STEREO, 1);
    EXPECT_EQ(SoundGetOptimizeStereo(), 1u);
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
        u32 eaxLevel;
        bool eaxEnabledAfterCheck;
    } cases[] = {{0, false}, {2, true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.eaxLevel);
        SoundStandinSetDevice(1, c.eaxLevel, 0, 0);
        SoundSetHardware3d(1);
        SoundSetEax(1);
        const FrameId page = OpenPage();
        EXPECT_TRUE(FrameIsEnabled(FrameGetChild(page, DLG_OPT_SOUND_HARDWARE_3D)));
        EXPECT_EQ(Checked(page, DLG_OPT_SOUND_HARDWARE_3D), 1u);
        EXPECT_EQ(FrameIsEnabled(FrameGetChild(page, DLG_OPT_SOUND_EAX)), c.eaxLevel != 0);
        Click(page, DLG_OPT_SOUND_HARDWARE_3D, 0);
        EXPECT_FALSE(FrameIsEnabled(FrameGetChild(page, DLG_OPT_SOUND_EAX)));
        EXPECT_EQ(Checked(page, DLG_OPT_SOUND_EAX), 0u);
        EXPECT_EQ(SoundGetHardware3d(), 0u);
        EXPECT_EQ(PrefGetFlag(PREF_FLAG_SOUND_HARDWARE_3D), 0u);
        Click(page, DLG_OPT_SOUND_HARDWARE_3D, 1);
        EXPECT_EQ(FrameIsEnabled(FrameGetChild(page, DLG_OPT_SOUND_EAX)), c.eaxEnabledAfterCheck);
        Click(page, DLG_OPT_SOUND_EAX, 1);
        EXPECT_EQ(PrefGetFlag(PREF_FLAG_SOUND_EAX), 1u);
        FrameDestroy(m_dialog);
    }
    // A device without hardware 3-D channels offers neither box.
    SoundStandinSetDevice(0, 2, 0, 0);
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
    EXPECT_FLOAT_EQ(SoundStandinGetMasterScale(), 1.0f);
    for (const Volume &v : VOLUMES) {
        SCOPED_TRACE(v.slider);
        EXPECT_EQ(SliderValue(page, v.slider), 100);
        EXPECT_EQ(PrefGetValue(v.pref), 100u);
    }
    EXPECT_EQ(SliderValue(page, DLG_OPT_SOUND_QUALITY), (i32)SoundGetQuality());
    EXPECT_EQ(PrefGetValue(PREF_VALUE_SOUND_QUALITY), SoundGetQuality());
    EXPECT_EQ(Checked(page, DLG_OPT_SOUND_STEREO), SoundGetOptimizeStereo());
    EXPECT_EQ(PrefGetFlag(PREF_FLAG_SOUND_OPTIMIZE_STEREO), SoundGetOptimizeStereo());
    EXPECT_EQ(Checked(page, DLG_OPT_SOUND_MUTE_INACTIVE), SoundGetGlobalFocus() ? 0u : 1u);
}

TEST_F(DlgOptSoundPage, PluginStatusPicture) {
    for (u32 state : {0u, 1u, 2u, 3u, 7u}) {
        SCOPED_TRACE(state);
        SoundStandinSetDevice(0, 0, 0, state);
        const FrameId page = OpenPage();
        const FrameId status = FrameGetChild(page, DLG_OPT_SOUND_STATUS);
        ASSERT_TRUE(status);
        EXPECT_EQ(FrameGetChild(status, 0) != 0, state >= 1 && state <= 3);
        FrameDestroy(m_dialog);
    }
}

} // namespace
