// The character client inside the frame system with the agents' world, and
// a listener that keeps the messages of the morale, follow and observer
// state (and the views' focus messages) with their payloads as numbers, so
// that tests compare them with a golden list.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "engine/frame/frame.h"
#include "tests/vx/char/cli/char_frame_fixture.h"
#include "vx/agentview/agentview.h"
#include "vx/char/cli/chclicontext.h"
#include "vx/ui/ui.h"

namespace observer_test {

// One broadcast: the id and the payload's words (floats as their bits).
struct Msg {
    u32 msgId;
    std::vector<u32> words;
    bool operator==(const Msg &) const = default;
};

inline std::ostream &operator<<(std::ostream &out, const Msg &msg) {
    out << std::hex << "{0x" << msg.msgId << std::dec << ":";
    for (u32 word : msg.words)
        out << " " << word;
    return out << "}";
}

inline u32 Bits(float value) {
    u32 bits;
    memcpy(&bits, &value, sizeof(bits));
    return bits;
}

class ObserverFixture : public char_test::CharFrameFixture {
protected:
    void SetUp() override {
        CharFrameFixture::SetUp();
        WithWorld();
        // Room for characters far apart.
        AgentSetWorldBounds({-8000, -8000, 8000, 8000});
        m_recorder = FrameCreate(0, 0, 1, Record, nullptr, nullptr);
        for (u32 msgId : RECORDED)
            FrameSubscribe(m_recorder, msgId);
        s_msgs.clear();
    }
    void TearDown() override {
        FrameDestroy(m_recorder);
        CharFrameFixture::TearDown();
    }

    // A player with its character agent on a team, standing at (x, y).
    static void Player(u32 playerId, u32 agent, u32 team, float x, float y) {
        const u32 look[CHAR_APPEARANCE_WORDS] = {};
        CharCliOnPlayer(playerId, agent, look, u"P");
        ASSERT_EQ(Create(agent, CHAR_CLASS_PLAYER_BASE + playerId, x, y, team), 1u);
    }
    // A monster of a class of its own whose class flags (appearance word 4)
    // are `classFlags`.
    static void Monster(u32 agent, u32 classIndex, u32 classFlags, u32 team, float x, float y) {
        u32 look[CHAR_APPEARANCE_WORDS] = {};
        look[4] = classFlags;
        CharCliOnMonsterClass(classIndex, look, u"");
        ASSERT_EQ(Create(agent, CHAR_CLASS_MONSTER_BASE + classIndex, x, y, team), 1u);
    }
    // The rankings heard so far: each the team tokens in order.
    static std::vector<std::vector<u32>> Rankings() {
        std::vector<std::vector<u32>> rankings;
        for (const Msg &msg : s_msgs) {
            if (msg.msgId == UI_MSG_OBSERVER_TEAMS)
                rankings.push_back(std::vector<u32>(msg.words.begin() + 1, msg.words.end()));
        }
        return rankings;
    }

    static inline std::vector<Msg> s_msgs;

private:
    static constexpr u32 RECORDED[] = {UI_MSG_MORALE, UI_MSG_PLAYER_FOLLOW, UI_MSG_OBSERVER_TEAMS,
                                       UI_MSG_FOCUS_AGENT_CHANGED, UI_MSG_FOCUS_MARKER_SET};

    static int Record(const FrameMsgHdr &hdr, void *msg, void *) {
        if (hdr.msgId < 0x10000000)
            return 0;
        Msg heard = {hdr.msgId, {}};
        switch (hdr.msgId) {
        case UI_MSG_MORALE: {
            const auto *p = (const CharUiMorale *)msg;
            heard.words = {p->agent, (u32)p->morale};
            break;
        }
        case UI_MSG_OBSERVER_TEAMS: {
            const auto *p = (const CharUiObserverTeams *)msg;
            heard.words = {p->count};
            heard.words.insert(heard.words.end(), p->teamTokens, p->teamTokens + p->count);
            break;
        }
        case UI_MSG_FOCUS_MARKER_SET: {
            const auto *p = (const AvUiFocusMarker *)msg;
            heard.words = {p->markerId, Bits(p->x), Bits(p->y), p->plane, p->reserved};
            break;
        }
        default:
            heard.words = {(u32)(uintptr_t)msg};
            break;
        }
        s_msgs.push_back(heard);
        return 0;
    }

    FrameId m_recorder = 0;
};

} // namespace observer_test
