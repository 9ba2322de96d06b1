// Frame timers: the worked values on steady render steps, timers sharing a
// code, the order of frames, a re-armed 0-second timer waiting for the next
// pass, and frames destroyed while a pass runs.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "tests/support/frame_fixture.h"

namespace {

class FrameTimerTest : public FrameFixture {
protected:
    void SetUp() override {
        s_test = this;
        FrameFixture::SetUp();
    }
    void TearDown() override {
        FrameFixture::TearDown();
        s_test = nullptr;
    }

    FrameId Make(i32 code) { return FrameCreate(0, 0, code, Proc, nullptr, nullptr); }

    struct Fired {
        i32 frame;
        u32 code;
        float seconds;
    };

    // The codes fired since the last call, as "frame:code".
    std::vector<std::string> Take() {
        std::vector<std::string> out;
        for (const Fired &f : m_fired)
            out.push_back(std::to_string(f.frame) + ":" + std::to_string(f.code));
        m_fired.clear();
        return out;
    }

    static int Proc(const FrameMsgHdr &hdr, void *msg, void *) {
        if (hdr.msgId != FRAME_MSG_TIMER)
            return 0;
        const FrameMsgTimer *timer = (const FrameMsgTimer *)msg;
        s_test->m_fired.push_back({FrameGetControlCode(hdr.frameId), timer->code, timer->seconds});
        if (s_test->m_react)
            s_test->m_react(hdr.frameId, timer->code);
        return 0;
    }

    std::vector<Fired> m_fired;
    std::function<void(FrameId, u32)> m_react;
    static inline FrameTimerTest *s_test;
};

TEST_F(FrameTimerTest, FiresOnceWhenTheStepsReachThePeriod) {
    struct Case {
        float period;
        float step;
        int firesOn; // render pass, counted from 1
    } cases[] = {
        {1.0f, 0.25f, 4},
        {1.0f, 0.3f, 4},
        {0.0f, 0.016f, 1},
        {0.5f, 0.5f, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "period " << c.period << " step " << c.step);
        FrameId f = Make(1);
        FrameSetTimer(f, 7, c.period);
        float expected = 0;
        for (int pass = 1; pass <= c.firesOn + 2; ++pass) {
            if (pass <= c.firesOn)
                expected += c.step;
            IFrameAdvanceTimers(c.step);
            if (pass < c.firesOn) {
                EXPECT_TRUE(m_fired.empty()) << "pass " << pass;
            } else if (pass == c.firesOn) {
                ASSERT_EQ(m_fired.size(), 1u) << "pass " << pass;
                EXPECT_EQ(m_fired[0].code, 7u);
                // The overshoot of the last step is reported.
                EXPECT_EQ(m_fired[0].seconds, expected);
                EXPECT_GE(m_fired[0].seconds, c.period);
            } else {
                EXPECT_EQ(m_fired.size(), 1u) << "one-shot timer fired again on pass " << pass;
            }
        }
        m_fired.clear();
        FrameDestroy(f);
    }
}

TEST_F(FrameTimerTest, SameCodeTimersBothRunAndOneKillRemovesBoth) {
    FrameId f = Make(1);
    FrameSetTimer(f, 5, 0.1f);
    FrameSetTimer(f, 5, 0.2f);
    FrameSetTimer(f, 6, 0.2f);
    IFrameAdvanceTimers(0.1f);
    EXPECT_EQ(Take(), (std::vector<std::string>{"1:5"}));
    IFrameAdvanceTimers(0.1f);
    EXPECT_EQ(Take(), (std::vector<std::string>{"1:5", "1:6"}));

    FrameSetTimer(f, 5, 0.1f);
    FrameSetTimer(f, 6, 0.1f);
    FrameSetTimer(f, 5, 0.3f);
    FrameKillTimer(f, 5);
    FrameKillTimer(f, 9); // no such timer: nothing changes
    IFrameAdvanceTimers(1.0f);
    EXPECT_EQ(Take(), (std::vector<std::string>{"1:6"}));
    FrameKillTimer(f, 6); // nothing left: harmless
    IFrameAdvanceTimers(1.0f);
    EXPECT_TRUE(Take().empty());
}

TEST_F(FrameTimerTest, SettingATimerMovesTheFrameToTheEnd) {
    FrameId a = Make(1);
    FrameId b = Make(2);
    FrameSetTimer(a, 1, 0);
    FrameSetTimer(b, 2, 0);
    FrameSetTimer(a, 3, 0);
    IFrameAdvanceTimers(0.01f);
    EXPECT_EQ(Take(), (std::vector<std::string>{"2:2", "1:1", "1:3"}));
}

// A handler that re-arms a 0-second timer fires it once per pass, not again
// and again in the same pass; the frame's other timers still advance once.
TEST_F(FrameTimerTest, TimersSetDuringAPassWaitForTheNextPass) {
    FrameId a = Make(1);
    FrameId b = Make(2);
    int rearms = 0;
    m_react = [&](FrameId frame, u32 code) {
        if (code == 1 && ++rearms < 100) {
            FrameSetTimer(frame, 1, 0);
            FrameSetTimer(b, 4, 0); // another frame, not yet walked
        }
    };
    FrameSetTimer(a, 2, 0.5f); // set before the re-arming one, walked first
    FrameSetTimer(a, 1, 0);
    FrameSetTimer(b, 3, 0.25f);

    IFrameAdvanceTimers(0.25f);
    EXPECT_EQ(Take(), (std::vector<std::string>{"1:1", "2:3"}));
    IFrameAdvanceTimers(0.25f);
    // Timer 2 advanced once per pass although its frame was walked again.
    EXPECT_EQ(Take(), (std::vector<std::string>{"1:2", "1:1", "2:4"}));
    IFrameAdvanceTimers(0.25f);
    EXPECT_EQ(Take(), (std::vector<std::string>{"1:1", "2:4"}));
    EXPECT_EQ(rearms, 3);
}

TEST_F(FrameTimerTest, DestructionDuringAPass) {
    struct Case {
        const char *name;
        int victim; // frame destroyed by the handler of frame 1's first timer: 1 or 2
        std::vector<std::string> fired;
    } cases[] = {
        {"own frame ends its walk, the pass goes on", 1, {"1:1", "2:1", "3:1"}},
        {"a later frame is not reached", 2, {"1:1", "1:2", "3:1"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        FrameId frames[3] = {Make(1), Make(2), Make(3)};
        // Frame 1's second timer is due now, behind the destroying one.
        for (FrameId f : frames) {
            FrameSetTimer(f, 1, 0);
            FrameSetTimer(f, 2, f == frames[0] ? 0 : 0.5f);
        }
        bool once = false;
        m_react = [&](FrameId frame, u32 code) {
            if (frame == frames[0] && code == 1 && !once) {
                once = true;
                FrameDestroy(frames[c.victim - 1]);
            }
        };
        IFrameAdvanceTimers(0.25f);
        EXPECT_EQ(Take(), c.fired);
        EXPECT_FALSE(FrameIsValid(frames[c.victim - 1]));
        m_react = nullptr;
        for (FrameId f : frames) {
            if (FrameIsValid(f))
                FrameDestroy(f);
        }
        // Nothing of the destroyed frames is walked any more.
        IFrameAdvanceTimers(1.0f);
        EXPECT_TRUE(Take().empty());
    }
}

} // namespace
