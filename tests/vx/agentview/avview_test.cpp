// The view base class: how the shown facing follows the agent's, how views
// fade with the distance from the eye, which name-tag messages a change of
// the decoration bits sends, when floating texts go out and the loose ray
// test of hovering.
#include <gtest/gtest.h>

#include <cmath>

#include "tests/vx/agentview/av_fixture.h"

namespace avview_test {

using av_test::AvFixture;
using av_test::TestView;

constexpr float PI = 3.14159265f;

class AgentView : public AvFixture {
protected:
    void SetUp() override {
        AvFixture::SetUp();
        WithWorld();
    }
    // The agent turned to the angle at once.
    static void SetAgentFacing(u32 agent, float angle) {
        IAgent::CAgent *shown = IAgent::IAgentFind(WORLD_ASYNC, agent);
        shown->m_facingVector = {std::cos(angle), std::sin(angle)};
        shown->m_facingAngle = angle;
    }
};

TEST_F(AgentView, ShownFacingSnapsWithinADegreeAndTurnsAtItsRate) {
    struct Row {
        const char *what;
        float target;   // the agent's new facing angle
        float seconds;  // one frame
        float expected; // the shown angle after it
        u32 turnFlag;
    };
    const Row rows[] = {
        {"just under a degree snaps", 0.0174f, 1 / 60.0f, 0.0174f, AV_FLAG_TURN_POSITIVE},
        {"a quarter turn at 10 rad/s", PI / 2, 1 / 60.0f, 10.0f / 60, AV_FLAG_TURN_POSITIVE},
        {"a quarter turn back", -PI / 2, 1 / 60.0f, -10.0f / 60, AV_FLAG_TURN_NEGATIVE},
        {"a small turn at no less than 5 rad/s", 0.2f, 1 / 60.0f, 5.0f / 60, AV_FLAG_TURN_POSITIVE},
        {"a step never passes the target", 0.05f, 1 / 60.0f, 0.05f, AV_FLAG_TURN_POSITIVE},
        {"a long turn at its rate", PI - 0.1f, 0.01f, 0.01f * (PI - 0.1f) * 6.3661976f, AV_FLAG_TURN_POSITIVE},
    };
    TestView *view = AddTestView(5, 300, 50);
    ASSERT_NE(view, nullptr);
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        SetAgentFacing(5, 0);
        view->Update(1.0f);
        ASSERT_EQ(view->m_facingAngle, 0.0f);
        view->Update(0.1f);
        EXPECT_EQ(view->m_flags & (AV_FLAG_TURN_POSITIVE | AV_FLAG_TURN_NEGATIVE), 0u) << "no turn: both bits clear";

        SetAgentFacing(5, row.target);
        view->Update(row.seconds);
        EXPECT_NEAR(view->m_facingAngle, row.expected, 1e-5f);
        EXPECT_NEAR(view->m_facing.x, std::cos(row.expected), 1e-5f);
        EXPECT_NEAR(view->m_facing.y, std::sin(row.expected), 1e-5f);
        EXPECT_EQ(view->m_flags & (AV_FLAG_TURN_POSITIVE | AV_FLAG_TURN_NEGATIVE), row.turnFlag);
    }
}

TEST_F(AgentView, AnAgentFacingNowhereIsShownFacingAlongX) {
    ASSERT_NE(AddTestView(5, 300, 50, {0, 1}), nullptr);
    IAgent::IAgentFind(WORLD_ASYNC, 5)->m_facingVector = {0, 0};
    TestView *view = new TestView(5);
    EXPECT_EQ(view->m_facing.x, 1.0f);
    EXPECT_EQ(view->m_facing.y, 0.0f);
    EXPECT_EQ(view->m_facingAngle, 0.0f);
    delete view;
}

TEST_F(AgentView, OpacityFadesOverTheLastQuarterThousandUnits) {
    struct Row {
        float distance;
        u8 base;
        bool cinematic;
        u8 expected;
    };
    const Row rows[] = {
        {4000.0f, 200, false, 200}, {4750.0f, 200, false, 200}, {4875.0f, 200, false, 100},
        {5000.0f, 200, false, 0},   {5000.5f, 200, false, 0},   {4875.0f, 255, false, 127},
        // Cinematic mode shows every view that is not translucent by its
        // own choice at full opacity before the fade.
        {4875.0f, 200, true, 127},  {4000.0f, 100, true, 255},
    };
    TestView *view = AddTestView(5, 300, 50);
    ASSERT_NE(view, nullptr);
    view->Update(0.1f);
    for (const Row &row : rows) {
        SCOPED_TRACE(testing::Message() << row.distance << " base " << (int)row.base << " cinematic " << row.cinematic);
        view->SetBaseOpacity(row.base);
        if (row.cinematic)
            ManagerSetMode(AV_MODE_CINEMATIC);
        const MathVec3 p = view->m_position;
        AvSetCamera({p.x + row.distance, p.y, p.z}, p);
        view->UpdateFade();
        EXPECT_EQ(view->m_opacity, row.expected);
        ManagerClearMode(AV_MODE_CINEMATIC);
    }
}

TEST_F(AgentView, NameTagMessagesFollowTheDecorationBits) {
    TestView *view = AddTestView(5, 300, 50);
    ASSERT_NE(view, nullptr);
    s_heard.clear();
    view->SetFlag(AV_FLAG_HOVER, true);
    view->SetFlag(AV_FLAG_HOVER, true);
    ASSERT_EQ(Ids(), std::vector<u32>{UI_MSG_AGENT_NAME_SHOW}) << "hovering shows the tag once";
    const std::vector<u32> show = s_heard[0].words;
    EXPECT_EQ(show[0], 5u);
    EXPECT_EQ(show[1], 1u) << "emphasised: not shown for nearness";
    EXPECT_EQ((i32)show[4], -6);
    EXPECT_EQ(show[5], 0xff112233u);

    view->SetSelected(true);
    ASSERT_EQ(Ids().size(), 2u);
    EXPECT_EQ(s_heard[1].msgId, UI_MSG_AGENT_NAME_UPDATE);
    EXPECT_EQ((i32)s_heard[1].words[4], -5) << "the layer of a selected view";
    view->SetHighlighted(true);
    ASSERT_EQ(Ids().size(), 3u);
    EXPECT_EQ((i32)s_heard[2].words[4], -4);
    EXPECT_EQ(s_heard[2].words[7], 0x100u) << "highlighted text";

    // Off again: one hide when the last bit goes.
    view->SetHighlighted(false);
    view->SetSelected(false);
    s_heard.clear();
    view->SetFlag(AV_FLAG_HOVER, false);
    EXPECT_EQ(Ids(), std::vector<u32>{UI_MSG_AGENT_NAME_HIDE});
    EXPECT_EQ(s_heard[0].words[0], 5u);

    // Near the focus with the near-name mask: shown for nearness, in the
    // near colour and without emphasis.
    s_heard.clear();
    view->SetFlag(AV_FLAG_NEAR_FOCUS | AV_FLAG_NEAR_NAME_MASK, true);
    ASSERT_EQ(Ids(), std::vector<u32>{UI_MSG_AGENT_NAME_SHOW});
    EXPECT_EQ(s_heard[0].words[1], 0u);
    EXPECT_EQ(s_heard[0].words[5], 0xff445566u);
    // Hiding every view hides the tag.
    s_heard.clear();
    AvHideViews();
    EXPECT_EQ(Ids(), std::vector<u32>{UI_MSG_AGENT_NAME_HIDE});
    AvShowViews();
}

TEST_F(AgentView, AViewWithoutANameSendsNoShowButStillAHide) {
    TestView *view = AddTestView(5, 300, 50);
    ASSERT_NE(view, nullptr);
    view->m_name = nullptr;
    s_heard.clear();
    view->SetFlag(AV_FLAG_HOVER, true);
    view->SetFlag(AV_FLAG_SELECTED, true);
    EXPECT_TRUE(s_heard.empty());
    view->SetFlag(AV_FLAG_HOVER | AV_FLAG_SELECTED, false);
    EXPECT_EQ(Ids(), std::vector<u32>{UI_MSG_AGENT_NAME_HIDE});
    // A view destroyed with its tag shown hides it.
    view->m_name = u"Name";
    view->SetFlag(AV_FLAG_HOVER, true);
    s_heard.clear();
    ManagerRemoveAgent(view);
    EXPECT_EQ(Ids(), std::vector<u32>{UI_MSG_AGENT_NAME_HIDE});
}

TEST_F(AgentView, FloatingTextsNeedAShownViewWithinReachAndAboveOpacityOne) {
    struct Row {
        u8 base;
        float distance;
        bool hidden;
        bool posted;
    };
    const Row rows[] = {
        {255, 100, false, true}, {2, 100, false, true},  {1, 100, false, false},
        {0, 100, false, false},  {255, 5001, false, false}, {255, 100, true, false},
    };
    TestView *view = AddTestView(5, 300, 50);
    ASSERT_NE(view, nullptr);
    view->Update(0.1f);
    for (const Row &row : rows) {
        SCOPED_TRACE(testing::Message() << (int)row.base << " at " << row.distance << " hidden " << row.hidden);
        view->SetBaseOpacity(row.base);
        AvSetCamera({view->m_position.x + row.distance, view->m_position.y, view->m_position.z}, view->m_position);
        if (row.hidden)
            AvHideViews();
        s_heard.clear();
        view->PostFloatText(3, u"text", 0xffffffff, 0, 0);
        view->PostModelNumber(-12, 7, 0);
        EXPECT_EQ(s_heard.size(), row.posted ? 2u : 0u);
        if (row.hidden)
            AvShowViews();
    }
}

TEST_F(AgentView, HoverRayIsNearWithinItsSlackAndAVerticalRayNeverHits) {
    TestView *view = AddTestView(5, 300, 50);
    ASSERT_NE(view, nullptr);
    view->Update(0.1f);
    const MathVec3 p = view->m_position;
    // A level ray along x at the view's mid height that passes the axis at
    // t = 1000 by the radius plus 0.1 t.
    const float t = 1000;
    const MathVec3 origin = {p.x - t, p.y + view->GetRadius() + 0.1f * t, p.z - 40};
    const MathVec3 along = {1, 0, 0};
    EXPECT_TRUE(view->RayNearCylinder(origin, along, 5000, 0.125f));
    EXPECT_FALSE(view->RayNearCylinder(origin, along, 5000, 0.025f));
    EXPECT_FALSE(view->RayNearCylinder(origin, along, 999, 0.125f)) << "beyond the ray's length";

    // Straight down onto the view's axis: no horizontal part, no hit, no
    // division by zero.
    const MathVec3 above = {p.x, p.y, p.z - 500};
    const MathVec3 down = {0, 0, 1};
    float distance = 5000;
    EXPECT_FALSE(view->RayNearCylinder(above, down, 5000, 0.125f));
    EXPECT_FALSE(view->HitTest(above, down, &distance));
    EXPECT_EQ(distance, 5000.0f);
}

} // namespace avview_test
