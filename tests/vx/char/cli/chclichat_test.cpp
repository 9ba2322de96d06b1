// Chat lines and notices as the interface hears them: texts joined from
// pieces, the ignore list, the names and gender mark filled in, bad and
// missing texts dropped with a logged line, the accumulators' cap, and the
// notices' payloads.
#include <gtest/gtest.h>

#include <string>

#include "tests/support/friend_events.h"
#include "tests/support/game_channel.h"
#include "tests/vx/char/cli/char_frame_fixture.h"

namespace chat_test {

using char_test::CharFrameFixture;
using char_test::Heard;

// Each test plays the server by calling the CharCliOn handlers directly and then compares what the
// fixture recorded in s_heard and in Logged() with the expected broadcasts. A line is sent in two
// steps: CharCliOnChatText or CharCliOnDialogText collects pieces in the client's context, and a
// second message releases them with a speaker or channel. Order therefore matters, since a release
// without earlier text has nothing to send. Both records grow through a test, so tables of rows
// clear them before each row. The last test sends the item list as wire bytes instead of through a
// handler.
constexpr u32 CHANNEL = 3;
// A text id of the test's own lines.
constexpr u32 LINE_ID = 500;

// Wraps a plain literal as the string parameter of text LINE_ID, because chat and dialog lines
// must be coded text and a bare literal would be refused. The result is longer than the literal by
// a fixed number of units, which the cap test measures.
std::u16string Coded(const char16_t *literal) {
    return TextEncodeIdParams(LINE_ID, TEXT_PARAM_STR1, literal, 0);
}

// A player with the sex slot of appearance word 3 set or clear.
void AddPlayer(u32 playerId, const char16_t *name, bool female) {
    // The zeroed array leaves every other word neutral, so word 3 alone tells two test players
    // apart.
    u32 appearance[CHAR_APPEARANCE_WORDS] = {};
    // Word 3 is filled entirely instead of setting one bit, so the test need not know where in the
    // word the sex slot lies.
    appearance[3] = female ? 0xFFFFFFFF : 0;
    // The agent id is 0: these players have a record and a name but no character in the world,
    // which is enough for the ignore list and the gender mark.
    CharCliOnPlayer(playerId, 0, appearance, name);
}

// Searches for a part of a line, so tests need not repeat the whole logged wording. An empty log
// gives false.
bool Mentions(const std::vector<std::string> &lines, const std::string &part) {
    for (const std::string &line : lines) {
        // A match at the start of the line gives position 0, so the result is compared with npos
        // and not used as a truth value.
        if (line.find(part) != std::string::npos)
            return true;
    }
    return false;
}

// Adds nothing to the shared fixture; it only gives these tests their own suite name.
class CharChat : public CharFrameFixture {};

TEST_F(CharChat, PiecesJoinIntoOneLineReleasedOnce) {
    const std::u16string text = Coded(u"well met, traveller");
    // The cut falls in the middle of the coded text, so neither piece equals the line. Only
    // joining both in the order of arrival gives the text expected below.
    const size_t cut = text.size() / 2;
    CharCliOnChatText(text.substr(0, cut).c_str());
    CharCliOnChatText(text.substr(cut).c_str());
    EXPECT_TRUE(s_heard.empty()) << "pieces alone broadcast nothing";
    CharCliOnChatMessage(0, CHANNEL);
    // An ASSERT, because the next lines read s_heard[0], which does not exist if nothing was
    // broadcast.
    ASSERT_EQ(Ids(), std::vector<u32>{UI_MSG_CHAT_MESSAGE});
    EXPECT_EQ(s_heard[0].values, std::vector<u32>{CHANNEL});
    EXPECT_EQ(s_heard[0].texts[0], text) << "no speaker, no controlled player: no gender mark";

    // No text was sent since the last release, so this call finds the accumulator empty. The count
    // of 1 below is still the first line.
    CharCliOnChatMessage(0, CHANNEL);
    EXPECT_EQ(s_heard.size(), 1u) << "the text went with the first line";
    EXPECT_TRUE(Mentions(Logged(), "No chat text")) << "a line without text is logged";
}

// The mark comes from the speaker's record if there is a speaker, otherwise from the controlled
// player's. In the second row speaker 5 is male and controlled player 4 is female, and the male
// mark wins. In the last row speaker 9000 has no record: the line goes out unmarked and does not
// fall back to player 4.
TEST_F(CharChat, TheGenderMarkFollowsTheSpeakerOrTheControlledPlayer) {
    AddPlayer(4, u"Ann", true);
    AddPlayer(5, u"Bo", false);
    const std::u16string text = Coded(u"hello");
    const struct {
        const char *name;
        u32 speaker;
        u32 controlled;
        std::u16string expected;
    } rows[] = {
        {"female speaker", 4, 0, TextConcatId(text.c_str(), CHAR_TEXT_MARK_FEMALE)},
        {"male speaker", 5, 4, TextConcatId(text.c_str(), CHAR_TEXT_MARK_MALE)},
        {"no speaker: the controlled player's", 0, 4, TextConcatId(text.c_str(), CHAR_TEXT_MARK_FEMALE)},
        {"a speaker without a record", 9000, 4, text},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        s_heard.clear();
        // Written straight into the context, since the rows need a controlled player but no
        // character. 0 means there is none, as in the first row.
        CharCliGetContext()->controlledPlayerId = row.controlled;
        CharCliOnChatText(text.c_str());
        // The release empties the accumulator, so the same text can be sent again for the next row
        // without the two joining.
        CharCliOnChatMessage(row.speaker, CHANNEL);
        ASSERT_EQ(s_heard.size(), 1u);
        EXPECT_EQ(s_heard[0].texts[0], row.expected);
    }
}

TEST_F(CharChat, AnIgnoredPlayersLineIsDroppedAndTheNextStartsEmpty) {
    AddPlayer(4, u"Ann", true);
    AddPlayer(5, u"Bo", false);
    FriendStartup();
    // The result is posted first and Pass(0) runs afterwards. The ASSERT on FriendIsIgnored then
    // proves that Ann really is on the list; without it, silence later could have another cause.
    friend_events::PostResult(m_context, u"Ann", u"Ann", FRIEND_CATEGORY_IGNORED);
    Pass(0);
    ASSERT_TRUE(FriendIsIgnored(u"Ann"));
    CharCliOnChatText(Coded(u"you will not hear me").c_str());
    CharCliOnChatMessage(4, CHANNEL);
    CharCliOnPlayerChat(4, CHANNEL);
    EXPECT_TRUE(s_heard.empty());

    // Bo's line must hold his own text and the male mark and nothing more. Had the ignored line
    // stayed in the accumulator, its units would stand in front of "but me" and the comparison
    // would fail.
    const std::u16string text = Coded(u"but me");
    CharCliOnChatText(text.c_str());
    CharCliOnChatMessage(5, CHANNEL);
    ASSERT_EQ(s_heard.size(), 1u);
    EXPECT_EQ(s_heard[0].texts[0], TextConcatId(text.c_str(), CHAR_TEXT_MARK_MALE))
        << "nothing of the ignored line is left";

    s_heard.clear();
    CharCliOnChatText(text.c_str());
    // This message carries the sender's name and no player id, so the ignore list has to be asked
    // by that name.
    CharCliOnNamedChat(CHANNEL, u"Ann", u"tag");
    EXPECT_TRUE(s_heard.empty()) << "a named sender on the ignore list";
    CharCliOnChatText(text.c_str());
    // Cy has no player record and is not ignored. The line passes, which shows that a named sender
    // need not be a known player, and that Ann's dropped text did not stay behind.
    CharCliOnNamedChat(CHANNEL, u"Cy", u"tag");
    ASSERT_EQ(Ids(), std::vector<u32>{UI_MSG_NAMED_CHAT});
    // The texts are compared as a whole list, which also fixes their order: the line, the sender,
    // then the tag.
    EXPECT_EQ(s_heard[0].texts, (std::vector<std::u16string>{text, u"Cy", u"tag"})) << "no gender mark";
}

TEST_F(CharChat, AnInvalidTextIsLoggedAndSpoilsNothingAfter) {
    // A text id followed by one more unit and the terminator. The client refuses this sequence as
    // coded text, although it begins with the same id as the good lines.
    const char16_t bad[] = {LINE_ID, 0x0004, 0};
    const struct {
        const char *name;
        // A plain function pointer is enough because the lambdas capture nothing; CHANNEL is a
        // constant and needs no capture.
        void (*release)();
    } rows[] = {
        {"chat line", [] { CharCliOnChatMessage(0, CHANNEL); }},
        {"agent line", [] { CharCliOnAgentChat(20, CHANNEL, u"x"); }},
        {"named line", [] { CharCliOnNamedChat(CHANNEL, u"Cy", u"x"); }},
        {"player line", [] { CharCliOnPlayerChat(0, CHANNEL); }},
    };
    // Each of the four release messages is tried twice, first with the refused text and then with
    // a good one, so every release has to reject and also clear the accumulator by itself.
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        s_heard.clear();
        Logged().clear();
        CharCliOnChatText(bad);
        row.release();
        EXPECT_TRUE(s_heard.empty());
        EXPECT_TRUE(Mentions(Logged(), "Invalid coded string received from server"));
        // If the refused units were still held, this text would be joined on behind them and could
        // not go out alone.
        CharCliOnChatText(Coded(u"fine").c_str());
        row.release();
        EXPECT_EQ(s_heard.size(), 1u) << "the next text stands alone";
    }
}

TEST_F(CharChat, PlayerNamesAreFilledIntoTheText) {
    AddPlayer(7, u"Ann", true);
    // The parameter is the player's id 7, not a name. The client has to put the name in before the
    // interface hears the line.
    CharCliOnChatText(TextEncodeIdParams(LINE_ID, TEXT_PARAM_RESOLVE1, 7u, 0));
    CharCliOnAgentChat(20, CHANNEL, u"tag");
    ASSERT_EQ(Ids(), std::vector<u32>{UI_MSG_AGENT_CHAT});
    EXPECT_EQ(s_heard[0].values, (std::vector<u32>{CHANNEL, 20, 0}));
    // The name looked for is the client's display name for player 7, not the plain "Ann" the
    // player arrived with. Searching for it inside the line leaves open what else the filled text
    // contains.
    const std::u16string name = CharCliPlayerGetName(7);
    EXPECT_NE(s_heard[0].texts[0].find(name.substr(0, name.size())), std::u16string::npos)
        << "the player's coded name stands in the line";
    EXPECT_EQ(s_heard[0].texts[1], u"tag");

    s_heard.clear();
    CharCliOnChatText(Coded(u"psst").c_str());
    // Player 7 is a woman with a full record, yet the text is expected unchanged: unlike
    // CharCliOnChatMessage, this release adds no mark, so the interface gets the plain line and
    // the player's id.
    CharCliOnPlayerChat(7, CHANNEL);
    ASSERT_EQ(Ids(), std::vector<u32>{UI_MSG_PLAYER_CHAT});
    EXPECT_EQ(s_heard[0].values, (std::vector<u32>{CHANNEL, 7}));
    EXPECT_EQ(s_heard[0].texts[0], Coded(u"psst")) << "no gender mark";
}

TEST_F(CharChat, AccumulatedTextsAreCapped) {
    // A coded text of exactly the cap, terminator included, passes.
    std::u16string literal(CHAR_TEXT_ACCUM_MAX, u'a');
    // The units that coding adds around an empty literal. Subtracting them below makes the coded
    // text, not the literal, reach the cap.
    const u32 overhead = (u32)Coded(u"").size();
    // One further unit is kept for the terminator. With a cap of 4096 the coded text has 4095
    // units, and 4095 + 1 is exactly the cap.
    literal.resize(CHAR_TEXT_ACCUM_MAX - 1 - overhead);
    const std::u16string full = Coded(literal.c_str());
    // Guards the arithmetic: if the overhead changed with the literal's length, the test would no
    // longer stand on the edge it means to test.
    ASSERT_EQ(full.size() + 1, CHAR_TEXT_ACCUM_MAX);
    // substr cuts the last piece short by itself: 4095 units make 33 pieces of 121 and one of 102.
    for (size_t at = 0; at < full.size(); at += 121)
        CharCliOnChatText(full.substr(at, 121).c_str());
    CharCliOnChatMessage(0, CHANNEL);
    ASSERT_EQ(s_heard.size(), 1u);
    EXPECT_EQ(s_heard[0].texts[0], full);

    // One unit more is dropped whole, logged, and leaves nothing behind.
    const std::u16string over = Coded((literal + u"a").c_str());
    // Now 4096 units and a terminator, 4097 in all. The first 33 pieces still fit and only the
    // last one, of 103 units, passes the cap; the pieces already held must go with it.
    for (size_t at = 0; at < over.size(); at += 121)
        CharCliOnChatText(over.substr(at, 121).c_str());
    EXPECT_TRUE(Mentions(Logged(), "longer than 4096"));
    // The release finds nothing to send, so the count stays at the one line from before.
    CharCliOnChatMessage(0, CHANNEL);
    EXPECT_EQ(s_heard.size(), 1u);

    for (size_t at = 0; at < over.size(); at += 121)
        CharCliOnDialogText(over.substr(at, 121).c_str());
    // No release was sent here. The count of 0 shows that passing the cap empties the accumulator
    // at once, without waiting for the message that would have used the text.
    EXPECT_EQ(CharCliGetContext()->dialogTextAccum.Count(), 0u) << "the dialog text is capped alike";
}

TEST_F(CharChat, TheInteractionOpensWithTheDialogTextOrNone) {
    const std::u16string text = Coded(u"what brings you here?");
    const char16_t bad[] = {LINE_ID, 0x0004, 0};
    const struct {
        const char *name;
        // An empty list sends no dialog text at all. The array bad becomes a string that ends
        // before its terminating 0, and c_str() puts that 0 back when the piece is sent.
        std::vector<std::u16string> pieces;
        std::u16string expected;
        bool logged;
    } rows[] = {
        {"no dialog text", {}, u"(null)", false},
        {"two pieces", {text.substr(0, 5), text.substr(5)}, text, false},
        {"an invalid text is dropped, the interaction opens", {bad}, u"(null)", true},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        s_heard.clear();
        Logged().clear();
        for (const std::u16string &piece : row.pieces)
            CharCliOnDialogText(piece.c_str());
        // Unlike a chat line, the interaction is not dropped with its text: each row expects one
        // broadcast, and a missing or refused text is heard as "(null)".
        CharCliOnNpcInteract(30);
        ASSERT_EQ(Ids(), std::vector<u32>{UI_MSG_OPEN_NPC_INTERACT});
        EXPECT_EQ(s_heard[0].values, (std::vector<u32>{1, 30}));
        EXPECT_EQ(s_heard[0].texts[0], row.expected);
        EXPECT_EQ(Mentions(Logged(), "Invalid coded string"), row.logged);
        // Checked after every row, the refused one included, because dialog text left behind would
        // open the next interaction with the wrong words.
        EXPECT_EQ(CharCliGetContext()->dialogTextAccum.Count(), 0u);
    }
}

TEST_F(CharChat, TheAccountRecordIsMadeOnceAndChangedAfter) {
    // Six different values, and a second set that differs in each place, so a swapped, missing or
    // stale value shows in the payloads below.
    const u32 values[CHAR_ACCOUNT_VALUES] = {1, 2, 3, 4, 5, 6};
    const u32 others[CHAR_ACCOUNT_VALUES] = {9, 8, 7, 6, 5, 4};
    // The name and value messages change an existing record only. Before CharCliOnAccountInfo has
    // made one they are logged and create nothing.
    CharCliOnAccountName(u"early");
    CharCliOnAccountValues(values);
    EXPECT_TRUE(s_heard.empty()) << "nothing to change before the record exists";
    EXPECT_TRUE(Mentions(Logged(), "context->acctNameData"));
    EXPECT_EQ(CharCliGetAccountInfo(), nullptr);

    CharCliOnAccountInfo(u"Ann", values);
    CharCliOnAccountInfo(u"Twice", others);
    CharCliOnAccountName(u"Annie");
    CharCliOnAccountValues(others);
    // Five calls follow the early ones in effect only as three broadcasts: the second account
    // record neither replaces the first nor is announced. Had "Twice" been taken, an extra id
    // would stand here.
    ASSERT_EQ(Ids(), (std::vector<u32>{UI_MSG_ACCOUNT_INFO_CREATED, UI_MSG_ACCOUNT_NAME_CHANGED,
                                       UI_MSG_ACCOUNT_VALUES_CHANGED}));
    // The payload has seven words: the six values in order and a last word that is 0 in both
    // broadcasts.
    EXPECT_EQ(s_heard[0].values, (std::vector<u32>{1, 2, 3, 4, 5, 6, 0}));
    EXPECT_EQ(s_heard[0].texts[0], u"Ann") << "a second record is ignored";
    EXPECT_EQ(s_heard[1].texts[0], u"Annie");
    EXPECT_EQ(s_heard[2].values, (std::vector<u32>{9, 8, 7, 6, 5, 4, 0}));

    CharCliLeaveGame();
    EXPECT_EQ(CharCliGetAccountInfo(), nullptr) << "leaving the game frees the record";
}

// Each row sends one notice and lists the broadcasts it should cause, none for a dropped one.
// Fields may change order: a hint sent as 12, text, 3, 40, 50 is heard as 12, 40, 3500, 50, where
// 3500 is 3 * 1000 + 500. The message box puts (u32)-1 between its two numbers whatever was sent.
TEST_F(CharChat, NoticesForwardTheirFields) {
    const std::u16string speech = Coded(u"halt!");
    const char16_t bad[] = {LINE_ID, 0x0004, 0};
    const struct {
        const char *name;
        // The two texts come in as parameters because lambdas used as function pointers cannot
        // capture the test's locals; rows that need neither leave them unnamed.
        void (*send)(const char16_t *speech, const char16_t *bad);
        std::vector<Heard> expected;
    } rows[] = {
        {"announcement", [](const char16_t *, const char16_t *) { CharCliOnAnnouncement(u"doors close"); },
         {{UI_MSG_OPEN_ANNOUNCEMENT, {}, {u"doors close"}}}},
        {"message box, both texts",
         [](const char16_t *, const char16_t *) { CharCliOnServerMessage(u"t", u"body", 2, 77); },
         {{UI_MSG_SERVER_MESSAGE, {2, (u32)-1, 77}, {u"t", u"body"}}}},
        {"message box, empty texts are none",
         [](const char16_t *, const char16_t *) { CharCliOnServerMessage(u"", u"", 0, 0); },
         {{UI_MSG_SERVER_MESSAGE, {0, (u32)-1, 0}, {u"(null)", u"(null)"}}}},
        {"a hint of 3 s lasts 3500 ms",
         [](const char16_t *s, const char16_t *) { CharCliOnHint(12, s, 3, 40, 50); },
         {{UI_MSG_HINT_ADD, {12, 40, 3500, 50}, {speech}}}},
        {"a hint with an empty text has none",
         [](const char16_t *, const char16_t *) { CharCliOnHint(12, u"", 3, 40, 50); },
         {{UI_MSG_HINT_ADD, {12, 40, 3500, 50}, {u"(null)"}}}},
        {"a hint with an invalid text is dropped",
         [](const char16_t *, const char16_t *b) { CharCliOnHint(12, b, 3, 40, 50); }, {}},
        {"a server hint with the client's bit is ignored",
         [](const char16_t *, const char16_t *) { CharCliOnHint(UiMsgHint::HINT_ID_BIT_CLIENT | 12, u"h", 3, 40, 50); },
         {}},
        {"value", [](const char16_t *, const char16_t *) { CharCliOnNoticeValue(0xABCD); },
         {{UI_MSG_HINT_REMOVE, {0xABCD}, {}}}},
        {"notice record",
         [](const char16_t *, const char16_t *) {
             // The text sits between the numbers in the record, while the broadcast carries 4, 5,
             // 6 as values and the note as a text.
             const CharNoticeRecord record = {4, u"note", 5, 6};
             CharCliOnNotice(&record);
         },
         {{UI_MSG_NOTICE, {4, 5, 6}, {u"note"}}}},
        {"vote", [](const char16_t *, const char16_t *) { CharCliOnVote(u"kick?", 1); },
         {{UI_MSG_OPEN_VOTE, {1}, {u"kick?"}}}},
        {"agent speech", [](const char16_t *s, const char16_t *) { CharCliOnAgentSpeech(40, u"Guard", 2, s); },
         {{UI_MSG_AGENT_SPEECH, {40, 0, 2}, {u"Guard", speech}}}},
        {"agent speech with an invalid text is dropped",
         [](const char16_t *, const char16_t *b) { CharCliOnAgentSpeech(40, u"Guard", 2, b); }, {}},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        s_heard.clear();
        row.send(speech.c_str(), bad);
        // Comparing sizes first covers the dropped rows, which expect 0, and keeps the loop below
        // from reading past the end of s_heard.
        ASSERT_EQ(s_heard.size(), row.expected.size());
        for (size_t i = 0; i < row.expected.size(); ++i) {
            EXPECT_EQ(s_heard[i].msgId, row.expected[i].msgId);
            EXPECT_EQ(s_heard[i].values, row.expected[i].values);
            EXPECT_EQ(s_heard[i].texts, row.expected[i].texts);
        }
    }
}

// The flattened payload is a head of two words, the list's value and the count, followed by one
// record of CHAR_ITEM_RECORD_WORDS words for each item.
TEST_F(CharChat, TheItemListBuildsOneRecordPerItem) {
    const CharItemOffer items[2] = {{11, 22, 33, 44, 0}, {55, 66, 77, 88, 9}};
    CharCliOnItemList(5, 2, items);
    ASSERT_EQ(Ids(), std::vector<u32>{UI_MSG_ITEM_LIST});
    std::vector<u32> expected = {5, 2};
    for (const CharItemOffer &item : items) {
        // Starts from zeros, so any word not set below must arrive as 0; a field written to a
        // wrong word makes the comparison fail twice.
        std::vector<u32> record(CHAR_ITEM_RECORD_WORDS, 0);
        record[0] = item.id;
        record[2] = 20;
        record[3] = item.kind;
        record[5] = item.value;
        record[6] = item.price;
        // The flag is reduced to one bit value: 9 in the second item becomes 2, and 0 stays 0.
        record[8] = item.flag ? 2 : 0;
        expected.insert(expected.end(), record.begin(), record.end());
    }
    EXPECT_EQ(s_heard[0].values, expected);

    s_heard.clear();
    // The array holds only two items, so the count has to be refused before any item is read.
    CharCliOnItemList(5, CHAR_ITEM_LIST_MAX + 1, items);
    EXPECT_TRUE(s_heard.empty()) << "more items than a list holds";
}

// The server's item list through the game connection's decoder: each item's
// five fields land in their own words of the interface's record, and an
// empty list arrives empty.
TEST_F(CharChat, TheItemListsFieldsReachTheirWordsFromTheWire) {
    GameChannelDouble server;
    server.Open(false); // the frame system keeps the context's clock
    const std::vector<std::vector<u32>> lists[] = {
        {},
        {{0x1234, 0x56, 0x789ABCDE, 0x0BADF00D, 0}, {0xFFFF, 0xFF, 1, 2, 9}},
    };
    for (const auto &items : lists) {
        s_heard.clear();
        GameWire wire;
        // Message 120 has a one-byte value and a one-byte count ahead of the items. With no items
        // the wire ends here and the broadcast must still come, with count 0.
        wire.U16(120).U8(7).U8((u32)items.size());
        std::vector<u32> expected = {7, (u32)items.size()};
        for (const std::vector<u32> &item : items) {
            // The fields are two, one, four, four and one byte wide. Values such as 0x1234, 0x56
            // and 0x789ABCDE have different bytes throughout, and 0xFFFF and 0xFF fill their
            // fields, so a wrong width or sign extension would show.
            wire.U16(item[0]).U8(item[1]).U32(item[2]).U32(item[3]).U8(item[4]);
            std::vector<u32> record(CHAR_ITEM_RECORD_WORDS, 0);
            record[0] = item[0];
            record[2] = 20;
            record[3] = item[1];
            record[5] = item[2];
            record[6] = item[3];
            record[8] = item[4] ? 2 : 0;
            expected.insert(expected.end(), record.begin(), record.end());
        }
        EXPECT_EQ(server.Receive(wire), 1u) << items.size() << " items";
        ASSERT_EQ(Ids(), std::vector<u32>{UI_MSG_ITEM_LIST});
        EXPECT_EQ(s_heard[0].values, expected) << items.size() << " items";
    }
    server.Close();
}

} // namespace chat_test
