// The game view's panel names the controlled character and the position it
// is shown at, renewed frame by frame as the character walks; the view's
// frames move the agents' clock on.
#include <gtest/gtest.h>

#include "tests/vx/char/cli/char_frame_fixture.h"
#include "vx/param/param.h"
#include "vx/pref/pref.h"
#include "vx/ui/game/gmview.h"

namespace gmview_label_test {

using char_test::CharFrameFixture;

constexpr u32 PLAYER = 4;
constexpr u32 AGENT = 10;
const u32 NO_LOOK[CHAR_APPEARANCE_WORDS] = {};

// The view's chat window reads the player's preferences, as in the client,
// where they are loaded before any view.
class GameViewLabel : public CharFrameFixture {
protected:
    void SetUp() override {
        ParamReset();
        PrefTestReset();
        ParamParseArguments(u"-prefresetlocal");
        PrefInitialize();
        CharFrameFixture::SetUp();
    }
    void TearDown() override {
        CharFrameFixture::TearDown();
        PrefTestReset();
        ParamReset();
    }
};

TEST_F(GameViewLabel, NamesTheControlledCharacterAndFollowsItsShownPosition) {
    WithWorld();
    const FrameId view = FrameCreate(0, 0, 6, GmViewProc, nullptr, u"GmView");
    ASSERT_NE(view, 0u);
    Pass(16);
    EXPECT_EQ(std::u16string(GmViewGetLabel()), u"GmView") << "nobody controlled yet";

    MissionStateSetPlayerId(PLAYER);
    CharCliOnPlayer(PLAYER, AGENT, NO_LOOK, u"Ada \u00c9lan");
    ASSERT_EQ(Create(AGENT, CHAR_CLASS_PLAYER_BASE + PLAYER, 50, 500), 1u);
    Value(AGENT, 0x3);
    Pass(16);
    EXPECT_EQ(std::u16string(GmViewGetLabel()), u"GmView: Ada \u00c9lan (50, 500)");

    // Walking up the corridor's left arm at 100 units a second: a second of
    // the agents' clock. Without a map the view starts no agent views, so its
    // own frame steps no agent.
    CharCliAgentGetChar(AGENT)->MoveToPoint({{50, 300}, 0, 0});
    Step(1000);
    Pass(16);
    EXPECT_EQ(std::u16string(GmViewGetLabel()), u"GmView: Ada \u00c9lan (50, 400)");
    FrameDestroy(view);
}

} // namespace gmview_label_test
