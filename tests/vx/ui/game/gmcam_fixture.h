// The camera's tests: the agents' views on a map, the camera reset with the
// field of view 75 degrees, and agents the test places by hand each frame.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "tests/support/camera_state.h"
#include "tests/vx/agentview/av_fixture.h"
#include "vx/char/cli/chclimove.h"
#include "vx/ui/game/gmcam.h"
#include "vx/ui/game/gmcamctl.h"

namespace gmcam_test {

constexpr u32 PLAYER = 4;
constexpr u32 AGENT = 10; // the controlled character's
constexpr u32 OTHER = 11;
const u32 NO_LOOK[CHAR_APPEARANCE_WORDS] = {};

class GmCamFixture : public av_test::AvFixture {
protected:
    void SetUp() override {
        AvFixture::SetUp();
        WithWorld();
        // AGENT is the controlled character's agent: its move goal is the
        // character client's.
        MissionStateSetPlayerId(PLAYER);
        CharCliOnPlayer(PLAYER, AGENT, NO_LOOK, u"Ada");
        CameraStateReset();
    }
    void TearDown() override {
        GmCamReset();
        GmCamControllersReset();
        CharCliMoveReset();
        AvFixture::TearDown();
    }
    // An agent whose view stands where the test puts it.
    av_test::TestView *Place(u32 agent, const MathVec3 &at, MathVec2 facing = {1, 0}) {
        av_test::TestView *view = AddTestView(agent, at.x, at.y, facing);
        EXPECT_NE(view, nullptr);
        if (view)
            Move(view, at, facing);
        return view;
    }
    static void Move(av_test::TestView *view, const MathVec3 &at, MathVec2 facing) {
        view->m_position = at;
        view->m_facing = facing;
    }
    // One camera frame; the view as a line "eye look-at fov", or "-" when
    // none was written.
    static std::string Frame(float dt) {
        MathVec3 eye = {-1, -1, -1}, look = {-1, -1, -1};
        float fov = -1;
        if (!GmCamUpdate(dt, &eye, &look, &fov))
            return "-";
        char line[160];
        std::snprintf(line, sizeof(line), "%.1f %.1f %.1f  %.1f %.1f %.1f  %.2f", eye.x, eye.y, eye.z, look.x, look.y,
                      look.z, fov * 57.29578f);
        return line;
    }
};

} // namespace gmcam_test
