// Stats, titles and the single values as the server's messages leave them
// and the interface hears them: the baseline that tells only real changes,
// the increments published once per flush (at once while no character view
// action waits), the rise of stat 9 told in chat, faction maxima and the
// visibility flags, titles and their tiers, what leaving the game keeps,
// and stat or title indexes beyond the tables logged and ignored.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/text/text.h"
#include "tests/support/chat_posts.h"
#include "tests/support/game_channel.h"
#include "tests/vx/char/cli/char_frame_fixture.h"
#include "vx/char/cli/chclistats.h"

namespace stats_test {


struct Told {
    u32 msgId;
    std::vector<u32> words;
    bool operator==(const Told &) const = default;
};

class CharStats : public char_test::CharFrameFixture {
protected:
    void SetUp() override {
        CharFrameFixture::SetUp();
        m_chat.Start();
        s_told.clear();
        m_ui = FrameCreate(0, 0, 1, Listen, nullptr, nullptr);
        for (u32 msgId : std::initializer_list<u32>{UI_MSG_VALUE112, UI_MSG_PLAYER_VALUE, UI_MSG_TITLE, UI_MSG_STAT, UI_MSG_FACTION_MAX_A,
                          UI_MSG_FACTION_MAX_A + 1, UI_MSG_FACTION_MAX_A + 2, UI_MSG_FACTION_MAX_A + 3,
                          UI_MSG_STAT_VISIBILITY, UI_MSG_VALUE253})
            FrameSubscribe(m_ui, msgId);
    }
    void TearDown() override {
        FrameDestroy(m_ui);
        m_chat.Stop();
        CharFrameFixture::TearDown();
    }

    static int Listen(const FrameMsgHdr &hdr, void *msg, void *) {
        if (hdr.msgId < 0x10000000)
            return 0;
        Told told = {hdr.msgId, {}};
        switch (hdr.msgId) {
        case UI_MSG_TITLE:
        case UI_MSG_STAT:
            told.words = {(u32)(uintptr_t)msg};
            break;
        case UI_MSG_VALUE112:
            told.words = {((const CharUiValue *)msg)->value};
            break;
        case UI_MSG_PLAYER_VALUE: {
            const auto *p = (const CharUiPlayerValue *)msg;
            told.words = {p->playerId, p->value};
            break;
        }
        case UI_MSG_STAT_VISIBILITY: {
            const auto *p = (const CharUiStatVisibility *)msg;
            told.words = {p->mask, p->flags};
            break;
        }
        case UI_MSG_VALUE253: {
            const auto *p = (const CharUiValue253 *)msg;
            told.words = {p->a, p->b};
            break;
        }
        default:
            break;
        }
        s_told.push_back(told);
        return 0;
    }
    static void Baseline(std::initializer_list<u32> first) {
        u32 values[CHAR_STATS] = {};
        u32 i = 0;
        for (u32 v : first)
            values[i++] = v;
        CharCliOnStats(values);
    }
    static std::u16string LastPosted() {
        EXPECT_EQ(ChatPosts::Last().channel, CHAR_STAT_ANNOUNCE_CHANNEL);
        return ChatPosts::Last().text;
    }

    static inline std::vector<Told> s_told;
    FrameId m_ui = 0;
    ChatPosts m_chat;
};

// The baseline tells the interface of a stat only when a published value
// other than 0 changes; the windows read the published value.
TEST_F(CharStats, TheBaselineTellsOnlyRealChanges) {
    Baseline({0, 5, 6, 7});
    EXPECT_TRUE(s_told.empty()) << "from 0: nothing";
    Baseline({0, 5, 6, 7});
    EXPECT_TRUE(s_told.empty()) << "the same values: nothing";
    Baseline({4, 5, 9, 0});
    EXPECT_EQ(s_told, (std::vector<Told>{{UI_MSG_STAT, {2}}, {UI_MSG_STAT, {3}}}));
    EXPECT_EQ(CharCliGetStat(2), 9u);
    EXPECT_EQ(CharCliGetStat(0), 4u);
}

// Without a character view action waiting, the flush runs with each
// increment: the pending value is published at once. A negative delta
// moves the value (32-bit wrap). Stat 9's rise is told in chat with its
// band; an index from 15 on is logged and ignored.
TEST_F(CharStats, IncrementsPublishAndStat9IsToldInChat) {
    Baseline({0, 0, 10});
    CharCliOnStatIncrement(2, 5);
    CharCliOnStatIncrement(2, (u32)-3);
    EXPECT_EQ(CharCliGetStat(2), 12u);
    EXPECT_EQ(CharCliGetContext()->pendingStat, 0u);
    EXPECT_EQ(s_told, (std::vector<Told>{{UI_MSG_STAT, {2}}, {UI_MSG_STAT, {2}}}));

    const struct {
        u32 value;
        u32 band;
    } rows[] = {{10, 5}, {12, 10}, {15, 10}, {16, 15}, {300, 15}};
    u32 posted = 0;
    for (const auto &row : rows) {
        SCOPED_TRACE(row.value);
        CharCliOnStatIncrement(CHAR_STAT_ANNOUNCED, row.value - CharCliGetStat(CHAR_STAT_ANNOUNCED));
        EXPECT_EQ(ChatPosts::Count(), ++posted);
        EXPECT_EQ(LastPosted(), std::u16string(TextEncodeIdParams(CHAR_TEXT_STAT_ANNOUNCE, TEXT_PARAM_NUM1, row.value,
                                                                  TEXT_PARAM_NUM1 + 1, row.band, 0)));
    }
    CharCliOnStatIncrement(CHAR_STAT_ANNOUNCED, 0);
    EXPECT_EQ(ChatPosts::Count(), posted) << "no change, nothing told";

    s_told.clear();
    CharCliOnStatIncrement(CHAR_STATS, 1);
    EXPECT_TRUE(s_told.empty());
    ASSERT_EQ(Logged().size(), 1u);
    EXPECT_NE(Logged()[0].find("stat < CHAR_STATS"), std::string::npos);
}

// Faction maxima, the visibility flags, the player's and the single
// values, through the receive rows.
TEST_F(CharStats, FactionsVisibilityAndValuesArriveFromTheWire) {
    GameChannelDouble server;
    server.Open(false);
    GameWire wire;
    for (u32 id = 235; id <= 238; ++id)
        wire.U16(id).U32(id * 10);
    wire.U16(240).U32(0x0F).U32(0xFF);
    wire.U16(240).U32(0x30).U32(0x33);
    wire.U16(245).U16(7).U32(77);
    wire.U16(253).U32(1).U32(2);
    wire.U16(112).U8(9);
    wire.U16(124).U32(124);
    wire.U16(125).U32(125);
    wire.U16(243).U32(0x51);
    EXPECT_EQ(server.Receive(wire), 1u);
    const std::vector<Told> told = {
        {UI_MSG_FACTION_MAX_A, {}},        {UI_MSG_FACTION_MAX_A + 1, {}},  {UI_MSG_FACTION_MAX_A + 2, {}},
        {UI_MSG_FACTION_MAX_A + 3, {}},    {UI_MSG_STAT_VISIBILITY, {0xFF, 0x0F}},
        {UI_MSG_STAT_VISIBILITY, {0x33, 0x3C}}, {UI_MSG_PLAYER_VALUE, {7, 77}}, {UI_MSG_VALUE253, {1, 2}},
        {UI_MSG_VALUE112, {9}},
    };
    EXPECT_EQ(s_told, told);
    EXPECT_EQ(CharCliGetFactionMaxA(), 2350u);
    EXPECT_EQ(CharCliGetFactionMaxD(), 2380u);
    EXPECT_EQ(CharCliGetEquipVisibility(), 0x3Cu);
    EXPECT_TRUE(CharCliIsStatVisible(2));
    EXPECT_FALSE(CharCliIsStatVisible(1));
    EXPECT_EQ(CharCliPlayerGetValue(7), 77u);
    EXPECT_EQ(CharCliGetValue253B(), 2u);
    EXPECT_EQ(CharCliGetValue112(), 9u);
    EXPECT_EQ(CharCliGetValue124(), 124u);
    EXPECT_EQ(CharCliGetContext()->playerTeamToken, 0x51u);
    EXPECT_TRUE(Logged().empty());
    server.Close();
}

TEST_F(CharStats, FactionStatsCompare) {
    const struct {
        u32 stat1, stat3, result;
    } rows[] = {{5, 5, 4}, {5, 6, 1}, {6, 5, 0}};
    for (const auto &row : rows) {
        Baseline({0, row.stat1, 0, row.stat3});
        EXPECT_EQ(CharCliCompareFactionStats(), row.result) << row.stat1 << " " << row.stat3;
    }
}

// Titles by index: the held ones enumerated, a value only for a described
// one; tiers with their texts; an index from the bound on logged.
TEST_F(CharStats, TitlesAndTiers) {
    const u32 held[CHAR_TITLE_WORDS] = {1, 5, 3, 4, 5, 6, 7, 8};
    const u32 unheld[CHAR_TITLE_WORDS] = {1, 0};
    CharCliOnTitle(4, held, u"Name", u"Desc");
    CharCliOnTitle(2, unheld, u"Other", u"");
    CharCliOnTitleValue(1, 9);  // a slot never described
    CharCliOnTitleValue(40, 9); // beyond the table
    CharCliOnTitleValue(2, 8);
    EXPECT_EQ(s_told, (std::vector<Told>{{UI_MSG_TITLE, {4}}, {UI_MSG_TITLE, {2}}, {UI_MSG_TITLE, {2}}}));
    u32 index = 0;
    EXPECT_EQ(CharCliEnumTitles(&index), 2u);
    EXPECT_EQ(CharCliEnumTitles(&index), 4u);
    EXPECT_EQ(CharCliEnumTitles(&index), (u32)-1);
    EXPECT_EQ(CharCliGetTitleValue(4), 5u);
    EXPECT_EQ(CharCliGetTitleValue(400), 0u);
    EXPECT_EQ(std::u16string(CharCliGetTitleName(4)), u"Name");
    EXPECT_EQ(std::u16string(CharCliGetTitleDesc(4)), u"Desc");
    EXPECT_EQ(CharCliGetTitle(4)->words[7], 8u);

    EXPECT_EQ(std::u16string(CharCliFormatTitleValue(1, 37)),
              std::u16string(TextEncodeIdParams(33145, TEXT_PARAM_NUM1, 3, TEXT_PARAM_NUM1 + 1, 7, 0)));
    EXPECT_EQ(std::u16string(CharCliFormatTitleValue(0, 37)),
              std::u16string(TextEncodeIdParams(4, TEXT_PARAM_NUM1, 37, 0)));

    const std::u16string tierText = TextEncodeId(6000);
    CharCliOnTitleTier(3, 1, 125, tierText.c_str());
    CharCliOnTitleTier(1, 0, 1, u"not coded");
    EXPECT_EQ(std::u16string(CharCliGetTitleTierName(3, 0, false)), tierText);
    const std::u16string female = CharCliGetTitleTierName(3, 1, true);
    const std::u16string expected = TextConcatIdParams(TextEncodeId(10), 33146, TEXT_PARAM_CODED1, tierText.c_str(),
                                                       TEXT_PARAM_CODED1 + 1, CharCliFormatTitleValue(1, 125), 0);
    EXPECT_EQ(female, expected);
    EXPECT_EQ(CharCliGetTitleTierName(1, 0, true), nullptr) << "a tier text that is no coded text is none";
    EXPECT_EQ(CharCliGetTitleTier(0)->text, nullptr) << "grown as empty";
    EXPECT_EQ(CharCliGetTitleTier(4), nullptr) << "a tier the server has not sent";
    EXPECT_EQ(CharCliGetTitleTierName(4, 0, true), nullptr);

    Logged().clear();
    CharCliOnTitle(CHAR_TITLE_LIMIT, held, u"x", u"y");
    CharCliOnTitleTier(CHAR_TITLE_LIMIT, 0, 0, nullptr);
    EXPECT_EQ(Logged().size(), 2u);
    EXPECT_EQ(CharCliGetContext()->titleArray.Count(), 5u);
    EXPECT_EQ(CharCliGetContext()->titleTierArray.Count(), 4u);

    // Leaving the game forgets the titles and the standing; tiers stay.
    Baseline({1, 2, 3});
    CharCliOnStatVisibility(0xFF, 0xFF);
    CharCliLeaveGame();
    EXPECT_EQ(CharCliGetContext()->titleArray.Count(), 0u);
    EXPECT_EQ(CharCliGetStat(2), 0u);
    EXPECT_EQ(CharCliGetEquipVisibility(), 0u);
    EXPECT_EQ(std::u16string(CharCliGetTitleTierName(3, 0, false)), tierText);
}

} // namespace stats_test
