// The agent views over a world: the frame system inside an event context
// (whose property context holds the character context), a map whose paths
// are a U-shaped corridor, the agents' world over it and the agent views
// started on it, as the game frame starts them with a map. Character agents
// are made as the server's create message makes them, so the character
// client creates their views. A listener frame keeps the views' broadcasts.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "base/rtl/log.h"
#include "engine/agent/agent.h"
#include "engine/agent/agentlocal.h"
#include "engine/map/map.h"
#include "engine/map/mapdata.h"
#include "tests/engine/map/path/path_fixture.h"
#include "tests/support/camera_state.h"
#include "tests/support/frame_fixture.h"
#include "vx/agentview/agentview.h"
#include "vx/agentview/avcharmodule.h"
#include "vx/agentview/avcharview.h"
#include "vx/agentview/avitem.h"
#include "vx/agentview/avmanager.h"
#include "vx/agentview/avtrigger.h"
#include "vx/agentview/avview.h"
#include "vx/char/cli/chclicontext.h"
#include "vx/char/cli/chclimove.h"
#include "vx/composite/composite.h"
#include "vx/mission/missioncli.h"
#include "tests/support/mission_state.h"
#include "vx/param/param.h"
#include "vx/pref/pref.h"
#include "vx/ui/ui.h"

namespace av_test {

// One broadcast: its id and its payload's words (the agent id itself for
// the messages whose payload it is).
struct Heard {
    u32 msgId;
    std::vector<u32> words;
};

// A plain view for the base class's and the manager's rules: a gadget-kind
// view with a name label of its own choosing, a filter score and no model;
// it notes the triggers it receives.
class TestView : public CAgentView {
public:
    TestView(u32 agent, float radius = 20, float height = 80) : CAgentView(agent, AV_KIND_GADGET) {
        m_bounds[1] = {radius, height};
    }
    void GetLabels(AvLabel *name, AvLabel *description) override {
        CAgentView::GetLabels(name, description);
        if (name) {
            name->text = m_name;
            name->colour = 0xff112233;
            name->nearColour = 0xff445566;
        }
    }
    bool AnimateAndCollect(bool, float, CArray<HGrModel> *) override { return false; }
    u32 MatchFlags(u32 mask, float *score) override {
        const u32 match = CAgentView::MatchFlags(mask, score);
        *score = m_score;
        return m_matches ? match : 0;
    }
    void OnTrigger(IAgentView::CTrigger *trigger) override {
        m_triggers.push_back(trigger->m_value);
        if (m_onTrigger)
            m_onTrigger(trigger);
    }

    const char16_t *m_name = u"Name";
    float m_score = 0;
    bool m_matches = true;
    std::vector<u32> m_triggers;
    void (*m_onTrigger)(IAgentView::CTrigger *) = nullptr;
};

class AvFixture : public FrameFixture {
protected:
    explicit AvFixture(u32 kind = FRAME_FIXTURE_RECORDING, u32 width = 1024, u32 height = 768)
        : FrameFixture(kind, width, height) {}

    void SetUp() override {
        // The views read preferences (texture sizes); the defaults, without
        // a stored profile.
        ParamReset();
        PrefTestReset();
        ParamParseArguments(u"-prefresetlocal");
        PrefInitialize();
        MissionStateResetTeams();
        MissionStateReset();
        ManagerResetHideCounter();
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        }
        FrameFixture::SetUp();
        // The event context's own mission record.
        MissionStateReset();
        // The camera and the walking goal as a new process has them: an
        // earlier test's zoom or turn would move the game view's eye.
        CameraStateReset();
        s_heard.clear();
        m_listener = FrameCreate(0, 0, 1, Listen, nullptr, nullptr);
        for (u32 msgId : WATCHED)
            FrameSubscribe(m_listener, msgId);
        LogHandlerAdd(Collect);
        Logged().clear();
        s_pending.clear();
        AvPendingGhostObserve(NotePending);
    }
    void TearDown() override {
        AvPendingGhostObserve(nullptr);
        LogHandlerRemove(Collect);
        FrameDestroy(m_listener);
        if (m_world) {
            if (AvIsStarted())
                AvShutdown();
            MapDestroy();
        }
        CharCliLeaveGame();
        // A character view makes its composite the current one, which holds
        // the composite's models past the view: a later test that resets the
        // models must not find them still held.
        CompositeReleaseAll();
        FrameFixture::TearDown();
        MissionStateResetTeams();
        MissionStateReset();
        ManagerResetHideCounter();
        PrefTestReset();
        ParamReset();
    }

    // The map, the agents' world and the started views.
    void WithWorld() {
        ASSERT_EQ(MapCreate(MAP_NULL_FILE_NAME, 0, nullptr, 0), 1u);
        path_test::GiveMapPath(MapGetCurrent(), path_test::UCorridor());
        AgentSetWorldBounds(MapGetCurrent()->params.rect);
        AgentRegisterDef(TEST_AGENT_DEF, PlainFactory);
        AvInit();
        m_world = true;
    }

    // A character agent standing at (x, y) facing (fx, fy), base speed 100.
    static u32 Create(u32 agent, u32 classValue, float x, float y, MathVec2 facing = {1, 0}) {
        IAgent::AgentCreateParams p = {};
        p.agent = agent;
        p.classValue = classValue;
        p.agentDef = VX_AGENTDEF_CHAR;
        p.point = {{x, y}, 0, 0};
        p.facing = facing;
        p.facingMode = 1;
        p.baseSpeed = 100;
        p.moveSpeed = 1.0f;
        p.boundingRadius = 20;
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
    static CCharView *View(u32 agent) { return ManagerFindCharAgent(agent); }
    // An agent of no owner standing at (x, y): its views are the test's.
    static bool CreateAgent(u32 agent, float x, float y, MathVec2 facing = {1, 0}, u32 agentDef = TEST_AGENT_DEF,
                            u32 classValue = 0) {
        IAgent::AgentCreateParams p = {};
        p.agent = agent;
        p.agentDef = agentDef;
        p.classValue = classValue;
        p.point = {{x, y}, 0, 0};
        p.facing = facing;
        p.facingMode = 1;
        p.baseSpeed = 100;
        p.moveSpeed = 1.0f;
        p.boundingRadius = 20;
        p.targetPoint = {AGENT_INVALID_POSITION, 0, 0};
        p.segmentPoint = {AGENT_INVALID_POSITION, 0, 0};
        if (!IAgent::IAgentCreateInWorlds(p))
            return false;
        Dispatch();
        return true;
    }
    // A plain view of an agent made without its character view.
    static TestView *AddTestView(u32 agent, float x, float y, MathVec2 facing = {1, 0}) {
        if (!CreateAgent(agent, x, y, facing))
            return nullptr;
        TestView *view = new TestView(agent);
        ManagerAddAgent(view);
        return view;
    }

    // An item view of an agent of its own (as a character's drop has).
    static CAgentView *AddItemView(u32 agent, float x, float y, u32 itemId = 1) {
        if (!CreateAgent(agent, x, y))
            return nullptr;
        AvCreateItemView(agent, itemId);
        return ManagerFindItemAgent(agent);
    }

    static std::vector<Heard> HeardOf(u32 msgId) {
        std::vector<Heard> found;
        for (const Heard &h : s_heard) {
            if (h.msgId == msgId)
                found.push_back(h);
        }
        return found;
    }
    static std::vector<u32> Ids() {
        std::vector<u32> ids;
        for (const Heard &h : s_heard)
            ids.push_back(h.msgId);
        return ids;
    }
    static std::vector<std::string> &Logged() {
        static std::vector<std::string> s_lines;
        return s_lines;
    }
    static bool LoggedLine(const std::string &text) {
        for (const std::string &line : Logged()) {
            if (line.find(text) != std::string::npos)
                return true;
        }
        return false;
    }

    // An effect model as it was started: "PendingGhost <owner agent> <file
    // id> <target> <options> <ghost flags> <life> <tint> <x> <y> <z>
    // <model flags> <sequence>".
    static std::string PendingText(const IAgentView::PendingGhost *p) {
        char text[200];
        std::snprintf(text, sizeof(text), "PendingGhost %u %u %u %#x %u %g %u %g %g %g %u %#x",
                      p->owner ? p->owner->m_agentId : 0u, p->fileId, p->target, p->options, p->ghostFlags,
                      (double)p->life, p->tint, (double)p->point.x, (double)p->point.y, (double)p->point.z,
                      p->modelFlags, p->sequence);
        return text;
    }
    static void NotePending(const IAgentView::PendingGhost *pending) { s_pending.push_back(PendingText(pending)); }
    // How many started effect models begin with the text.
    static u32 Pending(const std::string &prefix) {
        u32 n = 0;
        for (const std::string &line : s_pending)
            n += line.compare(0, prefix.size(), prefix) == 0;
        return n;
    }

    static inline std::vector<Heard> s_heard;
    static inline std::vector<std::string> s_pending;
    bool m_world = false;

private:
    // Agents of this definition have no owner: their views are the tests'.
    static constexpr u32 TEST_AGENT_DEF = 8;
    static void Ignore(const AgentNotification *) {}
    static void PlainFactory(u32, u32, u32, AgentNotifyFunc *notifyFunc, void **classData, float *, u32 *) {
        *notifyFunc = Ignore;
        *classData = nullptr;
    }

    static constexpr u32 WATCHED[] = {
        UI_MSG_AGENT_NAME_SHOW,     UI_MSG_AGENT_NAME_HIDE,     UI_MSG_AGENT_NAME_UPDATE,
        UI_MSG_AGENT_VIEW_CREATED,  UI_MSG_AGENT_VIEW_REMOVED,  UI_MSG_FOCUS_AGENT_CHANGED,
        UI_MSG_AGENT_FLOAT_TEXT,    UI_MSG_AGENT_MODEL_NUMBER,  UI_MSG_AGENT_MODEL_TEXT,
        UI_MSG_FOCUS_CHAR_DIED,     UI_MSG_FOCUS_MARKER_SET,    UI_MSG_ITEM_PICKED_UP,
    };

    static int Listen(const FrameMsgHdr &hdr, void *msg, void *) {
        if (hdr.msgId < 0x10000000)
            return 0;
        Heard h = {hdr.msgId, {}};
        switch (hdr.msgId) {
        case UI_MSG_AGENT_NAME_SHOW:
        case UI_MSG_AGENT_NAME_UPDATE: {
            const auto *p = (const AvNameTagMsg *)msg;
            h.words = {p->agent, p->emphasis, p->emphasis2, p->name != nullptr, (u32)p->layer, p->nameColour,
                       p->nameStyle, p->textFlags};
            break;
        }
        case UI_MSG_FOCUS_MARKER_SET: {
            const auto *p = (const AvUiFocusMarker *)msg;
            u32 x, y;
            memcpy(&x, &p->x, sizeof(x));
            memcpy(&y, &p->y, sizeof(y));
            h.words = {p->markerId, x, y, p->plane, p->reserved};
            break;
        }
        case UI_MSG_AGENT_FLOAT_TEXT:
            h.words = {((const AvFloatTextMsg *)msg)->agent, ((const AvFloatTextMsg *)msg)->kind};
            break;
        default:
            h.words = {(u32)(uintptr_t)msg};
            break;
        }
        s_heard.push_back(h);
        return 0;
    }
    static void Collect(int severity, const char16_t *text) {
        if (severity == 2)
            Logged().push_back(std::string(text, text + std::char_traits<char16_t>::length(text)));
    }

    FrameId m_listener = 0;
};

} // namespace av_test
