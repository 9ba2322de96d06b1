// A property context of its own (the character context registers the
// character definition), the agents' world over a map whose path data is a
// U-shaped corridor, and character agents made as the server's create
// message makes them. The server's value message and time steps are played
// through the agent module's own entry points; what the client sends goes
// out on a game connection whose bytes the test reads.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "base/rtl/calltrace.h"
#include "base/rtl/handle.h"
#include "base/rtl/log.h"
#include "base/rtl/prop.h"
#include "engine/agent/agent.h"
#include "engine/agent/agentlocal.h"
#include "engine/gr/grdev.h"
#include "engine/map/map.h"
#include "engine/map/mapdata.h"
#include "tests/engine/map/path/path_fixture.h"
#include "tests/support/game_channel.h"
#include "tests/vx/char/cli/coded_name.h"
#include "vx/char/cli/chclicontext.h"
#include "tests/support/mission_state.h"
#include "vx/mission/missioncli.h"
#include "tests/support/mission_state.h"

namespace char_test {

class CharFixture : public ::testing::Test {
protected:
    void SetUp() override {
        MissionStateResetTeams();
        MissionStateReset();
        m_context = PropContextCreate(PROP_CONTEXT_INTERACTIVE);
        PropContextSet(m_context);
        m_server.Open();
        m_device = GrDeviceCreate(GR_INTERFACE_DEFAULT, 0, nullptr);
        ASSERT_NE(m_device, nullptr);
        GrDeviceSetMode(m_device, GR_MODE_WINDOWED);
        ASSERT_EQ(MapCreate(MAP_NULL_FILE_NAME, 0, nullptr, 0), 1u);
        path_test::GiveMapPath(MapGetCurrent(), path_test::UCorridor());
        AgentSetWorldBounds(MapGetCurrent()->params.rect);
        LogHandlerAdd(Collect);
        Logged().clear();
        CallTraceEnable(true);
    }
    void TearDown() override {
        CallTraceEnable(false);
        LogHandlerRemove(Collect);
        AgentClearAll(1);
        MapDestroy();
        m_server.Close();
        HandleRelease(m_device);
        PropContextSet(nullptr);
        PropContextDestroy(m_context);
        MissionStateResetTeams();
        MissionStateReset();
    }

    static std::vector<std::string> &Logged() {
        static std::vector<std::string> s_lines;
        return s_lines;
    }
    static void Collect(int severity, const char16_t *text) {
        if (severity == 2)
            Logged().push_back(std::string(text, text + std::char_traits<char16_t>::length(text)));
    }
    static std::string Trace() {
        CArray<char> trace;
        CallTraceGet(&trace);
        return trace.Count() ? std::string(trace.m_data) : std::string();
    }

    // A character agent standing at (x, y) on plane 0, base speed 100.
    static u32 Create(u32 agent, u32 classValue, float x, float y, u32 team = 0) {
        IAgent::AgentCreateParams p = {};
        p.agent = agent;
        p.classValue = classValue;
        p.agentDef = VX_AGENTDEF_CHAR;
        p.flags = 0;
        p.point = {{x, y}, 0, 0};
        p.facing = {1, 0};
        p.facingMode = 1;
        p.baseSpeed = 100;
        p.moveSpeed = 1.0f;
        p.boundingRadius = 20;
        p.teamToken = team;
        p.targetPoint = {AGENT_INVALID_POSITION, 0, 0};
        p.segmentPoint = {AGENT_INVALID_POSITION, 0, 0};
        const u32 created = IAgent::IAgentCreateInWorlds(p);
        Dispatch();
        return created;
    }
    static void Dispatch() { IAgent::IAgentGetContext()->notifyQueue.Dispatch(); }
    // The server's value for an agent (bit 0: controlled, bit 1: reset).
    static void Value(u32 agent, u32 value) {
        IAgent::IAgentGetContext()->notifyQueue.Queue(NOTIFY_VALUE, IAgent::IAgentFind(WORLD_SYNC, agent), nullptr,
                                                      value);
        Dispatch();
    }
    static void Remove(u32 agent) {
        IAgent::IAgentRemoveFromWorlds(agent);
        Dispatch();
    }
    // Both clocks move by ms: the server's step and the shown frame.
    static void Step(u32 ms) {
        // A server step ends the shown clock's lead, as the agents' time
        // step message does; without it the shown clock halts after a few
        // seconds of frames.
        IAgent::IAgentAdvanceSync(ms);
        IAgent::IAgentGetContext()->lead = 0;
        AgentAdvanceTime((i32)ms);
    }
    static CCharBase *Char(u32 agent) { return CharCliAgentGetChar(agent); }
    static IAgent::CAgent *Shown(u32 agent) { return IAgent::IAgentFind(WORLD_ASYNC, agent); }

    // The facing requests (message 71: target angle, rate) among the bytes
    // sent since the last call; any other message fails the test.
    std::vector<std::pair<float, float>> Turns() {
        const std::vector<u8> bytes = m_server.Sent();
        std::vector<std::pair<float, float>> turns;
        for (size_t at = 0; at < bytes.size(); at += 10) {
            EXPECT_GE(bytes.size() - at, 10u);
            if (bytes.size() - at < 10)
                break;
            EXPECT_EQ(bytes[at] | bytes[at + 1] << 8, 71) << "at byte " << at;
            float angle, rate;
            memcpy(&angle, &bytes[at + 2], 4);
            memcpy(&rate, &bytes[at + 6], 4);
            turns.push_back({angle, rate});
        }
        return turns;
    }

    PropContext *m_context = nullptr;
    HGrDevice m_device = nullptr;
    GameChannelDouble m_server;
};

} // namespace char_test
