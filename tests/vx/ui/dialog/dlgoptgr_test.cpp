// The graphics page: the resolution list, display-mode changes with their
// 15-second confirmation (also when the confirmation cannot be answered),
// the quality presets and the advanced panel.
#include "engine/dialog/dlgmsg.h"
#include "engine/frame/frametimer.h"
#include "engine/gr/grdev.h"
#include "platform/control/d3d9_control.h"
#include "tests/vx/ui/dialog/dlgoptions_fixture.h"

namespace {

using dlg_options::OptionsFixture;

// Drives the graphics page through the notifications its controls would send, then reads the
// outcome from device metrics, map and shadow settings, stored preferences and the advanced panel.
// OpenPage comes first in a page test, since the helpers work on the frame ids it stores. Picking
// a full-screen size switches the device at once and puts up a countdown; the mode stays if the
// player keeps it, and otherwise the page returns to the windowed entry. Time moves through
// Seconds, so choices made in a row fall on the same instant.
constexpr u32 PREF_FLAG_PLAYER_RESOLUTION = 82;
// Entries: the three windowed kinds, then 800 x 600 and 1024 x 768.
constexpr i32 ENTRY_BORDERLESS = 1, ENTRY_800 = 3, ENTRY_1024 = 4;

class DlgOptGraphics : public OptionsFixture {
protected:
    void SetUp() override {
        OptionsFixture::SetUp();
        // The modes come unsorted and 1024 x 768 appears twice. 640 x 480 and 1600 x 500 are the
        // ones the list must leave out, the first too small, the second too low in height.
        std::vector<D3DDISPLAYMODE> modes = {
            {1024, 768, 75, D3DFMT_X8R8G8B8}, {800, 600, 60, D3DFMT_X8R8G8B8}, {1024, 768, 60, D3DFMT_X8R8G8B8},
            {640, 480, 60, D3DFMT_X8R8G8B8},  {1600, 500, 60, D3DFMT_X8R8G8B8},
        };
        D3d9ControlSetDisplayModes(modes);
    }
    void OpenPage() {
        m_dialog = Open(DLG_OPTIONS_STYLE_BASE);
        m_page = DlgOptionsGetPage(m_dialog, DLG_OPTIONS_PAGE_GRAPHICS);
        ASSERT_TRUE(m_page);
        m_advanced = FrameGetChild(m_page, DLG_OPT_GR_ADVANCED);
        ASSERT_TRUE(m_advanced);
    }
    void TearDown() override {
        // Some tests destroy the dialog themselves, and AutomaticChoiceRules opens none. A dialog
        // still there must go before the base teardown, because closing it can bring back an
        // unconfirmed mode.
        if (FrameIsValid(m_dialog))
            FrameDestroy(m_dialog);
        OptionsFixture::TearDown();
    }
    FrameId Countdown() const { return FrameGetChild(m_page, DLG_OPT_GR_COUNTDOWN); }
    static bool FullScreen() { return GrDeviceGetMode(nullptr) == GR_MODE_FULLSCREEN; }
    // Seconds of frame time, one drawn frame each.
    void Seconds(u32 count) {
        for (u32 i = 0; i < count; ++i)
            Frame(1000);
    }
    // Full screen at 1024 x 768, 75 Hz, waiting for its confirmation.
    void StartFullScreen() {
        Choose(m_page, DLG_OPT_GR_RESOLUTION, ENTRY_1024);
        ASSERT_TRUE(FullScreen());
        // Entry 2 of the refresh list {0, 60, 75} is 75 Hz. Both choices happen without a frame
        // between them, so the fifteen seconds run from here.
        Choose(m_page, DLG_OPT_GR_REFRESH, 2);
        EXPECT_EQ(GrDeviceGetModeMetric(nullptr, GR_MODE_FULLSCREEN, GR_METRIC_REFRESH), 75u);
        ASSERT_TRUE(Countdown());
    }
    // Asks the page's own lists, so the dialog must still be open. Entry 0 is the windowed kind
    // that was in force when the page opened.
    void ExpectReverted() {
        EXPECT_FALSE(FullScreen());
        EXPECT_EQ(Selection(m_page, DLG_OPT_GR_RESOLUTION), 0);
        EXPECT_EQ(Selection(m_page, DLG_OPT_GR_MULTISAMPLE), 0);
        EXPECT_FALSE(FrameIsValid(Countdown()));
    }

    FrameId m_dialog = 0, m_page = 0, m_advanced = 0;
};

TEST_F(DlgOptGraphics, ResolutionListGroupsTheDisplayModes) {
    OpenPage();
    // Too small or too shallow modes are left out; each size is listed once.
    const std::vector<u32> entries = ItemData(m_page, DLG_OPT_GR_RESOLUTION);
    // Three windowed kinds plus two sizes: of five modes two are left out, and the two 1024 x 768
    // ones merge.
    ASSERT_EQ(entries.size(), 5u);
    Choose(m_page, DLG_OPT_GR_RESOLUTION, ENTRY_800);
    EXPECT_EQ(GrDeviceGetModeMetric(nullptr, GR_MODE_FULLSCREEN, GR_METRIC_WIDTH), 800u);
    EXPECT_EQ(ItemData(m_page, DLG_OPT_GR_REFRESH), (std::vector<u32>{0, 60}));
    // Closing the countdown counts as a refusal and brings back the windowed mode, so the next
    // choice starts from there and not from an unanswered 800 x 600.
    FrameDestroy(Countdown());
    Choose(m_page, DLG_OPT_GR_RESOLUTION, ENTRY_1024);
    EXPECT_EQ(GrDeviceGetModeMetric(nullptr, GR_MODE_FULLSCREEN, GR_METRIC_WIDTH), 1024u);
    EXPECT_EQ(GrDeviceGetModeMetric(nullptr, GR_MODE_FULLSCREEN, GR_METRIC_HEIGHT), 768u);
    // Sorted upwards, although the device named 75 before 60.
    EXPECT_EQ(ItemData(m_page, DLG_OPT_GR_REFRESH), (std::vector<u32>{0, 60, 75}));
    EXPECT_TRUE(FrameIsEnabled(FrameGetChild(m_page, DLG_OPT_GR_REFRESH)));
}

TEST_F(DlgOptGraphics, WindowedKindAppliesWithoutCountdown) {
    OpenPage();
    Choose(m_page, DLG_OPT_GR_RESOLUTION, ENTRY_BORDERLESS);
    EXPECT_FALSE(FullScreen());
    EXPECT_EQ(GrDeviceGetModeMetric(nullptr, GR_MODE_WINDOWED, GR_METRIC_WINDOW_STYLE), 1u);
    EXPECT_EQ(PrefGetValue(PREF_VALUE_SCREEN_BORDERLESS), 1u);
    EXPECT_FALSE(Countdown());
    EXPECT_FALSE(FrameIsEnabled(FrameGetChild(m_page, DLG_OPT_GR_REFRESH)));
}

TEST_F(DlgOptGraphics, UnconfirmedFullScreenRevertsAtFifteenSeconds) {
    OpenPage();
    StartFullScreen();
    Seconds(DLG_OPT_GR_CONFIRM_SECONDS - 1);
    EXPECT_TRUE(FullScreen());
    EXPECT_TRUE(Countdown());
    Seconds(1);
    ExpectReverted();
}

TEST_F(DlgOptGraphics, KeptFullScreenStays) {
    OpenPage();
    StartFullScreen();
    Seconds(3);
    FrameSendMessage(FrameGetChild(Countdown(), DLG_MSG_CHILD_BTN_6), CTLBTN_MSG_CLICK, nullptr, nullptr);
    // Twenty more seconds, well past the limit, would bring out a timer still running after the
    // answer.
    Seconds(DLG_OPT_GR_CONFIRM_SECONDS + 5);
    EXPECT_TRUE(FullScreen());
    EXPECT_FALSE(Countdown());
    EXPECT_EQ(Selection(m_page, DLG_OPT_GR_RESOLUTION), ENTRY_1024);
    EXPECT_EQ(PrefGetValue(PREF_VALUE_REFRESH), 75u);
}

// Every way the confirmation can end without a "keep" brings the accepted
// mode back: the revert button, and a countdown that cannot be answered
// because it was closed, stopped counting or went with the whole dialog.
TEST_F(DlgOptGraphics, RevertsWhenTheConfirmationCannotBeAnswered) {
    struct Case {
        const char *name;
        // 0 means the event itself must revert the mode, before another frame is drawn; 15 means
        // the mode holds for 14 seconds and goes at the fifteenth.
        u32 secondsBefore; // until the revert, none after the event
        void (*event)(FrameId page, FrameId countdown, FrameId dialog);
    } cases[] = {
        {"revert button", 0,
         [](FrameId, FrameId countdown, FrameId) {
             FrameSendMessage(FrameGetChild(countdown, DLG_MSG_CHILD_BTN_4), CTLBTN_MSG_CLICK, nullptr, nullptr);
         }},
        {"countdown closed", 0, [](FrameId, FrameId countdown, FrameId) { FrameDestroy(countdown); }},
        {"countdown stopped counting", DLG_OPT_GR_CONFIRM_SECONDS,
         [](FrameId, FrameId countdown, FrameId) {
             // With timers 0 to 15 killed the countdown can no longer tick by them, yet the revert
             // must still come on time, so it cannot hang on those timers.
             for (u32 code = 0; code <= DLG_OPT_GR_CONFIRM_SECONDS; ++code)
                 FrameKillTimer(countdown, code);
         }},
        {"countdown hidden and disabled", DLG_OPT_GR_CONFIRM_SECONDS,
         [](FrameId, FrameId countdown, FrameId) {
             FrameShow(countdown, 0);
             FrameEnable(countdown, 0);
         }},
        {"options dialog closed", 0, [](FrameId, FrameId, FrameId dialog) { FrameDestroy(dialog); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        OpenPage();
        StartFullScreen();
        c.event(m_page, Countdown(), m_dialog);
        if (c.secondsBefore) {
            Seconds(c.secondsBefore - 1);
            EXPECT_TRUE(FullScreen());
            Seconds(1);
        }
        EXPECT_FALSE(FullScreen());
        // The last row closes the dialog itself and leaves no page to question; the device's mode
        // is what can still be checked. The other rows close theirs here so that the next OpenPage
        // starts anew.
        if (FrameIsValid(m_dialog)) {
            ExpectReverted();
            FrameDestroy(m_dialog);
        }
        Seconds(1);
    }
}

TEST_F(DlgOptGraphics, QualityPresets) {
    OpenPage();
    struct Row {
        u32 terrain, reflections, shader, filtering, shadows, textureLod, post, playerResolution;
    } rows[] = {
        {1, 0, 1, 0, 1, 1, 0, 0},
        {2, 1, 2, 0, 2, 0, 0, 0},
        {3, 2, 3, 0, 3, 0, 1, 0},
        {3, 3, 3, 1, 4, 0, 1, 1},
    };
    for (u32 position = 0; position < 4; ++position) {
        SCOPED_TRACE(position);
        const Row &r = rows[position];
        // Terrain and reflections are both set, but the map must apply its settings once per
        // slider move, not once per setting.
        const u32 applied = IMapGetPrefsApplyCount();
        Notify(m_page, DLG_OPT_GR_QUALITY, CTL_SLIDER_NOTIFY_CHANGE, position);
        EXPECT_EQ(MapGetPref(MAP_PREF_TERRAIN_QUALITY), r.terrain);
        EXPECT_EQ(MapGetPref(MAP_PREF_REFLECTIONS), r.reflections);
        EXPECT_EQ(AvPrefsGet(AV_PREF_SHADOWS), r.shadows);
        EXPECT_EQ(IMapGetPrefsApplyCount(), applied + 1);
        // Both modes are written, so switching between window and full screen keeps the preset.
        for (u32 mode : {GR_MODE_WINDOWED, GR_MODE_FULLSCREEN}) {
            EXPECT_EQ(GrDeviceGetModeMetric(nullptr, mode, GR_METRIC_QUALITY), r.shader);
            EXPECT_EQ(GrDeviceGetModeMetric(nullptr, mode, GR_METRIC_ANISOTROPIC), r.filtering);
            EXPECT_EQ(GrDeviceGetModeMetric(nullptr, mode, GR_METRIC_TEXTURE_DETAIL), r.textureLod);
        }
        EXPECT_EQ(PrefGetEnum(PREF_ENUM_TERRAIN_QUALITY), r.terrain);
        EXPECT_EQ(PrefGetEnum(PREF_ENUM_REFLECTIONS), r.reflections);
        EXPECT_EQ(PrefGetEnum(PREF_ENUM_SHADER_QUALITY), r.shader);
        EXPECT_EQ(PrefGetEnum(PREF_ENUM_SHADOW_QUALITY), r.shadows);
        EXPECT_EQ(PrefGetValue(PREF_VALUE_TEX_FILTER_MODE), r.filtering);
        EXPECT_EQ(PrefGetValue(PREF_VALUE_TEXTURE_LOD), r.textureLod);
        EXPECT_EQ(PostProcIsInitialized(), r.post);
        EXPECT_EQ(PrefGetFlag(PREF_FLAG_POST_PROCESS), r.post);
        EXPECT_EQ(PrefGetFlag(PREF_FLAG_PLAYER_RESOLUTION), r.playerResolution);
        // The advanced panel shows the preset.
        EXPECT_EQ(SelectedData(m_advanced, DLG_OPT_GRADV_TERRAIN), r.terrain);
        EXPECT_EQ(SelectedData(m_advanced, DLG_OPT_GRADV_SHADOWS), r.shadows);
        EXPECT_EQ(Checked(m_advanced, DLG_OPT_GRADV_PLAYER_RESOLUTION), r.playerResolution);
    }
}

TEST_F(DlgOptGraphics, QualitySliderShowsTheSettings) {
    // Plain rows follow the terrain: quality 2 gives position 1. Post-processing raises terrain 1
    // to position 2. Reflections 3 together with shadows 4 give position 3 even at terrain 1; with
    // shadows 3 that rule does not hold, and terrain 3 gives 2.
    struct Case {
        u32 terrain, reflections, shadows, post, position;
    } cases[] = {
        {1, 0, 1, 0, 0}, {2, 0, 1, 0, 1}, {3, 0, 1, 0, 2}, {1, 0, 1, 1, 2},
        {1, 3, 4, 0, 3}, {2, 3, 4, 0, 3}, {3, 3, 3, 0, 2},
        // A stored terrain quality out of range shows as the nearest step.
        {0, 0, 1, 0, 0}, {4, 0, 1, 0, 2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.terrain << " " << c.reflections << " " << c.shadows << " " << c.post);
        MapSetPref(MAP_PREF_TERRAIN_QUALITY, c.terrain);
        MapSetPref(MAP_PREF_REFLECTIONS, c.reflections);
        AvPrefsSet(AV_PREF_SHADOWS, c.shadows);
        if (c.post)
            PostProcInitialize();
        else
            PostProcShutdown();
        OpenPage();
        EXPECT_EQ(SliderValue(m_page, DLG_OPT_GR_QUALITY), (i32)c.position);
        // The slider is set from the settings when a page is made, so the next row needs a new
        // dialog.
        FrameDestroy(m_dialog);
    }
}

TEST_F(DlgOptGraphics, AutomaticChoiceRules) {
    // The first two rows differ in memory alone: from 64 MB to 16 MB post-processing goes off,
    // reflections fall from 3 to 0, and shadows and terrain lose a step. Texture reduction grows
    // as memory shrinks: 0 at 32 MB, 1 at 16 and 2 at 8.
    struct Case {
        u32 caps, megabytes, s1, s2;
        DlgOptGrDefaults want; // filtering, post, reflections, shadows, terrain, texture
    } cases[] = {
        {0x100 | 0x8000 | 0x800000, 64, 2, 2, {1, 1, 3, 2, 3, 0}},
        {0x100 | 0x8000 | 0x800000, 16, 2, 2, {1, 0, 0, 1, 2, 1}},
        {0x100, 32, 1, 1, {0, 0, 2, 1, 2, 0}},
        {0x100, 64, 0, 0, {0, 0, 1, 1, 1, 0}},
        {0, 8, 0, 0, {0, 0, 0, 1, 1, 2}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.megabytes << " MB, caps " << c.caps);
        const DlgOptGrDefaults d = DlgOptGrComputeDefaults(c.caps, c.megabytes << 20, c.s1, c.s2);
        EXPECT_EQ(d.forcedFiltering, c.want.forcedFiltering);
        EXPECT_EQ(d.postProcess, c.want.postProcess);
        EXPECT_EQ(d.reflections, c.want.reflections);
        EXPECT_EQ(d.shadows, c.want.shadows);
        EXPECT_EQ(d.terrain, c.want.terrain);
        EXPECT_EQ(d.textureReduction, c.want.textureReduction);
    }
}

TEST_F(DlgOptGraphics, AdvancedPanelApplies) {
    OpenPage();
    // The automatic choice for this device, applied everywhere.
    const u32 mode = GrDeviceGetMode(nullptr);
    // The expected values are computed from the device's own metrics, so the test is not tied to
    // one set of capabilities; AutomaticChoiceRules covers the rules themselves.
    const DlgOptGrDefaults d = DlgOptGrComputeDefaults(
        GrDeviceGetModeMetric(nullptr, mode, GR_METRIC_CAPS), GrDeviceGetModeMetric(nullptr, mode, GR_METRIC_VIDEO_MEMORY),
        GrDeviceGetModeMetric(nullptr, mode, GR_METRIC_COMPAT_A), GrDeviceGetModeMetric(nullptr, mode, GR_METRIC_COMPAT_B));
    Notify(m_advanced, DLG_OPT_GRADV_AUTO_DETECT, CTLBTN_NOTIFY_CLICKED);
    EXPECT_EQ(MapGetPref(MAP_PREF_TERRAIN_QUALITY), d.terrain);
    EXPECT_EQ(MapGetPref(MAP_PREF_REFLECTIONS), d.reflections);
    EXPECT_EQ(AvPrefsGet(AV_PREF_SHADOWS), d.shadows);
    EXPECT_EQ(PrefGetValue(PREF_VALUE_TEXTURE_LOD), d.textureReduction);
    EXPECT_EQ(GrDeviceGetModeMetric(nullptr, GR_MODE_FULLSCREEN, GR_METRIC_VSYNC), 1u);
    EXPECT_EQ(PrefGetFlag(PREF_FLAG_VERTICAL_SYNC), 1u);
    EXPECT_EQ(SliderValue(m_advanced, DLG_OPT_GRADV_GAMMA), 166);
    // Gamma 166 of 1000: floor((0.166 x 3 + 0.5) x 65536).
    EXPECT_EQ(GrDeviceGetModeMetric(nullptr, GR_MODE_FULLSCREEN, GR_METRIC_GAMMA), 65404u);

    // Single settings: the shader list only with its own change.
    Choose(m_advanced, DLG_OPT_GRADV_SHADER, 0);
    // Index 0 stands for shader quality 1, so here index and value differ by one; in the
    // frame-limit list below index 2 stores 2.
    EXPECT_EQ(GrDeviceGetModeMetric(nullptr, GR_MODE_WINDOWED, GR_METRIC_QUALITY), 1u);
    EXPECT_EQ(PrefGetEnum(PREF_ENUM_SHADER_QUALITY), 1u);
    Choose(m_advanced, DLG_OPT_GRADV_FPS_LIMIT, 2);
    EXPECT_EQ(PrefGetEnum(PREF_ENUM_FPS_LIMIT), 2u);
    Click(m_advanced, DLG_OPT_GRADV_NO_LOD, 1);
    EXPECT_EQ(MapGetPref(MAP_PREF_HIGH_DETAIL), 1u);
    EXPECT_EQ(PrefGetFlag(PREF_FLAG_NO_LOD), 1u);
    const FrameId gamma = FrameGetChild(m_advanced, DLG_OPT_GRADV_GAMMA);
    // The value is set first so that slider and notification agree. 500 of 1000 gives (0.5 x 3 +
    // 0.5) x 65536 = 131072.
    FrameSendMessage(gamma, CTL_SLIDER_MSG_SET_VALUE, (void *)(unsigned_ptr)500, nullptr);
    FrameNotifyParent(gamma, CTL_SLIDER_NOTIFY_CHANGE, 500, 0);
    EXPECT_EQ(GrDeviceGetModeMetric(nullptr, GR_MODE_WINDOWED, GR_METRIC_GAMMA), 131072u);
    EXPECT_EQ(PrefGetValue(PREF_VALUE_FULLSCREEN_GAMMA), 131072u);
}

// Post-processing and the multi-sample types follow the device's
// capability bits: a type the device lacks is not listed, and without the
// post-processing capability the box shows unchecked and switches nothing.
TEST_F(DlgOptGraphics, CapabilitiesDecideWhatIsOffered) {
    // Sample type n goes with bit 0x400 << (n - 1): 0x400 offers type 1 and 0x1000 type 3, which
    // is why the list below reads 0, 1, 3.
    constexpr u32 POST = 0x8000 | 0x800000, SAMPLES_2_AND_8 = 0x400 | 0x1000;
    for (bool capable : {false, true}) {
        SCOPED_TRACE(capable);
        const u32 mode = GrDeviceGetMode(nullptr);
        // The second pass may begin with bits the first one left, so the post-processing and the
        // four sample bits are cleared here and the device's other bits kept.
        const u32 base = GrDeviceGetModeMetric(nullptr, mode, GR_METRIC_CAPS) & ~(POST | 0x3C00);
        GrDeviceSetMetric(nullptr, mode, GR_METRIC_CAPS, capable ? base | POST | SAMPLES_2_AND_8 : base);
        PostProcInitialize();
        // Making its targets applies the device's mode again, which reads
        // the device's own capabilities: the test's go back on top.
        GrDeviceSetMetric(nullptr, mode, GR_METRIC_CAPS, capable ? base | POST | SAMPLES_2_AND_8 : base);
        // Turned on even for the device that lacks it: the box must follow the capability, not the
        // stored wish.
        PrefSetFlag(PREF_FLAG_POST_PROCESS, 1);
        OpenPage();
        EXPECT_EQ(ItemData(m_page, DLG_OPT_GR_MULTISAMPLE), capable ? (std::vector<u32>{0, 1, 3}) : (std::vector<u32>{0}));
        EXPECT_EQ(Checked(m_advanced, DLG_OPT_GRADV_POST_PROCESS), capable ? 1u : 0u);
        Click(m_advanced, DLG_OPT_GRADV_POST_PROCESS, 0);
        // Without the capability the click changes neither the running state nor the preference,
        // so both stay 1.
        EXPECT_EQ(PostProcIsInitialized(), capable ? 0u : 1u);
        EXPECT_EQ(PrefGetFlag(PREF_FLAG_POST_PROCESS), capable ? 0u : 1u);
        FrameDestroy(m_dialog);
    }
}

TEST_F(DlgOptGraphics, FrameRateSwitchLocksTheLimitList) {
    ParamReset();
    ParamParseArguments(u"-prefresetlocal -fps 30");
    OpenPage();
    EXPECT_FALSE(FrameIsEnabled(FrameGetChild(m_advanced, DLG_OPT_GRADV_FPS_LIMIT)));
    // The lock is looked at on a newly made page, so the change of switches is tested with a
    // second dialog.
    FrameDestroy(m_dialog);
    ParamReset();
    OpenPage();
    EXPECT_TRUE(FrameIsEnabled(FrameGetChild(m_advanced, DLG_OPT_GRADV_FPS_LIMIT)));
}

} // namespace
