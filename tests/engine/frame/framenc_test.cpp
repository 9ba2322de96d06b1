// Non-client move and size by the mouse, and titles and hot-key texts of
// frames without decoded text yet.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/event/event.h"
#include "engine/frame/frame.h"
#include "engine/frame/frameint.h"
#include "engine/text/text.h"
#include "tests/support/frame_fixture.h"

namespace framenc_test {

namespace {

std::vector<u32> s_msgs;
std::vector<FrameMsgNonClientHover> s_hovers;

int NcProc(const FrameMsgHdr &hdr, void *msg, void *) {
    switch (hdr.msgId) {
    case FRAME_MSG_DESTROY:
        // What the mouse part does for a frame that goes.
        IFrameNonClientLeave(IFrameFromId(hdr.frameId));
        break;
    case FRAME_MSG_MOVE_BEGIN:
    case FRAME_MSG_MOVE_END:
    case FRAME_MSG_SIZE_BEGIN:
    case FRAME_MSG_SIZE_END:
        s_msgs.push_back(hdr.msgId);
        break;
    case FRAME_MSG_NONCLIENT_HOVER:
        s_hovers.push_back(*(FrameMsgNonClientHover *)msg);
        break;
    }
    return 0;
}

class FrameNonClient : public FrameFixture {
protected:
    void SetUp() override {
        FrameFixture::SetUp();
        s_msgs.clear();
        s_hovers.clear();
        // A window of the fixture's size, whatever an earlier test left.
        IFrameSetScreenSize(1024, 768);
        FrameGetScreenSize(&m_screen);
    }
    void TearDown() override {
        if (m_frame && FrameIsValid(m_frame))
            IFrameNonClientLeave(IFrameFromId(m_frame));
        FrameFixture::TearDown();
    }
    // A frame at {x, y} (from the screen's lower left) of size {w, h}.
    FrameId Make(float x, float y, float w, float h) {
        m_frame = FrameCreate(0, 0, 1, NcProc, nullptr, nullptr);
        FrameSetRect(m_frame, {x, y}, {w, h});
        IFrameLayoutPass();
        return m_frame;
    }
    // A mouse event at a point in frame units from the screen's lower left.
    EventMouse At(float x, float y, u32 buttons) const {
        return {0, 0, x / m_screen.x, y / m_screen.y, buttons, 0};
    }
    Frame *F() const { return IFrameFromId(m_frame); }
    MathRect Rect() {
        IFrameLayoutPass();
        MathRect r;
        FrameGetFrameRect(&r, m_frame);
        return r;
    }
    // Presses element `e` at (x, y), drags by (dx, dy) and releases there.
    void Drag(u32 e, float x, float y, float dx, float dy) {
        IFrameNonClientPress(F(), At(x, y, 1), e);
        IFrameNonClientMove(F(), At(x + dx, y + dy, 1), e);
        IFrameNonClientRelease(F(), At(x + dx, y + dy, 0), e);
    }
    MathVec2 m_screen;
    FrameId m_frame = 0;
};

void ExpectRect(const MathRect &actual, const MathRect &expected) {
    EXPECT_NEAR(actual.x0, expected.x0, 0.01f);
    EXPECT_NEAR(actual.y0, expected.y0, 0.01f);
    EXPECT_NEAR(actual.x1, expected.x1, 0.01f);
    EXPECT_NEAR(actual.y1, expected.y1, 0.01f);
}

TEST_F(FrameNonClient, ResizeHandlesMoveTheirEdgesWithinTheLimits) {
    struct Case {
        const char *what;
        u32 element;
        MathRect start; // x0, y0, x1, y1 from the screen's lower left
        float dx, dy;
        i32 minSize[2];
        i32 maxSize[2];
        MathRect expected;
    };
    const Case cases[] = {
        // The left edge 50 to the right of a 55-wide frame: 10 wide, right edge kept.
        {"left", FRAME_NC_LEFT, {100, 100, 155, 200}, 50, 0, {0, 0}, {0, 0}, {145, 100, 155, 200}},
        {"right", FRAME_NC_RIGHT, {100, 100, 200, 180}, 30, 7, {0, 0}, {0, 0}, {100, 100, 230, 180}},
        {"top", FRAME_NC_TOP, {100, 100, 200, 180}, 3, 20, {0, 0}, {0, 0}, {100, 100, 200, 200}},
        {"bottom", FRAME_NC_BOTTOM, {100, 100, 200, 180}, 0, 30, {0, 0}, {0, 0}, {100, 130, 200, 180}},
        {"top left", FRAME_NC_TOP_LEFT, {100, 100, 200, 180}, -20, 10, {0, 0}, {0, 0}, {80, 100, 200, 190}},
        // A maximum of 200 x 150 holds against a large drag.
        {"max", FRAME_NC_BOTTOM_RIGHT, {20, 160, 120, 260}, 150, -150, {0, 0}, {200, 150}, {20, 110, 220, 260}},
        // A minimum of 60 x 40 holds against a drag past the opposite edge.
        {"min", FRAME_NC_BOTTOM_LEFT, {100, 100, 200, 200}, 150, 150, {60, 40}, {0, 0}, {140, 160, 200, 200}},
        // A drag of 4 units or less is a click.
        {"threshold", FRAME_NC_RIGHT, {100, 100, 200, 180}, 4, 0, {0, 0}, {0, 0}, {100, 100, 200, 180}},
    };
    // Every point lies on the screen, where the mouse can go.
    ASSERT_GE(m_screen.x, 300);
    ASSERT_GE(m_screen.y, 300);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        s_msgs.clear();
        Make(c.start.x0, c.start.y0, c.start.x1 - c.start.x0, c.start.y1 - c.start.y0);
        FrameSetMinSize(m_frame, c.minSize);
        FrameSetMaxSize(m_frame, c.maxSize);
        Drag(c.element, c.start.x0 + 2, c.start.y0 + 2, c.dx, c.dy);
        ExpectRect(Rect(), c.expected);
        bool dragged = c.dx * c.dx + c.dy * c.dy > 16;
        const std::vector<u32> sized = {FRAME_MSG_SIZE_BEGIN, FRAME_MSG_SIZE_END};
        EXPECT_EQ(s_msgs, dragged ? sized : std::vector<u32>());
        EXPECT_FALSE(F()->state.m_bits & FRAME_STATE_SIZING);
        IFrameNonClientLeave(F());
        FrameDestroy(m_frame);
    }
}

TEST_F(FrameNonClient, MoveStartsPastFourUnitsAndEndsOnAnyRelease) {
    Make(100, 100, 80, 60);
    // 3 units: a click.
    Drag(FRAME_NC_MOVE, 120, 150, 3, 0);
    EXPECT_TRUE(s_msgs.empty());
    ExpectRect(Rect(), {100, 100, 180, 160});

    // 5 units: the frame follows, and is moving until the release.
    IFrameNonClientPress(F(), At(120, 150, 1), FRAME_NC_MOVE);
    IFrameNonClientMove(F(), At(123, 154, 1), FRAME_NC_MOVE);
    EXPECT_EQ(s_msgs, std::vector<u32>{FRAME_MSG_MOVE_BEGIN});
    EXPECT_TRUE(F()->state.m_bits & FRAME_STATE_MOVING);
    IFrameNonClientMove(F(), At(150, 120, 1), FRAME_NC_MOVE);
    ExpectRect(Rect(), {130, 70, 210, 130});
    // A release of another button ends it too.
    IFrameNonClientRelease(F(), At(150, 120, 0), FRAME_NC_MOVE);
    EXPECT_EQ(s_msgs, (std::vector<u32>{FRAME_MSG_MOVE_BEGIN, FRAME_MSG_MOVE_END}));
    EXPECT_FALSE(F()->state.m_bits & FRAME_STATE_MOVING);
    FramePlacement placement;
    FrameGetPosition(m_frame, &placement);
    EXPECT_EQ(placement.flags & (FRAME_ANCHOR_LEFT | FRAME_ANCHOR_TOP), FRAME_ANCHOR_LEFT | FRAME_ANCHOR_TOP);

    // A right-button press does nothing.
    s_msgs.clear();
    IFrameNonClientPress(F(), At(150, 100, 2), FRAME_NC_MOVE);
    IFrameNonClientMove(F(), At(250, 100, 2), FRAME_NC_MOVE);
    EXPECT_TRUE(s_msgs.empty());
    ExpectRect(Rect(), {130, 70, 210, 130});
}

TEST_F(FrameNonClient, CloseElementClosesOnlyWhenReleasedOverItself) {
    Make(100, 100, 80, 60);
    IFrameNonClientPress(F(), At(170, 150, 1), FRAME_NC_CLOSE);
    ASSERT_FALSE(s_hovers.empty());
    EXPECT_EQ(s_hovers.back().clicked, FRAME_NC_CLOSE);
    EXPECT_EQ(s_hovers.back().tracked, FRAME_NC_CLOSE);
    EXPECT_EQ(s_hovers.back().changed, (1u << FRAME_NC_CLOSE) | 1u); // bit 0: the old value 0
    // Off it: the tracked element follows the mouse.
    IFrameNonClientMove(F(), At(120, 150, 1), 1);
    EXPECT_EQ(s_hovers.back().tracked, 1u);
    EXPECT_EQ(s_hovers.back().changed, (1u << FRAME_NC_CLOSE) | (1u << 1));
    u32 click, track;
    IFrameNonClientGetElements(F(), &click, &track);
    EXPECT_EQ(click, FRAME_NC_CLOSE);
    EXPECT_EQ(track, 1u);
    IFrameNonClientRelease(F(), At(120, 150, 0), 1);
    EXPECT_TRUE(FrameIsValid(m_frame));
    IFrameNonClientGetElements(F(), &click, &track);
    EXPECT_EQ(click, 0u);

    IFrameNonClientPress(F(), At(170, 150, 1), FRAME_NC_CLOSE);
    IFrameNonClientRelease(F(), At(170, 150, 0), FRAME_NC_CLOSE);
    EXPECT_FALSE(FrameIsValid(m_frame));
}

TEST_F(FrameNonClient, HoverChoosesTheResizeCursors) {
    Make(100, 100, 80, 60);
    const u32 expected[][2] = {{FRAME_NC_TOP_LEFT, 5}, {FRAME_NC_BOTTOM_RIGHT, 5}, {FRAME_NC_TOP_RIGHT, 4},
                               {FRAME_NC_BOTTOM_LEFT, 4}, {FRAME_NC_LEFT, 2}, {FRAME_NC_RIGHT, 2},
                               {FRAME_NC_TOP, 3}, {FRAME_NC_BOTTOM, 3}, {FRAME_NC_MOVE, 0}, {1, 0}};
    for (const auto &e : expected) {
        IFrameNonClientMove(F(), At(120, 120, 0), e[0]);
        EXPECT_EQ(IFrameNonClientGetCursor(), e[1]) << e[0];
        u32 click, track;
        IFrameNonClientGetElements(F(), &click, &track);
        EXPECT_EQ(track, e[0]);
    }
    IFrameNonClientLeave(F());
    EXPECT_EQ(s_hovers.back().tracked, 0u);
}

TEST_F(FrameNonClient, TextsAreEmptyUntilDecoded) {
    // Strings that never arrive, in a language of this test's own: every
    // decode stays pending.
    const u32 language = TextGetLanguage();
    TextSetDownloadFunc([](u32) {}, TEXT_STRINGS_PER_FILE);
    const u32 files[1] = {0x7F0};
    TextSetLanguageFiles(LANGUAGES - 1, 1, files);
    TextSetLanguage(LANGUAGES - 1);
    FrameId hotkeyOnly = Make(0, 0, 10, 10);
    m_frame = 0;
    // A frame with only a hot-key text has no title: "" rather than a failure.
    FrameSetHotkeyText(hotkeyOnly, TextEncodeId(5));
    EXPECT_EQ(std::u16string(FrameGetHotkeyText(hotkeyOnly)), u"") << "not decoded yet";
    EXPECT_EQ(std::u16string(FrameGetTitle(hotkeyOnly)), u"");
    FrameId none = FrameCreate(0, 0, 2, NcProc, nullptr, nullptr);
    EXPECT_EQ(std::u16string(FrameGetTitle(none)), u"");
    EXPECT_EQ(std::u16string(FrameGetHotkeyText(none)), u"");
    EXPECT_DEATH(FrameSetTitle(none, nullptr), "encodedTitle");
    EXPECT_DEATH(FrameSetHotkeyText(0, TextEncodeId(5)), "frameId");
    FrameDestroy(hotkeyOnly);
    FrameDestroy(none);
    TextSetLanguage(language);
}

} // namespace

} // namespace framenc_test
