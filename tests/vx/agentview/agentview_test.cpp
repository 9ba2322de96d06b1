// The agent-view API: the views of character agents come and go with the
// agents and are announced; a frame of no time does nothing; cinematic mode
// keeps the hide counter and the shadow quality it found.
#include <gtest/gtest.h>

#include "tests/vx/agentview/av_fixture.h"
#include "vx/char/cli/chclichallenge.h"

namespace agentview_test {

using av_test::AvFixture;

constexpr u32 PLAYER = 4;
constexpr u32 AGENT = 10;
const u32 NO_LOOK[CHAR_APPEARANCE_WORDS] = {};

// A fatal failure in WithWorld ends SetUp before m_world is set. The test body is then skipped,
// and the base TearDown leaves the views and the map alone.
class AgentViewApi : public AvFixture {
protected:
    void SetUp() override {
        // The base goes first: the map and the views start on the preferences, frames and listener
        // it sets up.
        AvFixture::SetUp();
        WithWorld();
    }
};

TEST_F(AgentViewApi, ACharacterViewComesAndGoesWithItsAgent) {
    CharCliOnPlayer(PLAYER, AGENT, NO_LOOK, u"Ada");
    s_heard.clear();
    // The class value carries the player number, base + 4 here, which the view must give back as
    // m_playerId. Create dispatches the notifications before it returns, so the view can be looked
    // up at once.
    ASSERT_EQ(Create(AGENT, CHAR_CLASS_PLAYER_BASE + PLAYER, 50, 500), 1u);
    ASSERT_NE(View(AGENT), nullptr);
    EXPECT_EQ(View(AGENT)->m_playerId, PLAYER);
    EXPECT_TRUE(AvValidate(AGENT));
    EXPECT_EQ(AvGetKind(AGENT), AV_KIND_CHAR);
    ASSERT_EQ(HeardOf(UI_MSG_AGENT_VIEW_CREATED).size(), 1u);
    // The payload of this message is the agent id itself, which the listener keeps as the single
    // word.
    EXPECT_EQ(HeardOf(UI_MSG_AGENT_VIEW_CREATED)[0].words[0], AGENT);

    // The server removes the agent: its view goes and the interface is told.
    Remove(AGENT);
    EXPECT_EQ(View(AGENT), nullptr);
    EXPECT_FALSE(AvValidate(AGENT));
    ASSERT_EQ(HeardOf(UI_MSG_AGENT_VIEW_REMOVED).size(), 1u);
    EXPECT_EQ(HeardOf(UI_MSG_AGENT_VIEW_REMOVED)[0].words[0], AGENT);

    // Removing a view that is not there is still announced.
    AvRemoveCharView(77);
    // The list was not cleared after the first removal, so the new broadcast is the second entry.
    ASSERT_EQ(HeardOf(UI_MSG_AGENT_VIEW_REMOVED).size(), 2u);
    EXPECT_EQ(HeardOf(UI_MSG_AGENT_VIEW_REMOVED)[1].words[0], 77u);
}

TEST_F(AgentViewApi, ASecondViewForAnAgentReplacesTheFirstWithALogLine) {
    CharCliOnPlayer(PLAYER, AGENT, NO_LOOK, u"Ada");
    ASSERT_EQ(Create(AGENT, CHAR_CLASS_PLAYER_BASE + PLAYER, 50, 500), 1u);
    struct Row {
        bool gadget;
        u32 kindBefore, kindAfter;
        const char *line;
    };
    // The rows form a chain on one agent, character to gadget to item to gadget, so their order
    // matters: kindBefore is what the row above left. The number in the expected line goes with
    // the kind replaced, the word at its end with the new one.
    const Row rows[] = {
        {true, AV_KIND_CHAR, AV_KIND_GADGET, "Agentview type 219 replaced by gadget"},
        {false, AV_KIND_GADGET, AV_KIND_ITEM, "Agentview type 512 replaced by item"},
        {true, AV_KIND_ITEM, AV_KIND_GADGET, "Agentview type 1024 replaced by gadget"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.line);
        ASSERT_EQ(AvGetKind(AGENT), row.kindBefore);
        // Without this a line logged by an earlier step could satisfy the search, which looks
        // through everything collected.
        Logged().clear();
        if (row.gadget)
            AvCreateGadgetView(AGENT, 1);
        else
            AvCreateItemView(AGENT, 1);
        EXPECT_EQ(AvGetKind(AGENT), row.kindAfter);
        EXPECT_TRUE(LoggedLine(row.line));
    }
}

TEST_F(AgentViewApi, AnUndescribedMonsterClassGetsAViewFromTheEmptyRecord) {
    // Class 500 was never described: the view reads the empty record.
    ASSERT_EQ(Create(AGENT, CHAR_CLASS_MONSTER_BASE + 500, 50, 500), 1u);
    CCharView *view = View(AGENT);
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->m_viewFlags & CHAR_VIEW_ALT_COSTUME, 0u);
    ASSERT_NE(view->m_data, nullptr);
    EXPECT_EQ(view->m_data->level, 0u) << "the empty record's level";
    // Nothing is expected of these last calls beyond getting through an update and a collection
    // with such a view.
    AvUpdate(0.1f);
    CArray<HGrModel> list;
    u32 first = 0, count = 0;
    AvCollectModels(0.1f, &list, &first, &count);
}

TEST_F(AgentViewApi, AFrameOfNoTimeDoesNothing) {
    CharCliOnPlayer(PLAYER, AGENT, NO_LOOK, u"Ada");
    ASSERT_EQ(Create(AGENT, CHAR_CLASS_PLAYER_BASE + PLAYER, 50, 500), 1u);
    AvUpdate(0.1f);
    AgentMoveToPoint(AGENT, {{50, 300}, 0, 0}, 1.0f, 1, 0);
    float x0, y0;
    AgentGetPoint(&x0, &y0, AGENT);
    // A copy, since the view's own position changes with later updates.
    const MathVec3 shown = View(AGENT)->m_position;
    AvUpdate(0.0f);
    float x1, y1;
    AgentGetPoint(&x1, &y1, AGENT);
    EXPECT_EQ(y1, y0) << "no agent time passes";
    EXPECT_EQ(View(AGENT)->m_position.y, shown.y) << "no view moves";
    AvUpdate(0.5f);
    AgentGetPoint(&x1, &y1, AGENT);
    // The goal lies at y 300, below the start at 500, so y falls: 0.5 s * 100 * 1.0 = 50.
    EXPECT_FLOAT_EQ(y1, y0 - 50) << "half a second at 100 units a second";
    EXPECT_FLOAT_EQ(View(AGENT)->m_position.y, y1);
}

TEST_F(AgentViewApi, CollectedModelsNameTheViewsOwnRange) {
    CharCliOnPlayer(PLAYER, AGENT, NO_LOOK, u"Ada");
    ASSERT_EQ(Create(AGENT, CHAR_CLASS_PLAYER_BASE + PLAYER, 50, 500), 1u);
    AvUpdate(0.1f);
    CArray<HGrModel> list;
    ArrayAdd(list, (HGrModel) nullptr); // what the caller had before
    // Values that cannot be right, so both outputs must be written.
    u32 first = 99, count = 99;
    AvCollectModels(0.1f, &list, &first, &count);
    EXPECT_EQ(first, 1u);
    // This also holds if the view adds no model: the list then has one entry and the count is 0.
    EXPECT_EQ(count, list.Count() - 1);
}

TEST_F(AgentViewApi, CinematicModeRestoresTheShadowQualityAndTheHideCounter) {
    AvPrefsSet(AV_PREF_SHADOWS, 3);
    AvHideViews();
    AvCinematicBegin();
    EXPECT_TRUE(AvIsCinematic());
    EXPECT_EQ(AvPrefsGet(AV_PREF_SHADOWS), 1u);
    // Two hides are outstanding, the test's own and cinematic mode's. The reset below gives back
    // just the latter, which leaves -1.
    EXPECT_EQ(ManagerGetHideCounter(), -2);
    AvResetCharViews();
    EXPECT_FALSE(AvIsCinematic());
    EXPECT_EQ(AvPrefsGet(AV_PREF_SHADOWS), 3u);
    EXPECT_EQ(ManagerGetHideCounter(), -1);
    AvShowViews();
    AvPrefsSet(AV_PREF_SHADOWS, 2);
}

TEST_F(AgentViewApi, FocusFollowsTheControlledCharacter) {
    // Makes player 4 the client's own, so that focus on its agent does not count as foreign.
    MissionStateSetPlayerId(PLAYER);
    CharCliOnPlayer(PLAYER, AGENT, NO_LOOK, u"Ada");
    ASSERT_EQ(Create(AGENT, CHAR_CLASS_PLAYER_BASE + PLAYER, 50, 500), 1u);
    s_heard.clear();
    AvFocusAgent(AGENT);
    EXPECT_EQ(AvGetFocusAgent(), AGENT);
    EXPECT_NE(View(AGENT)->m_viewFlags & CHAR_VIEW_FOCUS, 0u);
    EXPECT_FALSE(ManagerFocusIsForeign());
    ASSERT_EQ(HeardOf(UI_MSG_FOCUS_AGENT_CHANGED).size(), 1u);
    // The focus point is read after an update because the view reports its place during one.
    AvUpdate(0.1f);
    EXPECT_FLOAT_EQ(ManagerGetFocusPoint().y, 500.0f) << "the focus view reports its place";
}

TEST_F(AgentViewApi, AMapMarkerTakesTheFocusFromTheCharacter) {
    MissionStateSetPlayerId(PLAYER);
    CharCliOnPlayer(PLAYER, AGENT, NO_LOOK, u"Ada");
    ASSERT_EQ(Create(AGENT, CHAR_CLASS_PLAYER_BASE + PLAYER, 50, 500), 1u);
    AvFocusAgent(AGENT);
    const CharMapPosition point = {300.0f, 400.0f, 0, 0};
    CharCliOnMapMarker(5, &point, 0, 0, 0, u"");
    s_heard.clear();
    AvFocusMarker(5);
    EXPECT_EQ(AvGetFocusAgent(), 0u);
    EXPECT_EQ(AvGetFocusMarker(), 5u);
    EXPECT_EQ(View(AGENT)->m_viewFlags & CHAR_VIEW_FOCUS, 0u) << "the character lost the focus";
    EXPECT_TRUE(ManagerFocusIsForeign());
    EXPECT_FLOAT_EQ(ManagerGetFocusPoint().x, 300.0f);
    EXPECT_FLOAT_EQ(ManagerGetFocusPoint().y, 400.0f);
    u32 x, y;
    // The listener keeps the coordinates as raw float bits, so the expected words need the same
    // form: 300.0f is 0x43960000, not 300.
    memcpy(&x, &point.x, sizeof(x));
    memcpy(&y, &point.y, sizeof(y));
    // Exactly one broadcast: the character's loss of focus sends no UI_MSG_FOCUS_AGENT_CHANGED,
    // which the listener would have kept.
    ASSERT_EQ(s_heard.size(), 1u);
    EXPECT_EQ(s_heard[0].msgId, UI_MSG_FOCUS_MARKER_SET);
    EXPECT_EQ(s_heard[0].words, (std::vector<u32>{5, x, y, 0, 0}));
    AvUpdate(0.1f);
    EXPECT_FLOAT_EQ(ManagerGetFocusPoint().x, 300.0f) << "no view moves the marker's point";

    // A marker the character client does not hold (the server's focus
    // message names it) is logged and the focus stays.
    s_heard.clear();
    Logged().clear();
    // Marker 5 still has the focus when it is removed, so even naming the current marker again
    // must fail the lookup.
    CharCliOnMapMarkerRemoved(5);
    AvFocusMarker(5);
    AvFocusMarker(CHAR_MARKER_LIMIT);
    EXPECT_TRUE(s_heard.empty());
    EXPECT_EQ(AvGetFocusMarker(), 5u);
    // The whole log is compared, so both refusals must appear in this order with no other line of
    // that severity.
    EXPECT_EQ(Logged(), (std::vector<std::string>{"ManagerSetFocusMarker (marker 5): No such marker",
                                                  "ManagerSetFocusMarker (marker 4096): No such marker"}));
}

} // namespace agentview_test
