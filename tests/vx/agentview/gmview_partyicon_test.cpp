// Party icons over the agents of an outpost: a party's leader (a player who
// follows itself) shows its party's size, or its portrait for a party of
// one; a member, the local player and the maps that show no parties show
// none. Icons come with the view's entry and the leader's view and follow
// the server's follow links and party states through the character client.
#include <gtest/gtest.h>

#include "tests/vx/agentview/av_fixture.h"
#include "vx/char/cli/chclimodule.h"
#include "vx/ui/game/atbase.h"
#include "vx/ui/game/atname.h"
#include "vx/ui/game/gmview.h"
#include "vx/ui/game/gmviewmsg.h"

namespace gmview_partyicon_test {

using av_test::AvFixture;

constexpr u32 PLAYER = 4, LEADER = 5, MEMBER = 6;
constexpr u32 AGENT = 10, LEADER_AGENT = 11, MEMBER_AGENT = 12;
const u32 NO_LOOK[CHAR_APPEARANCE_WORDS] = {};

// The first map whose row passes the test, 0 when none.
template <typename Test> u32 FindMap(Test test) {
    for (u32 id = 1; id < MISSIONS; ++id) {
        const ConstMissionClientData *row = ConstMissionGetClientData(id);
        if (row && test(*row))
            return id;
    }
    return 0;
}

bool ShowsParties(const ConstMissionClientData &row) {
    return row.region != 1 && row.mapType != 13 && row.mapType != 19 && !(row.mapFlags & 0x80010);
}

class GameViewPartyIcons : public AvFixture {
protected:
    void SetUp() override {
        AvFixture::SetUp();
        WithWorld();
        MissionStateSetPlayerId(PLAYER);
    }
    void TearDown() override {
        if (m_view)
            FrameDestroy(m_view);
        AvFixture::TearDown();
    }
    void Enter(u32 mapId, u32 kind) {
        MissionStateSetMap(mapId, kind);
        if (m_view)
            FrameDestroy(m_view);
        m_view = FrameCreate(0, 0, 6, GmViewProc, nullptr, u"GmView");
        ASSERT_NE(m_view, 0u);
        FrameSetRect(m_view, {0, 0}, {1024, 768});
    }
    static void AddPlayer(u32 player, u32 agent, float x) {
        CharCliOnPlayer(player, agent, NO_LOOK, u"P");
        ASSERT_EQ(Create(agent, CHAR_CLASS_PLAYER_BASE + player, x, 450), 1u);
    }
    u32 Icons(u32 agent) const {
        u32 count = 0;
        for (FrameId child = FrameGetRelative(m_view, FRAME_RELATION_FIRST_CHILD, 0); child;
             child = FrameGetRelative(m_view, FRAME_RELATION_NEXT_SIBLING, child))
            count += FrameGetControlCode(child) == AT_CODE_PARTY + (i32)agent;
        return count;
    }
    bool Portrait(u32 agent) const {
        const FrameId icon = FrameGetChild(m_view, AT_CODE_PARTY + (i32)agent);
        return icon && FrameGetChild(icon, AT_PARTY_CHILD_PORTRAIT) != 0;
    }

    FrameId m_view = 0;
};

// Icons by the follow links and party sizes as the server reports them.
TEST_F(GameViewPartyIcons, LeadersShowTheirPartyInOutposts) {
    const u32 outpost = FindMap(ShowsParties);
    ASSERT_NE(outpost, 0u);
    Enter(outpost, MISSION_MAP_OUTPOST);
    // The leader's follow link and party size come before its view: the view
    // brings the icon.
    CharCliOnPlayer(LEADER, 0, NO_LOOK, u"L");
    CharCliOnMsg178(LEADER, LEADER);
    CharCliOnMsg177(LEADER, 3);
    EXPECT_EQ(Icons(LEADER_AGENT), 0u);
    AddPlayer(LEADER, LEADER_AGENT, 100);
    ASSERT_EQ(Icons(LEADER_AGENT), 1u);
    EXPECT_FALSE(Portrait(LEADER_AGENT)) << "a party of three shows the icon and its size";

    // A new size replaces the icon: a party of one shows the portrait.
    CharCliOnMsg177(LEADER, 1);
    EXPECT_EQ(Icons(LEADER_AGENT), 1u);
    EXPECT_TRUE(Portrait(LEADER_AGENT));

    // A member follows its leader and shows nothing; nor does the local
    // player leading its own party.
    AddPlayer(MEMBER, MEMBER_AGENT, 150);
    CharCliOnMsg178(MEMBER, LEADER);
    EXPECT_EQ(Icons(MEMBER_AGENT), 0u);
    AddPlayer(PLAYER, AGENT, 200);
    CharCliOnMsg178(PLAYER, PLAYER);
    CharCliOnMsg177(PLAYER, 2);
    EXPECT_EQ(Icons(AGENT), 0u);

    // A leader who joins another party loses its icon.
    CharCliOnMsg178(LEADER, MEMBER);
    EXPECT_EQ(Icons(LEADER_AGENT), 0u);
}

// The maps of the client's table that show no parties: a game map and an
// outpost of a type without them.
TEST_F(GameViewPartyIcons, MapsWithoutPartiesShowNone) {
    const struct {
        const char *what;
        u32 map, kind;
    } cases[] = {
        {"game map", FindMap(ShowsParties), MISSION_MAP_GAME},
        {"map type 19", FindMap([](const ConstMissionClientData &row) { return row.mapType == 19; }),
         MISSION_MAP_OUTPOST},
    };
    AddPlayer(LEADER, LEADER_AGENT, 100);
    CharCliOnMsg178(LEADER, LEADER);
    CharCliOnMsg177(LEADER, 3);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_NE(c.map, 0u);
        Enter(c.map, c.kind);
        GmViewCreatePartyIcon(m_view, LEADER);
        FrameBroadcast(UI_MSG_PLAYER_FOLLOW, (void *)(uintptr_t)LEADER, nullptr);
        EXPECT_EQ(Icons(LEADER_AGENT), 0u);
    }
    // The same leader in an outpost that shows parties: the view's entry
    // brings its icon.
    Enter(FindMap(ShowsParties), MISSION_MAP_OUTPOST);
    EXPECT_EQ(Icons(LEADER_AGENT), 1u);
}

} // namespace gmview_partyicon_test
