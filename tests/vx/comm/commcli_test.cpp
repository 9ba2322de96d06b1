// The communication client through the in-memory game channel: the ring of
// the last sixteen sent texts (the slot of each, what a reset and a clearing
// leave), the chat message on the wire with its cut, the server's forward
// requests that name no text, local lines posted to the chat with players'
// names in place of their ids, and the result codes' texts.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/rtl/calltrace.h"
#include "engine/text/text.h"
#include "tests/support/chat_posts.h"
#include "tests/support/frame_fixture.h"
#include "tests/support/game_channel.h"
#include "vx/char/cli/chclicontext.h"
#include "vx/comm/commcli.h"
#include "vx/net/cli/gcgamedrop.h"

namespace comm_test {

class CommCliTest : public FrameFixture {
protected:
    void SetUp() override {
        FrameFixture::SetUp();
        m_chat.Start();
        m_conn.Open(false);
        GcGameDropTestReset();
        CommCliReset();
    }
    void TearDown() override {
        CommCliReset();
        m_conn.Close();
        m_chat.Stop();
        FrameFixture::TearDown();
    }

    static std::u16string Stored(u32 slot) {
        const char16_t *text = CommCliGetStored(slot);
        return text ? std::u16string(text) : std::u16string(u"(none)");
    }
    static std::u16string Numbered(u32 n) { return u"%line " + std::u16string(1, (char16_t)(u'A' + n)); }

    GameChannelDouble m_conn;
    ChatPosts m_chat;
};

// The n-th text since the reset lies in slot n mod 16: the seventeenth
// overwrites the first. A clearing keeps the place of the next text, a
// reset starts again at slot 0 and says so in the call trace.
TEST_F(CommCliTest, TheRingKeepsTheLastSixteenTexts) {
    for (u32 n = 0; n < 17; ++n)
        CommCliSendChat(Numbered(n).c_str(), 0);
    EXPECT_EQ(Stored(0), Numbered(16));
    EXPECT_EQ(Stored(1), Numbered(1));
    EXPECT_EQ(Stored(15), Numbered(15));
    EXPECT_EQ(CommCliGetWriteIndex(), 1u);

    CommCliClearStored();
    for (u32 slot = 0; slot < COMM_STORED_TEXTS; ++slot)
        EXPECT_EQ(CommCliGetStored(slot), nullptr) << slot;
    CommCliSendChat(u"!after", 0);
    EXPECT_EQ(Stored(1), u"!after") << "the next slot, not slot 0";

    CallTraceEnable(true);
    CommCliReset();
    CArray<char> trace;
    CallTraceGet(&trace);
    CallTraceEnable(false);
    EXPECT_STREQ(trace.m_data, "CommCliReset ");
    EXPECT_EQ(CommCliGetWriteIndex(), 0u);
    EXPECT_EQ(CommCliGetStored(1), nullptr);
    CommCliSendChat(u"/bowHead", 0);
    EXPECT_EQ(Stored(0), u"/bowHead");
}

// A chat line goes out as 107 {agent, text}; a line longer than 137
// characters is cut on the wire while its slot keeps all of it. Without a
// game connection the text is still kept.
TEST_F(CommCliTest, TheLineGoesOutCutWhileTheRingKeepsItWhole) {
    CommCliSendChat(u"/.examine 12", 12);
    EXPECT_EQ(m_conn.Sent(), GameWire().U16(COMM_MSG_CLI_CHAT).U32(12).Text(u"/.examine 12").bytes);

    std::u16string longLine = u"%";
    for (u32 i = 1; i < 200; ++i)
        longLine += (char16_t)(u'a' + i % 26);
    CommCliSendChat(longLine.c_str(), 0);
    EXPECT_EQ(m_conn.Sent(), GameWire().U16(COMM_MSG_CLI_CHAT).U32(0).Text(longLine.substr(0, 137)).bytes);
    EXPECT_EQ(Stored(1), longLine);

    m_conn.Close();
    CommCliSendChat(u"!offline", 0);
    EXPECT_EQ(Stored(2), u"!offline");
}

// The server may ask for any slot: one of 16 or more, or an empty one, is
// dropped (logged once); a stored text is handed on (with no
// authentication connection here, to nobody) without a drop.
TEST_F(CommCliTest, ForwardRequestsForNoTextAreDropped) {
    CommCliSendChat(u"%hello", 0);
    EXPECT_EQ(m_conn.Receive(GameWire().U16(COMM_MSG_SRV_FORWARD).U32(0)), 1u);
    EXPECT_EQ(GcGameDropGetCount(COMM_MSG_SRV_FORWARD), 0u);
    EXPECT_TRUE(CommCliForwardStored(0));
    for (u32 index : {1u, 15u, 16u, 0xFFFFFFFFu}) {
        EXPECT_EQ(m_conn.Receive(GameWire().U16(COMM_MSG_SRV_FORWARD).U32(index)), 1u) << index;
        EXPECT_FALSE(CommCliForwardStored(index)) << index;
    }
    EXPECT_EQ(GcGameDropGetCount(COMM_MSG_SRV_FORWARD), 4u);
    EXPECT_EQ(Stored(0), u"%hello") << "nothing changed";
}

// A posted line reaches the chat log on its channel, a player's id in it
// replaced by the player's name; a line without such a parameter arrives
// as it was posted.
TEST_F(CommCliTest, PostedLinesReachTheChatWithPlayersNamed) {
    const u32 appearance[CHAR_APPEARANCE_WORDS] = {};
    CharCliOnPlayer(3, 0, appearance, u"Ama");
    const std::u16string plain = TextEncodeIdParams(1000, TEXT_PARAM_NUM1, 5, 0);
    CommCliPostMessage(10, plain.c_str());
    const std::u16string named = TextEncodeIdParams(1001, TEXT_PARAM_RESOLVE1, 3, 0);
    CommCliPostMessage(2, named.c_str());
    ASSERT_EQ(ChatPosts::Count(), 2u);
    EXPECT_EQ(ChatPosts::Posts()[0].channel, 10u);
    EXPECT_EQ(ChatPosts::Posts()[0].text, plain);
    EXPECT_EQ(ChatPosts::Posts()[1].channel, 2u);
    EXPECT_NE(ChatPosts::Posts()[1].text.find(u"Ama"), std::u16string::npos);
}

TEST_F(CommCliTest, ResultCodesMapToTheirTexts) {
    const u32 rows[][2] = {{2, 1646}, {118, 1646}, {52, 1922}, {231, 83574}, {0, 0}, {3, 0}, {232, 0}};
    for (const auto &row : rows)
        EXPECT_EQ(CommCliGetCodeText(row[0]), row[1]) << row[0];
}

} // namespace comm_test
