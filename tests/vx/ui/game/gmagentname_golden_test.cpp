// Agent name labels drawn with the asset pack's texts and compared with a
// reviewed golden picture: two professions with the level before the name,
// the same without the level number, one profession, the level alone, and
// a profession text alone at half opacity.
#include <gtest/gtest.h>

#include "engine/frame/framedispatch.h"
#include "engine/frame/framelife.h"
#include "engine/frame/framerect.h"
#include "engine/frame/framerelation.h"
#include "engine/text/text.h"
#include "tests/vx/ui/screens/ui_screen_fixture.h"
#include "vx/ui/game/gmagentname.h"

namespace gm_agent_name_golden_test {

constexpr u32 SCREEN_W = 220, SCREEN_H = 110;
// The pack's text that shows its literal parameter.
constexpr u32 TEXT_LITERAL = 2729;

class GmAgentNameGolden : public ui_screen::ScreenFixture {
protected:
    GmAgentNameGolden() : ScreenFixture(SCREEN_W, SCREEN_H) {}

    FrameId Label(u32 styles, GmAgentNameProfessions professions, const char16_t *name, float y) {
        const FrameId label = FrameCreate(0, styles, (i32)++m_count, GmAgentNameProc, nullptr, nullptr);
        FrameSendMessage(label, GM_AGENT_NAME_MSG_SET_PROFESSIONS, (void *)&professions, nullptr);
        if (name)
            FrameSendMessage(label, GM_AGENT_NAME_MSG_SET_NAME,
                             (void *)TextEncodeIdParams(TEXT_LITERAL, TEXT_PARAM_STR1, name, 0), nullptr);
        FrameSetRectEx(label, {8, y}, {SCREEN_W - 16, 18}, FRAME_ANCHOR_LEFT | FRAME_ANCHOR_BOTTOM);
        return label;
    }
    u32 m_count = 0;
};

TEST_F(GmAgentNameGolden, ProfessionsLevelsAndNames) {
    const FrameId labels[] = {
        Label(0, {1, 2, 20}, u"Ada Vale", 86),
        Label(0, {1, 2, GM_AGENT_NAME_NO_LEVEL}, u"Ada Vale", 66),
        Label(0, {3, 0, 7}, u"Bo Reed", 46),
        Label(0, {0, 0, 5}, u"Grey Wolf", 26),
        Label(GM_AGENT_NAME_STYLE_NO_NAME | GM_AGENT_NAME_STYLE_HALF_OPAQUE, {10, 9, 15}, nullptr, 6),
    };
    SettleUntil([&] {
        for (FrameId label : labels) {
            MathVec2 size = {0, 0};
            FrameMeasure(&size, label, {SCREEN_W, 18});
            if (size.x <= 6)
                return false;
        }
        return true;
    });
    golden::Image picture;
    Frame(0, &picture);
    EXPECT_TRUE(golden::Match("gmagentname_labels", picture));
    for (FrameId label : labels)
        FrameDestroy(label);
}

} // namespace gm_agent_name_golden_test
