// The frame system inside an event context, whose property context holds
// the character context, with a listener frame that keeps a copy of every UI
// message the character client broadcasts. WithWorld() adds the agents'
// world over a map whose paths are a U-shaped corridor, so character agents
// can be made as the server's create message makes them.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/rtl/log.h"
#include "engine/agent/agent.h"
#include "engine/agent/agentlocal.h"
#include "engine/map/map.h"
#include "engine/map/mapdata.h"
#include "engine/text/text.h"
#include "tests/engine/map/path/path_fixture.h"
#include "tests/support/frame_fixture.h"
#include "tests/vx/char/cli/coded_name.h"
#include "vx/char/cli/chclichat.h"
#include "vx/char/cli/chclicontext.h"
#include "vx/friend/friend.h"
#include "tests/support/mission_state.h"
#include "vx/mission/missioncli.h"
#include "tests/support/mission_state.h"
#include "vx/ui/ui.h"

namespace char_test {

// One broadcast as the listener saw it: the id, the payload's numbers and
// its texts (copied while the broadcast lasts; null texts read "(null)").
struct Heard {
    u32 msgId;
    std::vector<u32> values;
    std::vector<std::u16string> texts;
};

class CharFrameFixture : public FrameFixture {
protected:
    void SetUp() override {
        MissionStateResetTeams();
        MissionStateReset();
        FriendClear();
        // A device window an earlier test closed may have left its quit
        // message, which would end the new context at once.
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        }
        FrameFixture::SetUp();
        // The event context's own mission record.
        MissionStateReset();
        s_heard.clear();
        m_listener = FrameCreate(0, 0, 1, Listen, nullptr, nullptr);
        for (u32 msgId : WATCHED)
            FrameSubscribe(m_listener, msgId);
        LogHandlerAdd(Collect);
        Logged().clear();
    }
    void TearDown() override {
        LogHandlerRemove(Collect);
        FrameDestroy(m_listener);
        if (m_world) {
            AgentClearAll(1);
            MapDestroy();
        }
        CharCliLeaveGame();
        FrameFixture::TearDown();
        MissionStateResetTeams();
        MissionStateReset();
        FriendClear();
    }

    // The agents' world on a corridor map.
    void WithWorld() {
        ASSERT_EQ(MapCreate(MAP_NULL_FILE_NAME, 0, nullptr, 0), 1u);
        path_test::GiveMapPath(MapGetCurrent(), path_test::UCorridor());
        AgentSetWorldBounds(MapGetCurrent()->params.rect);
        m_world = true;
    }
    // A character agent standing at (x, y), base speed 100.
    static u32 Create(u32 agent, u32 classValue, float x, float y, u32 team = 0) {
        IAgent::AgentCreateParams p = {};
        p.agent = agent;
        p.classValue = classValue;
        p.agentDef = VX_AGENTDEF_CHAR;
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

    // Both agent clocks move by ms: the server's step and the shown frame.
    static void Step(u32 ms) {
        // A server step ends the shown clock's lead, as the agents' time
        // step message does; without it the shown clock halts after a few
        // seconds of frames.
        IAgent::IAgentAdvanceSync(ms);
        IAgent::IAgentGetContext()->lead = 0;
        AgentAdvanceTime((i32)ms);
    }

    // The UI messages heard, in order.
    static std::vector<u32> Ids() {
        std::vector<u32> ids;
        for (const Heard &h : s_heard)
            ids.push_back(h.msgId);
        return ids;
    }
    static std::vector<Heard> HeardOf(u32 msgId) {
        std::vector<Heard> found;
        for (const Heard &h : s_heard) {
            if (h.msgId == msgId)
                found.push_back(h);
        }
        return found;
    }
    static std::vector<std::string> &Logged() {
        static std::vector<std::string> s_lines;
        return s_lines;
    }

    static inline std::vector<Heard> s_heard;

private:
    static constexpr u32 WATCHED[] = {
        UI_MSG_CONTROLLED_RESET, UI_MSG_CONTROLLED_CHANGED, UI_MSG_CONTROLLED_STOPPED, UI_MSG_AGENT_NAME_CHANGED,
        UI_MSG_AGENT_SPEECH,     UI_MSG_OPEN_ANNOUNCEMENT,  UI_MSG_SERVER_MESSAGE,    UI_MSG_ACCOUNT_INFO_CREATED,
        UI_MSG_ACCOUNT_NAME_CHANGED, UI_MSG_ACCOUNT_VALUES_CHANGED, UI_MSG_OPEN_VOTE,   UI_MSG_CHAT_MESSAGE,
        UI_MSG_AGENT_CHAT,       UI_MSG_NAMED_CHAT,         UI_MSG_PLAYER_CHAT,       UI_MSG_NOTICE,
        UI_MSG_OPEN_NPC_INTERACT, UI_MSG_ITEM_LIST,         UI_MSG_HINT_ADD,              UI_MSG_HINT_REMOVE,
    };

    static std::u16string Copy(const char16_t *text) {
        return text ? std::u16string(text) : std::u16string(u"(null)");
    }
    // The payload by the layout each message has.
    static int Listen(const FrameMsgHdr &hdr, void *msg, void *) {
        // The frame's own life-cycle messages are not the client's.
        if (hdr.msgId < 0x10000000)
            return 0;
        Heard h = {hdr.msgId, {}, {}};
        switch (hdr.msgId) {
        case UI_MSG_CONTROLLED_CHANGED:
            h.values = {(u32)(uintptr_t)msg};
            break;
        case UI_MSG_AGENT_NAME_CHANGED: {
            struct NameChanged {
                u32 agent;
                const char16_t *name;
            };
            const auto *p = (const NameChanged *)msg;
            h.values = {p->agent};
            h.texts = {Copy(p->name)};
            break;
        }
        case UI_MSG_AGENT_SPEECH: {
            const auto *p = (const CharUiAgentSpeech *)msg;
            h.values = {p->agent, p->reserved, p->value};
            h.texts = {Copy(p->name), Copy(p->text)};
            break;
        }
        case UI_MSG_OPEN_ANNOUNCEMENT:
            h.texts = {Copy((const char16_t *)msg)};
            break;
        case UI_MSG_SERVER_MESSAGE: {
            const auto *p = (const CharUiServerMessage *)msg;
            h.values = {p->value, (u32)(i32)p->seconds, p->extra};
            h.texts = {Copy(p->shortText), Copy(p->text)};
            break;
        }
        case UI_MSG_ACCOUNT_INFO_CREATED:
        case UI_MSG_ACCOUNT_NAME_CHANGED:
        case UI_MSG_ACCOUNT_VALUES_CHANGED: {
            const auto *p = (const CharAccountInfo *)msg;
            h.values.assign(p->values, p->values + CHAR_ACCOUNT_VALUES);
            h.values.push_back(p->reserved);
            h.texts = {Copy(p->name)};
            break;
        }
        case UI_MSG_OPEN_VOTE: {
            const auto *p = (const CharUiVote *)msg;
            h.values = {p->value};
            h.texts = {Copy(p->text)};
            break;
        }
        case UI_MSG_CHAT_MESSAGE: {
            const auto *p = (const CharUiChatMessage *)msg;
            h.values = {p->channel};
            h.texts = {Copy(p->text)};
            break;
        }
        case UI_MSG_AGENT_CHAT: {
            const auto *p = (const CharUiAgentChat *)msg;
            h.values = {p->channel, p->agent, p->reserved};
            h.texts = {Copy(p->text), Copy(p->shortText)};
            break;
        }
        case UI_MSG_NAMED_CHAT: {
            const auto *p = (const CharUiNamedChat *)msg;
            h.values = {p->channel};
            h.texts = {Copy(p->text), Copy(p->name), Copy(p->shortText)};
            break;
        }
        case UI_MSG_PLAYER_CHAT: {
            const auto *p = (const CharUiPlayerChat *)msg;
            h.values = {p->channel, p->playerId};
            h.texts = {Copy(p->text)};
            break;
        }
        case UI_MSG_NOTICE: {
            const auto *p = (const CharNoticeRecord *)msg;
            h.values = {p->value, p->a, p->b};
            h.texts = {Copy(p->text)};
            break;
        }
        case UI_MSG_OPEN_NPC_INTERACT: {
            const auto *p = (const CharUiNpcInteract *)msg;
            h.values = {p->kind, p->agent};
            h.texts = {Copy(p->text)};
            break;
        }
        case UI_MSG_ITEM_LIST: {
            const auto *p = (const CharUiItemList *)msg;
            h.values = {p->value, p->count};
            h.values.insert(h.values.end(), p->records, p->records + p->count * CHAR_ITEM_RECORD_WORDS);
            break;
        }
        case UI_MSG_HINT_ADD: {
            const auto *p = (const UiMsgHint *)msg;
            h.values = {p->hintId, p->imageFileId, p->displayMs, p->kind};
            h.texts = {Copy(p->text)};
            break;
        }
        case UI_MSG_HINT_REMOVE:
            h.values = {*(const u32 *)msg};
            break;
        default:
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
    bool m_world = false;
};

} // namespace char_test
