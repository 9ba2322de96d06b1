// Mannequins and map flags: the figures' table and its bounds, where a
// figure stands and when it is drawn; the flags planted, moved, cleared,
// refused while the views are hidden and emptied when their ghost ends.
#include <gtest/gtest.h>

#include "engine/model/mdlint.h"
#include "tests/vx/agentview/av_model_fixture.h"
#include "vx/agentview/avflag.h"
#include "vx/agentview/avghost.h"
#include "vx/agentview/avmannequin.h"

namespace avmannequin_test {

using av_test::AvModelFixture;

class Mannequin : public AvModelFixture {
protected:
    void SetUp() override {
        AvModelFixture::SetUp();
        WithWorld();
    }
    static void Place(u32 index, float x, float y) {
        const float position[3] = {x, y, 0}, facing[2] = {0, 1};
        AvMannequinPlace(index, position, facing);
    }
    // Dressed in one item, as the server's message asks.
    static void Dress(u32 index) {
        const u32 items[1] = {5}, colours[1] = {0}, bytes[1] = {0};
        AvMannequinSet(index, 0, 1, items, colours, bytes);
    }
    static u32 Drawn(float eyeX) {
        CArray<HGrModel> models;
        AvMannequinCollect({eyeX, 0, 0}, 0.5f, &models);
        return models.Count();
    }
};

// Index 63 grows the table to 64 entries; 64 is outside it: the module
// asserts, the server's requests are logged and change nothing.
TEST_F(Mannequin, TheTableHoldsIndexesBelow64) {
    ASSERT_NE(AvMannequinGet(63), nullptr);
    EXPECT_EQ(AvMannequinTableCount(), 64u);
    EXPECT_DEATH(AvMannequinGet(64), "index < 64");
    Dress(64);
    Place(64, 1, 2);
    EXPECT_TRUE(LoggedLine("AvMannequinSet (index 64): Index out of range"));
    EXPECT_TRUE(LoggedLine("AvMannequinPlace (index 64): Index out of range"));
    EXPECT_EQ(AvMannequinTableCount(), 64u);
    AvMannequinClear(64);
    AvMannequinClear(10); // a record never made
    AvShutdown();
    EXPECT_EQ(AvMannequinTableCount(), 0u);
}

// A figure placed after it was dressed stays where it was until it is
// dressed again; clearing takes the figure and keeps the place.
TEST_F(Mannequin, APlacedFigureMovesWhenDressedAgain) {
    Place(2, 100, 200);
    Dress(2);
    AvMannequin *m = AvMannequinGet(2);
    ASSERT_NE(m->model, nullptr);
    ASSERT_NE(m->composite, nullptr);
    EXPECT_FLOAT_EQ(IModelFind(m->model)->m_position.x, 100);
    EXPECT_FLOAT_EQ(ModelGetScale(m->model), 2.5f);
    Place(2, 900, 200);
    EXPECT_FLOAT_EQ(IModelFind(m->model)->m_position.x, 100);
    Dress(2);
    EXPECT_FLOAT_EQ(IModelFind(m->model)->m_position.x, 900);
    AvMannequinClear(2);
    EXPECT_EQ(m->model, nullptr);
    EXPECT_EQ(m->composite, nullptr);
    EXPECT_FLOAT_EQ(AvMannequinGet(2)->position.x, 900);
}

// Figures within 5000 units of the eye are drawn, farther ones are not.
TEST_F(Mannequin, FiguresBeyond5000UnitsAreNotDrawn) {
    Place(0, 0, 0);
    Dress(0);
    EXPECT_GT(Drawn(4999.0f), 0u);
    EXPECT_EQ(Drawn(5000.5f), 0u);
    AvMannequinClear(0);
    EXPECT_EQ(Drawn(0), 0u);
}

class MapFlag : public AvModelFixture {
protected:
    void SetUp() override {
        AvModelFixture::SetUp();
        WithWorld();
    }
    void TearDown() override {
        ManagerResetHideCounter();
        AvModelFixture::TearDown();
    }
};

// Setting a flag again moves it: its ghost goes and a new one stands at the
// new point. Clearing takes it; a flag never set clears to nothing.
TEST_F(MapFlag, SettingAgainMovesTheFlag) {
    EXPECT_DEATH(AvFlagSet(AV_FLAGS, {{0, 0}, 0, 0}), "flag < AV_FLAGS");
    AvFlagClear(5);
    AvFlagClear(100);
    EXPECT_EQ(AvFlagTableCount(), 0u);
    AvFlagSet(2, {{100, 200}, 0, 0});
    AvGhost *first = AvFlagGetGhost(2);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(AvFlagTableCount(), 3u);
    EXPECT_FLOAT_EQ(first->position.x, 100);
    AvFlagSet(2, {{300, 200}, 0, 0});
    AvGhost *moved = AvFlagGetGhost(2);
    ASSERT_NE(moved, nullptr);
    EXPECT_NE(moved, first);
    EXPECT_FLOAT_EQ(moved->position.x, 300);
    EXPECT_EQ(AvGhostCountActive(), 1u);
    AvFlagClear(2);
    EXPECT_EQ(AvFlagGetGhost(2), nullptr);
    EXPECT_EQ(AvGhostCountActive(), 0u);
}

// While the views are hidden a flag request only takes the flag away.
TEST_F(MapFlag, HiddenViewsOnlyTakeFlagsAway) {
    AvFlagSet(1, {{100, 200}, 0, 0});
    ASSERT_NE(AvFlagGetGhost(1), nullptr);
    AvHideViews();
    AvFlagSet(1, {{300, 200}, 0, 0});
    EXPECT_EQ(AvFlagGetGhost(1), nullptr);
    EXPECT_EQ(AvGhostCountActive(), 0u);
    AvShowViews();
    AvFlagSet(1, {{300, 200}, 0, 0});
    EXPECT_NE(AvFlagGetGhost(1), nullptr);
}

// A flag's ghost that the ghost module ends empties the flag's entry.
TEST_F(MapFlag, AGhostEndedElsewhereEmptiesItsFlag) {
    AvFlagSet(0, {{100, 200}, 0, 0});
    AvFlagSet(3, {{150, 200}, 0, 0});
    ASSERT_NE(AvFlagGetGhost(0), nullptr);
    AvGhostDestroyAfter(AvFlagGetGhost(0), 0);
    AvTriggerUpdate(0.01f);
    EXPECT_EQ(AvFlagGetGhost(0), nullptr);
    EXPECT_NE(AvFlagGetGhost(3), nullptr);
    AvShutdown();
    EXPECT_EQ(AvFlagTableCount(), 0u);
}

} // namespace avmannequin_test
