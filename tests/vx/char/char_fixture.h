// A property context of its own, so the sync world's clock starts at 0 and
// moves only when the test steps it, and a reader of the log lines logged
// meanwhile.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/rtl/log.h"
#include "base/rtl/prop.h"
#include "engine/agent/agentlocal.h"
#include "vx/char/charproto.h"
#include "tests/support/game_channel.h"
#include "vx/net/cli/gcgame.h"

namespace char_test {


class SyncClockFixture : public ::testing::Test {
public:
    static IAgent::CAgentTimerQueue &SyncQueue() {
        return IAgent::IAgentGetContext()->world[WORLD_SYNC].timerQueue;
    }

protected:
    void SetUp() override {
        m_context = PropContextCreate(PROP_CONTEXT_INTERACTIVE);
        PropContextSet(m_context);
        m_log = LogQueueCreate(0);
    }
    void TearDown() override {
        LogQueueDestroy(m_log);
        PropContextSet(nullptr);
        PropContextDestroy(m_context);
    }

    static void Step(u32 ms) { SyncQueue().Advance(ms); }

    // The severity-2 lines logged since the last call, as UTF-8.
    std::vector<std::string> Failures() {
        std::vector<std::string> out;
        int severity = 0;
        while (const char16_t *text = LogQueueNext(m_log, &severity)) {
            if (severity != 2)
                continue;
            std::string line;
            for (const char16_t *p = text; *p; ++p)
                line += (char)(*p < 0x80 ? *p : '?');
            out.push_back(line);
        }
        return out;
    }

    PropContext *m_context = nullptr;
    LogQueue *m_log = nullptr;
};

} // namespace char_test
