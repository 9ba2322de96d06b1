// The character client's full tables on channel 0: every row at its id
// beside the network client's with its decoded size, the forwarders that
// reshape a record on their way to an entry point, the stand-ins that drop
// what no module handles yet, and the senders through the encoder of a
// keyed connection, their limits checked in the bytes on the wire.
#include "vx/char/charprotosend.h"

#include "base/rtl/clock.h"
#include "engine/text/text.h"
#include "net/msg/msgchannel.h"
#include "net/msg/msgconn.h"
#include "tests/support/game_channel.h"
#include "tests/vx/char/char_fixture.h"
#include "vx/const/const.h"
#include "vx/char/chardata.h"
#include "vx/char/cli/chclicontext.h"
#include "vx/net/cli/gcgame.h"

#include <cstring>
#include <functional>
#include <set>
#include <vector>

namespace {


// Checks the tables twice: first as plain arrays (counts, unique ids, id ranges), then through the
// channel that RegisterGameChannel filled from them, so a row that is listed but not registered
// under its id also fails.
TEST(CharProtoRowsTest, EveryRowTakesItsOwnIdWithItsDecodedSize) {
    RegisterGameChannel();
    u32 recvCount = 0;
    u32 sendCount = 0;
    const MsgRecvEntry *recv = CharProtoGetRecvRows(&recvCount);
    const MsgSendEntry *send = CharProtoGetSendRows(&sendCount);
    // The counts are asserted, not just expected, because both the loops and the later lookups
    // index the arrays by them.
    ASSERT_EQ(recvCount, CHAR_MSG_RECV_COUNT);
    ASSERT_EQ(sendCount, CHAR_MSG_SEND_COUNT);

    // The network client's rows (10-14 in, 9 and 11 out) and the agents'
    // (31-48 in, 12 and 13 out) keep theirs.
    std::set<u32> recvIds;
    for (u32 i = 0; i < recvCount; ++i) {
        // The first word of a row's definition is its message id; the set's insert reports false
        // in second when an id was already there.
        const u32 id = recv[i].cmds[0];
        EXPECT_TRUE(recvIds.insert(id).second) << "taken twice: " << id;
        EXPECT_TRUE(id >= 49 && id <= 254) << id;
    }
    std::set<u32> sendIds;
    for (u32 i = 0; i < sendCount; ++i) {
        const u32 id = send[i].cmds[0];
        EXPECT_TRUE(sendIds.insert(id).second) << "taken twice: " << id;
        EXPECT_TRUE(id == 14 || (id >= 16 && id <= 105) || id == 200) << id;
    }

    u32 maxBytes = 0;
    // The channel acquired here is given back by MsgChannelRelease once the receive checks are
    // done.
    MsgChannel *channel = MsgChannelAcquire(GC_GAME_CHANNEL, nullptr, &maxBytes);
    ASSERT_NE(channel, nullptr);
    // A receive row is found by id: the lookup must return the channel's own slot at that index.
    // For send rows the definition pointers are compared, which shows the very same definition is
    // in use and not merely an equal one.
    for (u32 i = 0; i < recvCount; ++i)
        EXPECT_EQ(MsgChannelGetRecvMsg(channel, recv[i].cmds[0]), &channel->m_recvMsgs[recv[i].cmds[0]]);
    for (u32 i = 0; i < sendCount; ++i)
        EXPECT_EQ(MsgChannelGetSendMsg(channel, send[i].cmds[0])->cmds, send[i].cmds);
    // Decoded sizes: the id, 4 bytes a slot, 8 a point, the full room of
    // texts and arrays, 33 items of a struct.
    const u32 recvSizes[][2] = {
        {49, 4 + 64 + 24},
        {59, 4 + 4 + 4 + 192},
        {62, 8},
        {89, 4 + 24 + 64},
        {93, 4 + 244},
        {120, 4 + 4 + 4 + 33 * 20},
        {137, 4 + 4 + 12 + 8},
        {146, 4 + 8 + 4 + 64},
        {149, 4 + 5 * 132},
        {172, 4},
        {182, 4 + 4 + 256},
        {212, 4 + 4 + 512},
        {254, 4 + 64 + 4},
        // The network client's own rows stay.
        {GC_GAME_SRV_PING, 8},
    };
    // Every scalar widens to a 4-byte slot when decoded, however narrow it is on the wire. Message
    // 146 is the id 4, two values 8, the count 4 and 16 knots 64, so 80 bytes.
    for (const auto &row : recvSizes)
        EXPECT_EQ(MsgChannelGetRecvBytes(channel, row[0]), row[1]) << row[0];
    // Id 79 is a gap inside the range and 255 lies just past the last id, so both must read as
    // having no row.
    EXPECT_EQ(MsgChannelGetRecvMsg(channel, 79), nullptr);
    EXPECT_EQ(MsgChannelGetRecvMsg(channel, 255), nullptr);
    MsgChannelRelease(channel);

    // The records the senders fill.
    const u32 sendSizes[][2] = {
        {14, 16},  {17, 144}, {20, 4},   {50, 76},  {59, 32},  {61, 84},  {68, 28},  {76, 264},
        {81, 152}, {83, 156}, {84, 192}, {85, 252}, {100, 44}, {105, 72}, {200, 72},
    };
    // Send rows are searched by id because their position in the table is not their id. The sizes
    // match the limits tested on the wire: 100 holds id, value, count and 8 skills, 4 + 4 + 4 + 32
    // = 44; 200 holds 31 units and a terminator, 4 + 64 + 4 = 72.
    for (const auto &row : sendSizes) {
        const MsgSendEntry *entry = nullptr;
        for (u32 i = 0; i < sendCount; ++i)
            if (send[i].cmds[0] == row[0])
                entry = &send[i];
        ASSERT_NE(entry, nullptr) << row[0];
        EXPECT_EQ(MsgDefCalcBytes(entry->cmds, entry->count, MSG_FIELD_LIMIT_SMALL), row[1]) << row[0];
    }
}

// The client's game connection with the server's side in the test.
class CharProtoRowsWireTest : public char_test::SyncClockFixture {
protected:
    void SetUp() override {
        SyncClockFixture::SetUp();
        m_server.Open();
    }
    // The connection closes and the client leaves the game before the base fixture is torn down,
    // the reverse of the set-up order.
    void TearDown() override {
        m_server.Close();
        CharCliLeaveGame();
        SyncClockFixture::TearDown();
    }

    // The tests read 1 as a message taken and 0 as one whose parse failed.
    u32 Receive(GameWire wire) { return m_server.Receive(wire); }
    std::vector<u8> Sent() { return m_server.Sent(); }

    GameChannelDouble m_server;
};

// Follows three messages from wire bytes to what the client's accessors return. In the player
// record the 0x40 gains the player flag, the profession is unpacked from the appearance word, and
// 0xDEADBEEF shows up in no word.
TEST_F(CharProtoRowsWireTest, PlayerClassAndTeamMessagesReachTheContext) {
    const u32 appearance = 0x12345678;
    GameWire player;
    player.U16(89).U32(7).U32(120).U32(appearance).U8(3).U32(0x40).U32(0xDEADBEEF).Text(u"Tam");
    EXPECT_EQ(Receive(player), 1u);
    const u32 *block = CharCliPlayerGetRecord(7);
    ASSERT_NE(block, nullptr);
    const u32 expected[CHAR_APPEARANCE_WORDS] = {0,
                                                 0,
                                                 0,
                                                 appearance,
                                                 0x40 | CHAR_CLASS_FLAG_PLAYER,
                                                 CharDataAppearanceUnpack(CHAR_APPEARANCE_SLOT_PROFESSION, appearance),
                                                 3,
                                                 0};
    for (u32 i = 0; i < CHAR_APPEARANCE_WORDS; ++i)
        EXPECT_EQ(block[i], expected[i]) << "word " << i;
    EXPECT_EQ(CharCliPlayerGetAgent(7), 120u);
    EXPECT_EQ(std::u16string(CharCliPlayerGetAccount(7)), u"Tam");

    // A monster class: {word1..word5, a, 0, b}, its name coded text.
    const std::u16string name = TextEncodeId(555);
    GameWire monster;
    monster.U16(86).U32(4);
    for (u32 w = 1; w <= 5; ++w)
        monster.U32(w * 11);
    monster.U8(6).U8(9).Text(name);
    EXPECT_EQ(Receive(monster), 1u);
    // The message carries the bare index 4; the class lookup wants it offset by the monster base,
    // while monsterClassArray below is indexed by 4 directly.
    const u32 *monsterBlock = CharCliGetClassData(CHAR_CLASS_MONSTER_BASE + 4);
    const u32 monsterExpected[CHAR_APPEARANCE_WORDS] = {11, 22, 33, 44, 55, 6, 0, 9};
    for (u32 i = 0; i < CHAR_APPEARANCE_WORDS; ++i)
        EXPECT_EQ(monsterBlock[i], monsterExpected[i]) << "word " << i;
    ASSERT_NE(CharCliGetContext()->monsterClassArray[4].name, nullptr);
    EXPECT_EQ(std::u16string(CharCliGetContext()->monsterClassArray[4].name), name);
    // The local player's team token is kept, for the record's check.
    EXPECT_EQ(Receive(GameWire().U16(243).U32(0x51)), 1u);
    EXPECT_EQ(CharCliGetContext()->playerTeamToken, 0x51u);
    EXPECT_TRUE(Failures().empty());
}

// Sixteen knots fill the definition's array and pass; a count of 17 is refused.
TEST_F(CharProtoRowsWireTest, ACountAboveTheDefinitionsFailsTheParse) {
    GameWire full;
    full.U16(146).U16(1).U32(2).U16(16);
    for (u32 i = 0; i < 16; ++i)
        full.U32(0xFFFF0003);
    EXPECT_EQ(Receive(full), 1u);
    GameWire tooMany;
    tooMany.U16(146).U16(1).U32(2).U16(17);
    EXPECT_EQ(Receive(tooMany), 0u);
}

// The low half is x and the high half y, each sign-extended: 0xFFFF0003 gives x = 3 and y = -1,
// and {3, 5} packs to 5 * 65536 + 3 = 327683.
TEST(CharMapKnotTest, CoordinatesAreSignedHalves) {
    const CharMapKnot knot = CharMapKnotUnpack(0xFFFF0003);
    EXPECT_EQ(knot.x, 3);
    EXPECT_EQ(knot.y, -1);
    EXPECT_EQ(CharMapKnotPack({3, 5}), 327683u);
    // The halves are joined as bits, not summed: 0xFFFF over 0xFFFE gives 0xFFFFFFFE, where -1 *
    // 65536 - 2 would give 0xFFFEFFFE.
    EXPECT_EQ(CharMapKnotPack({-2, -1}), 0xFFFFFFFEu);
}

// Each case pairs a call, usually with input past a limit, with the exact bytes expected, so a
// wrong count, width or order shows.
TEST_F(CharProtoRowsWireTest, SendersKeepTheirLimitsOnTheWire) {
    std::u16string forty(40, u'a');
    std::u16string long130(130, u'b');
    const u32 twenty[20] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20};
    // 0x105 does not fit a byte; case 84 expects only its low byte, 5.
    const u32 amounts[2] = {0x105, 2};
    const CharMapKnot knot = {3, 5};
    u8 blob[256];
    for (u32 i = 0; i < 256; ++i)
        blob[i] = (u8)(255 - i);

    // Writes a counted list, a 16-bit count and then n words; n = 0 leaves just the count. It
    // returns the wire so that calls can be chained, and n must not pass 20.
    auto list = [&](GameWire &w, u32 n) -> GameWire & {
        w.U16(n);
        for (u32 i = 0; i < n; ++i)
            w.U32(twenty[i]);
        return w;
    };
    // Each case's sender and the bytes it must put on the wire.
    std::vector<std::pair<const char *, std::pair<std::function<void()>, GameWire>>> cases;
    // The senders run only after all the blocks have closed, so they may capture the function's
    // own inputs by reference but never a block's w, which is copied here.
    auto add = [&](const char *what, std::function<void()> send, GameWire expected) {
        cases.push_back({what, {send, expected}});
    };
    {
        GameWire w;
        // The definition's 64 and 12 bytes of text hold 32 and 6 units, one of each kept for the
        // terminator.
        w.U16(61).U32(9).Text(forty.substr(0, 31)).Text(u"abcde");
        add(
            "61 cuts its texts to 31 and 5 units", [&] { CharProtoSendMsg61(9, forty.c_str(), u"abcdefgh"); }, w);
    }
    {
        GameWire w;
        w.U16(17).U32(4);
        list(w, 16);
        list(w, 16);
        add(
            "17 cuts both lists to 16", [&] { CharProtoSendMsg17(4, 20, twenty, twenty); }, w);
    }
    {
        GameWire w;
        w.U16(100).U32(4);
        list(w, 8);
        add(
            "100 cuts its skills to 8", [&] { CharProtoSendMsg100(4, 20, twenty); }, w);
    }
    {
        GameWire w;
        w.U16(59).U32(1).U8(2);
        // Six items are passed; the count on the wire must drop to 4 along with the list.
        list(w, 4);
        add(
            "59 sends 4 items at most", [&] { CharProtoSendMsg59(1, 2, 6, twenty); }, w);
    }
    {
        GameWire w;
        w.U16(50).U32(7).U16(1).U32(327683);
        add(
            "50 packs a knot as y * 65536 + x", [&] { CharProtoSendMsg50(7, 1, &knot); }, w);
    }
    {
        GameWire w;
        w.U16(84).U8(3).U32(4);
        // Amounts on one side are enough to turn the call into 84. The side passed null then gets
        // an amount of 1 for each item.
        list(w, 2).U16(2).U8(1).U8(1).U32(5);
        list(w, 2).U16(2).U8(5).U8(2);
        add(
            "a transaction with receive amounts only is 84, give amounts 1",
            [&] { CharProtoSendMsg81(3, 4, 2, twenty, nullptr, 5, 2, twenty, amounts); }, w);
    }
    {
        GameWire w;
        w.U16(81).U8(3).U32(4);
        // With both amount pointers null the message stays 81, and the empty side, itself a null
        // list, still sends its zero count.
        list(w, 1).U32(5);
        list(w, 0);
        add(
            "a transaction without amounts is 81",
            [&] { CharProtoSendMsg81(3, 4, 1, twenty, nullptr, 5, 0, nullptr, nullptr); }, w);
    }
    {
        GameWire w;
        // The flag is passed as 7 and goes out as 1.
        w.U16(83).U8(1).U8(1).U32(2);
        list(w, 0).U32(3);
        list(w, 1);
        add(
            "83 sends its flag as 1", [&] { CharProtoSendMsg83(1, 7, 2, 0, nullptr, 3, 1, twenty); }, w);
    }
    {
        GameWire w;
        w.U16(85).U8(1).Text(long130.substr(0, 121));
        add(
            "85 cuts its text to 121 units", [&] { CharProtoSendMsg85(1, long130.c_str()); }, w);
    }
    {
        GameWire w;
        w.U16(200).Text(forty.substr(0, 31)).U8(5);
        add(
            "200 cuts its text to 31 units", [&] { CharProtoSendMsg200(forty.c_str(), 5); }, w);
    }
    {
        GameWire w;
        w.U16(76).U16(256);
        for (u32 i = 0; i < 256; ++i)
            w.U8(blob[i]);
        add(
            "76 sends 256 bytes whole", [&] { CharProtoSendMsg76(256, blob); }, w);
    }
    {
        GameWire w;
        // 1.0f, 2.0f, 0.0f and -1.0f travel as their IEEE bit patterns, the integers 1 and 6
        // unchanged.
        w.U16(68).U32(0x3F800000).U32(0x40000000).U32(1).U32(0).U32(0xBF800000).U32(6);
        add(
            "68 sends points as float bits", [&] { CharProtoSendMsg68(1.0f, 2.0f, 1, 0.0f, -1.0f, 6); }, w);
    }
    {
        GameWire w;
        w.U16(20);
        add(
            "20 has no fields", [] { CharProtoSendMsg20(); }, w);
    }
    // Sent must hand over only the bytes since its last call, or each case would also see those of
    // the cases before it.
    for (auto &c : cases) {
        c.second.first();
        EXPECT_EQ(Sent(), c.second.second.bytes) << c.first;
    }

    // Without a game connection a request is logged and dropped.
    GcGameTestAdopt(nullptr);
    CharProtoSendMsg20();
    // The connection is put back before Sent is read, so the empty result speaks for the dropped
    // request.
    GcGameTestAdopt(m_server.Conn());
    EXPECT_TRUE(Sent().empty());
    const std::vector<std::string> expected = {"CharProtoSend (message 20): No game connection; dropped"};
    EXPECT_EQ(Failures(), expected);
}

} // namespace
