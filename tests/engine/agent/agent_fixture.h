// A property context of its own with two agent definitions registered, the
// world of a 4096-unit map, agents made as the server's create message makes
// them, and the notifications their owner receives, each with the
// asynchronous clock at delivery.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "base/rtl/prop.h"
#include "engine/agent/agent.h"
#include "engine/agent/agentlocal.h"

namespace agent_test {

using IAgent::CAgent;

struct Note {
    u32 code;
    u32 agent;
    u32 other;
    u32 cookie;
    u32 time; // the asynchronous clock
    void *classData;
};

// The class data every agent's owner gets: a value that names the agent.
inline void *ClassData(u32 agent) {
    return (void *)(uintptr_t)(0x10000 + agent);
}

struct AgentSetup {
    float x = 1000, y = 1000;
    u32 flags = AGENT_FLAG_COLLIDE;
    u32 def = 1;
    float radius = 20;
    float baseSpeed = 100;
    u32 team = 0;
    float teamRadius = 0;
    u32 plane = 0;
};

class AgentFixture : public ::testing::Test {
protected:
    void SetUp() override {
        m_context = PropContextCreate(PROP_CONTEXT_INTERACTIVE);
        PropContextSet(m_context);
        Notes().clear();
        AgentRegisterDef(1, Factory);
        AgentRegisterDef(2, Factory);
        AgentSetWorldBounds({0, 0, 4096, 4096});
    }
    void TearDown() override {
        AgentClearAll(1);
        PropContextSet(nullptr);
        PropContextDestroy(m_context);
    }

    static std::vector<Note> &Notes() {
        static std::vector<Note> s_notes;
        return s_notes;
    }

    // The notifications of one code, in order.
    static std::vector<Note> NotesOf(u32 code) {
        std::vector<Note> out;
        for (const Note &note : Notes()) {
            if (note.code == code)
                out.push_back(note);
        }
        return out;
    }

    static void Factory(u32 agent, u32 classValue, u32 serverData, AgentNotifyFunc *func, void **classData,
                        float *visibilityRadius, u32 *visibilityDefMask) {
        *func = Notify;
        *classData = ClassData(agent);
    }
    static void Notify(const AgentNotification *n) {
        Notes().push_back({n->code, n->targetAgent, n->otherAgent, n->cookie, AsyncTime(), n->targetClassData});
    }

    // A frame of the shown world while the server keeps stepping: the clock
    // runs at real time, in pieces no longer than the server's steps.
    static void Frame(i32 ms) {
        do {
            const i32 piece = ms < 1000 ? ms : 1000;
            IAgent::IAgentGetContext()->lead = 0;
            AgentAdvanceTime(piece);
            ms -= piece;
        } while (ms > 0);
    }

    static u32 AsyncTime() { return IAgent::IAgentGetContext()->world[WORLD_ASYNC].timerQueue.GetTime(); }

    static u32 Create(u32 id, const AgentSetup &setup = {}) {
        IAgent::AgentCreateParams p = {};
        p.agent = id;
        p.classValue = 7;
        p.agentDef = setup.def;
        p.flags = setup.flags;
        p.point = {{setup.x, setup.y}, setup.plane, 0};
        p.facing = {1, 0};
        p.facingMode = 1;
        p.baseSpeed = setup.baseSpeed;
        p.moveSpeed = 1.0f;
        p.boundingRadius = setup.radius;
        p.teamToken = setup.team;
        p.teamRadius = setup.teamRadius;
        p.targetPoint = {AGENT_INVALID_POSITION, 0, 0};
        p.segmentPoint = {AGENT_INVALID_POSITION, 0, 0};
        return IAgent::IAgentCreateInWorlds(p);
    }

    static CAgent *Async(u32 id) { return IAgent::IAgentFind(WORLD_ASYNC, id); }
    static CAgent *Sync(u32 id) { return IAgent::IAgentFind(WORLD_SYNC, id); }

    static void Move(u32 id, float x, float y, float speed = 1.0f, u32 cookie = 0) {
        AgentMoveToPoint(id, {{x, y}, 0, 0}, speed, 1, cookie);
    }

    static MathVec2 Where(u32 id) {
        AgentPoint point;
        AgentGetPosition(&point, id);
        return point.position;
    }

    PropContext *m_context = nullptr;
};

} // namespace agent_test
