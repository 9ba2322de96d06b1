// The skill image's overlays on their own: the adrenaline fill's clamping,
// animation and decay blink, the duration bar's count-down, the hot-key
// glyphs, the recharge sweep's start and its end notice, the capture flash's
// fade, and the requirement marks. Ticks and drawn frames are sent as the
// frame system sends them, with stepped times.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "engine/controls/ctlslider.h"
#include "engine/frame/framecontent.h"
#include "engine/frame/framedispatch.h"
#include "tests/vx/ui/ui_skin_fixture.h"
#include "vx/ui/game/controls/skillimageeffects.h"

namespace skill_image_effects_test {

// A parent standing in for the skill image: counts its children's notices.
u32 s_recharged;
// The message is read as a notice only once its id has been checked, since the payload differs by
// message. Every message, counted or not, still goes on to the default handling.
int ParentProc(const FrameMsgHdr &hdr, void *msg, void *out) {
    if (hdr.msgId == FRAME_MSG_NOTIFY && ((const FrameMsgNotify *)msg)->notifyId == SKILL_IMAGE_NOTIFY_RECHARGED)
        ++s_recharged;
    return FrameDefProc(hdr, msg, out);
}

// A class over the adrenaline overlay that counts its paints.
u32 s_paints;
// Answers the base query with the real adrenaline procedure and passes everything else on to it,
// so the overlay behaves as usual while its paints are counted.
int CountedAdrenalineProc(const FrameMsgHdr &hdr, void *msg, void *out) {
    if (hdr.msgId == FRAME_MSG_QUERY_BASE) {
        *((FrameMsgQueryBase *)msg)->baseProc = SkillImageAdrenalineProc;
        return 0;
    }
    if (hdr.msgId == FRAME_MSG_PAINT)
        ++s_paints;
    return FrameCallBaseProc(hdr, msg, out);
}

// Puts one overlay at a time under a counting parent of 56 x 56, without the skill image itself,
// and drives it by messages and by hand-made ticks.
class SkillImageEffects : public ui_skin::UiSkinFixture {
protected:
    void SetUp() override {
        ui_skin::UiSkinFixture::SetUp();
        // The counters are shared by all tests, so they are cleared before the parent and its
        // children can send or paint anything.
        s_recharged = 0;
        s_paints = 0;
        m_parent = Create(0, 0, ParentProc, nullptr, {40, 40, 56, 56});
    }
    // The code serves twice: as the child's id under the parent and, unless a procedure is given,
    // to look up the overlay's own procedure. The child covers the parent completely.
    FrameId Child(u32 code, FrameProc proc = nullptr, const void *param = nullptr) {
        const FrameId f = FrameCreate(m_parent, 0x80, (i32)code, proc ? proc : SkillImageEffectGetProc(code),
                                      (void *)param, nullptr);
        FrameSetRectEx(f, {0, 0}, {56, 56}, FRAME_ANCHOR_LEFT | FRAME_ANCHOR_BOTTOM);
        return f;
    }
    // One tick of the frame system.
    static void Tick(float seconds) {
        FrameMsgTick tick = {seconds, seconds};
        IFrameBroadcast(FRAME_MSG_TICK, &tick, nullptr);
    }
    // The payload is the address of the step, not the number itself.
    static void Animate(float seconds) { IFrameBroadcast(FRAME_MSG_ANIMATE, &seconds, nullptr); }
    static SkillImageAdrenalineState Adrenaline(FrameId f) {
        SkillImageAdrenalineState state = {};
        EXPECT_TRUE(SkillImageAdrenalineGetState(f, &state));
        return state;
    }
    // The overlay's child 0 is the progress bar. The starting value lies above the full bar's
    // 10000, so a message left unanswered cannot pass for a reading.
    static u32 BarValue(FrameId duration) {
        u32 value = 12345;
        FrameSendMessage(FrameGetChild(duration, 0), CTL_PROGRESS_MSG_GET_CURRENT, nullptr, &value);
        return value;
    }
    FrameId m_parent = 0;
};

TEST_F(SkillImageEffects, TheAdrenalineFillIsClampedAndRepaintsOnlyOnAChange) {
    const FrameId fill = Child(SKILL_IMAGE_CHILD_ADRENALINE, CountedAdrenalineProc);
    Settle();
    // The first paints are taken as the baseline, and each case below compares only the
    // difference.
    const u32 first = s_paints;
    EXPECT_GE(first, 1u);
    const struct {
        // The comparison comes after clamping: 1.5 becomes 1, which the fill already has, so
        // nothing is painted. Likewise -0.1 becomes 0 right after -2 did.
        float sent, kept;
        bool repaints;
    } cases[] = {
        {1.5f, 1, false}, // starts full
        {0.5f, 0.5f, true},
        {0.5f, 0.5f, false},
        {-2, 0, true},
        {-0.1f, 0, false},
        {0.25f, 0.25f, true},
    };
    for (const auto &c : cases) {
        const u32 before = s_paints;
        FrameSendMessage(fill, SKILL_IMAGE_ADRENALINE_MSG_SET_FILL, (void *)&c.sent, nullptr);
        // A repaint shows in the count only once frames have been drawn, so this has to come
        // before the check.
        Settle();
        EXPECT_EQ(Adrenaline(fill).fraction, c.kept) << c.sent;
        EXPECT_EQ(s_paints - before, c.repaints ? 1u : 0u) << c.sent;
    }
}

TEST_F(SkillImageEffects, TheFillAnimatesSixteenFramesASecond) {
    const FrameId fill = Child(SKILL_IMAGE_CHILD_ADRENALINE);
    // The starting frame is not assumed to be 0, only to be below 16; the later checks are
    // relative to it.
    const u32 start = Adrenaline(fill).animationFrame;
    EXPECT_LT(start, 16u);
    // A sixteenth is exact in binary floating point, so the sixteen steps add up to one second
    // without rounding and no frame is skipped or repeated.
    for (u32 i = 0; i < 16; ++i)
        Tick(1.0f / 16);
    EXPECT_EQ(Adrenaline(fill).animationFrame, start) << "sixteen steps come round";
    Tick(1.0f / 16);
    EXPECT_EQ(Adrenaline(fill).animationFrame, (start + 1) % 16);
    EXPECT_TRUE(std::isinf(Adrenaline(fill).decaySeconds)) << "no decay until one is set";
}

TEST_F(SkillImageEffects, ADecayOfTwoSecondsBlinksAtOnceAndEndsWithTheFillHidden) {
    const FrameId fill = Child(SKILL_IMAGE_CHILD_ADRENALINE);
    const float decay = 2;
    FrameSendMessage(fill, SKILL_IMAGE_ADRENALINE_MSG_SET_DECAY, (void *)&decay, nullptr);
    EXPECT_EQ(Adrenaline(fill).nextBlinkSeconds, 2) << "min(2, 4)";
    EXPECT_EQ(Adrenaline(fill).blink, 0u);
    Tick(0.05f);
    EXPECT_EQ(Adrenaline(fill).blink, 1u) << "the first tick blinks";
    // The next blink is due when the time left has dropped by another eighth: from 1.95 that is
    // 1.95 - 0.24375 = 1.70625. The intervals shrink along with the time left.
    EXPECT_NEAR(Adrenaline(fill).nextBlinkSeconds, 1.95f - 1.95f * 0.125f, 1e-5f);
    // The blinks come faster towards the end, never faster than a frame.
    u32 toggles = 0, last = 1;
    // Together with the first tick these 39 make 2 seconds, but rounding can leave a trace above
    // 0. The extra tick after the loop takes the decay surely past its end.
    for (u32 i = 0; i < 39; ++i) {
        Tick(0.05f);
        toggles += Adrenaline(fill).blink != last;
        last = Adrenaline(fill).blink;
    }
    EXPECT_GT(toggles, 8u);
    Tick(0.05f);
    EXPECT_LE(Adrenaline(fill).decaySeconds, 0);
    EXPECT_EQ(Adrenaline(fill).blink, 1u) << "decayed: hidden for good";
    // Blinking must have stopped altogether, since another toggle would bring the spent fill back.
    Tick(1);
    EXPECT_EQ(Adrenaline(fill).blink, 1u);
    // A negative decay is taken as 0: nothing more to count down.
    const float negative = -3;
    FrameSendMessage(fill, SKILL_IMAGE_ADRENALINE_MSG_SET_DECAY, (void *)&negative, nullptr);
    EXPECT_EQ(Adrenaline(fill).decaySeconds, 0);
    // Setting a decay also puts the blink state back to 0, even when the time is clamped to 0.
    EXPECT_EQ(Adrenaline(fill).blink, 0u);
}

TEST_F(SkillImageEffects, TheDurationBarCountsDownByItself) {
    const FrameId duration = Child(SKILL_IMAGE_CHILD_DURATION);
    const u32 color = 0xFFE93DB5;
    FrameSendMessage(duration, SKILL_IMAGE_DURATION_MSG_SET_COLOR, (void *)&color, nullptr);
    Settle();
    // The bar runs from 0 to 10000. With 5 of 10 seconds it reads 5000, and 4000 a second later.
    // With 12 of 10 the time left is cut to 10 first, so a second later it reads 9000 and not
    // 10000. A total of 0 gives an empty bar.
    const struct {
        const char *what;
        SkillImageTime time;
        u32 value, afterOneSecond;
    } cases[] = {
        {"half of ten seconds left", {5, 10}, 5000, 4000},
        {"endless: full and still", {INFINITY, 10}, 10000, 10000},
        {"a total of 0: empty", {5, 0}, 0, 0},
        {"more left than in all: full", {12, 10}, 10000, 9000},
        {"nothing left", {0, 10}, 0, 0},
    };
    for (const auto &c : cases) {
        FrameSendMessage(duration, SKILL_IMAGE_DURATION_MSG_SET_TIME, (void *)&c.time, nullptr);
        EXPECT_EQ(BarValue(duration), c.value) << c.what;
        for (u32 i = 0; i < 10; ++i)
            Tick(0.1f);
        // Ten steps of 0.1 do not add up to exactly one second in floats, hence the tolerance of 2
        // in 10000.
        EXPECT_NEAR((double)BarValue(duration), (double)c.afterOneSecond, 2.0) << c.what;
    }
    // The bar is 0.85 of the image wide, centred.
    Settle();
    // 0.85 of 56 is 47.6, which leaves 4.2 on each side; 40 is the parent's own left edge.
    const MathRect bar = CtlFrameRect(FrameGetChild(duration, 0));
    EXPECT_NEAR(bar.x1 - bar.x0, 0.85f * 56, 0.01f);
    EXPECT_NEAR(bar.x0 - 40, (56 - 0.85f * 56) / 2, 0.01f);
}

TEST_F(SkillImageEffects, HotKeyGlyphs) {
    const struct {
        // The pairs probe the ends of each run: 49 to 57 and 96 to 104 both give 0 to 8, 48 and 95
        // share 9, and 32 to 43 give 10 to 21. The neighbours 44, 58 and 105 give -1, no glyph.
        u32 key;
        i32 glyph;
    } glyphs[] = {{49, 0}, {57, 8}, {96, 0}, {104, 8}, {48, 9}, {95, 9}, {32, 10}, {43, 21},
                  {44, -1}, {58, -1}, {105, -1}, {116, -1}, {117, -1}, {0, -1}};
    for (const auto &g : glyphs)
        EXPECT_EQ(SkillImageHotKeyGlyph(g.key), g.glyph) << g.key;

    const FrameId key = Child(SKILL_IMAGE_CHILD_HOT_KEY);
    Settle();
    EXPECT_EQ(LayerModels(key, 0), 0u) << "starts without a key: no background either";
    FrameSendMessage(key, SKILL_IMAGE_HOT_KEY_MSG_SET_KEY, (void *)95, nullptr);
    Settle();
    EXPECT_EQ(LayerModels(key, 0), 1u) << "key 95: image 9";
    FrameSendMessage(key, SKILL_IMAGE_HOT_KEY_MSG_SET_KEY, (void *)117, nullptr);
    Settle();
    EXPECT_EQ(LayerModels(key, 0), 0u) << "key 117 draws nothing";
    EXPECT_DEATH(FrameSendMessage(key, SKILL_IMAGE_HOT_KEY_MSG_SET_KEY, (void *)118, nullptr), "key <= KEYS");
    // At most 24 x 24.
    MathVec2 size;
    FrameMeasure(&size, key, {56, 56});
    EXPECT_EQ(size.x, 24);
    EXPECT_EQ(size.y, 24);
    // Each axis is limited on its own: the width of 20 fits and stays, the height of 30 is cut to
    // 24.
    FrameMeasure(&size, key, {20, 30});
    EXPECT_EQ(size.x, 20);
    EXPECT_EQ(size.y, 24);
}

TEST_F(SkillImageEffects, TheRechargeSweepStartsFromTheElapsedPartAndReportsItsEnd) {
    const struct {
        const char *what;
        SkillImageTime time;
        float untilEnd; // seconds of ticks the sweep still runs
    } cases[] = {
        {"remaining equal to the total: from 0", {10, 10}, 10},
        {"remaining above the total: from 0", {12, 10}, 10},
        {"four of ten left", {4, 10}, 4},
        {"a total of 0 ends at the first tick", {3, 0}, 0},
    };
    for (const auto &c : cases) {
        s_recharged = 0;
        const FrameId sweep = Child(SKILL_IMAGE_CHILD_RECHARGE);
        // The sweep begins at the total minus the remaining time, but not below 0. {4, 10} starts
        // 6 seconds in and has 4 to go, while {12, 10} starts at 0 and runs for 10.
        FrameSendMessage(sweep, SKILL_IMAGE_RECHARGE_MSG_START, (void *)&c.time, nullptr);
        Settle();
        EXPECT_EQ(LayerModels(sweep, 0), 1u) << c.what << ": the sweep";
        if (c.untilEnd > 0.5f) {
            // Stops short of the end: for 4 seconds it makes 15 ticks, 3.75 in all, and no notice
            // may have come yet. The half second after it then crosses the end at 4.25.
            for (float t = 0; t + 0.25f < c.untilEnd - 0.1f; t += 0.25f)
                Tick(0.25f);
            EXPECT_EQ(s_recharged, 0u) << c.what;
        }
        Tick(0.5f);
        EXPECT_EQ(s_recharged, 1u) << c.what;
        Tick(0.5f);
        EXPECT_EQ(s_recharged, 1u) << c.what << ": one notice";
        // The next case creates a child with the same code, so this one has to go first.
        FrameDestroy(sweep);
    }
}

TEST_F(SkillImageEffects, TheCaptureFlashFadesInAndOutOverThreeSeconds) {
    // Animated by hand: no drawn frame moves it on meanwhile.
    const FrameId flash = Child(SKILL_IMAGE_CHILD_CAPTURE);
    // A step of 0 sent before any layout must leave the flash alive and at its start. The layout
    // is then run directly instead of through Settle, which would draw frames and move the
    // animation on.
    Animate(0); // before its first layout
    IFrameLayoutPass();
    const struct {
        // The times are absolute, and the loop sends the differences. Alpha rises over the first
        // 0.3 seconds and falls over the last 0.3: at 0.15 it is half of 255, about 127, and at
        // 2.85 the same again.
        float at;
        u32 alpha;
    } cases[] = {{0, 0}, {0.15f, 127}, {0.3f, 255}, {1.5f, 255}, {2.7f, 255}, {2.85f, 127}, {3, 0}};
    float now = 0;
    for (const auto &c : cases) {
        Animate(c.at - now);
        now = c.at;
        u32 alpha = 999;
        float elapsed = 0;
        ASSERT_TRUE(SkillImageCaptureGetState(flash, &alpha, &elapsed)) << c.at;
        EXPECT_NEAR((double)alpha, (double)c.alpha, 1.0) << c.at;
    }
    EXPECT_TRUE(FrameIsValid(flash));
    // At three seconds the flash is still there with alpha 0; it removes itself only on a step
    // beyond that.
    Animate(0.01f);
    EXPECT_FALSE(FrameIsValid(flash)) << "gone after three seconds";
}

TEST_F(SkillImageEffects, RequirementMarksReportTheirChanges) {
    const FrameId marks = Child(SKILL_IMAGE_CHILD_REQUIREMENTS);
    u32 failed = 9;
    FrameSendMessage(marks, SKILL_IMAGE_REQUIREMENTS_MSG_GET_FAILED, nullptr, &failed);
    EXPECT_EQ(failed, 1u) << "starts failed";
    const struct {
        // The values 6, 6 and 9 stand for no mark, and each other value adds one model on layer 5:
        // {1, 2, 4} gives 3 and {6, 6, 8} gives 1. The last field alone decides the model on layer
        // 0. Sending the same set twice reports no change.
        SkillImageRequirements set;
        u32 changed, failedLayer, marksLayer;
    } cases[] = {
        {{6, 6, 9, 0}, 1, 0, 0},
        {{6, 6, 9, 0}, 0, 0, 0},
        {{1, 6, 9, 0}, 1, 0, 1},
        {{1, 2, 4, 1}, 1, 1, 3},
        {{6, 6, 8, 1}, 1, 1, 1},
    };
    for (const auto &c : cases) {
        u32 changed = 9;
        FrameSendMessage(marks, SKILL_IMAGE_REQUIREMENTS_MSG_SET, (void *)&c.set, &changed);
        Settle();
        EXPECT_EQ(changed, c.changed);
        EXPECT_EQ(LayerModels(marks, 0), c.failedLayer);
        EXPECT_EQ(LayerModels(marks, 5), c.marksLayer);
        FrameSendMessage(marks, SKILL_IMAGE_REQUIREMENTS_MSG_GET_FAILED, nullptr, &failed);
        EXPECT_EQ(failed, c.set.requirementsFailed);
    }
    // One above 9, the highest weapon type the message accepts.
    const SkillImageRequirements bad = {6, 6, 10, 0};
    EXPECT_DEATH(FrameSendMessage(marks, SKILL_IMAGE_REQUIREMENTS_MSG_SET, (void *)&bad, nullptr),
                 "msg.requiredWeaponType <= SKILL_STIPULATIONS_WEAPON_TYPES");
}

} // namespace skill_image_effects_test
