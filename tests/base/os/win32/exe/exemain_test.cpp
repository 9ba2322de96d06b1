// The program's main function: the timer resolution around the client's
// start-up and exit. The client is started with its "exit" switch, so its
// start-up gives up right after the switches and ExeMain runs to its end on
// this thread.
#include "base/os/win32/exe/exemain.h"

#include "platform/control/platform_control.h"
#include "platform/win32/mmsystem.h"

#include "vx/param/param.h"

#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>

namespace {

class ExeMainTest : public testing::Test {
protected:
    void SetUp() override {
        PlatformTimerCallsClear();
        m_cwd = std::filesystem::current_path();
        ParamReset();
        ParamParseArguments(u"-exit");
    }
    void TearDown() override {
        ParamReset();
        std::filesystem::current_path(m_cwd);
        PlatformTimerCapsReset();
        PlatformTimerCallsClear();
        PlatformFaultReset();
    }
    std::filesystem::path m_cwd;
};

TEST_F(ExeMainTest, TimerPeriodAroundTheRun) {
    struct Case {
        uint32_t periodMin, periodMax;
        const char *fault; // a call made to fail, or null
        uint32_t requested;     // 0: no timeBeginPeriod
        bool ended;        // timeEndPeriod(requested) called
    } cases[] = {
        {1, 1000000, nullptr, 1, true},
        {0, 100, nullptr, 1, true},                  // at least 1
        {5, 3, nullptr, 3, false},                   // at most the largest (refused: below the smallest)
        {2, 100, "timeBeginPeriod", 2, false},       // refused: nothing to restore
        {1, 100, "timeGetDevCaps", 0, false},        // no capabilities
        {0, 0, nullptr, 0, false},                   // nothing the timer accepts
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.periodMin << ".." << c.periodMax << " "
                                        << (c.fault ? c.fault : ""));
        PlatformTimerCallsClear();
        PlatformTimerCapsSet(c.periodMin, c.periodMax);
        if (c.fault)
            PlatformFaultSet(c.fault, 1);
        EXPECT_EQ(ExeMain(0, nullptr, nullptr), 0);

        uint32_t calls = PlatformTimerCallCount();
        uint32_t index = 0;
        if (c.requested) {
            ASSERT_GT(calls, index);
            PlatformTimerCall begin = PlatformTimerCallGet(index++);
            EXPECT_TRUE(begin.begin);
            EXPECT_EQ(begin.period, c.requested);
        } else if (calls) {
            EXPECT_EQ(PlatformTimerCallGet(0).result, TIMERR_NOCANDO); // a refused request only
            index = 1;
        }
        if (c.ended) {
            ASSERT_GT(calls, index);
            PlatformTimerCall end = PlatformTimerCallGet(index++);
            EXPECT_FALSE(end.begin);
            EXPECT_EQ(end.period, c.requested);
            EXPECT_EQ(end.result, TIMERR_NOERROR);
        }
        EXPECT_EQ(calls, index) << "no other timer calls";
        PlatformFaultReset();
    }
}

TEST_F(ExeMainTest, StartupThatGivesUpExitsWithZero) {
    EXPECT_EXIT(exit(ExeMain(0, nullptr, nullptr)), testing::ExitedWithCode(0), "");
}

} // namespace
