// The character frame fixture with a second listener that records the UI
// messages of the skill bars and the skill inventory as their payload
// words (floats by their bits), and a game connection whose sent bytes a
// test compares with hand-built records. Agent 10 is player 4's controlled
// character.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <ostream>
#include <vector>

#include "base/rtl/clock.h"
#include "tests/support/game_channel.h"
#include "tests/vx/char/cli/char_frame_fixture.h"
#include "vx/char/cli/chcliskillbar.h"
#include "vx/char/cli/chcliskillinv.h"
#include "tests/support/mission_state.h"

namespace skill_test {

// The listener's messages and the hand-built ones share one form, an id with u32 words, so tests
// compare them with plain equality. SetUp opens the connection, subscribes the listener and starts
// a game through Reset; the test then acts, and Heard hands over what arrived since its last call.
// The list is static because the frame callback has no object to write to, so SetUp empties it for
// each test.
constexpr u32 PLAYER = 4;
constexpr u32 AGENT = 10;

// A UI message and its payload words.
struct Msg {
    u32 id;
    std::vector<u32> words;
    bool operator==(const Msg &other) const { return id == other.id && words == other.words; }
};
// GoogleTest finds this by argument lookup when a comparison fails. The words print in hex, floats
// as their bits, and std::dec at the end gives the stream back in decimal.
inline void PrintTo(const Msg &msg, std::ostream *out) {
    *out << std::hex << "{0x" << msg.id << ":";
    for (u32 w : msg.words)
        *out << " " << w;
    *out << "}" << std::dec;
}

inline u32 F(float value) {
    u32 bits;
    memcpy(&bits, &value, sizeof(bits));
    return bits;
}

// Hand-built payloads.
inline Msg AdrenalineGained(u32 agent) {
    return {UI_MSG_SKILL_ADRENALINE_GAINED, {agent, F(25.0f)}};
}
inline Msg Adrenaline(u32 agent) {
    return {UI_MSG_SKILL_ADRENALINE, {agent}};
}
inline Msg Disabled(u32 agent, u32 hotKey, u32 on) {
    return {UI_MSG_SKILL_DISABLED, {agent, hotKey, on}};
}
inline Msg Pending(u32 agent, u32 skill, u32 copy, u32 on) {
    return {UI_MSG_SKILL_PENDING, {agent, skill, copy, on}};
}
inline Msg Active(u32 agent, u32 skill, u32 copy, u32 on) {
    return {UI_MSG_SKILL_ACTIVE, {agent, skill, copy, on}};
}
inline Msg Recharge(u32 agent, u32 skill, u32 copy, float remaining, float total) {
    return {UI_MSG_SKILL_RECHARGE, {agent, skill, copy, F(remaining), F(total)}};
}
inline Msg Bar(u32 agent) {
    return {UI_MSG_SKILL_BAR, {agent}};
}
inline Msg InvAdded(u32 skill, u32 copy) {
    // The third word is expected to be 0xFFFFFFFF for each added skill; a test of another value
    // builds its Msg itself.
    return {UI_MSG_SKILL_INV_ADDED, {skill, copy, 0xFFFFFFFF}};
}
inline Msg InvLoaded() {
    return {UI_MSG_SKILL_INV_LOADED, {}};
}
inline Msg InvRemoved(u32 skill, u32 copy) {
    return {UI_MSG_SKILL_INV_REMOVED, {skill, copy}};
}

class SkillFixture : public char_test::CharFrameFixture {
protected:
    void SetUp() override {
        CharFrameFixture::SetUp();
        m_server.Open(false); // the frame system keeps the context's clock
        s_msgs.clear();
        m_skillListener = FrameCreate(0, 0, 1, Listen, nullptr, nullptr);
        for (u32 msgId : WATCHED)
            FrameSubscribe(m_skillListener, msgId);
        MissionStateSetPlayerId(PLAYER);
        MissionStateSetMap(100, MISSION_MAP_GAME);
        // Runs last, with the listener subscribed and the player and map set, so watched messages
        // raised by the reset itself are in the first Heard.
        Reset();
    }
    void TearDown() override {
        FrameDestroy(m_skillListener);
        m_server.Close();
        CharFrameFixture::TearDown();
    }

    // A new game: no bars, no skills, the player and its character again.
    static void Reset() {
        CharCliLeaveGame();
        const u32 noLook[CHAR_APPEARANCE_WORDS] = {};
        CharCliOnPlayer(PLAYER, AGENT, noLook, u"Ada");
    }
    // A bar made by the server's message 219 with the create flag.
    static void MakeBar(u32 agent, std::vector<u32> skills, std::vector<u32> copies = {}) {
        // Missing copies become 0 and surplus ones are cut, so both arrays have one length: skills
        // {5, 6} with copies {1} send copies {1, 0}.
        copies.resize(skills.size());
        CharSkillOnBar(agent, (u32)skills.size(), skills.data(), (u32)copies.size(), copies.data(), 1);
    }
    // Gives one entry per hot key, CHAR_SKILL_HOTKEYS in all, however few skills MakeBar was
    // given, so expected lists need the full length.
    static std::vector<u32> Skills(u32 agent) {
        std::vector<u32> out;
        for (u32 i = 0; i < CHAR_SKILL_HOTKEYS; ++i) {
            u32 skill, copy;
            CharSkillGetHotKey(agent, i, &skill, &copy);
            out.push_back(skill);
        }
        return out;
    }
    static std::vector<u32> Copies(u32 agent) {
        std::vector<u32> out;
        for (u32 i = 0; i < CHAR_SKILL_HOTKEYS; ++i) {
            u32 skill, copy;
            CharSkillGetHotKey(agent, i, &skill, &copy);
            out.push_back(copy);
        }
        return out;
    }

    // The messages heard since the last call.
    static std::vector<Msg> Heard() {
        std::vector<Msg> out;
        // Swapping with an empty vector returns the messages and empties the list in one step.
        out.swap(s_msgs);
        return out;
    }

    GameChannelDouble m_server;
    static inline std::vector<Msg> s_msgs;

private:
    // An id added here needs its length in Words too, or it is recorded without its payload.
    static constexpr u32 WATCHED[] = {
        UI_MSG_SKILL_ADRENALINE_GAINED, UI_MSG_SKILL_ADRENALINE, UI_MSG_SKILL_DISABLED, UI_MSG_SKILL_PENDING,
        UI_MSG_SKILL_ACTIVE,            UI_MSG_SKILL_RECHARGE,   UI_MSG_SKILL_BAR,      UI_MSG_SKILL_INV_ADDED,
        UI_MSG_SKILL_INV_LOADED,        UI_MSG_SKILL_INV_REMOVED,
    };
    // The payload's length in u32 words. It must not exceed the real payload, because Listen
    // copies that many words straight from the message pointer. UI_MSG_SKILL_INV_LOADED falls to
    // the default, matching InvLoaded's empty list.
    static u32 Words(u32 msgId) {
        switch (msgId) {
        case UI_MSG_SKILL_ADRENALINE_GAINED:
        case UI_MSG_SKILL_INV_REMOVED:
            return 2;
        case UI_MSG_SKILL_ADRENALINE:
        case UI_MSG_SKILL_BAR:
            return 1;
        case UI_MSG_SKILL_DISABLED:
        case UI_MSG_SKILL_INV_ADDED:
            return 3;
        case UI_MSG_SKILL_PENDING:
        case UI_MSG_SKILL_ACTIVE:
            return 4;
        case UI_MSG_SKILL_RECHARGE:
            return 5;
        default:
            return 0;
        }
    }
    static int Listen(const FrameMsgHdr &hdr, void *msg, void *) {
        // A watched id has to lie at or above this bound to be recorded.
        if (hdr.msgId < 0x10000000)
            return 0;
        Msg heard = {hdr.msgId, {}};
        const u32 words = Words(hdr.msgId);
        // With no words the pointer is not read, so a message without a payload may carry null.
        if (words)
            heard.words.assign((const u32 *)msg, (const u32 *)msg + words);
        s_msgs.push_back(heard);
        return 0;
    }

    FrameId m_skillListener = 0;
};

} // namespace skill_test
