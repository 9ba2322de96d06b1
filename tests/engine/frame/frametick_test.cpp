// The frame tick's smoothing and id recycling, and the render pass: its
// steps in order, the time that passes while the window cannot be drawn,
// and the capture of played-back frames.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "engine/frame/frame.h"
#include "engine/frame/frametick.h"
#include "engine/gr/grimage/grimage.h"
#include "tests/support/frame_fixture.h"

namespace {

// --- Smoothing on its own

FrameTickState Fresh() {
    return FrameTickState{0, 0, 0.03f, 0, 0};
}

TEST(FrameTickSmooth, ShortTicksMoveTheAverageByAnEighthAndTheCarryKeepsTheSums) {
    FrameTickState s = Fresh();
    // First tick, by hand in single precision.
    const float avg1 = 0.03f + (0.016f - 0.03f) * 0.125f;
    EXPECT_EQ(IFrameTickSmooth(&s, 16), avg1);
    EXPECT_EQ(s.raw, 0.016f);
    EXPECT_EQ(s.average, avg1);
    EXPECT_EQ(s.carry, 0.016f - avg1);
    // Second tick: an eighth of the carry is paid back.
    const float avg2 = avg1 + (0.016f - avg1) * 0.125f;
    const float smoothed2 = avg2 + (0.016f - avg1) * 0.125f;
    EXPECT_EQ(IFrameTickSmooth(&s, 16), smoothed2);
    EXPECT_EQ(s.carry, (0.016f - avg1) + (0.016f - smoothed2));

    // Many more: the average approaches 16 ms from above, one eighth of the
    // gap each tick, and the running sums stay within the carry.
    double rawSum = 0.032, smoothedSum = (double)avg1 + (double)smoothed2;
    float previousGap = s.average - 0.016f;
    for (int i = 0; i < 200; ++i) {
        smoothedSum += IFrameTickSmooth(&s, 16);
        rawSum += 0.016;
        const float gap = s.average - 0.016f;
        EXPECT_GE(gap, 0.0f);
        EXPECT_LE(gap, previousGap);
        previousGap = gap;
        EXPECT_NEAR(rawSum - smoothedSum, (double)s.carry, 1e-5);
        EXPECT_LT(std::fabs(s.carry), 0.05f);
    }
    EXPECT_NEAR(s.smoothed, 0.016f, 1e-5f);
}

TEST(FrameTickSmooth, ALongTickPaysTheCarryAtOnceAndLeavesTheAverage) {
    struct Case {
        u32 ms;
        bool isLong;
    };
    const Case cases[] = {{249, false}, {250, true}, {300, true}, {5000, true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.ms);
        FrameTickState s = Fresh();
        for (int i = 0; i < 5; ++i)
            IFrameTickSmooth(&s, 16);
        const FrameTickState before = s;
        ASSERT_NE(before.carry, 0.0f);
        const float smoothed = IFrameTickSmooth(&s, c.ms);
        const float raw = (float)c.ms / 1000.0f;
        if (c.isLong) {
            EXPECT_EQ(smoothed, raw + before.carry);
            EXPECT_EQ(s.carry, 0.0f);
            EXPECT_EQ(s.average, before.average);
        } else {
            EXPECT_NE(s.average, before.average);
            EXPECT_NE(s.carry, 0.0f);
        }
    }
}

TEST(FrameTickSmooth, AZeroTickAfterAShortFallCanSmoothToZeroOrBelow) {
    FrameTickState s = Fresh();
    // A 300 ms tick clears the carry, then ticks of 0 ms run the average down
    // while the carry goes negative.
    IFrameTickSmooth(&s, 300);
    IFrameTickSmooth(&s, 0);
    EXPECT_LT(s.carry, 0.0f);
    bool reachedZero = false;
    for (int i = 0; i < 100 && !reachedZero; ++i)
        reachedZero = !(IFrameTickSmooth(&s, 0) > 0);
    EXPECT_TRUE(reachedZero);
}

// --- The frame system's tick and render pass

class FrameTick : public FrameFixture {
protected:
    void SetUp() override {
        s_test = this;
        FrameFixture::SetUp();
    }
    void TearDown() override {
        IFrameTickSetStepObserver(nullptr);
        FrameFixture::TearDown();
        s_test = nullptr;
    }

    // A frame that hears the tick's and the render pass's broadcasts.
    FrameId Listener() {
        FrameId f = FrameCreate(0, 0, 1, Proc, nullptr, nullptr);
        for (u32 id : {FRAME_MSG_TICK, FRAME_MSG_UPDATE, FRAME_MSG_ANIMATE, FRAME_MSG_FRAME_END})
            FrameSubscribe(f, id);
        return f;
    }
    static FrameId Plain(i32 code) { return FrameCreate(0, 0, code, Proc, nullptr, nullptr); }
    static void Tick(u32 ms) {
        EventHdr hdr = {};
        hdr.id = EVENT_TICK;
        hdr.bytes = sizeof(ms);
        FrameOnTick(&hdr, &ms);
    }
    void Render() {
        EventHdr hdr = {};
        hdr.id = EVENT_RENDER;
        hdr.bytes = sizeof(u32);
        hdr.out = m_check;
        const u32 ms = 0;
        FrameOnRender(&hdr, &ms);
    }

    std::function<void(u32 msgId, void *msg)> m_onMsg;
    u32 m_check[2] = {};
    std::vector<float> m_animate;
    std::vector<FrameMsgTick> m_ticks;

private:
    static int Proc(const FrameMsgHdr &hdr, void *msg, void *) {
        FrameTick *t = s_test;
        switch (hdr.msgId) {
        case FRAME_MSG_QUERY_BASE:
            *((FrameMsgQueryBase *)msg)->baseProc = FrameDefProc;
            return 0;
        case FRAME_MSG_ANIMATE:
            t->m_animate.push_back(*(const float *)msg);
            break;
        case FRAME_MSG_TICK:
            t->m_ticks.push_back(*(const FrameMsgTick *)msg);
            break;
        default:
            break;
        }
        if (t->m_onMsg)
            t->m_onMsg(hdr.msgId, msg);
        return FrameDefProc(hdr, msg, nullptr);
    }
    static inline FrameTick *s_test;
};

TEST_F(FrameTick, IdsReleasedComeBackOnlyWithAPositiveTick) {
    Listener();
    FrameId a = Plain(2);
    FrameDestroy(a);
    EXPECT_FALSE(FrameIdIsValid(a));
    EXPECT_NE(Plain(3), a) << "released during a tick, not yet free";
    Tick(16);
    EXPECT_EQ(Plain(4), a) << "free after a positive tick";

    // A 300 ms tick then zero ticks drive the smoothed time to zero or below.
    Tick(300);
    bool nonPositive = false;
    for (int i = 0; i < 100 && !nonPositive; ++i) {
        Tick(0);
        nonPositive = !(IFrameTickGetState().smoothed > 0);
    }
    ASSERT_TRUE(nonPositive);
    FrameId b = Plain(5);
    FrameDestroy(b);
    m_ticks.clear();
    Tick(0);
    ASSERT_FALSE(IFrameTickGetState().smoothed > 0);
    EXPECT_TRUE(m_ticks.empty()) << "no tick is broadcast";
    EXPECT_NE(Plain(6), b) << "no id is recycled";

    // And the render pass after it does nothing at all.
    static std::vector<u32> *s_steps;
    std::vector<u32> steps;
    s_steps = &steps;
    IFrameTickSetStepObserver([](u32 step) { s_steps->push_back(step); });
    m_animate.clear();
    Render();
    EXPECT_EQ(steps, std::vector<u32>{FRAME_RENDER_STEP_TICKED});
    EXPECT_TRUE(m_animate.empty());

    Tick(300);
    ASSERT_EQ(m_ticks.size(), 1u);
    EXPECT_EQ(m_ticks.back().rawSeconds, 0.3f);
    EXPECT_EQ(m_ticks.back().seconds, IFrameTickGetState().smoothed);
    EXPECT_EQ(Plain(7), b);
}

TEST_F(FrameTick, TheRenderPassRunsItsStepsInOrder) {
    Listener();
    // A resize: drawable, and the device is cleared once.
    struct {
        u32 w, h;
    } size = {800, 600};
    EventHdr sizeHdr = {};
    sizeHdr.id = EVENT_WINDOW_SIZE;
    sizeHdr.bytes = sizeof(size);
    FrameOnWindowSize(&sizeHdr, &size);
    ASSERT_TRUE(IFrameIsWindowDrawable());

    // The trace: step numbers, the broadcasts heard and the present. The
    // device records its clear when the frame's commands go out.
    static std::vector<std::string> *s_trace;
    std::vector<std::string> trace;
    s_trace = &trace;
    IFrameTickSetStepObserver([](u32 step) { s_trace->push_back(std::to_string(step)); });
    m_onMsg = [&](u32 msgId, void *msg) {
        if (msgId == FRAME_MSG_UPDATE) {
            EXPECT_EQ(((FrameMsgUpdate *)msg)->renderCheck, m_check);
            trace.push_back("update");
        } else if (msgId == FRAME_MSG_ANIMATE)
            trace.push_back("animate");
        else if (msgId == FRAME_MSG_FRAME_END)
            trace.push_back("frame end");
    };
    m_backend->OnRecord(DDI_CMD_PRESENT, [&](const GrRecordingBackend::Record &) { trace.push_back("present"); });
    auto clears = [&] { return m_backend->OfType(DDI_CMD_CLEAR).size(); };

    Tick(16);
    Render();
    const std::vector<std::string> expected = {"1",  "2",  "update", "3",  "4",  "5",         "6",  "7",
                                               "8",  "9",  "animate", "10", "11", "12",        "13", "14",
                                               "15", "16", "frame end", "17", "present"};
    EXPECT_EQ(trace, expected);
    EXPECT_EQ(clears(), 1u);

    // The next frame has nothing to clear.
    trace.clear();
    Tick(16);
    Render();
    EXPECT_EQ(trace.back(), "present");
    EXPECT_EQ(clears(), 1u);
}

TEST_F(FrameTick, TimeNotDrawnIsPaidToTheNextDrawnFrameUpToOneSecond) {
    Listener();
    IFrameSetWindowDrawable(true);
    struct Case {
        const char *what;
        u32 tickMs;
        u32 ticks;
        float firstAnimate;
    };
    // Minimised 5 s at 16 ms ticks; a short spell (10 x 16 ms) pays in full.
    const Case cases[] = {{"5 s minimised", 16, 5000 / 16, 1.0f}, {"short spell", 16, 10, -1}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Tick(c.tickMs);
        Render();
        IFrameSetWindowDrawable(false);
        m_animate.clear();
        float pending = 0;
        for (u32 i = 0; i < c.ticks; ++i) {
            Tick(c.tickMs);
            pending += IFrameTickGetState().smoothed;
            Render();
        }
        EXPECT_TRUE(m_animate.empty()) << "nothing is drawn while the window cannot be";
        IFrameSetWindowDrawable(true);
        Tick(c.tickMs);
        Render();
        ASSERT_EQ(m_animate.size(), 1u);
        EXPECT_EQ(m_animate[0], c.firstAnimate < 0 ? pending : c.firstAnimate);
        // Afterwards frames animate with their own time again.
        Tick(c.tickMs);
        Render();
        EXPECT_EQ(m_animate.back(), IFrameTickGetState().smoothed);
    }
}

TEST_F(FrameTick, TheEventContextDrivesTickAndRender) {
    Listener();
    Pass(16);
    Pass(16);
    EXPECT_GT(IFrameTickGetState().smoothed, 0.0f);
    EXPECT_FALSE(m_ticks.empty());
}

// The frame time started again while it runs: one tick and one render pass
// a frame still, the smoothing from its start.
TEST_F(FrameTick, StartingAgainKeepsOneTickAndRenderAFrame) {
    Listener();
    u32 updates = 0;
    m_onMsg = [&](u32 msgId, void *) { updates += msgId == FRAME_MSG_UPDATE; };
    Pass(16);
    IFrameTickStart();
    m_ticks.clear();
    updates = 0;
    Pass(16);
    FrameTickState fresh = Fresh();
    const float smoothed = IFrameTickSmooth(&fresh, 16);
    ASSERT_EQ(m_ticks.size(), 1u);
    EXPECT_EQ(m_ticks[0].seconds, smoothed);
    EXPECT_EQ(updates, 1u) << "one render pass";
}

// --- Capture

class FrameTickCapture : public FrameFixture {
protected:
    void SetUp() override {
        FrameFixture::SetUp();
        m_dir = std::filesystem::temp_directory_path() /
                ("vx_capture_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "_" +
                 std::to_string((unsigned_ptr)this));
        std::filesystem::create_directories(m_dir);
        const ImgDims dims = {FRAME_CAPTURE_WIDTH, FRAME_CAPTURE_HEIGHT};
        m_capture = GrImageAlloc(GR_FORMAT_ARGB8888, dims, 1, nullptr);
        m_buffer = GrImageAlloc(GR_FORMAT_RGB888, dims, 1, nullptr);
    }
    void TearDown() override {
        GrImageFree(m_capture);
        GrImageFree(m_buffer);
        std::filesystem::remove_all(m_dir);
        FrameFixture::TearDown();
    }
    bool Capture(u32 *counter) {
        std::u16string folder = m_dir.u16string();
        return IFrameTickCapture(folder.c_str(), counter, m_capture, m_buffer);
    }
    std::filesystem::path m_dir;
    void **m_capture = nullptr;
    void **m_buffer = nullptr;
};

TEST_F(FrameTickCapture, FramesAreNumberedAndAFailedReadIsLeftOut) {
    std::vector<u8> pixels(FRAME_CAPTURE_WIDTH * FRAME_CAPTURE_HEIGHT * 4, 0x80);
    m_backend->SetReadPixels(GR_FORMAT_ARGB8888, FRAME_CAPTURE_WIDTH, FRAME_CAPTURE_HEIGHT, pixels,
                             FRAME_CAPTURE_WIDTH * 4);
    u32 counter = 0;
    EXPECT_TRUE(Capture(&counter));
    m_backend->AnswerOnce(DDI_CMD_READ_PIXELS, 1);
    EXPECT_FALSE(Capture(&counter)); // logged, no file, no assertion
    EXPECT_TRUE(Capture(&counter));
    EXPECT_EQ(counter, 3u);
    EXPECT_TRUE(std::filesystem::exists(m_dir / "00000000.bmp"));
    EXPECT_FALSE(std::filesystem::exists(m_dir / "00000001.bmp"));
    EXPECT_TRUE(std::filesystem::exists(m_dir / "00000002.bmp"));
    // 24-bit pixels of 640 x 480 and a small header.
    const auto bytes = std::filesystem::file_size(m_dir / "00000000.bmp");
    EXPECT_GE(bytes, (uintmax_t)FRAME_CAPTURE_WIDTH * FRAME_CAPTURE_HEIGHT * 3);
    EXPECT_LT(bytes, (uintmax_t)FRAME_CAPTURE_WIDTH * FRAME_CAPTURE_HEIGHT * 3 + 1024);

    // A folder that cannot be written is a logged failure too.
    std::filesystem::remove_all(m_dir);
    EXPECT_FALSE(Capture(&counter));
    std::filesystem::create_directories(m_dir);
}

} // namespace
