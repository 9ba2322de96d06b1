// The progress bars' fill model, the smooth fade and colour blend, the skin
// changes that fade, the stat bar's sources and the thin bar's flash.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "engine/controls/ctlslider.h"
#include "engine/frame/frame.h"
#include "engine/frame/frameint.h"
#include "tests/support/frame_fixture.h"
#include "vx/ui/controls/uiprogress.h"

namespace {

struct Columns {
    std::vector<float> x, u;
};

Columns ColumnsOf(const UiProgressFillGeometry &g) {
    Columns c;
    for (u32 i = 0; i < g.vertexCount; i += 2) {
        c.x.push_back(g.vertices[i].x);
        c.u.push_back(g.vertices[i].u * 256);
    }
    return c;
}

TEST(ProgressFill, ModelColumns) {
    // An action-bar image: 256 texels, filled look left of 180, empty right of 186.
    const UiProgressFillSource action = {nullptr, 0, 0, 1, 1, 256, 16, 180, 186};
    const MathRect bar = {0, 0, 200, 16};
    const struct {
        float ratio;
        std::vector<float> x;
        std::vector<float> texel; // u in texels of the image
    } cases[] = {
        // Empty: the edge at the left, the image's empty end stretched to the right.
        {0.0f, {0, 76, 200}, {180, 256, 256}},
        // Half: p = round(194 / 2) = 97; the image spans -83 .. 173, so it
        // starts left of the bar and no stretched first quad is needed.
        {0.5f, {0, 173, 200}, {83, 256, 256}},
        // Full: the filled start stretched from the left, the edge at the right.
        {1.0f, {0, 14, 200}, {0, 0, 186}},
    };
    for (const auto &c : cases) {
        UiProgressFillGeometry g;
        UiProgressFillBuild(action, bar, c.ratio, &g);
        const Columns got = ColumnsOf(g);
        EXPECT_EQ(got.x, c.x) << "ratio " << c.ratio;
        ASSERT_EQ(got.u.size(), c.texel.size());
        for (size_t i = 0; i < c.texel.size(); ++i)
            EXPECT_NEAR(got.u[i], c.texel[i], 1e-3) << "ratio " << c.ratio << " column " << i;
        EXPECT_EQ(g.indexCount, (g.vertexCount / 2 - 1) * 6);
        // Every column spans the bar's height: y1 with v0, y0 with v1.
        for (u32 i = 0; i < g.vertexCount; i += 2) {
            EXPECT_EQ(g.vertices[i].y, 16.0f);
            EXPECT_EQ(g.vertices[i].v, 0.0f);
            EXPECT_EQ(g.vertices[i + 1].y, 0.0f);
            EXPECT_EQ(g.vertices[i + 1].v, 1.0f);
        }
    }
    // A marker image whose second edge lies left of the first (s = -1).
    const UiProgressFillSource marker = {nullptr, 0, 0, 1, 1, 16, 16, 6, 5};
    UiProgressFillGeometry g;
    UiProgressFillBuild(marker, {10, 0, 110, 8}, 0.5f, &g);
    // p = round(10 + 101 / 2) = 61, l = 60: the image spans 54 .. 72.
    EXPECT_EQ(ColumnsOf(g).x, std::vector<float>({10, 54, 72, 110}));
    // A maximum of 0 is an empty bar.
    EXPECT_EQ(UiProgressRatio(5, 0), 0.0f);
    EXPECT_EQ(UiProgressRatio(3, 4), 0.75f);
    EXPECT_EQ(UiProgressRatio(9, 4), 1.0f);
}

TEST(ProgressFill, FadeAndBlend) {
    EXPECT_EQ(UiProgressFade(0, 0.3f), 1.0f);
    EXPECT_EQ(UiProgressFade(0.3f, 0.3f), 0.0f);
    EXPECT_FLOAT_EQ(UiProgressFade(0.15f, 0.3f), 0.5f);
    EXPECT_FLOAT_EQ(UiProgressFade(0.075f, 0.3f), 0.84375f); // u = 0.75
    EXPECT_EQ(UiProgressFade(0.2f, 0), 1.0f);
    EXPECT_EQ(UiProgressFade(1.0f, 0.3f), 0.0f) << "clamped past the end";
    EXPECT_EQ(UiProgressBlend(0, 0xFF000000, 0xFFFFFFFF), 0xFFFFFFFFu);
    EXPECT_EQ(UiProgressBlend(0.5f, 0xFF000000, 0xFFFFFFFF), 0xFF000000u);
    EXPECT_EQ(UiProgressBlend(0.25f, 0xFF000000, 0xFF80FF00), 0xFF408000u);
}

TEST(ProgressFill, SpringSettles) {
    float level = 1, velocity = 0;
    float previous = level;
    for (int i = 0; i < 120; ++i) {
        UiProgressSpringStep(&level, &velocity, 0, UI_PROGRESS_THIN_SMOOTH, 1.0f / 60);
        EXPECT_LE(level, previous) << "a critically damped follow never overshoots";
        EXPECT_GE(level, 0.0f);
        previous = level;
    }
    EXPECT_LT(level, 0.01f);
}

class ProgressBars : public FrameFixture {
protected:
    FrameId Bar(FrameProc proc, u32 styles = 0) {
        const FrameId f = FrameCreate(0, styles, 1, proc, nullptr, nullptr);
        FrameSetRectEx(f, {10, 10}, {200, 16}, FRAME_ANCHOR_LEFT | FRAME_ANCHOR_BOTTOM);
        IFrameLayoutPass();
        return f;
    }
    static void Tick(FrameId f, float s) {
        FrameMsgTick t = {s, s};
        IFrameSendMessage(IFrameFromId(f), FRAME_MSG_TICK, &t, nullptr);
    }
};

TEST_F(ProgressBars, ActionSkinFadesOnlyBetweenSkins) {
    const FrameId f = Bar(UiCtlProgressProc);
    UiProgressActionState s;
    ASSERT_TRUE(UiProgressGetActionState(f, &s));
    EXPECT_EQ(s.currentSource, UI_CTL_PROGRESS_ACTION_SKINS);
    FrameSendMessage(f, UI_PROGRESS_MSG_82, (void *)(unsigned_ptr)1, nullptr);
    UiProgressGetActionState(f, &s);
    EXPECT_EQ(s.currentSource, 1u);
    EXPECT_EQ(s.fadeTime, 0.0f) << "from none: no fade";

    FrameSendMessage(f, UI_PROGRESS_MSG_82, (void *)(unsigned_ptr)2, nullptr);
    UiProgressGetActionState(f, &s);
    EXPECT_EQ(s.previousSource, 1u);
    EXPECT_EQ(s.currentSource, 2u);
    EXPECT_FLOAT_EQ(s.fadeTime, 0.3f);
    Tick(f, 0.125f);
    Tick(f, 0.125f);
    UiProgressGetActionState(f, &s);
    EXPECT_NEAR(s.fadeTime, 0.05f, 1e-6);
    Tick(f, 0.125f);
    UiProgressGetActionState(f, &s);
    EXPECT_EQ(s.fadeTime, 0.0f);

    // The pulse rises over 0.2 s, falls over a second, and ends at 1.2 s.
    FrameSendMessage(f, UI_PROGRESS_MSG_81, nullptr, nullptr);
    Tick(f, 0.1f);
    UiProgressGetActionState(f, &s);
    EXPECT_EQ(s.pulseKind, 1u);
    EXPECT_FLOAT_EQ(s.pulseAlpha, 0.5f);
    Tick(f, 0.1f);
    UiProgressGetActionState(f, &s);
    EXPECT_FLOAT_EQ(s.pulseAlpha, 1.0f);
    Tick(f, 0.5f);
    UiProgressGetActionState(f, &s);
    EXPECT_FLOAT_EQ(s.pulseAlpha, 0.5f);
    Tick(f, 0.5f);
    UiProgressGetActionState(f, &s);
    EXPECT_EQ(s.pulseKind, 2u);
    FrameDestroy(f);
}

TEST_F(ProgressBars, StatSources) {
    const FrameId f = Bar(UiCtlProgressStatProc);
    const struct {
        u32 skin, colorId, source;
    } cases[] = {
        {5, 8, 5}, {5, 3, 13}, {5, 0, 10}, {0, 8, 0}, {6, 8, 6}, {7, 8, 8}, {8, 8, 9}, {2, 3, 18}, {9, 8, 18},
    };
    UiProgressStatState s;
    for (const auto &c : cases) {
        FrameSendMessage(f, UI_PROGRESS_MSG_85, (void *)(unsigned_ptr)c.colorId, nullptr);
        FrameSendMessage(f, UI_PROGRESS_MSG_84, (void *)(unsigned_ptr)c.skin, nullptr);
        ASSERT_TRUE(UiProgressGetStatState(f, &s));
        EXPECT_EQ(s.currentSource, c.source) << "skin " << c.skin << " colour " << c.colorId;
    }
    // Between two sources the old fades over 0.2 s; to none it does not.
    FrameSendMessage(f, UI_PROGRESS_MSG_85, (void *)(unsigned_ptr)8, nullptr);
    FrameSendMessage(f, UI_PROGRESS_MSG_84, (void *)(unsigned_ptr)1, nullptr);
    FrameSendMessage(f, UI_PROGRESS_MSG_84, (void *)(unsigned_ptr)2, nullptr);
    UiProgressGetStatState(f, &s);
    EXPECT_FLOAT_EQ(s.fadeTime, 0.2f);
    FrameSendMessage(f, UI_PROGRESS_MSG_84, (void *)(unsigned_ptr)9, nullptr);
    UiProgressGetStatState(f, &s);
    EXPECT_EQ(s.fadeTime, 0.0f);
    FrameDestroy(f);
}

TEST_F(ProgressBars, ColourBlendsTowardsNewColour) {
    const FrameId f = Bar(UiCtlProgressColorProc);
    const u32 red = 0xFFFF0000;
    FrameSendMessage(f, UI_PROGRESS_MSG_81, (void *)&red, nullptr);
    UiProgressColorState s;
    ASSERT_TRUE(UiProgressGetColorState(f, &s));
    EXPECT_EQ(s.fill, 0xFFFFFFFFu) << "the blend starts at the colour shown";
    Tick(f, 0.25f);
    UiProgressGetColorState(f, &s);
    EXPECT_EQ(s.fill, 0xFFFF8080u);
    Tick(f, 0.25f);
    UiProgressGetColorState(f, &s);
    EXPECT_EQ(s.fill, red);
    EXPECT_EQ(s.border, 0xFFFFFFFFu);
    FrameDestroy(f);
}

TEST_F(ProgressBars, ThinBarFlashRestartsAndSettles) {
    const FrameId f = Bar(UiCtlProgressThinProc);
    FrameSendMessage(f, CTL_PROGRESS_MSG_SET_MAX, (void *)(unsigned_ptr)4, nullptr);
    FrameSendMessage(f, CTL_PROGRESS_MSG_SET_CURRENT, (void *)(unsigned_ptr)1, nullptr);
    IFrameLayoutPass();
    UiProgressThinState s;
    ASSERT_TRUE(UiProgressGetThinState(f, &s));
    // The foreground: a quarter of the inner width (200 - 2 pixels), whole pixels.
    EXPECT_FLOAT_EQ(s.foregroundWidth, std::round(198.0f / 4));
    FrameSendMessage(f, UI_PROGRESS_MSG_80, nullptr, nullptr);
    for (int i = 0; i < 10; ++i)
        Tick(f, 1.0f / 60);
    UiProgressGetThinState(f, &s);
    EXPECT_LT(s.level, 1.0f);
    EXPECT_GT(s.level, 0.3f);
    FrameSendMessage(f, UI_PROGRESS_MSG_80, nullptr, nullptr);
    UiProgressGetThinState(f, &s);
    EXPECT_EQ(s.level, 1.0f) << "a second flash starts again from 1";
    for (int i = 0; i < 240; ++i)
        Tick(f, 1.0f / 60);
    UiProgressGetThinState(f, &s);
    EXPECT_EQ(s.level, 0.0f);
    EXPECT_EQ(s.velocity, 0.0f);
    FrameDestroy(f);
}

} // namespace
