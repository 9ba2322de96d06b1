// The chat window's lines that concern the target, in the game view with
// characters in the world: "/.examine" is the client's own only for a game
// master with a manual target and nothing after the word (the game view
// then asks the server to examine that agent); every other command line
// goes to the server with the manual target's agent, and a plain line
// without one.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/event/event.h"
#include "engine/frame/framedispatch.h"
#include "engine/frame/framekey.h"
#include "tests/support/game_channel.h"
#include "tests/support/mission_state.h"
#include "tests/vx/agentview/av_fixture.h"
#include "vx/agentview/agentview.h"
#include "vx/comm/commcli.h"
#include "vx/pref/pref.h"
#include "vx/ui/game/gmchat.h"
#include "vx/ui/game/gmview.h"
#include "vx/ui/game/gmviewmsg.h"

namespace gmchatwin_target_test {

using av_test::AvFixture;

constexpr u32 PLAYER = 4, OTHER_PLAYER = 5;
constexpr u32 AGENT = 10, OTHER = 11;
constexpr u32 KEY_A = 65, KEY_ENTER = 20;
const u32 NO_LOOK[CHAR_APPEARANCE_WORDS] = {};

// One chat message as read back off the wire. The equality operator lets EXPECT_EQ compare whole
// lists of lines, and PrintTo below makes a mismatch readable.
struct Line {
    u32 agent;
    std::u16string text;
    bool operator==(const Line &other) const { return agent == other.agent && text == other.text; }
};
// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of Line.
// Each UTF-16 unit is narrowed to one char, which keeps only ASCII text intact.
void PrintTo(const Line &line, std::ostream *os) {
    *os << "{" << line.agent << ", \"" << std::string(line.text.begin(), line.text.end()) << "\"}";
}
using Lines = std::vector<Line>;

// Filled by the listener frame's procedure, which has no access to the fixture. Being global, it
// outlives a test, so SetUp empties it and the test clears it after each case.
std::vector<u32> s_examined;
int ListenForExamine(const FrameMsgHdr &hdr, void *, void *) {
    if (hdr.msgId == UI_MSG_EXAMINE_TARGET)
        s_examined.push_back(hdr.msgId);
    return 0;
}

class ChatTarget : public AvFixture {
protected:
    // The map, the player id and the open channel are in place before the game view is created,
    // and the characters join once the view exists. The listener comes last, after the list it
    // fills has been cleared.
    void SetUp() override {
        AvFixture::SetUp();
        WithWorld();
        MissionStateSetMap(1, MISSION_MAP_GAME);
        MissionStateSetPlayerId(PLAYER);
        m_conn.Open(false);
        CommCliReset();
        PrefSetValue(PREF_VALUE_CHAT_STATE, GM_CHAT_STATE_TYPING);
        PrefSetValue(PREF_VALUE_CHAT_TAB, 0);
        m_view = FrameCreate(0, 0, 6, GmViewProc, nullptr, u"GmView");
        ASSERT_NE(m_view, 0u);
        FrameSetRect(m_view, {0, 0}, {1024, 768});
        AddPlayer(PLAYER, AGENT, 50, 500);
        AddPlayer(OTHER_PLAYER, OTHER, 80, 500);
        s_examined.clear();
        m_listener = FrameCreate(0, 0, 3, ListenForExamine, nullptr, nullptr);
        FrameSubscribe(m_listener, UI_MSG_EXAMINE_TARGET);
    }
    void TearDown() override {
        FrameDestroy(m_listener);
        AvSelectSetManualTarget(0);
        FrameDestroy(m_view);
        CommCliReset();
        m_conn.Close();
        AvFixture::TearDown();
    }
    static void AddPlayer(u32 player, u32 agent, float x, float y) {
        // The player is announced under the same number that Create then adds to the class base,
        // which ties the character to its player.
        CharCliOnPlayer(player, agent, NO_LOOK, u"P");
        ASSERT_EQ(Create(agent, CHAR_CLASS_PLAYER_BASE + player, x, y), 1u);
        ASSERT_NE(View(agent), nullptr);
    }
    // Plays one key press as down, optional character, then up. A typed value of 0 means no
    // character event, as for Enter.
    static void Key(u32 key, char16_t typed = 0) {
        EventKey ev = {key, 0, 0};
        int stop = 0;
        EventHdr down = {0, EVENT_KEY_DOWN, sizeof(ev), &stop, nullptr};
        FrameOnKeyDown(&down, &ev);
        if (typed) {
            EventChar ch = {typed, 0, 0};
            EventHdr hdr = {0, EVENT_CHAR, sizeof(ch), &stop, nullptr};
            FrameOnChar(&hdr, &ch);
        }
        EventHdr up = {0, EVENT_KEY_UP, sizeof(ev), &stop, nullptr};
        FrameOnKeyUp(&up, &ev);
    }
    // A line typed into the opened entry and sent with Enter.
    void Say(const std::u16string &text) {
        const FrameId chat = FrameGetChild(m_view, CONTROL_GMVIEW_CHAT);
        ASSERT_NE(chat, 0u);
        FrameSendMessage(chat, GM_CHAT_MSG_OPEN_TYPING, nullptr, nullptr);
        FrameSendMessage(chat, GM_CHAT_MSG_FOCUS, nullptr, nullptr);
        // Key names no target frame, so the entry must hold the focus before anything is typed. A
        // failed assertion leaves only Say, and the test goes on to compare what was sent.
        ASSERT_EQ(FrameGetFocus(), FrameGetChild(chat, GM_CHAT_CHILD_MESSAGE));
        // The key code is the same for every letter, since the text comes from the character event
        // alone.
        for (char16_t c : text)
            Key(KEY_A, c);
        Key(KEY_ENTER);
    }
    // Decodes the channel's bytes into lines: a 2-byte message id, a 4-byte agent, a 2-byte count,
    // then that many 2-byte characters. "/.examine 11" has 12 characters and so takes 2 + 4 + 2 +
    // 24 = 32 bytes.
    std::vector<Line> Sent() {
        const std::vector<u8> bytes = m_conn.Sent();
        std::vector<Line> lines;
        size_t at = 0;
        // Reads a little-endian number and moves the shared position on, so the order of calls is
        // the order of fields. Bytes past the end count as zero: a cut-off message gives a wrong
        // line, not an out-of-range read.
        auto word = [&](size_t size) {
            u32 v = 0;
            for (size_t i = 0; i < size && at < bytes.size(); ++i)
                v |= (u32)bytes[at++] << (8 * i);
            return v;
        };
        while (at + 2 <= bytes.size()) {
            if (word(2) != COMM_MSG_CLI_CHAT) {
                ADD_FAILURE() << "not a chat line";
                // The length of another message is unknown here, so decoding cannot resume after
                // it.
                break;
            }
            Line line = {word(4), {}};
            // The count is read once, in the initialiser; in the condition it would consume bytes
            // on each turn.
            for (u32 i = 0, count = word(2); i < count; ++i)
                line.text += (char16_t)word(2);
            lines.push_back(line);
        }
        return lines;
    }

    FrameId m_view = 0;
    FrameId m_listener = 0;
    GameChannelDouble m_conn;
};

TEST_F(ChatTarget, ExamineStaysInTheClientOnlyForAGameMasterWithAManualTarget) {
    struct Case {
        const char *what;
        u32 gameMaster;
        u32 target;
        std::u16string typed;
        Lines sent;
        bool examined;
    } cases[] = {
        // The game view turns the request into the examination command.
        {"game master with a target", 1, OTHER, u"/.examine", {{0, u"/.examine 11"}}, true},
        {"game master, text after the word", 1, OTHER, u"/.examine now", {{OTHER, u"/.examine now"}}, false},
        {"player with a target", 0, OTHER, u"/.examine", {{OTHER, u"/.examine"}}, false},
        {"another command with a target", 0, OTHER, u"/bow", {{OTHER, u"/bow"}}, false},
        {"a plain line with a target", 0, OTHER, u"hello", {{0, u"!hello"}}, false},
    };
    // The cases share one view and one channel, so each sets both the game master state and the
    // target anew, and its expected list holds only its own line.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        MissionStateSetGameMaster(c.gameMaster);
        AvSelectSetManualTarget(c.target);
        ASSERT_EQ(AvSelectGetManualTarget(), c.target);
        Say(c.typed);
        EXPECT_EQ(Sent(), c.sent);
        EXPECT_EQ(s_examined.size(), c.examined ? 1u : 0u);
        s_examined.clear();
    }
}

} // namespace gmchatwin_target_test
