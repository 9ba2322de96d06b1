// The colour pick control: the swatch grid laid out in rows from the top,
// the selection by click and by message with the parent told, the colours
// replaced, and the swatches' spring towards their hot and resting sizes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "engine/controls/ctlbutton.h"
#include "engine/frame/framedispatch.h"
#include "engine/frame/framerect.h"
#include "engine/gr/grtex.h"
#include "tests/vx/ui/ui_skin_fixture.h"
#include "vx/const/const.h"
#include "vx/ui/game/gmctlcolorpick.h"

namespace gm_ctl_color_pick_test {

using ui_skin::UiSkinFixture;

// The notifications a parent heard.
std::vector<std::pair<u32, unsigned_ptr>> *s_heard;

int Parent(const FrameMsgHdr &hdr, void *msg, void *out) {
    if (hdr.msgId == FRAME_MSG_NOTIFY && s_heard) {
        const FrameMsgNotify *notify = (const FrameMsgNotify *)msg;
        s_heard->push_back({notify->notifyId, notify->param1});
    }
    return FrameCallBaseProc(hdr, msg, out);
}

constexpr u32 COLORS[8] = {0x1000, 0x2000, 0x3000, 0x4000, 0x5000, 0x6000, 0x7000, 0x8000};

class GmCtlColorPick : public UiSkinFixture {
protected:
    void SetUp() override {
        UiSkinFixture::SetUp();
        s_heard = &m_heard;
        m_parent = Create(0, 0, Parent, nullptr, {0, 0, 480, 360});
    }
    void TearDown() override {
        FrameDestroy(m_parent);
        s_heard = nullptr;
        UiSkinFixture::TearDown();
    }
    FrameId Pick(u32 count, u32 rows, const MathRect &rect, u32 selection = GM_CTL_COLOR_NO_SELECTION) {
        const GmCtlColorPickCreate create = {COLORS, 0, nullptr, count, rows, selection};
        return Create(m_parent, 0, GmCtlColorPickProc, &create, rect);
    }
    static u32 Selection(FrameId pick) {
        u32 selection = 0;
        FrameSendMessage(pick, GM_CTL_COLOR_MSG_GET_SELECTION, nullptr, &selection);
        return selection;
    }
    static u32 Checked(FrameId swatch) {
        u32 checked = 0;
        FrameSendMessage(swatch, CTLBTN_MSG_GET_CHECKED, nullptr, &checked);
        return checked;
    }
    void Click(FrameId f) {
        const MathRect r = CtlFrameRect(f);
        const float x = (r.x0 + r.x1) / 2, y = (r.y0 + r.y1) / 2;
        Mouse(EVENT_MOUSE_MOVE, 0, x, y, 0);
        Mouse(EVENT_MOUSE_DOWN, 0, x, y, 1);
        Mouse(EVENT_MOUSE_UP, 0, x, y, 0);
        Settle();
    }
    static void Tick(float seconds) {
        FrameMsgTick tick = {seconds, seconds};
        IFrameBroadcast(FRAME_MSG_TICK, &tick, nullptr);
    }
    std::vector<std::pair<u32, unsigned_ptr>> m_heard;
    FrameId m_parent = 0;
};

// Columns enough for the rows; square cells of the smaller of the column
// width and the height; rows from the top, left to right, no spacing.
TEST_F(GmCtlColorPick, GridLayout) {
    const struct {
        u32 count, rows;
        float width, height;
        float side;
        u32 columns;
    } cases[] = {
        {8, 1, 400, 100, 50, 8},  // one row: squares of width / count
        {8, 1, 400, 30, 30, 8},   // a low control: the height
        {6, 2, 300, 200, 100, 3}, // two full rows
        {7, 2, 400, 200, 100, 4}, // the second row one short
        {5, 3, 100, 90, 50, 2},   // rows of two; the third row below the control
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.count << " in " << c.rows << " rows");
        const FrameId pick = Pick(c.count, c.rows, {20, 30, c.width, c.height});
        Settle();
        const MathRect area = CtlFrameRect(pick);
        for (u32 i = 0; i < c.count; ++i) {
            const MathRect r = CtlFrameRect(FrameGetChild(pick, (i32)i));
            const u32 row = i / c.columns, column = i % c.columns;
            EXPECT_FLOAT_EQ(r.x1 - r.x0, c.side) << i;
            EXPECT_FLOAT_EQ(r.y1 - r.y0, c.side) << i;
            EXPECT_FLOAT_EQ(r.x0 - area.x0, c.side * (float)column) << i;
            EXPECT_FLOAT_EQ(area.y1 - r.y1, c.side * (float)row) << i;
        }
        FrameDestroy(pick);
    }
}

// A click selects its swatch, unchecks the one before and tells the parent;
// selecting by message does the same; new colours bring their selection.
TEST_F(GmCtlColorPick, Selection) {
    const FrameId pick = Pick(8, 1, {20, 30, 400, 50}, 1);
    Settle();
    EXPECT_EQ(Selection(pick), 1u);
    EXPECT_TRUE(Checked(FrameGetChild(pick, 1)));

    Click(FrameGetChild(pick, 3));
    EXPECT_EQ(Selection(pick), 3u);
    EXPECT_TRUE(Checked(FrameGetChild(pick, 3)));
    EXPECT_FALSE(Checked(FrameGetChild(pick, 1)));
    ASSERT_FALSE(m_heard.empty());
    EXPECT_EQ(m_heard.back(), (std::pair<u32, unsigned_ptr>{GM_CTL_COLOR_NOTIFY_CHANGED, 3}));

    m_heard.clear();
    FrameSendMessage(pick, GM_CTL_COLOR_MSG_SELECT, (void *)(unsigned_ptr)5, nullptr);
    EXPECT_EQ(Selection(pick), 5u);
    EXPECT_TRUE(Checked(FrameGetChild(pick, 5)));
    EXPECT_FALSE(Checked(FrameGetChild(pick, 3)));
    ASSERT_EQ(m_heard.size(), 1u);
    EXPECT_EQ(m_heard[0], (std::pair<u32, unsigned_ptr>{GM_CTL_COLOR_NOTIFY_CHANGED, 5}));

    const u32 others[8] = {7, 6, 5, 4, 3, 2, 1, 0};
    GmCtlColorPickColors colors = {others, 0};
    FrameSendMessage(pick, GM_CTL_COLOR_MSG_SET_COLORS, &colors, nullptr);
    EXPECT_EQ(Selection(pick), 0u);
    EXPECT_TRUE(Checked(FrameGetChild(pick, 0)));
    EXPECT_FALSE(Checked(FrameGetChild(pick, 5)));
    colors.selection = GM_CTL_COLOR_NO_SELECTION;
    FrameSendMessage(pick, GM_CTL_COLOR_MSG_SET_COLORS, &colors, nullptr);
    EXPECT_EQ(Selection(pick), GM_CTL_COLOR_NO_SELECTION);
    for (u32 i = 0; i < 8; ++i)
        EXPECT_FALSE(Checked(FrameGetChild(pick, (i32)i))) << i;
    FrameDestroy(pick);
}

// The spring: critically damped, so it closes in without overshoot.
TEST(GmCtlColorSpring, ClosesInWithoutOvershoot) {
    float current = GM_CTL_COLOR_SCALE_REST, velocity = 0;
    float previous = current;
    for (int i = 0; i < 60; ++i) {
        GmCtlColorSpringStep(&current, &velocity, 1.0f, GM_CTL_COLOR_SPRING_SECONDS, 1.0f / 120);
        EXPECT_GE(current, previous) << i;
        EXPECT_LE(current, 1.0f) << i;
        previous = current;
    }
    EXPECT_NEAR(current, 1.0f, 1e-4f);
    // One long step lands close to the target at once.
    current = GM_CTL_COLOR_SCALE_REST;
    velocity = 0;
    GmCtlColorSpringStep(&current, &velocity, 1.0f, GM_CTL_COLOR_SPRING_SECONDS, 1.0f);
    EXPECT_NEAR(current, 1.0f, 2e-3f);
}

// A swatch under the mouse grows from 0.85 to its whole cell within about
// a tenth of a second of ticks, and shrinks back when the mouse leaves.
TEST_F(GmCtlColorPick, SwatchGrowsUnderTheMouse) {
    const FrameId pick = Pick(8, 1, {20, 30, 400, 50});
    Settle();
    const FrameId swatch = FrameGetChild(pick, 2);
    EXPECT_FLOAT_EQ(GmCtlColorSwatchScale(swatch), GM_CTL_COLOR_SCALE_REST);
    MoveTo(swatch);
    Settle();
    ASSERT_TRUE(FrameIsMouseOver(swatch));
    float scale = GmCtlColorSwatchScale(swatch);
    for (int i = 0; i < 3; ++i) {
        Tick(1.0f / 60);
        const float next = GmCtlColorSwatchScale(swatch);
        EXPECT_GT(next, scale) << "grows smoothly";
        scale = next;
    }
    EXPECT_LT(scale, 0.99f) << "not at once";
    for (int i = 0; i < 4; ++i)
        Tick(1.0f / 60);
    EXPECT_GT(GmCtlColorSwatchScale(swatch), 0.96f) << "about a tenth of a second";
    for (int i = 0; i < 30; ++i)
        Tick(1.0f / 60);
    EXPECT_FLOAT_EQ(GmCtlColorSwatchScale(swatch), GM_CTL_COLOR_SCALE_HOT);
    EXPECT_FLOAT_EQ(GmCtlColorSwatchScale(FrameGetChild(pick, 3)), GM_CTL_COLOR_SCALE_REST) << "its neighbour rests";

    Mouse(EVENT_MOUSE_MOVE, 0, 5, 5, 0);
    Settle();
    for (int i = 0; i < 40; ++i)
        Tick(1.0f / 60);
    EXPECT_FLOAT_EQ(GmCtlColorSwatchScale(swatch), GM_CTL_COLOR_SCALE_REST);
    FrameDestroy(pick);
}

// The hue of an ARGB colour in degrees, and how far its channels spread.
float HueOf(u32 argb, u32 *spread) {
    const float r = (float)((argb >> 16) & 0xFF), g = (float)((argb >> 8) & 0xFF), b = (float)(argb & 0xFF);
    const float hi = std::max({r, g, b}), lo = std::min({r, g, b});
    *spread = (u32)(hi - lo);
    if (hi == lo)
        return 0;
    float h = hi == r ? (g - b) / (hi - lo) : hi == g ? 2 + (b - r) / (hi - lo) : 4 + (r - g) / (hi - lo);
    h *= 60;
    return h < 0 ? h + 360 : h;
}

// Each swatch of the eight dyes shows its dye: the middle of the drawn
// swatch has the hue the dye's own colour entry shows, and colour enough to
// tell it from grey. The swatches are made while changes to textures wait
// for the frame's end (as the character doll has it), and still arrive.
TEST_F(GmCtlColorPick, DyeSwatchesShowTheirDyes) {
    constexpr u32 DYES = 8;
    u32 dyes[DYES];
    for (u32 i = 0; i < DYES; ++i)
        dyes[i] = ConstItemColorFromIndex(i);
    GrTextureSetImmediateModLimit(0);
    const GmCtlColorPickCreate create = {dyes, 0, nullptr, DYES, 1, GM_CTL_COLOR_NO_SELECTION};
    const FrameId pick = Create(m_parent, 0, GmCtlColorPickProc, &create, {20, 30, 400, 50});
    Settle();
    GrTextureSetImmediateModLimit(GR_TEXTURE_MOD_BUDGET);
    golden::Image picture;
    Frame(&picture);
    for (u32 i = 0; i < DYES; ++i) {
        SCOPED_TRACE(testing::Message() << "dye " << dyes[i]);
        const MathRect r = CtlFrameRect(FrameGetChild(pick, (i32)i));
        const u32 x = (u32)((r.x0 + r.x1) / 2), y = ui_skin::H - 1 - (u32)((r.y0 + r.y1) / 2);
        u32 spread = 0;
        const float hue = HueOf(picture.argb[y * ui_skin::W + x], &spread);
        EXPECT_GT(spread, 80u) << "coloured, not white or grey";
        u8 bgr[3];
        ConstColorEntryToRgb(*ConstItemGetMaterialColor(dyes[i], 0), bgr);
        u32 entrySpread = 0;
        const float entryHue = HueOf(0xFF000000u | (u32)bgr[2] << 16 | (u32)bgr[1] << 8 | bgr[0], &entrySpread);
        const float apart = std::fabs(hue - entryHue);
        EXPECT_LT(std::min(apart, 360 - apart), 15.0f) << hue << " against " << entryHue;
    }
    FrameDestroy(pick);
}

} // namespace gm_ctl_color_pick_test
