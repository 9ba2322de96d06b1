// The party client's tests through the in-memory game channel: the server's
// party messages written as wire bytes, the client's requests read back,
// and the UI messages the party client broadcasts, one line each.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "base/rtl/array.h"
#include "tests/support/chat_posts.h"
#include "tests/support/frame_fixture.h"
#include "tests/support/game_channel.h"
#include "vx/mission/missioncontext.h"
#include "vx/mission/missiontourn.h"
#include "vx/net/cli/gcgamedrop.h"
#include "vx/party/partycli.h"
#include "vx/party/partymsg.h"

namespace party_test {

// Each test drives one direction at a time. Receive feeds a server message into the channel and
// the listener frame turns the resulting broadcasts into text lines; Heard then takes those lines,
// while Sent takes the requests the client wrote. Both are expected to start from nothing after
// each read, so a test must read or discard earlier output before checking the next step.
class PartyFixture : public FrameFixture {
protected:
    void SetUp() override {
        FrameFixture::SetUp();
        // The log is static and outlives the fixture object, so lines left unread by the previous
        // test would otherwise show up here.
        s_heard.clear();
        m_listener = FrameCreate(0, 0, 1, Listen, nullptr, nullptr);
        // Subscribes to the whole id range, both ends included, so an unexpected broadcast also
        // lands in the log and fails an exact comparison.
        for (u32 msgId = UI_MSG_PARTY_OWN_SET; msgId <= UI_MSG_PARTY_NOTICE_TEXT; ++msgId)
            FrameSubscribe(m_listener, msgId);
        m_chat.Start();
        m_conn.Open(false);
        // Tests compare absolute drop counts, such as 1 for id 440, so counting has to start again
        // for each test.
        GcGameDropTestReset();
    }
    void TearDown() override {
        // Runs while the listener, chat and channel still exist; they are taken down afterwards,
        // and the base fixture goes last because the listener is a frame.
        PartyCliReset();
        // Tournaments are held by the mission context, not the party client, and that context may
        // be null.
        if (MissionCliContext *mission = MissionCliGetContext())
            MissionTournClear(&mission->m_tourn);
        m_conn.Close();
        m_chat.Stop();
        FrameDestroy(m_listener);
        FrameFixture::TearDown();
    }

    static GameWire Msg(u32 id) { return GameWire().U16(id); }
    // A result other than 1 fails the test, but ASSERT_EQ returns only from this helper, so the
    // calling test carries on.
    void Receive(const GameWire &wire) { ASSERT_EQ(m_conn.Receive(wire), 1u); }
    // A message of integer fields, each as wide as `widths` says (1, 2, 4).
    void Receive(u32 id, std::initializer_list<u32> widths, std::initializer_list<u32> values) {
        GameWire wire = Msg(id);
        auto width = widths.begin();
        for (u32 value : values) {
            // Once the widths run out, remaining values are written as u16. For example, widths
            // {2, 2, 1} with values {7, 11, 1} give 5 bytes after the two-byte id.
            const u32 bytes = width == widths.end() ? 2 : *width++;
            if (bytes == 1)
                wire.U8(value);
            else if (bytes == 2)
                wire.U16(value);
            else
                wire.U32(value);
        }
        Receive(wire);
    }
    // A message of u16 fields.
    void Receive16(u32 id, std::initializer_list<u32> values) {
        GameWire wire = Msg(id);
        for (u32 value : values)
            wire.U16(value);
        Receive(wire);
    }
    std::vector<u8> Sent() { return m_conn.Sent(); }
    static std::vector<u8> Bytes(const GameWire &wire) { return wire.bytes; }

    // A tournament of this index and kind, as the server's 375 gives it.
    void Tournament(u32 index, u32 kind) {
        // Index and kind are fields 1 and 2; the loop zero-fills the rest, because the message
        // must have its full length. Fields 3 to 8, 19 and 22 take 4 bytes, 14 to 18 take 2 and
        // the other eight take 1, which makes 50 bytes of filler.
        GameWire wire = Msg(375).U32(index).U8(kind);
        for (u32 field = 3; field <= 23; ++field) {
            const u32 bytes = field <= 8 || field == 19 || field == 22 ? 4 : field >= 14 && field <= 18 ? 2 : 1;
            if (bytes == 1)
                wire.U8(0);
            else if (bytes == 2)
                wire.U16(0);
            else
                wire.U32(0);
        }
        Receive(wire);
        Heard(); // the tournament windows' messages
    }
    // A party built by 472, 465 for each player and 473.
    void Build(u32 party, std::initializer_list<u32> players) {
        // The order matters: players join the build opened here, and the party can be looked up
        // only after the end message with the same id.
        Receive16(PARTY_MSG_BUILD_START, {party});
        for (u32 player : players)
            Receive(PARTY_MSG_PLAYER, {2, 2, 1}, {party, player, 0});
        Receive16(PARTY_MSG_BUILD_END, {party});
    }
    // The own party with these players, the local player leading it or not.
    void Own(u32 party, std::initializer_list<u32> players, bool leader = true) {
        Build(party, players);
        // The party must already be built, since naming one that is not held is ignored.
        Receive(PARTY_MSG_OWN_PARTY, {2, 1}, {party, leader ? 1u : 0u});
        Heard();
    }

    // The UI messages since the last call ("0x10000117 42": the id, then the
    // payload's values; texts are left out).
    static std::vector<std::string> Heard() {
        std::vector<std::string> out;
        // Swapping with an empty vector hands over the lines and clears the log in one step.
        out.swap(s_heard);
        return out;
    }
    static std::string Line(u32 msgId, std::initializer_list<u32> values = {}) {
        char head[16];
        snprintf(head, sizeof(head), "0x%08x", msgId);
        std::string line = head;
        for (u32 v : values)
            line += " " + std::to_string(v);
        return line;
    }
    // The call's parentheses keep the commas of a braced list from splitting the arguments of
    // EXPECT_EQ.
    static std::vector<std::string> Lines(std::initializer_list<std::string> lines) { return lines; }

    // A null text reads as empty, so a notice index without a text compares equal to u"".
    static std::u16string Text(const char16_t *text) { return text ? std::u16string(text) : std::u16string(); }
    // The last reason text the window was told.
    static std::u16string LastText() { return s_lastText; }

    GameChannelDouble m_conn;
    ChatPosts m_chat;

private:
    // Reads the payload as consecutive u32 values; count must not exceed what the message really
    // carries.
    static void Words(u32 msgId, const void *msg, u32 count) {
        const u32 *words = static_cast<const u32 *>(msg);
        std::string line = Line(msgId);
        for (u32 i = 0; i < count; ++i)
            line += " " + std::to_string(words[i]);
        s_heard.push_back(line);
    }

    // Payload pointers are used only during the call; numbers and texts are copied out, so tests
    // can look at them later.
    static int Listen(const FrameMsgHdr &hdr, void *msg, void *) {
        const u32 id = hdr.msgId;
        if (id < UI_MSG_PARTY_OWN_SET)
            return 0; // the frame's own messages
        switch (id) {
        case UI_MSG_PARTY_START_REFUSED:
        case UI_MSG_PARTY_REQUEST_REFUSED:
        case UI_MSG_PARTY_LEAVE_BATTLE_ANSWER: {
            const PartyUiReason *reason = static_cast<const PartyUiReason *>(msg);
            s_lastText = Text(reason->text);
            s_heard.push_back(Line(id, {reason->code}));
            break;
        }
        case UI_MSG_PARTY_BATTLE_ANSWER: {
            const PartyUiBattleAnswer *answer = static_cast<const PartyUiBattleAnswer *>(msg);
            s_lastText = Text(answer->text);
            s_heard.push_back(Line(id, {answer->code, answer->index}));
            break;
        }
        case UI_MSG_PARTY_NOTICE: {
            const PartyUiNotice *notice = static_cast<const PartyUiNotice *>(msg);
            s_lastText = Text(notice->notice);
            s_heard.push_back(Line(id, {notice->flag, notice->value}));
            break;
        }
        case UI_MSG_PARTY_NOTICE_TEXT: {
            const PartyUiNoticeText *notice = static_cast<const PartyUiNoticeText *>(msg);
            s_lastText = Text(notice->text);
            s_heard.push_back(Line(id, {notice->index}));
            break;
        }
        case UI_MSG_PARTY_PLAYER_ADDED:
        case UI_MSG_PARTY_PLAYER_FLAG1_SET:
        case UI_MSG_PARTY_PLAYER_FLAG1_CLEARED:
        case UI_MSG_PARTY_PLAYER_FLAG4_SET:
        case UI_MSG_PARTY_PLAYER_FLAG4_CLEARED:
        case UI_MSG_PARTY_PLAYER_FLAG2_CHANGED: {
            const PartyUiPlayer *p = static_cast<const PartyUiPlayer *>(msg);
            // The flags are read as the broadcast happens: 467 and then 468 on player 11 of the
            // own party log flags 4, then 5.
            s_heard.push_back(Line(id, {p->party, p->player->playerId, p->player->flags}));
            break;
        }
        case UI_MSG_PARTY_HENCHMAN_ADDED: {
            const PartyUiHenchman *p = static_cast<const PartyUiHenchman *>(msg);
            s_heard.push_back(Line(id, {p->party, p->henchman->agentId}));
            break;
        }
        case UI_MSG_PARTY_HERO_ADDED: {
            const PartyUiHero *p = static_cast<const PartyUiHero *>(msg);
            s_heard.push_back(Line(id, {p->party, p->hero->agentId, p->hero->ownerId}));
            break;
        }
        case UI_MSG_PARTY_MINION_ADDED: {
            const PartyUiMinion *p = static_cast<const PartyUiMinion *>(msg);
            // The payload holds a pointer to the agent id, hence the dereference.
            s_heard.push_back(Line(id, {p->party, *p->agentId}));
            break;
        }
        case UI_MSG_PARTY_SEARCH_ADDED:
            s_heard.push_back(Line(id, {static_cast<const PartyListing *>(msg)->listingId}));
            break;
        case UI_MSG_PARTY_SEARCH_CHANGED: {
            const PartyUiListingChange *p = static_cast<const PartyUiListingChange *>(msg);
            s_heard.push_back(Line(id, {p->listing->listingId, p->mask}));
            break;
        }
        case UI_MSG_PARTY_CALL_CHANGED:
            // The words are the current caller, its value and the cleared player: clearing 12
            // while 11 still calls with 110 logs "11 110 12".
            Words(id, msg, 3);
            break;
        case UI_MSG_PARTY_HERO_REMOVED:
            Words(id, msg, 4);
            break;
        case UI_MSG_PARTY_OWN_SET:
        case UI_MSG_PARTY_HENCHMAN_REMOVED:
        case UI_MSG_PARTY_PLAYER_REMOVED:
        case UI_MSG_PARTY_INVITE_REMOVED:
        case UI_MSG_PARTY_VALUE_CHANGED:
        case UI_MSG_PARTY_MINION_REMOVED:
        case UI_MSG_PARTY_SEARCH_REQUEST_IN:
        case UI_MSG_PARTY_SEARCH_REQUEST_OUT:
            Words(id, msg, 2);
            break;
        case UI_MSG_PARTY_LOCK_CHANGED:
        case UI_MSG_PARTY_MODE_CHANGED:
        case UI_MSG_PARTY_HENCHMEN_CLEARED:
        case UI_MSG_PARTY_INVITE_IN_ADDED:
        case UI_MSG_PARTY_INVITE_OUT_ADDED:
        case UI_MSG_PARTY_MEMBERSHIP_LOCK:
        case UI_MSG_OPEN_PARTY_BATTLE:
        case UI_MSG_PARTY_SEARCH_OWN_SET:
        case UI_MSG_PARTY_SEARCH_REMOVED:
        case UI_MSG_PARTY_SEARCH_REQUEST_ENDED:
            Words(id, msg, 1);
            break;
        default:
            // Messages without a case, such as the leader change, log their id alone. A new
            // message with a payload needs its own case before tests can check its values.
            s_heard.push_back(Line(id));
            break;
        }
        return 0;
    }

    // Static because Listen is a static callback registered with null user data and has no fixture
    // object to reach.
    static inline std::vector<std::string> s_heard;
    static inline std::u16string s_lastText;
    FrameId m_listener = 0;
};

} // namespace party_test
