// The view manager: the table by agent id, the counted hiding, picking under
// the mouse and the target cycle of the targeting keys.
#include <gtest/gtest.h>

#include "engine/gr/grtrans.h"
#include "tests/vx/agentview/av_fixture.h"

namespace avmanager_test {

using av_test::AvFixture;
using av_test::TestView;

class ViewManager : public AvFixture {
protected:
    void SetUp() override {
        AvFixture::SetUp();
        WithWorld();
        MapGetRect(&m_rect);
    }
    // The camera at eye looking at target: the transforms, the map's
    // visibility, the views' camera and one drawing pass, which marks the
    // views the partition finds near the eye.
    static void Camera(const MathVec3 &eye, const MathVec3 &target) {
        GrTransformIdentity(GR_TRANSFORM_PROJECTION);
        GrTransformPerspectiveDevice(GR_TRANSFORM_PROJECTION, 1.2f, 40000.0f, GR_PERSPECTIVE_HORIZONTAL);
        GrTransformIdentity(GR_TRANSFORM_VIEW);
        GrTransformLookAt(GR_TRANSFORM_VIEW, eye, target, {0, 0, -1});
        MathVec3 direction;
        MapUpdate(0, eye, target, {0, 0, -1}, &direction);
        AvSetCamera(eye, target);
        CArray<HGrModel> list;
        ManagerUpdate(0.01f);
        ManagerDraw(0.01f, &list);
    }
    MathRect m_rect = {};
};

TEST_F(ViewManager, TheTableShrinksOnlyWhenItsLastViewGoes) {
    TestView *a = AddTestView(3, 300, 50);
    TestView *b = AddTestView(7, 400, 50);
    TestView *c = AddTestView(9, 500, 50);
    ASSERT_TRUE(a && b && c);
    EXPECT_EQ(ManagerGetTableCount(), 10u);
    ManagerRemoveAgent(b);
    EXPECT_EQ(ManagerGetTableCount(), 10u) << "a view in the middle leaves a hole";
    ManagerRemoveAgent(c);
    EXPECT_EQ(ManagerGetTableCount(), 4u) << "past every trailing empty entry";
    EXPECT_EQ(ManagerFindAgent(3), a);
    EXPECT_EQ(ManagerFindAgent(9), nullptr);
    EXPECT_EQ(ManagerFindAgent(70000), nullptr);
    EXPECT_EQ(ManagerFindGadgetAgent(3), a);
    EXPECT_EQ(ManagerFindCharAgent(3), nullptr) << "a lookup by kind needs the exact kind";
}

TEST_F(ViewManager, ThreeHidesNeedThreeShows) {
    TestView *a = AddTestView(3, 300, 50);
    ASSERT_NE(a, nullptr);
    struct Step {
        bool hide;
        bool shownAfter;
    };
    const Step steps[] = {{true, false}, {true, false}, {true, false}, {false, false}, {false, false}, {false, true}};
    for (const Step &step : steps) {
        if (step.hide)
            AvHideViews();
        else
            AvShowViews();
        EXPECT_EQ(ManagerViewsShown(), step.shownAfter);
        EXPECT_EQ((a->m_flags & AV_FLAG_DECOR_HIDDEN) != 0, !step.shownAfter);
    }
    // A view made while hidden starts hidden.
    AvHideViews();
    TestView *b = AddTestView(4, 300, 80);
    ASSERT_NE(b, nullptr);
    EXPECT_NE(b->m_flags & AV_FLAG_DECOR_HIDDEN, 0u);
    AvShowViews();
    EXPECT_EQ(b->m_flags & AV_FLAG_DECOR_HIDDEN, 0u);
}

TEST_F(ViewManager, HidingRequestedBeforeTheViewsStartIsKept) {
    // The loading screen hides the views before the map exists and shows
    // them after the views have started: the pair stays balanced.
    AvShutdown();
    AvHideViews();
    AvInit();
    EXPECT_FALSE(ManagerViewsShown());
    AvShowViews();
    EXPECT_TRUE(ManagerViewsShown());
    AvHideViews();
    EXPECT_FALSE(ManagerViewsShown()) << "a later hide still hides";
    AvShowViews();
}

TEST_F(ViewManager, PickPrefersTheNearerScoreAndKeepsItsDistanceFromTheCamera) {
    const float x0 = m_rect.x0 + 200;
    TestView *scored = AddTestView(5, x0 + 1000, 50);
    TestView *plain = AddTestView(6, x0 + 1150, 50);
    ASSERT_TRUE(scored && plain);
    scored->m_score = 1.0f;
    scored->Update(0.1f);
    const float z = scored->m_position.z - 40;
    Camera({x0, 50, z}, {x0 + 2000, 50, z});
    const float centre[2] = {0, 0};
    EXPECT_EQ(AvPick(AV_KIND_GADGET, centre), 6u) << "a score of 1.0 moves a view 200 units back";
    scored->m_score = 0;
    EXPECT_EQ(AvPick(AV_KIND_GADGET, centre), 5u);
    EXPECT_EQ(AvPick(AV_KIND_ITEM, centre), 0u) << "the filter";

    // Without a focus view nothing nearer than 500 units is picked by its
    // bounds.
    ManagerRemoveAgent(plain);
    ManagerRemoveAgent(scored);
    TestView *near = AddTestView(7, x0 + 450 + 20, 50);
    ASSERT_NE(near, nullptr);
    Camera({x0, 50, z}, {x0 + 2000, 50, z});
    EXPECT_EQ(AvPick(AV_KIND_GADGET, centre), 0u);
    ManagerRemoveAgent(near);
    ASSERT_NE(AddTestView(8, x0 + 550 + 20, 50), nullptr);
    Camera({x0, 50, z}, {x0 + 2000, 50, z});
    EXPECT_EQ(AvPick(AV_KIND_GADGET, centre), 8u);
}

TEST_F(ViewManager, TargetCycleTakesTheNearestThenTheUnvisitedAndRestartsOnANewMask) {
    const float x0 = m_rect.x0 + 200;
    TestView *focus = AddTestView(2, x0, 50);
    TestView *ahead = AddTestView(3, x0 + 300, 50);     // score 300
    TestView *left = AddTestView(4, x0, 450);           // 90 degrees: 5 + 400
    TestView *far = AddTestView(5, x0 + 4600, 50);      // 4600: beyond the limit
    ASSERT_TRUE(focus && ahead && left && far);
    focus->m_matches = false;
    AvFocusAgent(2);
    ManagerUpdate(0.01f);

    const u32 mask = AV_KIND_GADGET;
    EXPECT_EQ(AvTargetNearest(mask), 3u);
    EXPECT_EQ(AvTargetNext(mask), 4u) << "the unvisited with the smallest score";
    EXPECT_EQ(AvTargetNext(mask), 3u) << "none unvisited: the visited list from its head";
    EXPECT_EQ(AvTargetNext(mask), 4u) << "forward through the visited list";
    EXPECT_EQ(AvTargetPrevious(mask), 3u);
    // Another filter restarts the cycle: the smallest score again.
    EXPECT_EQ(AvTargetNext(mask | 0x1), 3u);
    EXPECT_EQ(AvSelectGetManualTarget(), 3u) << "the target becomes the manual target";
    EXPECT_NE(ahead->m_flags & AV_FLAG_SELECTED, 0u);
    // Removing the current view moves the cycle on.
    ManagerRemoveAgent(ahead);
    EXPECT_EQ(AvTargetNext(mask | 0x1), 4u);
    AvTargetClear();
    EXPECT_EQ(AvSelectGetManualTarget(), 0u);
}

TEST_F(ViewManager, TargetRightWrapsToTheLeftmostViewOnScreen) {
    const float x0 = m_rect.x0 + 400;
    TestView *focus = AddTestView(2, x0, 500);
    ASSERT_NE(focus, nullptr);
    focus->m_matches = false;
    // Screen right is towards smaller y when looking along x with z down.
    ASSERT_NE(AddTestView(3, x0 + 600, 400), nullptr); // right, near the centre
    ASSERT_NE(AddTestView(4, x0 + 600, 200), nullptr); // right, farther out
    ASSERT_NE(AddTestView(5, x0 + 600, 700), nullptr); // left
    AvFocusAgent(2);
    focus->Update(0.1f);
    const float z = focus->m_position.z - 100;
    Camera({x0 - 300, 500, z}, {x0 + 1000, 500, z + 60});
    const u32 mask = AV_KIND_GADGET;
    EXPECT_EQ(AvTargetRight(mask), 3u);
    EXPECT_EQ(AvTargetRight(mask), 4u);
    EXPECT_EQ(AvTargetRight(mask), 5u) << "nothing further right: the leftmost";
    EXPECT_EQ(AvTargetRight(mask), 3u);
    EXPECT_EQ(AvTargetLeft(mask), 5u);
    EXPECT_EQ(AvTargetLeft(mask), 4u) << "nothing further left: the rightmost";
}

} // namespace avmanager_test
