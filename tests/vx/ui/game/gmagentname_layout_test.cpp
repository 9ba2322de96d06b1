// The agent name label's layout with real fonts: the profession text at the
// left, the name 6 units to its right, both centred in a client area one
// unit lower; measured as both widths and the gap, as high as the higher
// text; without a name text only the profession text counts; style 0x4000
// draws at half opacity.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "engine/controls/ctltextml.h"
#include "engine/frame/framecontent.h"
#include "engine/frame/framedispatch.h"
#include "engine/frame/framelife.h"
#include "engine/frame/framerect.h"
#include "engine/frame/framerelation.h"
#include "engine/text/text.h"
#include "tests/vx/ui/ui_skin_fixture.h"
#include "vx/ui/game/gmagentname.h"

namespace gm_agent_name_layout_test {

using ui_skin::UiSkinFixture;

constexpr float WIDTH = 300, HEIGHT = 30;

class GmAgentNameLayout : public UiSkinFixture {
protected:
    FrameId Label(u32 styles) {
        const FrameId label = FrameCreate(0, styles, 1, GmAgentNameProc, nullptr, nullptr);
        FrameSetRect(label, {10, 10}, {WIDTH, HEIGHT});
        const GmAgentNameProfessions professions = {1, 2, 20};
        FrameSendMessage(label, GM_AGENT_NAME_MSG_SET_PROFESSIONS, (void *)&professions, nullptr);
        Arrive(FrameGetChild(label, GM_AGENT_NAME_CHILD_PROFESSION), 0, u"W/Mo20");
        if (const FrameId name = FrameGetChild(label, GM_AGENT_NAME_CHILD_NAME)) {
            FrameSendMessage(label, GM_AGENT_NAME_MSG_SET_NAME, (void *)TextEncodeId(3), nullptr);
            Arrive(name, 0, u"Ada Vale of the Lake");
        }
        return label;
    }
    static MathVec2 Measure(FrameId f) {
        MathVec2 size = {0, 0};
        FrameMeasure(&size, f, {WIDTH, HEIGHT});
        return size;
    }
    // {x, y, width, height} of a child inside the label, after a layout pass.
    static std::vector<float> Place(FrameId label, i32 code) {
        IFrameLayoutPass();
        MathRect outer, inner;
        FrameGetFrameRect(&outer, label);
        FrameGetFrameRect(&inner, FrameGetChild(label, code));
        return {inner.x0 - outer.x0, inner.y0 - outer.y0, inner.x1 - inner.x0, inner.y1 - inner.y0};
    }
};

TEST_F(GmAgentNameLayout, ProfessionThenNameCentredOneUnitLow) {
    const FrameId label = Label(0);
    const MathVec2 profession = Measure(FrameGetChild(label, GM_AGENT_NAME_CHILD_PROFESSION));
    const MathVec2 name = Measure(FrameGetChild(label, GM_AGENT_NAME_CHILD_NAME));
    ASSERT_GT(profession.x, 0);
    ASSERT_GT(name.x, profession.x) << "the texts arrived";
    EXPECT_EQ(Place(label, GM_AGENT_NAME_CHILD_PROFESSION),
              (std::vector<float>{0, (HEIGHT - profession.y) / 2 - 1, profession.x, profession.y}));
    EXPECT_EQ(Place(label, GM_AGENT_NAME_CHILD_NAME),
              (std::vector<float>{profession.x + 6, (HEIGHT - name.y) / 2 - 1, name.x, name.y}));
    const MathVec2 measured = Measure(label);
    EXPECT_EQ(measured.x, profession.x + 6 + name.x);
    EXPECT_EQ(measured.y, std::max(profession.y, name.y));
    EXPECT_EQ(FrameGetOpacity(label), 1.0f);
    FrameDestroy(label);
}

TEST_F(GmAgentNameLayout, WithoutANameOnlyTheProfessionTextCounts) {
    const FrameId label = Label(GM_AGENT_NAME_STYLE_NO_NAME | GM_AGENT_NAME_STYLE_HALF_OPAQUE);
    ASSERT_FALSE(FrameGetChild(label, GM_AGENT_NAME_CHILD_NAME));
    const MathVec2 profession = Measure(FrameGetChild(label, GM_AGENT_NAME_CHILD_PROFESSION));
    const MathVec2 measured = Measure(label);
    EXPECT_EQ(measured.x, profession.x);
    EXPECT_EQ(measured.y, profession.y);
    // The name message has no text to go to.
    FrameSendMessage(label, GM_AGENT_NAME_MSG_SET_NAME, (void *)TextEncodeId(3), nullptr);
    EXPECT_EQ(FrameGetOpacity(label), 0.5f);
    FrameDestroy(label);
}

} // namespace gm_agent_name_layout_test
