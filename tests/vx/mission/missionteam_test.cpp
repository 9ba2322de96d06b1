// The team table and the score lines of a game map through the in-memory
// game channel: parties found by team token, account and guild data, the
// party names, the answers outside a game map, the refused team messages,
// and the score lines' timers on the stepped clock.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/rtl/clock.h"
#include "engine/text/text.h"
#include "tests/vx/mission/mission_channel_fixture.h"
#include "vx/net/cli/gcgamedrop.h"
#include "vx/mission/missionteam.h"

namespace missionteam_test {

using mission_channel::Heard;
using mission_channel::LoggedContaining;

// Builds raw game messages as a server would send them, feeds them through the fixture's Receive,
// and checks what the client kept. The team tests read the result back through the MissionCli
// accessors, while the score test also looks at m_heard, where Decode turns each UI message into
// plain words and text. A party message has to come before the account or guild message that
// refers to its id, since those only fill in a party already in the table. Timers move only when a
// test calls TimeAdvance, so the expected times are exact.
GameWire Party(u32 partyId, u32 token, u32 flags, u32 colour, const std::u16string &name, u32 attr = 3) {
    return GameWire().U16(435).U16(partyId).U32(token).U8(flags).U8(colour).U8(attr).Text(name);
}
// Accepted only for a party that is already in the table and was sent with
// TEAM_PARTY_FLAG_ACCOUNT; otherwise it is logged and dropped.
GameWire Account(u32 partyId, u32 value, u32 value2, const std::u16string &name) {
    return GameWire().U16(434).U16(partyId).U32(value).U32(value2).Text(name);
}
// The emblem bytes are fixed so a test can trace them: 0x12, 0x34 and 0x56 become the colours, 7
// the shape, 300 the emblem and 2 the style.
GameWire Guild(u32 partyId, u32 value, u32 value2, const std::u16string &name, const std::u16string &tag) {
    return GameWire().U16(436).U16(partyId).U8(0x12).U8(0x34).U8(0x56).U8(7).U8(8).U16(300).U8(2).U32(value)
        .U32(value2).Text(name).Text(tag);
}
// The second text is always sent empty, so the last word Decode records for these lines is 0. The
// numbers 22, 3 and 4 are distinct so that swapped fields would show.
GameWire Score(u32 index, u32 flags, u32 limit, const std::u16string &text1 = u"Red", u32 b = 11) {
    return GameWire().U16(428).U8(index).U8(flags).U32(limit).Text(text1).U32(b).Text(u"").U32(22).U8(3).U8(4);
}

// The message id decides how the untyped pointer is read. Whatever is not a removal is cast to
// UiScoreSet, so a further id in the fixture's list needs its own branch here first.
void Decode(u32 msgId, void *msg, Heard *out) {
    if (msgId == UI_MSG_SCORE_REMOVE) {
        out->words = {*static_cast<const u32 *>(msg)};
        return;
    }
    const UiScoreSet *set = static_cast<const UiScoreSet *>(msg);
    const UiScoreFields &f = *set->fields;
    // The tests compare this list by position: index, flags, limit, b, c, d, e, then 1 or 0 for
    // whether a second text is present.
    out->words = {set->index, f.flags, f.limit, f.b, f.c, f.d, f.e, f.text2 ? 1u : 0u};
    // A null text gets a visible marker, so it can be told from an empty one and is never assigned
    // to the string as a null pointer.
    out->text = f.text1 ? f.text1 : u"(null)";
}

class MissionTeam : public mission_channel::MissionChannelFixture {
protected:
    MissionTeam() : MissionChannelFixture({UI_MSG_SCORE_SET, UI_MSG_SCORE_REMOVE}, Decode) {}
};

// Building a string from a null pointer is undefined, so null becomes a marker that also reads
// well in a failure message.
std::u16string Str(const char16_t *text) {
    return text ? std::u16string(text) : std::u16string(u"(null)");
}

TEST_F(MissionTeam, PartiesAreFoundByTokenInTheOrderTheyCame) {
    Receive(Party(5, 0xA0, TEAM_PARTY_FLAG_ACCOUNT, 2, u"Five"));
    Receive(Party(9, 0xB0, 0, 3, u"Nine"));
    // Shares token 0xA0 with party 5 but arrives after party 9, so the token's parties are not
    // neighbours in the table.
    Receive(Party(7, 0xA0, TEAM_PARTY_FLAG_GUILD, 2, u"Seven", 1));
    EXPECT_EQ(MissionCliGetTeamTableCount(), 3u);
    EXPECT_EQ(MissionCliGetTeamPartyId(0xA0, 0), 5u);
    // The second argument counts only parties of that token: party 7 came third overall but is
    // number 1 for 0xA0.
    EXPECT_EQ(MissionCliGetTeamPartyId(0xA0, 1), 7u);
    EXPECT_EQ(MissionCliGetTeamPartyId(0xA0, 2), 0u) << "past the token's parties";
    EXPECT_EQ(MissionCliGetTeamPartyId(0xB0, 0), 9u);
    EXPECT_EQ(MissionCliGetTeamPartyId(0xC0, 0), 0u);
    CArray<u32> tokens;
    // Yields one token per party in arrival order, without merging duplicates, so 0xA0 appears
    // twice.
    MissionCliGetTeams(&tokens);
    ASSERT_EQ(tokens.Count(), 3u);
    EXPECT_EQ(tokens[0], 0xA0u);
    EXPECT_EQ(tokens[1], 0xB0u);
    EXPECT_EQ(tokens[2], 0xA0u);
    EXPECT_TRUE(MissionCliValidateTeam(0xB0));
    EXPECT_FALSE(MissionCliValidateTeam(0xC0));
    EXPECT_EQ(MissionCliGetPartyTeamColor(9), 3u);
    EXPECT_EQ(MissionCliGetPartyAttr(7), 1u);
    EXPECT_EQ(MissionCliGetPartyAttr(8), TEAM_ATTR_NONE) << "an unknown party";
    EXPECT_EQ(MissionCliGetPartyTeamColor(8), 0u);

    // Outside a game map every party accessor answers "none".
    MissionStateSetMap(2, MISSION_MAP_OUTPOST);
    EXPECT_EQ(MissionCliGetTeamTableCount(), 0u);
    EXPECT_EQ(MissionCliGetTeamPartyId(0xA0, 0), 0u);
    EXPECT_EQ(MissionCliGetPartyTeamColor(9), 0u);
    EXPECT_EQ(MissionCliGetPartyAttr(7), TEAM_ATTR_NONE);
    EXPECT_EQ(Str(MissionCliGetPartyName(9)), Str(TextEncodeId(TEAM_TEXT_UNKNOWN)));

    // The context's reset empties the table.
    MissionStateSetMap(2, MISSION_MAP_GAME);
    MissionCliContextReset(MissionCliGetContext());
    // Back on a game map, so that the zero count below comes from the emptied table and not from
    // the map check.
    MissionStateSetMap(2, MISSION_MAP_GAME);
    EXPECT_EQ(MissionCliGetTeamTableCount(), 0u);
    EXPECT_FALSE(MissionCliValidateTeam(0xA0));
}

TEST_F(MissionTeam, AccountAndGuildDataNameTheParty) {
    Receive(Party(5, 0xA0, TEAM_PARTY_FLAG_ACCOUNT, 2, u"Five"));
    Receive(Party(7, 0xA0, TEAM_PARTY_FLAG_GUILD | TEAM_PARTY_FLAG_EMBLEM, 2, u"Seven"));
    Receive(Party(8, 0xB0, TEAM_PARTY_FLAG_GUILD, 4, u"Eight"));
    Receive(Party(9, 0xB0, 0, 4, u"Nine"));

    // Before their data came, parties show their own names and no values.
    EXPECT_EQ(Str(MissionCliGetPartyName(5)), Str(TextEncodeIdParams(TEAM_TEXT_PARTY, TEXT_PARAM_STR1, u"Five", 0)));
    EXPECT_EQ(MissionCliGetPartyValue(5), 0u);
    EXPECT_EQ(MissionCliGetPartyGuildEmblem(7), nullptr);

    Receive(Account(5, 100, 200, u"Ada"));
    Receive(Guild(7, 300, 400, u"Order of Ash", u"ASH"));
    Receive(Guild(8, 500, 600, u"Ninth", u"NTH"));
    EXPECT_EQ(Str(MissionCliGetPartyName(5)), Str(TextEncodeIdParams(TEAM_TEXT_ACCOUNT, TEXT_PARAM_STR1, u"Ada", 0)));
    // The guild text takes two strings, the name and then the tag in the next parameter slot; the
    // final 0 ends the parameter list.
    EXPECT_EQ(Str(MissionCliGetPartyName(7)), Str(TextEncodeIdParams(TEAM_TEXT_GUILD, TEXT_PARAM_STR1, u"Order of Ash",
                                                                     TEXT_PARAM_STR1 + 1, u"ASH", 0)));
    // Party 9 has neither the account nor the guild flag, so it keeps the name from its own party
    // message.
    EXPECT_EQ(Str(MissionCliGetPartyName(9)), Str(TextEncodeIdParams(TEAM_TEXT_PARTY, TEXT_PARAM_STR1, u"Nine", 0)));
    EXPECT_EQ(Str(MissionCliGetPartyName(3)), Str(TextEncodeId(TEAM_TEXT_UNKNOWN)));
    EXPECT_EQ(MissionCliGetPartyValue(5), 100u);
    EXPECT_EQ(MissionCliGetPartyValue2(5), 200u);
    EXPECT_EQ(MissionCliGetPartyValue(7), 300u);
    EXPECT_EQ(MissionCliGetPartyValue2(7), 400u);
    EXPECT_EQ(MissionCliGetPartyValue(9), 0u);

    const GuildEmblem *emblem = MissionCliGetPartyGuildEmblem(7);
    ASSERT_NE(emblem, nullptr);
    EXPECT_EQ(emblem->color[0], 0x12u);
    EXPECT_EQ(emblem->color[2], 0x56u);
    EXPECT_EQ(emblem->shape, 7u);
    EXPECT_EQ(emblem->emblem, 300u);
    EXPECT_EQ(emblem->style, 2u);
    EXPECT_EQ(MissionCliGetPartyGuildEmblem(8), nullptr) << "a guild party without the emblem flag";
}

// Team messages that break the table are logged and change nothing.
TEST_F(MissionTeam, BrokenTeamMessagesAreIgnored) {
    Receive(Party(5, 0xA0, TEAM_PARTY_FLAG_ACCOUNT, 2, u"Five"));
    Receive(Party(7, 0xA0, TEAM_PARTY_FLAG_GUILD, 2, u"Seven"));
    struct Case {
        const char *name;
        GameWire wire;
        const char16_t *log;
    };
    const Case cases[] = {
        {"a party id in use", Party(5, 0xB0, 0, 6, u"Again"), u"Party id in use"},
        {"account data for a guild party", Account(7, 1, 2, u"Bob"), u"other kind"},
        {"guild data for an account party", Guild(5, 1, 2, u"G", u"T"), u"other kind"},
        {"account data for a missing party", Account(6, 1, 2, u"Bob"), u"No such team party"},
        {"guild data past every party", Guild(0xFFFF, 1, 2, u"G", u"T"), u"No such team party"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Two of the log texts are expected by two cases each, so a line left from an earlier case
        // could make a later one pass.
        mission_channel::Logged().clear();
        GcGameDropTestReset();
        Receive(c.wire);
        EXPECT_TRUE(LoggedContaining(c.log));
    }
    EXPECT_EQ(MissionCliGetTeamTableCount(), 2u);
    // The refused duplicate carried colour 6 and token 0xB0; colour 2 here and no party under 0xB0
    // show that none of its fields were taken.
    EXPECT_EQ(MissionCliGetPartyTeamColor(5), 2u);
    EXPECT_EQ(MissionCliGetTeamPartyId(0xB0, 0), 0u);
    EXPECT_EQ(MissionCliGetPartyValue(5), 0u);
    EXPECT_EQ(MissionCliGetPartyValue(7), 0u);
}

TEST_F(MissionTeam, ScoreLinesAndTheirTimers) {
    Receive(Score(3, SCORE_FLAG_TIMER, 10000));
    Receive(Score(1, SCORE_FLAG_TIMER, 0, u"Up"));
    Receive(Score(0, 0, 5000, u"", 9));
    ASSERT_EQ(m_heard.size(), 3u);
    EXPECT_EQ(m_heard[0].msgId, UI_MSG_SCORE_SET);
    // The server sent only the timer flag; the client adds SCORE_FLAG_RUNNING itself when the line
    // arrives.
    EXPECT_EQ(m_heard[0].words, (std::vector<u32>{3, SCORE_FLAG_TIMER | SCORE_FLAG_RUNNING, 10000, 11, 22, 3, 4, 0}))
        << "an empty text is none";
    EXPECT_EQ(m_heard[0].text, u"Red");
    EXPECT_EQ(m_heard[2].text, u"(null)");

    TimeAdvance(4000);
    // 10000 - 4000 leaves 6000 on the countdown, while the line without a limit shows the 4000
    // elapsed.
    EXPECT_EQ(MissionCliScoreGetTime(3), 6000u);
    EXPECT_EQ(MissionCliScoreGetTime(1), 4000u);
    EXPECT_EQ(MissionCliScoreGetTime(0), 0u) << "a line without a timer";
    EXPECT_EQ(MissionCliScoreGetTime(2), 0u) << "a missing line";
    EXPECT_EQ(MissionCliScoreGetTime(200), 0u);
    TimeAdvance(8000);
    EXPECT_EQ(MissionCliScoreGetTime(3), 0u) << "12 s of a 10 s limit, not below 0";
    EXPECT_EQ(MissionCliScoreGetTime(1), 12000u);

    // 430 on a running timer changes nothing; 431 freezes it, 430 runs it on.
    Receive(GameWire().U16(430).U8(1).U32(777));
    EXPECT_EQ(MissionCliScoreGetTime(1), 12000u);
    Receive(GameWire().U16(431).U8(1).U32(2500));
    TimeAdvance(1000);
    // The freeze set the time to 2500, and the second that passed since is not counted.
    EXPECT_EQ(MissionCliScoreGetTime(1), 2500u);
    // Resuming with 0 goes on from the held time: 2500 plus the next 1000 ms gives 3500.
    Receive(GameWire().U16(430).U8(1).U32(0));
    TimeAdvance(1000);
    EXPECT_EQ(MissionCliScoreGetTime(1), 3500u);

    // A new line at an index replaces the old one; 429 removes it.
    Receive(Score(1, 0, 0, u"Plain"));
    // The replacement has no timer flag, so nothing of the old line's 3500 ms remains.
    EXPECT_EQ(MissionCliScoreGetTime(1), 0u);
    m_heard.clear();
    Receive(GameWire().U16(429).U8(3));
    ASSERT_EQ(m_heard.size(), 1u);
    EXPECT_EQ(m_heard[0].msgId, UI_MSG_SCORE_REMOVE);
    EXPECT_EQ(m_heard[0].words[0], 3u);
    EXPECT_EQ(MissionCliScoreGetTime(3), 0u);
}

} // namespace missionteam_test
