// The character client's rows of channel 0, registered beside the network
// client's: their decoded sizes, and the agent value and float messages
// through the real decoder of a keyed connection into the agents' pool
// records and the character data of agents out of sight, with the server's
// faults logged while the connection stays.
#include "vx/char/charproto.h"

#include "base/rtl/clock.h"
#include "net/msg/msgchannel.h"
#include "net/msg/msgconn.h"
#include "tests/vx/char/char_fixture.h"
#include "vx/agentview/avchardata.h"
#include "vx/const/const.h"
#include "vx/char/cli/chcliupdate.h"
#include "vx/char/cli/chclicontext.h"
#include "vx/net/cli/gcgame.h"

#include <cstring>
#include <initializer_list>

namespace {

const u8 KEY[20] = {9, 8, 7, 6, 5, 9, 8, 7, 6, 5, 9, 8, 7, 6, 5, 9, 8, 7, 6, 5};

u32 Bits(float f) {
    u32 bits;
    memcpy(&bits, &f, sizeof(bits));
    return bits;
}

// A message as the server writes it: the u16 id, then every field as a
// little-endian u32.
std::vector<u8> Wire(u32 id, std::initializer_list<u32> fields) {
    std::vector<u8> out = {(u8)id, (u8)(id >> 8)};
    for (u32 field : fields) {
        for (u32 i = 0; i < 4; ++i)
            out.push_back((u8)(field >> (8 * i)));
    }
    return out;
}

void Discard(void *, const void *, u32) {}

TEST(CharProtoTest, RowsTakeTheirIdsBesideTheNetworkClientsWithTheirDecodedSizes) {
    RegisterGameChannel();
    u32 maxBytes = 0;
    MsgChannel *channel = MsgChannelAcquire(GC_GAME_CHANNEL, nullptr, &maxBytes);
    ASSERT_NE(channel, nullptr);
    const u32 sizes[][2] = {
        {CHAR_MSG_SRV_AGENT_VALUE, 16},
        {CHAR_MSG_SRV_AGENT_VALUE_SOURCE, 20},
        {CHAR_MSG_SRV_AGENT_FLOAT, 16},
        {CHAR_MSG_SRV_AGENT_FLOAT_SOURCE, 20},
        // The network client's own rows stay.
        {GC_GAME_SRV_PING, 8},
        {GC_GAME_SRV_NOTICE, 12 + 2 * 256 * 2},
    };
    for (const auto &row : sizes)
        EXPECT_EQ(MsgChannelGetRecvBytes(channel, row[0]), row[1]) << row[0];
    u32 count = 0;
    const MsgRecvEntry *rows = CharProtoGetRecvRows(&count);
    EXPECT_EQ(count, CHAR_MSG_RECV_COUNT);
    for (u32 i = 0; i < count; ++i)
        EXPECT_EQ(MsgChannelGetRecvMsg(channel, rows[i].cmds[0]), &channel->m_recvMsgs[rows[i].cmds[0]]);
    EXPECT_EQ(MsgChannelGetRecvMsg(channel, 79), nullptr);
    MsgChannelRelease(channel);
}

TEST(CharProtoTest, FieldWordsAreTheProtocolsOwn) {
    // The words the server's tables use for the same fields.
    const u32 cases[][2] = {
        {CHAR_MSG_AGENT, 0x10},           {CHAR_MSG_U8, 0x104},          {CHAR_MSG_U16, 0x204},
        {CHAR_MSG_U32, 0x404},            {CHAR_MSG_POINT, 0x12},        {CHAR_MSG_VEC3, 0x3},
        {CHAR_MSG_TEXT(32), 0x2017},      {CHAR_MSG_U32_ARRAY(48), 0x302b}, {CHAR_MSG_U8_ARRAY(16), 0x100b},
        {CHAR_MSG_ITEMS(8), 0x80c},
    };
    for (const auto &c : cases)
        EXPECT_EQ(c[0], c[1]) << std::hex << c[1];
}

using CharProtoWireTest = char_test::SyncClockFixture;

TEST_F(CharProtoWireTest, AgentValuesReachThePoolsAndFaultsAreLogged) {
    RegisterGameChannel();
    // The message layer stamps what it receives with the context's clock.
    TimeSetRealTime(TimeFromSeconds(1), 0);
    MsgConn *conn = MsgConnCreateServer(GC_GAME_CHANNEL, nullptr, KEY, Discard, nullptr);
    ASSERT_NE(conn, nullptr);
    MsgCipher server;
    MsgCipherInit(&server, sizeof(KEY), KEY);
    u8 context[8] = {};
    auto receive = [&](std::vector<u8> bytes) {
        MsgCipherApply(&server, (u32)bytes.size(), bytes.data(), bytes.data());
        return MsgConnReceive(conn, bytes.data(), (u32)bytes.size(), context);
    };

    EXPECT_EQ(receive(Wire(160, {41, 5, 200})), 1u);
    EXPECT_EQ(receive(Wire(163, {33, 5, Bits(0.25f)})), 1u);
    EXPECT_EQ(receive(Wire(164, {43, 5, 9, Bits(0.1f)})), 1u);
    Step(1000);
    const CharAgentPools *pools = CharCliAgentGetPools(5);
    ASSERT_NE(pools, nullptr);
    EXPECT_EQ(pools->pool[0].max, 200.0f);
    EXPECT_EQ(pools->pool[1].max, 200.0f);
    EXPECT_FLOAT_EQ(CharPoolGet(&pools->pool[0], AgentGetTime()), 70.0f);
    EXPECT_FLOAT_EQ(CharPoolGet(&pools->pool[1], AgentGetTime()), 200.0f);
    EXPECT_TRUE(Failures().empty());

    // Faults: a maximum of 0, a fraction above 1, a float that is no
    // number, an agent id no table holds. Each is logged, the connection
    // stays and decodes the next message.
    EXPECT_EQ(receive(Wire(161, {42, 5, 9, 0})), 1u);
    EXPECT_EQ(receive(Wire(163, {34, 5, Bits(1.5f)})), 1u);
    EXPECT_EQ(receive(Wire(164, {43, 5, 9, 0x7FC00000})), 1u);
    EXPECT_EQ(receive(Wire(160, {41, 70000, 10})), 1u);
    EXPECT_EQ(receive(Wire(163, {33, 5, Bits(0.5f)})), 1u);
    const std::vector<std::string> expected = {
        "CharAgentPoolsOnValue (type 42, 0): Maximum of 0; ignored",
        "CharAgentPoolsOnFloat (type 34, 1.5): Fraction above 1; taken as 1",
        "CharAgentPoolsOnFloat (type 43, nan): Value not finite",
        "CharCliOnAgentValue (type 41, agent 70000): Agent id out of range",
    };
    EXPECT_EQ(Failures(), expected);
    EXPECT_EQ(pools->pool[2].max, 1.0f);
    EXPECT_EQ(pools->pool[2].value, 1.0f);
    EXPECT_FLOAT_EQ(CharPoolGet(&pools->pool[0], AgentGetTime()), 100.0f);
    EXPECT_EQ(pools->pool[0].rate, 20.0f);
    EXPECT_EQ(CharCliAgentGetPools(70000), nullptr);

    MsgCipherDestroy(&server);
    MsgConnDestroy(conn, false, 0);
}

// An agent without a view: level, maxima, team colour, the pools' fractions,
// rates, limit and changes, damage and the status words reach its cached
// character data, which the interface reads.
TEST_F(CharProtoWireTest, CharacterDataOfAnAgentOutOfSight) {
    RegisterGameChannel();
    TimeSetRealTime(TimeFromSeconds(1), 0);
    MsgConn *conn = MsgConnCreateServer(GC_GAME_CHANNEL, nullptr, KEY, Discard, nullptr);
    ASSERT_NE(conn, nullptr);
    MsgCipher server;
    MsgCipherInit(&server, sizeof(KEY), KEY);
    u8 context[8] = {};
    auto receive = [&](std::vector<u8> bytes) {
        MsgCipherApply(&server, (u32)bytes.size(), bytes.data(), bytes.data());
        return MsgConnReceive(conn, bytes.data(), (u32)bytes.size(), context);
    };
    const u32 agent = 12;
    auto stat = [&](u32 index) {
        AvCharStatRecord r = {};
        AvCharDataGetStat(agent, index, &r);
        return r;
    };

    EXPECT_EQ(receive(Wire(160, {36, agent, 14})), 1u);          // level
    EXPECT_EQ(receive(Wire(160, {41, agent, 120})), 1u);         // energy maximum
    EXPECT_EQ(receive(Wire(161, {42, agent, 0, 480})), 1u);      // health maximum
    EXPECT_EQ(receive(Wire(160, {65, agent, 3})), 1u);           // team colour
    EXPECT_EQ(receive(Wire(163, {33, agent, Bits(0.5f)})), 1u);  // energy fraction
    EXPECT_EQ(receive(Wire(163, {44, agent, Bits(0.02f)})), 1u); // health rate
    EXPECT_EQ(receive(Wire(158, {agent, Bits(0.75f), Bits(0.01f)})), 1u);
    // Damage of a quarter of the health, from agent 9 by a skill.
    EXPECT_EQ(receive(Wire(160, {10, agent, 331})), 1u);
    EXPECT_EQ(receive(Wire(164, {16, agent, 9, Bits(-0.25f)})), 1u);
    EXPECT_EQ(receive(Wire(164, {52, agent, 9, Bits(-0.125f)})), 1u); // energy spent
    EXPECT_TRUE(Failures().empty());

    EXPECT_EQ(AvCharDataGetLevel(agent), 14);
    EXPECT_TRUE(AvCharDataIsKnown(agent));
    const IAgentView::CCharData *data = AvCharDataGet(agent);
    EXPECT_EQ(data->teamColour, 3);
    EXPECT_EQ(stat(AV_CHAR_STAT_ENERGY).max, 120u);
    EXPECT_EQ(stat(AV_CHAR_STAT_HEALTH).max, 480u);
    EXPECT_FLOAT_EQ(stat(AV_CHAR_STAT_ENERGY).fraction, 0.375f);
    EXPECT_FLOAT_EQ(stat(AV_CHAR_STAT_ENERGY).limit, 0.75f);
    EXPECT_FLOAT_EQ(data->stats[AV_CHAR_STAT_ENERGY].limitRate, 0.01f);
    EXPECT_FLOAT_EQ(stat(AV_CHAR_STAT_HEALTH).fraction, 0.75f);
    EXPECT_FLOAT_EQ(stat(AV_CHAR_STAT_HEALTH).rate, 0.02f);

    // Value 32 fills the health and stops it; a fraction above 1 counts as 1.
    EXPECT_EQ(receive(Wire(160, {32, agent, 0})), 1u);
    EXPECT_FLOAT_EQ(stat(AV_CHAR_STAT_HEALTH).fraction, 1.0f);
    EXPECT_EQ(stat(AV_CHAR_STAT_HEALTH).rate, 0.0f);
    EXPECT_EQ(receive(Wire(163, {33, agent, Bits(1.5f)})), 1u);
    EXPECT_FLOAT_EQ(data->stats[AV_CHAR_STAT_ENERGY].current, 1.0f);

    // The status: 242 changes it, 241 sets it; death empties the pools.
    EXPECT_EQ(receive(Wire(242, {agent, 0x1000})), 1u);
    EXPECT_EQ(AvCharDataGetStatus(agent), 0x1000u);
    EXPECT_EQ(receive(Wire(241, {agent, 0x10})), 1u);
    EXPECT_EQ(AvCharDataGetStatus(agent), 0x10u);
    EXPECT_EQ(stat(AV_CHAR_STAT_HEALTH).fraction, 0.0f);
    EXPECT_EQ(data->stats[AV_CHAR_STAT_ENERGY].current, 0.0f);
    EXPECT_EQ(CharCliAgentGetPools(agent)->statusFlags, 0x10u);
    (void)Failures();

    // Faults: agent 0, a level that is no byte, a maximum of 0; each logged,
    // nothing changes. A synthetic client leaves the views alone.
    EXPECT_EQ(receive(Wire(160, {36, agent, 300})), 1u);
    EXPECT_EQ(receive(Wire(160, {42, agent, 0})), 1u);
    EXPECT_EQ(receive(Wire(163, {34, 0, Bits(0.5f)})), 1u);
    EXPECT_EQ(receive(Wire(241, {0, 0x10})), 1u);
    const std::vector<std::string> expected = {
        "AvCharSetLevel (agent 12, 300): Value out of range",
        "CharAgentPoolsOnValue (type 42, 0): Maximum of 0; ignored",
        "AvCharSetStatFraction (agent 0): No agent",
        "AvCharEffect17 (agent 0): No agent",
    };
    EXPECT_EQ(Failures(), expected);
    EXPECT_EQ(AvCharDataGetLevel(agent), 14);
    EXPECT_EQ(stat(AV_CHAR_STAT_HEALTH).max, 480u);
    CharCliGetContext()->clientFlags |= CHAR_CLIENT_FLAG_SYNTH;
    EXPECT_EQ(receive(Wire(160, {36, agent, 20})), 1u);
    CharCliGetContext()->clientFlags &= ~CHAR_CLIENT_FLAG_SYNTH;
    EXPECT_EQ(AvCharDataGetLevel(agent), 14);

    MsgCipherDestroy(&server);
    MsgConnDestroy(conn, false, 0);
    AvCharDataShutdown();
}

} // namespace
