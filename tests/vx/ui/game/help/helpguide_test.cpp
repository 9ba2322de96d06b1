// The help guide's context: the recent maps and skills it keeps, the UI
// messages that tell of a change, the limits that push out the oldest, and
// the map and skill ids from the server that it refuses.
#include <gtest/gtest.h>

#include <vector>

#include "engine/frame/framedispatch.h"
#include "engine/frame/framelife.h"
#include "tests/support/frame_fixture.h"
#include "vx/const/const.h"
#include "vx/mission/missionmap.h"
#include "vx/ui/game/help/helpguide.h"

namespace helpguide_test {
namespace {

// File-level counters, because the frame procedure is a plain function with no fixture to write
// to. They outlive a test, so SetUp has to zero them before the next one counts.
u32 s_mapMessages, s_skillMessages;

// A frame that counts the context's UI messages.
int ListenerProc(const FrameMsgHdr &hdr, void *msg, void *out) {
    if (hdr.msgId == UI_MSG_HELP_GUIDE_RECENT_MAPS)
        ++s_mapMessages;
    if (hdr.msgId == UI_MSG_HELP_GUIDE_RECENT_SKILLS)
        ++s_skillMessages;
    // Counted messages go on to the default handler as well, so the listener still behaves as an
    // ordinary frame.
    return FrameDefProc(hdr, msg, out);
}

// The listener is created and subscribed before the context and destroyed after it, so a message
// sent at any point in the context's life has a frame to receive it.
class HelpGuideContext : public FrameFixture {
protected:
    void SetUp() override {
        FrameFixture::SetUp();
        s_mapMessages = s_skillMessages = 0;
        m_listener = FrameCreate(0, 0, 1, ListenerProc, nullptr, nullptr);
        FrameSubscribe(m_listener, UI_MSG_HELP_GUIDE_RECENT_MAPS);
        FrameSubscribe(m_listener, UI_MSG_HELP_GUIDE_RECENT_SKILLS);
        HelpGuideCreate();
    }
    void TearDown() override {
        HelpGuideDestroy();
        FrameDestroy(m_listener);
        FrameFixture::TearDown();
    }
    // Reads the list back through the public getter and folds each entry into one number, so order
    // and kind are compared in a single step: map 426 as an outpost (kind 0) becomes 4260, map 415
    // as a game map (kind 1) becomes 4151.
    static std::vector<u32> Maps() {
        // The buffer has one entry more than the limit, so a list that outgrew its limit would
        // show up as an extra id instead of being cut off here.
        HelpGuideMap maps[HELP_GUIDE_RECENT_MAPS + 1] = {};
        const u32 count = HelpGuideGetRecentMaps(maps, HELP_GUIDE_RECENT_MAPS + 1);
        std::vector<u32> ids;
        for (u32 i = 0; i < count; ++i)
            ids.push_back(maps[i].mapId * 10 + maps[i].mapKind);
        return ids;
    }
    static std::vector<u32> Skills() {
        u32 skills[HELP_GUIDE_RECENT_SKILLS + 1] = {};
        const u32 count = HelpGuideGetRecentSkills(skills, HELP_GUIDE_RECENT_SKILLS + 1);
        return std::vector<u32>(skills, skills + count);
    }
    FrameId m_listener = 0;
};

// Maps are written as id * 10 + kind: the front first.
TEST_F(HelpGuideContext, MapsMoveToTheFrontAndTheSameMapTwiceChangesNothing) {
    HelpGuideAddRecentMap(426, HELP_GUIDE_MAP_OUTPOST);
    HelpGuideAddRecentMap(415, HELP_GUIDE_MAP_GAME);
    EXPECT_EQ(s_mapMessages, 2u);
    HelpGuideAddRecentMap(415, HELP_GUIDE_MAP_GAME);
    EXPECT_EQ(s_mapMessages, 2u) << "the same map twice in a row sends nothing";
    EXPECT_EQ(Maps(), (std::vector<u32>{4151, 4260}));
    // Map 426 is in the list but not at its front, so this add counts as a change: it sends a
    // message and moves the entry without leaving a second copy behind.
    HelpGuideAddRecentMap(426, HELP_GUIDE_MAP_OUTPOST);
    EXPECT_EQ(s_mapMessages, 3u);
    EXPECT_EQ(Maps(), (std::vector<u32>{4260, 4151})) << "an older map moves to the front";
    // An entry is matched by id and kind together. The front is already 426 as an outpost, yet 426
    // as a game map goes in as a third entry.
    HelpGuideAddRecentMap(426, HELP_GUIDE_MAP_GAME);
    EXPECT_EQ(Maps(), (std::vector<u32>{4261, 4260, 4151})) << "outpost and game map of one id are two entries";
    EXPECT_EQ(s_skillMessages, 0u);
}

TEST_F(HelpGuideContext, TheSixthMapAndTheNineteenthSkillPushOutTheOldest) {
    // Adds ids 1 to 6 to a list of five. Each id is new, so each add sends a message, and id 1 is
    // the one missing from the result.
    for (u32 map = 1; map <= HELP_GUIDE_RECENT_MAPS + 1; ++map)
        HelpGuideAddRecentMap(map, HELP_GUIDE_MAP_GAME);
    EXPECT_EQ(Maps(), (std::vector<u32>{61, 51, 41, 31, 21}));
    EXPECT_EQ(s_mapMessages, HELP_GUIDE_RECENT_MAPS + 1);

    for (u32 skill = 1; skill <= HELP_GUIDE_RECENT_SKILLS + 1; ++skill)
        HelpGuideAddRecentSkill(skill);
    const std::vector<u32> skills = Skills();
    ASSERT_EQ(skills.size(), HELP_GUIDE_RECENT_SKILLS);
    EXPECT_EQ(skills.front(), HELP_GUIDE_RECENT_SKILLS + 1);
    EXPECT_EQ(skills.back(), 2u) << "skill 1, met longest ago, is gone";
    EXPECT_EQ(s_skillMessages, HELP_GUIDE_RECENT_SKILLS + 1);
    // A skill met again inside a full list moves; nothing drops out.
    HelpGuideAddRecentSkill(5);
    EXPECT_EQ(Skills().front(), 5u);
    EXPECT_EQ(Skills().size(), HELP_GUIDE_RECENT_SKILLS);
    EXPECT_EQ(Skills().back(), 2u);
    // Skill 5 is already at the front, so this add is silent. The total is 19 first-time adds plus
    // the one move above, which is the limit of 18 plus 2.
    HelpGuideAddRecentSkill(5);
    EXPECT_EQ(s_skillMessages, HELP_GUIDE_RECENT_SKILLS + 2);
}

// Ids from the server beyond the game's maps and skills, and a kind that is
// neither outpost nor game map, are logged and change nothing.
TEST_F(HelpGuideContext, IdsBeyondTheGamesMapsAndSkillsAreRefused) {
    // One valid entry goes into each list first, so a refusal can be seen both as an unchanged
    // list and as a message count that stays at 1.
    HelpGuideAddRecentMap(7, HELP_GUIDE_MAP_OUTPOST);
    HelpGuideAddRecentSkill(9);
    // Three ways to be refused: the first id past the last map, the largest u32, and a valid id
    // (8) with a kind that is neither 0 nor 1.
    const struct {
        u32 map, kind;
    } maps[] = {{MISSIONS, HELP_GUIDE_MAP_OUTPOST}, {0xFFFFFFFF, HELP_GUIDE_MAP_GAME}, {8, 2}};
    for (const auto &m : maps)
        HelpGuideAddRecentMap(m.map, m.kind);
    for (u32 skill : {CONST_SKILLS, 0xFFFFFFFFu})
        HelpGuideAddRecentSkill(skill);
    EXPECT_EQ(Maps(), (std::vector<u32>{70}));
    EXPECT_EQ(Skills(), (std::vector<u32>{9}));
    EXPECT_EQ(s_mapMessages, 1u);
    EXPECT_EQ(s_skillMessages, 1u);
    // The highest valid ids must still be accepted. Together with the refused MISSIONS and
    // CONST_SKILLS this fixes the limit exactly, with no id lost at the edge.
    HelpGuideAddRecentMap(MISSIONS - 1, HELP_GUIDE_MAP_GAME);
    HelpGuideAddRecentSkill(CONST_SKILLS - 1);
    EXPECT_EQ(Maps().front(), (MISSIONS - 1) * 10 + 1);
    EXPECT_EQ(Skills().front(), CONST_SKILLS - 1);
}

TEST_F(HelpGuideContext, InvalidatingEmptiesBothListsAndTheContextStays) {
    HelpGuideAddRecentMap(7, HELP_GUIDE_MAP_OUTPOST);
    HelpGuideAddRecentSkill(9);
    HelpGuideInvalidate();
    EXPECT_TRUE(HelpGuideExists());
    EXPECT_TRUE(Maps().empty());
    EXPECT_TRUE(Skills().empty());
    // Without the invalidation this would repeat the front entry and stay silent. The count of 2
    // is made up of the two adds, so emptying the list sends no map message of its own.
    HelpGuideAddRecentMap(7, HELP_GUIDE_MAP_OUTPOST);
    EXPECT_EQ(s_mapMessages, 2u) << "after emptying, the same map is new again";
    // EXPECT_DEATH runs its statement in a child process, so the context here survives and can be
    // destroyed below. The text is a pattern looked for in the child's error output.
    EXPECT_DEATH(HelpGuideCreate(), "!HelpGuide::s_context");
    HelpGuideDestroy();
    EXPECT_FALSE(HelpGuideExists());
    EXPECT_DEATH(HelpGuideAddRecentSkill(1), "HelpGuide::s_context");
    EXPECT_DEATH(HelpGuideInvalidate(), "HelpGuide::s_context");
    HelpGuideCreate(); // for TearDown
}

} // namespace
} // namespace helpguide_test
