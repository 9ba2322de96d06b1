// The pop-in of an effect's icon: its tracks' values at chosen times (fade
// in easing out, overshoot and settle easing in), the one notice to its
// parent at the end, a track of one key, and the placement of the drawn
// model in its parent. Ticks are sent as the frame system sends them, with
// stepped times.
#include <gtest/gtest.h>

#include <cmath>

#include "engine/frame/framecontent.h"
#include "engine/frame/framedispatch.h"
#include "engine/frame/framelife.h"
#include "engine/frame/framemodel.h"
#include "engine/gr/grmatrix.h"
#include "engine/gr/grmodel.h"
#include "tests/vx/ui/ui_skin_fixture.h"
#include "vx/ui/game/gmeffectfloater.h"

namespace gmeffectfloater_test {
namespace {

u32 s_ended;
int ParentProc(const FrameMsgHdr &hdr, void *msg, void *out) {
    if (hdr.msgId == FRAME_MSG_NOTIFY && ((const FrameMsgNotify *)msg)->notifyId == GM_EFFECT_POPIN_NOTIFY_ENDED)
        ++s_ended;
    return FrameDefProc(hdr, msg, out);
}

class EffectPopIn : public ui_skin::UiSkinFixture {
protected:
    void SetUp() override {
        ui_skin::UiSkinFixture::SetUp();
        s_ended = 0;
        m_parent = Create(0, 0, ParentProc, nullptr, {40, 40, 100, 100});
        m_model = FrameModelCreateOutline({0, 0, 1, 1}, 0xFFFFFFFF, 0xFFFFFFFF);
    }
    void TearDown() override {
        FrameDestroy(m_parent);
        GrModelRelease(m_model);
        ui_skin::UiSkinFixture::TearDown();
    }
    FrameId PopIn(const GmPopInScalarKey *scale, u32 scaleCount, const GmPopInVectorKey *position = GM_EFFECT_POPIN_CENTRE,
                  u32 positionCount = 1) {
        const GmEffectPopInCreate create = {m_model,      {0, 0, 1, 1}, {1, 1},        GM_EFFECT_POPIN_OPACITY, 2,
                                            position,     positionCount, scale,         scaleCount};
        const FrameId f = FrameCreate(m_parent, GM_EFFECT_POPIN_STYLES, 5, GmEffectPopInProc, (void *)&create, nullptr);
        FrameSetRectEx(f, {20, 20}, {40, 40}, FRAME_ANCHOR_LEFT | FRAME_ANCHOR_BOTTOM);
        return f;
    }
    static void Tick(float seconds) {
        FrameMsgTick tick = {seconds, seconds};
        IFrameBroadcast(FRAME_MSG_TICK, &tick, nullptr);
    }
    static GmEffectPopInState State(FrameId f) {
        GmEffectPopInState state = {};
        EXPECT_TRUE(GmEffectPopInGetState(f, &state));
        return state;
    }
    FrameId m_parent = 0;
    HGrModel m_model = nullptr;
};

TEST_F(EffectPopIn, TheIconFadesInOvershootsAndSettlesThenTellsItsParentOnce) {
    const FrameId f = PopIn(GM_EFFECT_POPIN_SCALE, 3);
    GmEffectPopInState s = State(f);
    EXPECT_FLOAT_EQ(s.length, 0.5f);
    EXPECT_FLOAT_EQ(s.opacity, 0.0f);
    EXPECT_FLOAT_EQ(s.scale, 0.25f);
    const float easedOut = std::cbrt(0.5f); // half of the first 0.2 s
    const struct {
        float step, opacity, scale;
        u32 ended;
    } cases[] = {
        {0.1f, easedOut, 0.25f + 3.75f * easedOut, 0}, // at 0.1 s
        {0.1f, 1.0f, 4.0f, 0},                         // at 0.2 s: the peak
        {0.15f, 1.0f, 4.0f - 3.0f * 0.125f, 0},        // at 0.35 s: half way down, easing in
        {0.15f, 1.0f, 1.0f, 1},                        // at 0.5 s: settled, the parent told
        {0.2f, 1.0f, 1.0f, 1},                         // later ticks change nothing, tell nothing
    };
    for (const auto &c : cases) {
        Tick(c.step);
        s = State(f);
        EXPECT_NEAR(s.opacity, c.opacity, 1e-5f) << s.time;
        EXPECT_NEAR(s.scale, c.scale, 1e-4f) << s.time;
        EXPECT_FLOAT_EQ(s.x, 0.5f);
        EXPECT_FLOAT_EQ(s.y, 0.5f);
        EXPECT_EQ(s_ended, c.ended) << s.time;
    }
    EXPECT_FLOAT_EQ(s.time, 0.5f) << "the time stops at the end";
    FrameDestroy(f);
}

// A track of one key keeps its value; a position track moves linearly and
// steps where its key says so; the longest track sets the length.
TEST_F(EffectPopIn, ATrackOfOneKeyHoldsAndTheLongestTrackSetsTheLength) {
    const GmPopInScalarKey scale[1] = {{5.0f, GM_POPIN_LINEAR, 2.0f}}; // the first key's duration counts nothing
    const GmPopInVectorKey path[3] = {
        {0, GM_POPIN_STEP, 0, 0}, {1.0f, GM_POPIN_LINEAR, 1.0f, 0.5f}, {0.5f, GM_POPIN_STEP, 0.2f, 0.2f}};
    const FrameId f = PopIn(scale, 1, path, 3);
    EXPECT_FLOAT_EQ(State(f).length, 1.5f);
    const struct {
        float step, x, y;
    } cases[] = {{0.5f, 0.5f, 0.25f}, {0.5f, 1.0f, 0.5f}, {0.25f, 1.0f, 0.5f}, {0.25f, 0.2f, 0.2f}};
    for (const auto &c : cases) {
        Tick(c.step);
        const GmEffectPopInState s = State(f);
        EXPECT_FLOAT_EQ(s.scale, 2.0f);
        EXPECT_NEAR(s.x, c.x, 1e-5f) << s.time;
        EXPECT_NEAR(s.y, c.y, 1e-5f) << s.time;
    }
    EXPECT_EQ(s_ended, 1u);
    FrameDestroy(f);
}

// With the entries' style the size and the position are fractions of the
// parent: at the end the quad covers the parent's 100 x 100 exactly, centred.
TEST_F(EffectPopIn, TheModelIsDrawnCentredAtItsSizeInTheParent) {
    const FrameId f = PopIn(GM_EFFECT_POPIN_SCALE, 3);
    Tick(0.5f);
    Frame();
    const GrMatrix &world = *IGrModelGetWorldMatrix(IGrModelFromHandle(m_model), 0);
    const struct {
        float u, v, x, y;
    } corners[] = {{0, 0, 0, 0}, {1, 1, 100, 100}, {0.5f, 0.5f, 50, 50}};
    for (const auto &c : corners) {
        EXPECT_NEAR(world.m[0][0] * c.u + world.m[0][1] * c.v + world.m[0][3], c.x, 1e-3f);
        EXPECT_NEAR(world.m[1][0] * c.u + world.m[1][1] * c.v + world.m[1][3], c.y, 1e-3f);
    }
    FrameDestroy(f);
}

TEST_F(EffectPopIn, AnEmptyTrackOrABadRectangleIsAFaultOfTheCaller) {
    const GmEffectPopInCreate empty = {m_model, {0, 0, 1, 1}, {1, 1}, GM_EFFECT_POPIN_OPACITY, 2,
                                       GM_EFFECT_POPIN_CENTRE, 0, GM_EFFECT_POPIN_SCALE, 3};
    EXPECT_DEATH(FrameCreate(m_parent, 0, 6, GmEffectPopInProc, (void *)&empty, nullptr), "track && keys");
    const GmEffectPopInCreate flat = {m_model, {0, 1, 1, 1}, {1, 1}, GM_EFFECT_POPIN_OPACITY, 2,
                                      GM_EFFECT_POPIN_CENTRE, 1, GM_EFFECT_POPIN_SCALE, 3};
    EXPECT_DEATH(FrameCreate(m_parent, 0, 6, GmEffectPopInProc, (void *)&flat, nullptr), "rect");
    EXPECT_DEATH(FrameCreate(m_parent, 0, 6, GmEffectPopInProc, nullptr, nullptr), "msg.createParam");
}

} // namespace
} // namespace gmeffectfloater_test
