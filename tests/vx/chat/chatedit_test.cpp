// The chat entry line's state: the history of sent lines and its browsing,
// the recent whisper names, the unfinished texts, and the completion names
// with their broadcast, rebuilt from the whisper names and the friends and
// guild members who are online (never the local character), and announced
// only when changed.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/frame/frame.h"
#include "engine/frame/framedispatch.h"
#include "engine/frame/framelife.h"
#include "engine/text/text.h"
#include "tests/support/frame_fixture.h"
#include "tests/support/friend_events.h"
#include "tests/support/guild_state.h"
#include "tests/support/mission_state.h"
#include "tests/support/party_state.h"
#include "vx/char/cli/chclicontext.h"
#include "vx/chat/chatedit.h"
#include "vx/chat/chatlog.h"
#include "vx/mission/missioncli.h"

namespace chatedit_test {

class ChatEditTest : public FrameFixture {
protected:
    void SetUp() override {
        FrameFixture::SetUp();
        s_broadcasts = 0;
        m_listener = FrameCreate(0, 0, 1, Listen, nullptr, nullptr);
        FrameSubscribe(m_listener, UI_MSG_CHAT_NAMES_CHANGED);
        MissionCliSetPlayerName(u"Me Myself");
        FriendStartup();
        ChatLogInit();
        ChatEditEnableNames();
    }
    void TearDown() override {
        ChatEditDisableNames();
        ChatLogClear();
        FriendShutdown();
        MissionCliSetPlayerName(u"");
        FrameDestroy(m_listener);
        FrameFixture::TearDown();
    }
    static std::u16string Line(int n) { return u"line " + std::u16string(1, (char16_t)(u'A' + n % 26)) + std::u16string(1, (char16_t)(u'0' + n / 26)); }
    static std::u16string Text(const char16_t *text) { return text ? std::u16string(text) : u"<null>"; }

    // The coded texts of the completion set, in order.
    static std::vector<std::u16string> Names() {
        CArray<char16_t> set;
        ChatEditGetNameSet(&set);
        std::vector<std::u16string> names;
        for (u32 at = 0; at < set.Count();) {
            const std::u16string coded(&set[at]);
            at += (u32)coded.size() + 1;
            names.push_back(coded);
        }
        return names;
    }
    static std::u16string Coded(const char16_t *name) {
        return TextEncodeIdParams(CHAT_EDIT_NAME_TEXT, TEXT_PARAM_STR1, name, 0);
    }

    static inline u32 s_broadcasts;
    FrameId m_listener = 0;

private:
    static int Listen(const FrameMsgHdr &hdr, void *, void *) {
        if (hdr.msgId == UI_MSG_CHAT_NAMES_CHANGED)
            ++s_broadcasts;
        return 0;
    }
};

TEST_F(ChatEditTest, TheHistoryKeepsFiftyLinesAndBrowsesBetweenTheEnds) {
    for (int n = 0; n < 51; ++n)
        ChatEditHistoryAdd(Line(n).c_str());
    EXPECT_EQ(Text(ChatEditHistoryOlder()), Line(50)) << "the first step back gives the newest line";
    EXPECT_EQ(Text(ChatEditHistoryOlder()), Line(49));
    for (int n = 0; n < 60; ++n)
        ChatEditHistoryOlder();
    EXPECT_EQ(Text(ChatEditHistoryOlder()), Line(1)) << "the oldest kept line; line 0 went";
    EXPECT_EQ(Text(ChatEditHistoryNewer()), Line(2));
    ChatEditHistoryReset();
    EXPECT_EQ(Text(ChatEditHistoryOlder()), Line(50)) << "after a reset, from the newest again";
    EXPECT_EQ(ChatEditHistoryNewer(), nullptr) << "nothing newer than the newest";

    // A browse of the empty history placed the cursor before the lines sent
    // after it: nothing is older until it is reset.
    ChatLogInit();
    EXPECT_EQ(ChatEditHistoryOlder(), nullptr);
    ChatEditHistoryAdd(u"first");
    EXPECT_EQ(ChatEditHistoryOlder(), nullptr);
    ChatEditHistoryReset();
    EXPECT_EQ(Text(ChatEditHistoryOlder()), u"first");
}

TEST_F(ChatEditTest, ARecalledLineSentAgainIsNotStoredAgain) {
    ChatEditHistoryAdd(u"one");
    ChatEditHistoryAdd(u"two");
    ChatEditHistoryAdd(u"two"); // typed again, not recalled: stored twice
    ChatEditHistoryReset();
    EXPECT_EQ(Text(ChatEditHistoryOlder()), u"two");
    EXPECT_EQ(Text(ChatEditHistoryOlder()), u"two");
    EXPECT_EQ(Text(ChatEditHistoryOlder()), u"one");
    ChatEditHistoryAdd(u"one"); // recalled and sent unchanged
    ChatEditHistoryReset();
    EXPECT_EQ(Text(ChatEditHistoryOlder()), u"one") << "the recalled line is where the next browse starts";
    EXPECT_EQ(Text(ChatEditHistoryNewer()), u"two");
    EXPECT_EQ(Text(ChatEditHistoryNewer()), u"two");
    EXPECT_EQ(ChatEditHistoryNewer(), nullptr) << "one was not added at the end";
}

TEST_F(ChatEditTest, EightWhisperNamesMostRecentFirst) {
    const char16_t *names[] = {u"P1", u"P2", u"P3", u"P4", u"P5", u"P6", u"P7", u"P8", u"P9"};
    for (const char16_t *name : names)
        ChatEditAddWhisperName(name);
    EXPECT_EQ(Text(ChatEditGetLastWhisperName()), u"P9");
    // The ninth name took the least recent one's place, where the set was
    // rebuilt, before it went first.
    std::vector<std::u16string> expected;
    for (int n = 7; n >= 1; --n)
        expected.push_back(Coded(names[n]));
    expected.push_back(Coded(u"P9"));
    EXPECT_EQ(Names(), expected) << "P1 went";
    ChatEditAddWhisperName(u"P4");
    EXPECT_EQ(Text(ChatEditGetLastWhisperName()), u"P4");
    ChatEditAddWhisperName(u"P10");
    ChatEditNamesChanged();
    EXPECT_EQ(Names().size(), 8u);
    EXPECT_EQ(Names()[0], Coded(u"P10"));
    EXPECT_EQ(Names()[1], Coded(u"P4"));
    EXPECT_EQ(Names().back(), Coded(u"P3")) << "P2 was the least recent";

    // While no game view exists, no names are kept.
    ChatEditDisableNames();
    ChatEditAddWhisperName(u"Late");
    EXPECT_EQ(Text(ChatEditGetLastWhisperName()), u"P10");
}

TEST_F(ChatEditTest, CompletionNamesLeaveOutTheLocalCharacterAndAnnounceOnlyChanges) {
    ChatEditAddWhisperName(u"Me Myself");
    ChatEditAddWhisperName(u"Bo");
    EXPECT_EQ(Names(), std::vector<std::u16string>{Coded(u"Bo")});
    const u32 broadcasts = s_broadcasts;
    ChatEditNamesChanged();
    EXPECT_EQ(s_broadcasts, broadcasts) << "nothing changed";

    // A friend's answer and presence reach the names through the network
    // events: friends not known to be offline are offered by character name.
    friend_events::PostResult(m_context, u"Cy Char", u"Cy", 1);
    Pass(0);
    EXPECT_EQ(Names(), (std::vector<std::u16string>{Coded(u"Bo"), Coded(u"Cy Char")}));
    EXPECT_EQ(s_broadcasts, broadcasts + 1);
    GcPresenceRecord presence = {};
    std::u16string(u"Cy").copy(presence.name, 19);
    std::u16string(u"Cy Char").copy(presence.secondName, 19);
    presence.status = 0;
    EventPost(m_context, 0, GC_EVENT_FRIEND_PRESENCE, &presence, sizeof(presence));
    Pass(0);
    EXPECT_EQ(Names(), std::vector<std::u16string>{Coded(u"Bo")}) << "gone offline";
    EXPECT_EQ(s_broadcasts, broadcasts + 2);
}

// Guild members come after the whisper names, by character name (the
// member name when the server sent none), while their status is not 0.
TEST_F(ChatEditTest, GuildMembersOnlineAreCompletionNames) {
    ChatEditAddWhisperName(u"Bo");
    struct Member {
        const char16_t *name;
        const char16_t *character;
        u32 status;
    } members[] = {
        {u"Gil", u"", 1}, {u"Ola", u"", 0}, {u"Me", u"Me Myself", 1}, {u"Gm", u"Gem Char", 2},
    };
    for (const Member &m : members)
        GuildStateReceive(GuildRecord(298)
                              .Text(m.name, GUILD_PLAYER_NAME_CHARS)
                              .Text(m.character, GUILD_PLAYER_NAME_CHARS)
                              .Text(u"", GUILD_PLAYER_NAME_CHARS)
                              .Text(u"note", GUILD_MEMBER_TEXT_CHARS)
                              .U32(0)
                              .U32(0)
                              .U32(0)
                              .U32(m.status)
                              .U32(3));
    const u32 broadcasts = s_broadcasts;
    ChatEditNamesChanged();
    EXPECT_EQ(Names(), (std::vector<std::u16string>{Coded(u"Bo"), Coded(u"Gil"), Coded(u"Gem Char")}));
    EXPECT_EQ(s_broadcasts, broadcasts + 1);
    GuildCliReset();
    ChatEditNamesChanged();
    EXPECT_EQ(Names(), std::vector<std::u16string>{Coded(u"Bo")}) << "the guild's members went with it";
}

// The own party's players whose flag 0x1 is set come after the whisper
// names, by their account name up to its tag word; the local player and
// players without the flag are left out.
TEST_F(ChatEditTest, PartyMembersWithTheirFlagAreCompletionNames) {
    const u32 OWN = 4;
    MissionStateSetPlayerId(OWN);
    const u32 none[CHAR_APPEARANCE_WORDS] = {};
    CharCliOnPlayer(OWN, 0, none, u"Me Myself");
    CharCliOnPlayer(5, 0, none, u"Pia Party");
    CharCliOnPlayer(6, 0, none, u"Nell Unflagged");
    CharCliOnPlayer(7, 0, none, u"Rus Second [Guild]");
    ChatEditAddWhisperName(u"Bo");
    PartyStateReceive(PARTY_MSG_BUILD_START, {30});
    for (const auto &player : {std::pair<u32, u32>{OWN, 0x1}, {5, 0x1}, {6, 0x2}, {7, 0x3}})
        PartyStateReceive(PARTY_MSG_PLAYER, {30, player.first, player.second});
    PartyStateReceive(PARTY_MSG_BUILD_END, {30});
    PartyStateReceive(PARTY_MSG_OWN_PARTY, {30, 1});
    const u32 broadcasts = s_broadcasts;
    ChatEditNamesChanged();
    EXPECT_EQ(Names(), (std::vector<std::u16string>{Coded(u"Bo"), Coded(u"Pia Party"), Coded(u"Rus Second")}));
    EXPECT_EQ(s_broadcasts, broadcasts + 1);
    PartyCliReset();
    ChatEditNamesChanged();
    EXPECT_EQ(Names(), std::vector<std::u16string>{Coded(u"Bo")}) << "the party went with its players";
    MissionStateSetPlayerId(0);
}

TEST_F(ChatEditTest, FragmentsSurviveAndAResetEmptiesThem) {
    ChatEditSetMessageFragment(u"half a sen", 1);
    ChatEditSetWhisperNameFragment(u"Bo", 0);
    CArray<char16_t> text;
    u32 focus = 9;
    EXPECT_EQ(ChatEditGetMessageFragment(&text, &focus), 1u);
    EXPECT_EQ(focus, 1u);
    EXPECT_EQ(std::u16string(text.m_data), u"half a sen");
    EXPECT_EQ(ChatEditGetWhisperNameFragment(&text, &focus), 0u);
    EXPECT_EQ(std::u16string(text.m_data), u"Bo");
    ChatLogInit(); // entering the world again
    EXPECT_EQ(ChatEditGetMessageFragment(&text, &focus), 0u);
    ASSERT_EQ(text.Count(), 1u);
    EXPECT_EQ(text[0], 0);
}

TEST(ChatCopyName, TheNameBeforeATagWord) {
    struct Case {
        const char16_t *source;
        u32 room;
        const char16_t *name;
    } cases[] = {
        {u"Anna Bell (Guild)", 40, u"Anna Bell"}, {u"Anna Bell [Guild]", 40, u"Anna Bell"},
        {u"Anna Bell (Guild)", 5, u"Anna"},       {u"[Tag] Anna", 40, u""},
        {u"  Anna\tBell", 40, u"  Anna\tBell"},    {u"Anna ", 40, u"Anna"},
        {u"", 40, u""},
    };
    for (const Case &c : cases) {
        char16_t out[64];
        ChatCopyName(out, c.source, c.room);
        EXPECT_EQ(std::u16string(out), c.name) << std::string(c.source, c.source + std::u16string(c.source).size());
    }
}

} // namespace chatedit_test
