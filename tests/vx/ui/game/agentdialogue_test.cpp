// The speech boxes of non-player characters in the game view's two
// dialogue queues: the server's speech through the in-memory game channel,
// speech with a duration of its own through the character client's UI
// message. How long a box stays alone and with another waiting, a box cut
// short by one queued behind it, the speech posted to the chat log when a
// box is shown, the side of its portrait, a double click that removes it, and
// the queue's cap.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/rtl/clock.h"
#include "base/rtl/log.h"
#include "engine/frame/frameclass.h"
#include "engine/frame/framecontent.h"
#include "engine/frame/framedispatch.h"
#include "engine/frame/framelife.h"
#include "engine/frame/framemouse.h"
#include "engine/frame/framerect.h"
#include "engine/frame/framerelation.h"
#include "engine/event/event.h"
#include "engine/text/text.h"
#include "platform/control/platform_control.h"
#include "tests/support/frame_fixture.h"
#include "tests/support/game_channel.h"
#include "tests/support/mission_state.h"
#include "tests/vx/ui/screens/ui_screen_fixture.h"
#include "tools/assetpack/assetpack.h"
#include "vx/char/cli/chclichat.h"
#include "vx/char/cli/chclicontext.h"
#include "vx/param/param.h"
#include "vx/pref/pref.h"
#include "vx/ui/game/gmview.h"
#include "vx/ui/game/gmviewmsg.h"
#include "vx/ui/game/window/agentdialogue.h"
#include "vx/ui/uiplacement.h"

namespace agentdialogue_test {

constexpr u32 SCREEN_W = 800, SCREEN_H = 600;
constexpr u32 MAP_ID = 7, OUTPOST = 0;
constexpr u32 PLAYER = 4, AGENT = 10, SPEAKER = 30;

// What the chat log hears.
std::vector<CharUiAgentChat> s_chat;
int ListenerProc(const FrameMsgHdr &hdr, void *msg, void *out) {
    if (hdr.msgId == UI_MSG_AGENT_CHAT)
        s_chat.push_back(*(const CharUiAgentChat *)msg);
    return FrameDefProc(hdr, msg, out);
}

class AgentDialogues : public ui_screen::ScreenFixture {
protected:
    AgentDialogues() : ScreenFixture(SCREEN_W, SCREEN_H) {}

    void SetUp() override {
        ParamReset();
        PrefTestReset();
        ParamParseArguments(u"-prefresetlocal");
        PrefInitialize();
        MissionStateReset();
        ScreenFixture::SetUp();
        MissionStateReset();
        m_server.Open(false);
        // The boxes time how long they were up on the program's clock.
        PlatformClockManual(100000, 5000000000ll);
        LogHandlerAdd(Collect);
        s_logged.clear();
        s_chat.clear();
    }
    void TearDown() override {
        LogHandlerRemove(Collect);
        if (m_listener)
            FrameDestroy(m_listener);
        if (m_view)
            FrameDestroy(m_view);
        CharCliLeaveGame();
        m_server.Close();
        PlatformClockLive();
        ScreenFixture::TearDown();
        MissionStateReset();
        PrefTestReset();
        ParamReset();
    }

    void Enter() {
        MissionStateSetMap(MAP_ID, OUTPOST);
        MissionStateSetPlayerId(PLAYER);
        CharCliLeaveGame();
        const u32 noLook[CHAR_APPEARANCE_WORDS] = {};
        CharCliOnPlayer(PLAYER, AGENT, noLook, u"Ada");
        m_view = FrameCreate(0, 0, 6, GmViewProc, nullptr, u"GmView");
        ASSERT_NE(m_view, 0u);
        FrameSetRectEx(m_view, {0, 0}, {(float)SCREEN_W, (float)SCREEN_H}, FRAME_ANCHOR_LEFT | FRAME_ANCHOR_BOTTOM);
        m_listener = FrameCreate(0, 0, 60, ListenerProc, nullptr, nullptr);
        FrameSubscribe(m_listener, UI_MSG_AGENT_CHAT);
        Frame(0);
    }
    FrameId Queue(bool first) const {
        return FrameGetChild(m_view, first ? CONTROL_GMVIEW_NPC_DIALOGUE1 : CONTROL_GMVIEW_NPC_DIALOGUE2);
    }
    // The boxes of a queue in sibling order.
    std::vector<FrameId> Boxes(bool first) const {
        std::vector<FrameId> out;
        for (FrameId c = FrameGetRelative(Queue(first), FRAME_RELATION_FIRST_CHILD, 0); c;
             c = FrameGetRelative(Queue(first), FRAME_RELATION_NEXT_SIBLING, c))
            out.push_back(c);
        return out;
    }
    // The server's speech (message 159): the agent, its name, the flag and
    // the text, both by text id.
    void ServerSpeech(u32 agent, u32 nameId, bool flag, u32 textId) {
        ASSERT_EQ(m_server.Receive(GameWire()
                                       .U16(159)
                                       .U32(agent)
                                       .Text(TextEncodeId(nameId))
                                       .U8(flag ? 1 : 0)
                                       .Text(TextEncodeId(textId))),
                  1u);
    }
    // Speech with a duration of its own, as the character client tells it.
    static void Speech(u32 agent, u32 ms) {
        CharUiAgentSpeech speech = {agent, TextEncodeId(assetpack::NOTICES_TEXT_SPEAKER),
                                    TextEncodeId(assetpack::NOTICES_TEXT_SPEECH), ms, 1};
        FrameBroadcast(UI_MSG_AGENT_SPEECH, &speech, nullptr);
    }
    // Tenths of a second on the program's stepped clock and the frames.
    void Step(u32 tenths = 1) {
        for (u32 i = 0; i < tenths; ++i) {
            // Whichever clock the program reads: the context's stepped one
            // or the platform's.
            TimeAdvance(100);
            PlatformClockAdvance(100);
            Frame(100);
        }
    }
    // Steps until the box is no longer the shown one; its seconds.
    float SecondsShown(FrameId box, float limit = 30) {
        EXPECT_EQ(UiFrameQueueTestGetActive(), box);
        float seconds = 0;
        while (UiFrameQueueTestGetActive() == box && seconds < limit) {
            Step();
            seconds += 0.1f;
        }
        return seconds;
    }

    static void Collect(int severity, const char16_t *text) {
        if (severity >= 2)
            s_logged.push_back(std::u16string(text));
    }

    FrameId m_view = 0, m_listener = 0;
    GameChannelDouble m_server;
    static inline std::vector<std::u16string> s_logged;
};

// The server's 20-character line with no duration: 1 + 0.075 x 20 = 2.5 s
// and the second of its fade-in, 3.5 s; shown, it goes to the chat log on
// channel 11, flagged so that it is not drawn over the agent.
TEST_F(AgentDialogues, AShortLineStaysForItsTextAndGoesToTheChatLog) {
    Enter();
    ServerSpeech(SPEAKER, assetpack::NOTICES_TEXT_SPEAKER, true, assetpack::NOTICES_TEXT_HINT_SHORT);
    ASSERT_EQ(Boxes(true).size(), 1u);
    const FrameId box = Boxes(true)[0];
    SettleUntil([&] { return !s_chat.empty(); });
    ASSERT_EQ(s_chat.size(), 1u);
    EXPECT_EQ(s_chat[0].channel, AGENT_DIALOGUE_CHAT_CHANNEL);
    EXPECT_EQ(s_chat[0].agent, SPEAKER);
    EXPECT_EQ(s_chat[0].reserved, 1u);
    const float seconds = SecondsShown(box);
    EXPECT_GE(seconds, 3.45f);
    EXPECT_LE(seconds, 3.65f);
    ASSERT_TRUE(FrameIsValid(box));
    Step(12);
    EXPECT_FALSE(FrameIsValid(box));
}

// A 10-second line: 11 s alone; 4 s when another box already waits behind
// it when it is shown; a box queued 2.5 s into it ends it 1.5 s later, one
// queued after 4 s at once.
TEST_F(AgentDialogues, ALongLineHurriesWhenAnotherBoxWaits) {
    struct Case {
        const char *what;
        bool secondFirst;
        u32 secondAtTenths; // when the second box comes, shown first
        float low, high;
    } cases[] = {
        {"alone", false, 1000, 10.95f, 11.15f},
        {"another already queued", true, 0, 3.95f, 4.15f},
        {"another queued 2.5 s in", false, 25, 3.95f, 4.15f},
        {"another queued 6 s in", false, 60, 5.95f, 6.15f},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Enter();
        Speech(SPEAKER, 10000);
        if (c.secondFirst)
            Speech(SPEAKER + 1, 10000);
        const FrameId box = Boxes(true)[0];
        EXPECT_EQ(UiFrameQueueTestGetActive(), box);
        float seconds = 0;
        u32 tenths = 0;
        while (UiFrameQueueTestGetActive() == box && seconds < 20) {
            if (tenths == c.secondAtTenths && !c.secondFirst)
                Speech(SPEAKER + 1, 10000);
            if (UiFrameQueueTestGetActive() != box)
                break;
            Step();
            seconds += 0.1f;
            ++tenths;
        }
        EXPECT_GE(seconds, c.low);
        EXPECT_LE(seconds, c.high);
        FrameDestroy(m_view);
        FrameDestroy(m_listener);
        m_view = m_listener = 0;
    }
}

// Speech with the flag goes to the first queue, its portrait on the left;
// without it to the second, the portrait on the right. A double click with
// the first button removes a box at once and the next one is shown.
TEST_F(AgentDialogues, TheFlagPicksTheQueueAndADoubleClickRemovesABox) {
    Enter();
    ServerSpeech(SPEAKER, assetpack::NOTICES_TEXT_SPEAKER, false, assetpack::NOTICES_TEXT_SPEECH);
    ServerSpeech(SPEAKER, assetpack::NOTICES_TEXT_SPEAKER, false, assetpack::NOTICES_TEXT_HINT_SHORT);
    ASSERT_EQ(Boxes(false).size(), 2u);
    EXPECT_TRUE(Boxes(true).empty());
    const FrameId first = Boxes(false)[0], second = Boxes(false)[1];
    EXPECT_TRUE(FrameTestStyles(first, AGENT_DIALOGUE_STYLE_PORTRAIT_RIGHT));
    SettleUntil([&] { return !s_chat.empty(); });
    Step(15);
    ASSERT_EQ(UiFrameQueueTestGetActive(), first);
    MathRect rect;
    FrameGetFrameRect(&rect, first);
    MathVec2 screen;
    FrameGetScreenSize(&screen);
    // The middle of the text's side of the box, in screen fractions.
    const float u = (rect.x0 + (rect.x1 - rect.x0) * 0.25f) / screen.x, v = (rect.y0 + rect.y1) / 2 / screen.y;
    FrameTestRaiseMouse(EVENT_MOUSE_MOVE, 0, u, v, 0);
    FrameTestRaiseMouse(EVENT_MOUSE_DOWN, 0, u, v, 1);
    FrameTestRaiseMouse(EVENT_MOUSE_UP, 0, u, v, 0);
    ASSERT_TRUE(FrameIsValid(first)) << "a single click leaves the box";
    FrameTestRaiseMouse(EVENT_MOUSE_DOWN, 0, u, v, 1, EVENT_MOUSE_FLAG_DOUBLE_CLICK);
    FrameTestRaiseMouse(EVENT_MOUSE_UP, 0, u, v, 0);
    Frame(0);
    EXPECT_FALSE(FrameIsValid(first));
    EXPECT_EQ(UiFrameQueueTestGetActive(), second);
}

// Fifty more lines than the queue keeps: the oldest waiting ones go, logged
// once; a speaker's name that is not valid text is refused.
TEST_F(AgentDialogues, TheQueueKeepsAtMostSixtyFourWaitingBoxes) {
    Enter();
    for (u32 i = 0; i < 70; ++i)
        Speech(SPEAKER + i, 5000);
    EXPECT_EQ(Boxes(true).size(), 65u);
    size_t logged = 0;
    for (const std::u16string &line : s_logged)
        logged += line.find(u"waiting frames") != std::u16string::npos;
    EXPECT_EQ(logged, 1u);

    const char16_t badName[] = {0x0003, 0};
    CharUiAgentSpeech speech = {SPEAKER, badName, TextEncodeId(assetpack::NOTICES_TEXT_SPEECH), 0, 0};
    FrameBroadcast(UI_MSG_AGENT_SPEECH, &speech, nullptr);
    EXPECT_TRUE(Boxes(false).empty());
}

} // namespace agentdialogue_test
