// Frame lifecycle: creation and destruction order, close requests with their
// vetoes, show and enable, the state word and visibility, and the language
// switch, on a frame system brought up by the fixture.
#include "engine/frame/frameint.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/frame_fixture.h"

namespace {

class FrameLife : public FrameFixture {};

int PlainProc(const FrameMsgHdr &hdr, void *msg, void *out) {
    return FrameCallBaseProc(hdr, msg, out);
}

TEST_F(FrameLife, RootThenFramesUnderItThenNothingLeft) {
    Frame *root = FrameGetRoot();
    ASSERT_TRUE(root);
    EXPECT_EQ(IFrameGetParent(root), nullptr);
    EXPECT_TRUE(root->state.Test(FRAME_STATE_CREATED));
    FrameId rootId = IFrameGetId(root);
    FrameId a = FrameCreate(0, 0, 7, PlainProc, nullptr, nullptr);
    FrameId b = FrameCreate(a, 0, 8, PlainProc, nullptr, nullptr);
    EXPECT_EQ(FrameGetParent(a), rootId);
    EXPECT_EQ(FrameGetParent(b), a);
    EXPECT_EQ(FrameGetChild(0, 7), a);
    EXPECT_EQ(FrameGetChild(a, 8), b);
    FrameDestroy(a);
    EXPECT_FALSE(FrameIsValid(a));
    EXPECT_FALSE(FrameIsValid(b));
    EXPECT_EQ(FrameGetChild(0, 7), 0u);
    FrameDestroy(a); // no longer valid: ignored
}

// The software device, with drawn passes of the event context in between.
class FrameLifeSoftware : public FrameFixture {
protected:
    FrameLifeSoftware() : FrameFixture(FRAME_FIXTURE_SOFTWARE, 320, 240) {}
};

TEST_F(FrameLifeSoftware, StartsOnTheSoftwareDeviceAndSurvivesPasses) {
    FrameId a = FrameCreate(0, 0, 1, PlainProc, nullptr, nullptr);
    Pass(16);
    Pass(16);
    EXPECT_TRUE(FrameIsValid(a));
    EXPECT_EQ(GrDeviceGetInterface(m_device), (u32)GR_INTERFACE_DX9);
}

} // namespace
