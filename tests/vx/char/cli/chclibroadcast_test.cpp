// What the interface hears of the controlled character and the displays:
// the server's value resets and changes the controlled character, a walk
// given up stops it, and a display's new name override is announced once.
#include <gtest/gtest.h>

#include "tests/vx/char/cli/char_frame_fixture.h"

namespace broadcast_test {

using char_test::CharFrameFixture;
using char_test::CodedName;

constexpr u32 PLAYER = 4;
constexpr u32 AGENT = 10;
const u32 NO_LOOK[CHAR_APPEARANCE_WORDS] = {};

// The character exists after SetUp, but no value has been sent for it yet; tests that need it
// controlled send one with bit 0x1 themselves.
class CharBroadcast : public CharFrameFixture {
protected:
    void SetUp() override {
        CharFrameFixture::SetUp();
        WithWorld();
        MissionStateSetPlayerId(PLAYER);
        CharCliOnPlayer(PLAYER, AGENT, NO_LOOK, u"Ada");
        ASSERT_EQ(Create(AGENT, CHAR_CLASS_PLAYER_BASE + PLAYER, 50, 500), 1u);
        // Drops whatever the setup itself announced, so a test can compare the whole list of heard
        // ids exactly.
        s_heard.clear();
    }
};

TEST_F(CharBroadcast, TheServersValueResetsAndChangesTheControlledCharacter) {
    // The class is described before an agent of it is created, since an undescribed monster class
    // gets logged.
    CharCliOnMonsterClass(3, NO_LOOK, CodedName(u"Wolf").c_str());
    ASSERT_EQ(Create(20, CHAR_CLASS_MONSTER_BASE + 3, 50, 600), 1u);
    // Bit 0x2 announces the reset and bit 0x1 the change. The rows run in order on the same
    // agents, so the third row also shows that the change is announced again for a character that
    // is already controlled.
    const struct {
        const char *name;
        u32 agent;
        u32 value;
        std::vector<u32> ids;
    } rows[] = {
        {"reset only", AGENT, 0x2, {UI_MSG_CONTROLLED_RESET}},
        {"controlled only", AGENT, 0x1, {UI_MSG_CONTROLLED_CHANGED}},
        {"both: the reset first", AGENT, 0x3, {UI_MSG_CONTROLLED_RESET, UI_MSG_CONTROLLED_CHANGED}},
        {"a monster is never controlled", 20, 0x1, {}},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        s_heard.clear();
        Value(row.agent, row.value);
        EXPECT_EQ(Ids(), row.ids);
        // Rows without a change message skip this loop; the id comparison above has already
        // checked that none came.
        for (const auto &heard : HeardOf(UI_MSG_CONTROLLED_CHANGED))
            EXPECT_EQ(heard.values, std::vector<u32>{PLAYER}) << "the payload is the controlled player's id";
    }
}

TEST_F(CharBroadcast, GivingUpAWalkStopsOnlyTheControlledCharacter) {
    CharCliOnPlayer(5, 11, NO_LOOK, u"Bo");
    ASSERT_EQ(Create(11, CHAR_CLASS_PLAYER_BASE + 5, 50, 600), 1u);
    Value(AGENT, 0x1);
    // Removes the change message that the value above caused, leaving only what StopMoving sends.
    s_heard.clear();
    CharCliAgentGetChar(11)->StopMoving();
    EXPECT_TRUE(s_heard.empty()) << "another player's character";
    // No walk was begun in this test, so the message comes from the call itself, not from a
    // movement ending.
    CharCliAgentGetChar(AGENT)->StopMoving();
    EXPECT_EQ(Ids(), std::vector<u32>{UI_MSG_CONTROLLED_STOPPED});
}

TEST_F(CharBroadcast, ADisplaysNewNameIsAnnouncedOnce) {
    const std::u16string keeper = CodedName(u"Keeper"), warden = CodedName(u"Warden");
    // Only agent 30 gets a display. Of the five names that follow, the first and the fourth are
    // announced: the second repeats the override, agent 31 has no display, and the last is not
    // coded text.
    CharCliOnDisplay(30, 1, 0);
    CharCliOnAgentName(30, keeper.c_str());
    CharCliOnAgentName(30, keeper.c_str());
    CharCliOnAgentName(31, CodedName(u"Not shown").c_str());
    CharCliOnAgentName(30, warden.c_str());
    // A name that is not coded text: the override goes, with nothing to
    // announce.
    CharCliOnAgentName(30, u"Plain");
    // Must be an ASSERT, because the lines below index the first two entries.
    ASSERT_EQ(Ids(), (std::vector<u32>{UI_MSG_AGENT_NAME_CHANGED, UI_MSG_AGENT_NAME_CHANGED}));
    EXPECT_EQ(s_heard[0].values, std::vector<u32>{30});
    EXPECT_EQ(s_heard[0].texts, std::vector<std::u16string>{keeper});
    EXPECT_EQ(s_heard[1].texts, std::vector<std::u16string>{warden});
    EXPECT_EQ(CharCliGetContext()->perAgentArray[30].nameOverride, nullptr);
}

TEST_F(CharBroadcast, TheControlledCharacterTurnsTowardAnAgentWhoseInteractionOpens) {
    Value(AGENT, 0x1);
    CharCliOnMonsterClass(3, NO_LOOK, CodedName(u"Keeper").c_str());
    // Agent 21 stands 100 units along +y from the character at (50, 500), so the expected facing
    // is (0, 1).
    ASSERT_EQ(Create(21, CHAR_CLASS_MONSTER_BASE + 3, 50, 600), 1u);
    CharCliOnNpcInteract(21);
    // Filtered by id because the list still holds the messages from the value sent above.
    ASSERT_EQ(HeardOf(UI_MSG_OPEN_NPC_INTERACT).size(), 1u);
    // A quarter turn at 2 pi / 3 rad/s takes 750 ms.
    for (int i = 0; i < 10; ++i)
        Step(100);
    MathVec2 facing;
    AgentGetFacing(&facing, AGENT);
    EXPECT_NEAR(facing.x, 0.0f, 1e-3f);
    EXPECT_NEAR(facing.y, 1.0f, 1e-3f) << "facing the keeper, who stands at +y";

    // An agent that does not exist turns nobody.
    CharCliOnNpcInteract(99);
    // As long as the whole wait for the first turn, so a turn wrongly begun would show in the
    // facing.
    Step(1000);
    AgentGetFacing(&facing, AGENT);
    EXPECT_NEAR(facing.y, 1.0f, 1e-3f);
}

} // namespace broadcast_test
