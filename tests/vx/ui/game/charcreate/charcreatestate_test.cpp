// The state bar: a click on any state's button (through the button
// control's own click) goes to that state, lights that button alone and
// tells the model frame the camera view; the first three states keep the
// standing view once a later state has been seen. The buttons stand side
// by side, centred in the bar, the current one as wide as its label and
// its caps, the others one square of the art.
#include <gtest/gtest.h>

#include <vector>

#include "engine/controls/ctlbutton.h"
#include "engine/frame/framedispatch.h"
#include "engine/frame/framelife.h"
#include "engine/frame/framerect.h"
#include "engine/frame/framerelation.h"
#include "tests/vx/ui/game/charcreate/creation_fixture.h"
#include "vx/ui/game/charcreate/charcreatecontext.h"
#include "vx/ui/game/charcreate/charcreatestate.h"
#include "vx/ui/uigame.h"
#include "vx/ui/uipregame.h"

namespace charcreate_state_test {

std::vector<u32> s_views;

// The model frame: records the camera views it is told.
int ModelFrame(const FrameMsgHdr &hdr, void *msg, void *out) {
    if (hdr.msgId == UI_PREGAME_MSG_SET_CAMERA_STATE)
        s_views.push_back(FrameMsgValue(msg));
    return FrameCallBaseProc(hdr, msg, out);
}

class StateBar : public CreationFixture {
protected:
    void SetUp() override {
        CreationFixture::SetUp();
        m_model = FrameCreate(0, 0, 5, ModelFrame, nullptr, u"Model");
        m_context = CrContextCreate(m_model);
        CrContextStart(m_context, 0);
        s_views.clear();
        m_bar = FrameCreate(0, 0, 9, CrStateBarProc, m_context, u"State");
    }
    void TearDown() override {
        if (m_bar)
            FrameDestroy(m_bar);
        CreationFixture::TearDown();
    }
    void AfterContext() override { FrameDestroy(m_model); }
    FrameId Button(u32 state) const { return FrameGetChild(m_bar, (i32)state); }
    std::vector<u32> Lit() const {
        std::vector<u32> lit;
        for (u32 state = 0; state < CREATE_STATES; ++state) {
            u32 checked = 0;
            FrameSendMessage(Button(state), CTLBTN_MSG_GET_CHECKED, nullptr, &checked);
            if (checked)
                lit.push_back(state);
        }
        return lit;
    }

    FrameId m_model = 0, m_bar = 0;
};

TEST_F(StateBar, AClickGoesToItsStateAndTheCameraFollows) {
    EXPECT_EQ(s_views, (std::vector<u32>{UI_PREGAME_CAMERA_LOGIN}));
    EXPECT_EQ(Lit(), (std::vector<u32>{CR_STATE_CHAPTER}));
    const struct {
        u32 state, view;
    } clicks[] = {
        {CR_STATE_SEX, UI_PREGAME_CAMERA_LOGIN},
        {CR_STATE_PROFESSION, UI_PREGAME_CAMERA_LOGIN},
        {CR_STATE_APPEARANCE, UI_PREGAME_CAMERA_CREATE_CLOSE},
        {CR_STATE_CHAPTER, UI_PREGAME_CAMERA_CHAR_SELECT}, // the appearance was seen
        {CR_STATE_BODY, UI_PREGAME_CAMERA_CREATE_WIDE},
        {CR_STATE_NAME, UI_PREGAME_CAMERA_CHAR_SELECT},
        {CR_STATE_SEX, UI_PREGAME_CAMERA_CHAR_SELECT},
    };
    for (const auto &c : clicks) {
        SCOPED_TRACE(c.state);
        s_views.clear();
        FrameSendMessage(Button(c.state), CTLBTN_MSG_CLICK, nullptr, nullptr);
        EXPECT_EQ(CrContextGetState(m_context), c.state);
        EXPECT_EQ(s_views, (std::vector<u32>{c.view}));
        EXPECT_EQ(Lit(), (std::vector<u32>{c.state}));
    }
    // A name state seen first also keeps the standing view afterwards.
    FrameDestroy(m_bar);
    CrContextSetState(m_context, CR_STATE_CHAPTER);
    m_bar = FrameCreate(0, 0, 9, CrStateBarProc, m_context, u"State");
    CrContextSetState(m_context, CR_STATE_NAME);
    s_views.clear();
    CrContextSetState(m_context, CR_STATE_PROFESSION);
    EXPECT_EQ(s_views, (std::vector<u32>{UI_PREGAME_CAMERA_CHAR_SELECT}));
}

TEST_F(StateBar, ButtonsStandSideBySideCentred) {
    FrameSetRect(m_bar, {0, 0}, {1000, 40});
    IFrameLayoutPass();
    float total = 0;
    std::vector<MathVec2> pos, size;
    for (u32 state = 0; state < CREATE_STATES; ++state) {
        MathVec2 p = {}, s = {}, parent = {};
        u32 anchor = 0;
        FrameGetRects(Button(state), &p, &s, &parent, &anchor);
        pos.push_back(p);
        size.push_back(s);
        total += s.x;
    }
    // The current state's bar spans its label and two caps (its label
    // shows in the creation pictures), at least a square; every other
    // state's place is one square of the art, not a sliver.
    EXPECT_GE(size[CR_STATE_CHAPTER].x, 32);
    for (u32 state = CR_STATE_PROFESSION; state < CREATE_STATES; ++state)
        EXPECT_EQ(size[state].x, 32) << state;
    EXPECT_NEAR(pos[0].x, (1000 - total) / 2, 1e-3);
    for (u32 state = 1; state < CREATE_STATES; ++state)
        EXPECT_NEAR(pos[state].x, pos[state - 1].x + size[state - 1].x, 1e-3) << state;
    EXPECT_EQ(CrStateLabelText(CR_STATE_NAME), 350u);
}

} // namespace charcreate_state_test
