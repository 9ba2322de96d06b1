// The skill progress control: the bar's count over an activation, the
// flashes of a finished and of a broken-off use and how long each stays,
// the bar alone, and where the icon, the bar and the flashes go in wide and
// narrow controls in either half of the screen. Ticks, timers and fades
// run with stepped times, as the frame system drives them.
#include <gtest/gtest.h>

#include "engine/controls/ctlslider.h"
#include "engine/frame/framecontent.h"
#include "engine/frame/framedispatch.h"
#include "engine/frame/framelife.h"
#include "engine/frame/framerect.h"
#include "engine/frame/framerelation.h"
#include "engine/frame/frametimer.h"
#include "tests/vx/ui/ui_skin_fixture.h"
#include "vx/ui/controls/uiprogress.h"
#include "vx/ui/game/controls/gmctlskprogress.h"

namespace gmctlskprogress_test {
namespace {

u32 s_filled, s_pressed;
int ParentProc(const FrameMsgHdr &hdr, void *msg, void *out) {
    if (hdr.msgId == FRAME_MSG_NOTIFY) {
        const FrameMsgNotify &n = *(const FrameMsgNotify *)msg;
        s_filled += n.notifyId == GM_SKILL_PROGRESS_NOTIFY_FILLED;
        s_pressed += n.notifyId == GM_SKILL_PROGRESS_NOTIFY_PRESSED;
    }
    return FrameDefProc(hdr, msg, out);
}

class SkillProgress : public ui_skin::UiSkinFixture {
protected:
    void SetUp() override {
        ui_skin::UiSkinFixture::SetUp();
        s_filled = s_pressed = 0;
        m_parent = Create(0, 0, ParentProc, nullptr, {0, 0, (float)ui_skin::W, (float)ui_skin::H});
    }
    FrameId Control(u32 styles, const MathRect &r) {
        const FrameId f = FrameCreate(m_parent, styles, 9, GmCtlSkProgressProc, nullptr, nullptr);
        FrameSetRectEx(f, {r.x0, r.y0}, {r.x1, r.y1}, FRAME_ANCHOR_LEFT | FRAME_ANCHOR_BOTTOM);
        Settle();
        return f;
    }
    // `seconds` of the frame system in steps of 0.05: ticks, timers, fades.
    void Run(float seconds) {
        for (float t = 0; t < seconds - 1e-4f; t += 0.05f) {
            FrameMsgTick tick = {0.05f, 0.05f};
            IFrameBroadcast(FRAME_MSG_TICK, &tick, nullptr);
            IFrameAdvanceTimers(0.05f);
            FrameContentUpdate(0.05f);
        }
        Settle();
    }
    static u32 Bar(FrameId f, u32 msgId) {
        u32 value = 12345;
        FrameSendMessage(FrameGetChild(f, GM_SKILL_PROGRESS_CHILD_BAR), msgId, nullptr, &value);
        return value;
    }
    static MathRect Rect(FrameId child) {
        MathVec2 pos, size, parent;
        u32 anchors;
        FrameGetRects(child, &pos, &size, &parent, &anchors);
        return {pos.x, pos.y, pos.x + size.x, pos.y + size.y};
    }
    static bool Has(FrameId f, i32 code) { return FrameGetChild(f, code) != 0; }
    FrameId m_parent = 0;
};

TEST_F(SkillProgress, TheBarFillsOverTheActivationInThousandthsAndTellsItsOwnerOnce) {
    const FrameId f = Control(0, {20, 20, 200, 40});
    const float seconds = 2.5f;
    FrameSendMessage(f, GM_SKILL_PROGRESS_MSG_START, (void *)&seconds, nullptr);
    EXPECT_EQ(Bar(f, CTL_PROGRESS_MSG_GET_MAX), 2500u);
    EXPECT_EQ(Bar(f, CTL_PROGRESS_MSG_GET_CURRENT), 0u);
    Run(1.0f);
    // A second's thousandths, and the drawn frames' own short ticks.
    EXPECT_GE(Bar(f, CTL_PROGRESS_MSG_GET_CURRENT), 1000u);
    EXPECT_LE(Bar(f, CTL_PROGRESS_MSG_GET_CURRENT), 1100u);
    EXPECT_EQ(s_filled, 0u);
    Run(1.5f);
    EXPECT_EQ(Bar(f, CTL_PROGRESS_MSG_GET_CURRENT), 2500u);
    EXPECT_EQ(s_filled, 1u);
    Run(1.0f);
    EXPECT_EQ(s_filled, 1u);
    UiProgressActionState look = {};
    ASSERT_TRUE(UiProgressGetActionState(FrameGetChild(f, GM_SKILL_PROGRESS_CHILD_BAR), &look));
    EXPECT_EQ(look.currentSource, GM_SKILL_PROGRESS_SKIN_FILLING);
    FrameDestroy(f);
}

// A broken-off use stops the bar and shows two flashes that fade at their
// own speeds; a finished one shows one flash on the icon; the bar alone
// shows none.
TEST_F(SkillProgress, FinishedAndInterruptedUsesFlashEachInItsOwnWay) {
    const struct {
        const char *what;
        u32 styles, message;
        bool finished, brokenBar, broken;
        u32 skin, pulse;
    } cases[] = {
        {"finished", 0, GM_SKILL_PROGRESS_MSG_FINISHED, true, false, false, GM_SKILL_PROGRESS_SKIN_FINISHED, 1},
        {"interrupted", 0, GM_SKILL_PROGRESS_MSG_INTERRUPTED, false, true, true, GM_SKILL_PROGRESS_SKIN_BROKEN, 0},
        {"finished, bar alone", GM_SKILL_PROGRESS_STYLE_BAR_ONLY, GM_SKILL_PROGRESS_MSG_FINISHED, false, false, false,
         GM_SKILL_PROGRESS_SKIN_FINISHED, 1},
        {"interrupted, bar alone", GM_SKILL_PROGRESS_STYLE_BAR_ONLY, GM_SKILL_PROGRESS_MSG_INTERRUPTED, false, false,
         false, GM_SKILL_PROGRESS_SKIN_BROKEN, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const FrameId f = Control(c.styles, {20, 20, 200, 40});
        EXPECT_EQ(Has(f, GM_SKILL_PROGRESS_CHILD_ICON), !(c.styles & GM_SKILL_PROGRESS_STYLE_BAR_ONLY));
        const float seconds = 3.0f;
        FrameSendMessage(f, GM_SKILL_PROGRESS_MSG_START, (void *)&seconds, nullptr);
        Run(1.0f);
        FrameSendMessage(f, c.message, nullptr, nullptr);
        const u32 stopped = Bar(f, CTL_PROGRESS_MSG_GET_CURRENT);
        EXPECT_EQ(Has(f, GM_SKILL_PROGRESS_CHILD_FLASH_FINISHED), c.finished);
        EXPECT_EQ(Has(f, GM_SKILL_PROGRESS_CHILD_FLASH_BROKEN_BAR), c.brokenBar);
        EXPECT_EQ(Has(f, GM_SKILL_PROGRESS_CHILD_FLASH_BROKEN), c.broken);
        UiProgressActionState look = {};
        ASSERT_TRUE(UiProgressGetActionState(FrameGetChild(f, GM_SKILL_PROGRESS_CHILD_BAR), &look));
        EXPECT_EQ(look.currentSource, c.skin);
        EXPECT_EQ(look.pulseKind, c.pulse);
        if (c.message == GM_SKILL_PROGRESS_MSG_INTERRUPTED) {
            Run(0.5f);
            EXPECT_EQ(Bar(f, CTL_PROGRESS_MSG_GET_CURRENT), stopped) << "an interrupted bar stands still";
        }
        if (c.brokenBar) {
            // The bar's flash: 0.2 s in, 0.7 s out; the icon's: 1.3 s in, 2.5 s out.
            Run(0.6f);
            EXPECT_FALSE(Has(f, GM_SKILL_PROGRESS_CHILD_FLASH_BROKEN_BAR));
            EXPECT_TRUE(Has(f, GM_SKILL_PROGRESS_CHILD_FLASH_BROKEN));
            Run(2.9f);
            EXPECT_FALSE(Has(f, GM_SKILL_PROGRESS_CHILD_FLASH_BROKEN));
        }
        if (c.finished) {
            Run(1.4f);
            EXPECT_FALSE(Has(f, GM_SKILL_PROGRESS_CHILD_FLASH_FINISHED)) << "0.2 s in, 1.1 s out";
        }
        FrameDestroy(f);
    }
}

TEST_F(SkillProgress, FinishedFullShowsTheBarFullAndTheSkillIsKept) {
    constexpr u32 SKILL = 12;
    const FrameId f = Control(0, {20, 20, 200, 40});
    FrameSendMessage(f, GM_SKILL_PROGRESS_MSG_SET_SKILL, (void *)(unsigned_ptr)SKILL, nullptr);
    u32 skill = 0;
    EXPECT_EQ(FrameSendMessage(f, GM_SKILL_PROGRESS_MSG_GET_SKILL, nullptr, &skill), 1);
    EXPECT_EQ(skill, SKILL);
    FrameSendMessage(f, GM_SKILL_PROGRESS_MSG_FINISHED_FULL, nullptr, nullptr);
    EXPECT_EQ(Bar(f, CTL_PROGRESS_MSG_GET_MAX), 1u);
    EXPECT_EQ(Bar(f, CTL_PROGRESS_MSG_GET_CURRENT), 1u);
    EXPECT_TRUE(Has(f, GM_SKILL_PROGRESS_CHILD_FLASH_FINISHED));
    FrameDestroy(f);
}

// Wide: the icon a square at the left, the bar beside it. Narrow: the bar
// across the width, towards the middle of the screen from the icon. The
// flashes lie over what they mark.
TEST_F(SkillProgress, IconBarAndFlashesArePlacedByShapeAndHalfOfTheScreen) {
    const struct {
        const char *what;
        MathRect placed; // {x, y, width, height}
        bool barAbove;
    } cases[] = {
        {"wide, lower half", {20, 20, 200, 40}, false},
        {"narrow, lower half", {20, 20, 40, 80}, true},
        {"narrow, upper half", {20, 260, 40, 80}, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const FrameId f = Control(0, c.placed);
        FrameSendMessage(f, GM_SKILL_PROGRESS_MSG_FINISHED, nullptr, nullptr);
        FrameSendMessage(f, GM_SKILL_PROGRESS_MSG_INTERRUPTED, nullptr, nullptr);
        Settle();
        const MathRect icon = Rect(FrameGetChild(f, GM_SKILL_PROGRESS_CHILD_ICON));
        const MathRect bar = Rect(FrameGetChild(f, GM_SKILL_PROGRESS_CHILD_BAR));
        const float w = c.placed.x1, h = c.placed.y1;
        const float side = w < h ? w : h;
        EXPECT_FLOAT_EQ(icon.x1 - icon.x0, side);
        EXPECT_FLOAT_EQ(icon.y1 - icon.y0, side);
        EXPECT_FLOAT_EQ(icon.x0, 0);
        EXPECT_GT(bar.y1 - bar.y0, 0);
        if (w / h >= GM_SKILL_PROGRESS_WIDE_ASPECT) {
            EXPECT_FLOAT_EQ(bar.x0, side);
            EXPECT_FLOAT_EQ(bar.x1, w);
            EXPECT_NEAR((bar.y0 + bar.y1) / 2, h / 2, 0.01f);
        } else {
            EXPECT_FLOAT_EQ(bar.x0, 0);
            EXPECT_FLOAT_EQ(bar.x1, w);
            if (c.barAbove)
                EXPECT_GE(bar.y0, icon.y1 - 0.01f);
            else
                EXPECT_LE(bar.y1, icon.y0 + 0.01f);
        }
        CtlExpectRect(Rect(FrameGetChild(f, GM_SKILL_PROGRESS_CHILD_FLASH_FINISHED)), icon);
        CtlExpectRect(Rect(FrameGetChild(f, GM_SKILL_PROGRESS_CHILD_FLASH_BROKEN)), icon);
        CtlExpectRect(Rect(FrameGetChild(f, GM_SKILL_PROGRESS_CHILD_FLASH_BROKEN_BAR)), bar);
        FrameDestroy(f);
    }
}

} // namespace
} // namespace gmctlskprogress_test
