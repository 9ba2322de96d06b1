// The game connection's frame-time answer: 1000 divided by the frames the
// renderer counted over the last second, or 40 when it counted none. The
// query goes through the real decoder and the answer through the encoder of
// a keyed connection without a socket.
#include "base/rtl/clock.h"
#include "engine/gr/grperf.h"
#include "engine/agent/agentmsg.h"
#include "net/msg/msgconn.h"
#include "platform/control/platform_control.h"
#include "vx/account/cli/accountcli.h"
#include "vx/cinematic/cli/cinecli.h"
#include "base/rtl/log.h"
#include "net/msg/msgchannel.h"
#include "tests/support/game_channel.h"
#include "vx/char/charproto.h"
#include "vx/comm/commcli.h"
#include "vx/gadget/gadgetmsg.h"
#include "vx/guild/guildmsg.h"
#include "vx/item/itemmsg.h"
#include "vx/mission/missioncli.h"
#include "vx/mission/missionproto.h"
#include "vx/net/cli/gcgame.h"
#include "vx/net/cli/gcgamedrop.h"
#include "vx/party/partymsg.h"
#include "vx/trade/tradecli.h"

#include <cstring>
#include <gtest/gtest.h>
#include <map>
#include <string>
#include <vector>

namespace {

const u8 KEY[20] = {5, 4, 3, 2, 1, 5, 4, 3, 2, 1, 5, 4, 3, 2, 1, 5, 4, 3, 2, 1};

void Collect(void *param, const void *data, u32 bytes) {
    auto *out = static_cast<std::vector<u8> *>(param);
    const u8 *p = static_cast<const u8 *>(data);
    out->insert(out->end(), p, p + bytes);
}

// Sends the server's query, returns the answer's value (0 when none came).
u32 AskFrameTime() {
    std::vector<u8> wire;
    MsgConn *conn = MsgConnCreateServer(GC_GAME_CHANNEL, nullptr, KEY, Collect, &wire);
    EXPECT_NE(conn, nullptr);
    GcGameTestAdopt(conn);
    u8 query[2] = {GC_GAME_SRV_FRAME_QUERY, 0};
    MsgCipher server;
    MsgCipherInit(&server, sizeof(KEY), KEY);
    MsgCipherApply(&server, sizeof(query), query, query);
    MsgCipherDestroy(&server);
    u8 context[8] = {};
    EXPECT_EQ(MsgConnReceive(conn, query, sizeof(query), context), 1u);
    MsgConnFlush(conn);
    GcGameTestAdopt(nullptr);
    MsgConnDestroy(conn, false, 0);
    // The connection's send keystream starts fresh, as the server's receive one does.
    MsgCipher reader;
    MsgCipherInit(&reader, sizeof(KEY), KEY);
    if (!wire.empty())
        MsgCipherApply(&reader, (u32)wire.size(), wire.data(), wire.data());
    MsgCipherDestroy(&reader);
    if (wire.size() != 6 || wire[0] != GC_GAME_CLI_FRAME_TIME || wire[1] != 0)
        return 0;
    u32 value;
    memcpy(&value, wire.data() + 2, 4);
    return value;
}

TEST(GcGameTest, FrameTimeAnswerFollowsTheRenderersFrameCount) {
    GcGameRegister();
    PlatformClockManual(200000, 1000000000ll);
    ASSERT_EQ(GrPerfGetCounter(GR_COUNTER_FRAMES, GR_PERIOD_SECOND), 0u) << "frames were drawn before";
    EXPECT_EQ(AskFrameTime(), GC_GAME_FRAME_TIME_DEFAULT);
    // Twenty frames a second for two seconds: 50 ms a frame.
    for (int i = 0; i < 40; ++i) {
        PlatformClockAdvance(50);
        GrPerfEndFrame();
    }
    ASSERT_EQ(GrPerfGetCounter(GR_COUNTER_FRAMES, GR_PERIOD_SECOND), 20u);
    EXPECT_EQ(AskFrameTime(), 50u);
    // Three frames in the last second: the answer is rounded down.
    for (int i = 0; i < 3; ++i) {
        PlatformClockAdvance(400);
        GrPerfEndFrame();
    }
    ASSERT_EQ(GrPerfGetCounter(GR_COUNTER_FRAMES, GR_PERIOD_SECOND), 3u);
    EXPECT_EQ(AskFrameTime(), 333u);
    PlatformClockLive();
    GcGameUnregister();
}

// The start-up step registers every module's rows of channel 0 at once: no
// id is taken twice (the registry would refuse it), and each receive row
// reserves the decoded size its fields need.
TEST(GcGameTest, StartUpRegistersEveryModulesRowsOfTheGameChannel) {
    GcGameRegister();
    u32 maxRecv = 0;
    MsgChannel *channel = MsgChannelAcquire(GC_GAME_CHANNEL, nullptr, &maxRecv);
    ASSERT_NE(channel, nullptr);
    // The network client's and the agents' rows, a few of the character
    // client's and the mission client's map information and the whole
    // mission table; below, the send
    // rows, the mission client's ready requests among them.
    const struct {
        u32 id, bytes;
    } rows[] = {
        {GC_GAME_SRV_RESULT, 12}, {GC_GAME_SRV_REASON, 8}, {GC_GAME_SRV_FRAME_QUERY, 4}, {GC_GAME_SRV_PING, 8},
        {GC_GAME_SRV_NOTICE, 12 + 2 * 512},
        {31, 8}, {32, 8}, {33, sizeof(AgentMsgCreate)}, {34, 8}, {35, 12}, {36, 12}, {37, 12}, {38, 20},
        {39, 12}, {40, 12}, {41, 8}, {42, 24}, {43, 28}, {44, 16}, {45, 20}, {46, 8}, {47, 16}, {48, 12},
        {CHAR_MSG_SRV_AGENT_VALUE, 16}, {CHAR_MSG_SRV_AGENT_VALUE_SOURCE, 20}, {CHAR_MSG_SRV_AGENT_FLOAT, 16},
        {CHAR_MSG_SRV_AGENT_FLOAT_SOURCE, 20}, {MISSION_MSG_MAP_INFO, 100},
        // The account client's features, notice, flag words, list end and skill words.
        {16, 16}, {23, 4 + 2 * 122}, {25, 8 + 4 * 8}, {28, 4}, {30, 8 + 4 * 128},
    };
    for (const auto &row : rows)
        EXPECT_EQ(MsgChannelGetRecvBytes(channel, row.id), row.bytes) << "id " << row.id;
    u32 charRecv = 0;
    u32 charSend = 0;
    const MsgRecvEntry *charRecvRows = CharProtoGetRecvRows(&charRecv);
    const MsgSendEntry *charSendRows = CharProtoGetSendRows(&charSend);
    for (u32 i = 0; i < charRecv; ++i)
        EXPECT_NE(MsgChannelGetRecvMsg(channel, charRecvRows[i].cmds[0]), nullptr) << charRecvRows[i].cmds[0];
    u32 accountRecv = 0;
    const MsgRecvEntry *accountRows = AccountCliGetRecvRows(&accountRecv);
    EXPECT_EQ(accountRecv, 15u);
    for (u32 i = 0; i < accountRecv; ++i) {
        const MsgRecvEntry *row = MsgChannelGetRecvMsg(channel, accountRows[i].cmds[0]);
        ASSERT_NE(row, nullptr) << accountRows[i].cmds[0];
        EXPECT_EQ(row->dispatch, accountRows[i].dispatch) << accountRows[i].cmds[0];
    }
    // The cinematic client's rows, the script's piece the largest of them.
    u32 cinematicRecv = 0;
    const MsgRecvEntry *cinematicRows = CinematicCliGetRecvRows(&cinematicRecv);
    EXPECT_EQ(cinematicRecv, 8u);
    for (u32 i = 0; i < cinematicRecv; ++i) {
        const MsgRecvEntry *row = MsgChannelGetRecvMsg(channel, cinematicRows[i].cmds[0]);
        ASSERT_NE(row, nullptr) << cinematicRows[i].cmds[0];
        EXPECT_EQ(row->dispatch, cinematicRows[i].dispatch) << cinematicRows[i].cmds[0];
    }
    EXPECT_EQ(MsgChannelGetRecvBytes(channel, 262), 8u + CINE_SCRIPT_PIECE_BYTES);
    EXPECT_EQ(MsgChannelGetSendMsg(channel, CINE_MSG_SKIP)->count, 1u);
    u32 found = 0;
    u32 largest = 0;
    for (u32 id = 0; id < 0x8000; ++id) {
        if (!MsgChannelGetRecvMsg(channel, id))
            continue;
        ++found;
        const u32 bytes = MsgChannelGetRecvBytes(channel, id);
        largest = bytes > largest ? bytes : largest;
    }
    // This piece's modules: missions, items, party, guild, gadgets, trade and chat.
    EXPECT_EQ(found, 5 + accountRecv + cinematicRecv + 18 + charRecv + MISSION_RECV_COUNT + 56 + 52 + 31 + 15 + 10 + 1)
        << "no row beyond the modules' tables";
    EXPECT_EQ(maxRecv, largest) << "the channel reserves its largest row";
    for (u32 id : {(u32)GC_GAME_CLI_FAREWELL, (u32)GC_GAME_CLI_FRAME_TIME, (u32)AGENT_MSG_CLI_LEAD_HIGH,
                   (u32)AGENT_MSG_CLI_LEAD_LOW, (u32)MISSION_MSG_READY_PVP, (u32)MISSION_MSG_READY})
        EXPECT_EQ(MsgChannelGetSendMsg(channel, id)->cmds[0], id);
    for (u32 i = 0; i < charSend; ++i) {
        const u32 id = charSendRows[i].cmds[0];
        const MsgSendEntry *sent = MsgChannelGetSendMsg(channel, id);
        ASSERT_NE(sent, nullptr) << "character row " << id;
        EXPECT_EQ(sent->cmds[0], id);
    }
    MsgChannelRelease(channel);
    GcGameUnregister();
}

// Every module's tables registered together: no id is taken twice in
// either direction, each row sits at its own id, and the ids no module
// owns stay free.
TEST(GcGameTest, EveryModulesTableTakesItsOwnIds) {
    GcGameRegister();
    u32 maxRecv = 0;
    MsgChannel *channel = MsgChannelAcquire(GC_GAME_CHANNEL, nullptr, &maxRecv);
    ASSERT_NE(channel, nullptr);
    struct Table {
        const char *module;
        const MsgRecvEntry *recv;
        u32 recvCount;
        const MsgSendEntry *send;
        u32 sendCount;
        u32 expectRecv, expectSend;
    };
    std::vector<Table> tables;
    auto add = [&](const char *module, const MsgRecvEntry *recv, u32 recvCount, const MsgSendEntry *send,
                   u32 sendCount, u32 expectRecv, u32 expectSend) {
        tables.push_back({module, recv, recvCount, send, sendCount, expectRecv, expectSend});
    };
    u32 r = 0, n = 0;
    const MsgRecvEntry *recv = ItemMsgGetRecvRows(&r);
    add("item", recv, r, ItemMsgGetSendRows(&n), n, 56, 34);
    recv = PartyMsgGetRecvRows(&r);
    add("party", recv, r, PartyMsgGetSendRows(&n), n, 52, 27);
    recv = GuildMsgGetRecvRows(&r);
    add("guild", recv, r, GuildMsgGetSendRows(&n), n, 31, 13);
    recv = GadgetMsgGetRecvRows(&r);
    add("gadget", recv, r, nullptr, 0, 15, 0);
    recv = TradeCliGetRecvRows(&r);
    add("trade", recv, r, TradeCliGetSendRows(&n), n, 10, 8);
    recv = CommCliGetRecvRows(&r);
    add("comm", recv, r, CommCliGetSendRows(&n), n, 1, 1);
    recv = CharProtoGetRecvRows(&r);
    add("character", recv, r, CharProtoGetSendRows(&n), n, r, n);
    recv = AccountCliGetRecvRows(&r);
    add("account", recv, r, nullptr, 0, r, 0);
    recv = CinematicCliGetRecvRows(&r);
    add("cinematic", recv, r, nullptr, 0, r, 0);

    std::map<u32, std::string> recvOwner, sendOwner;
    for (u32 i = 0; i < GC_GAME_SERVER_DEF_COUNT; ++i)
        recvOwner[GC_GAME_SERVER_DEFS[i].cmds[0]] = "network";
    for (u32 i = 0; i < GC_GAME_CLIENT_DEF_COUNT; ++i)
        sendOwner[GC_GAME_CLIENT_DEFS[i].cmds[0]] = "network";
    for (const Table &t : tables) {
        EXPECT_EQ(t.recvCount, t.expectRecv) << t.module;
        EXPECT_EQ(t.sendCount, t.expectSend) << t.module;
        for (u32 i = 0; i < t.recvCount; ++i) {
            const u32 id = t.recv[i].cmds[0];
            auto taken = recvOwner.emplace(id, t.module);
            EXPECT_TRUE(taken.second) << "received id " << id << " of " << t.module << " is "
                                      << taken.first->second << "'s";
            const MsgRecvEntry *row = MsgChannelGetRecvMsg(channel, id);
            ASSERT_NE(row, nullptr) << t.module << " " << id;
            EXPECT_EQ(row->cmds, t.recv[i].cmds) << t.module << " " << id;
            EXPECT_EQ(row->dispatch, t.recv[i].dispatch) << t.module << " " << id;
        }
        for (u32 i = 0; i < t.sendCount; ++i) {
            const u32 id = t.send[i].cmds[0];
            auto taken = sendOwner.emplace(id, t.module);
            EXPECT_TRUE(taken.second) << "sent id " << id << " of " << t.module << " is " << taken.first->second
                                      << "'s";
            EXPECT_EQ(MsgChannelGetSendMsg(channel, id)->cmds, t.send[i].cmds) << t.module << " " << id;
        }
    }
    // The ranges of this piece's modules, and their gaps.
    auto owns = [&](const std::map<u32, std::string> &owner, u32 first, u32 last, const char *module) {
        for (u32 id = first; id <= last; ++id) {
            auto it = owner.find(id);
            if (it != owner.end())
                EXPECT_EQ(it->second, module) << id;
        }
    };
    owns(recvOwner, 312, 369, "item");
    owns(sendOwner, 108, 142, "item");
    owns(recvOwner, 440, 492, "party");
    owns(sendOwner, 160, 186, "party");
    owns(recvOwner, 281, 311, "guild");
    owns(sendOwner, 187, 199, "guild");
    owns(recvOwner, 266, 280, "gadget");
    for (u32 id : {333u, 342u, 487u})
        EXPECT_EQ(MsgChannelGetRecvMsg(channel, id), nullptr) << id;
    ASSERT_GT(channel->m_sendMsgs.Count(), 125u);
    EXPECT_EQ(channel->m_sendMsgs[125].count, 0u);
    MsgChannelRelease(channel);
    GcGameUnregister();
}

// The rows decode the fields of each message as the server writes them
// (bytes put together by hand, one message of each module back to back); a
// message no client handles yet is dropped with one log line per id.
TEST(GcGameTest, ModuleMessagesDecodeAndUnhandledOnesAreLoggedOnce) {
    GcGameRegister();
    GcGameDropTestReset();
    LogQueue *log = LogQueueCreate(0);
    GameWire wire;
    // 357: item summary {item, file, type, variant, dye, formula, level,
    // flags, value}, detail value, quantity, base name, 2 codes.
    wire.U16(357).U32(5).U32(0x80001234).U8(2).U8(1).U16(3).U16(0).U8(0).U32(0x10).U32(250);
    wire.U32(7).U32(25).Text(u"Sword").U8(2).U32(0x00500001).U32(0x00600002);
    // 465: party, player, flags.
    wire.U16(465).U16(1).U16(4).U8(3);
    // 291: guild id, key, name, tag, status, cape (5 u8, u16, u8), faction,
    // faction value, wire flags.
    wire.U16(291).U16(9);
    for (u32 i = 0; i < 16; ++i)
        wire.U8(i);
    wire.Text(u"Oakward").Text(u"OAK").U8(1).U8(1).U8(2).U8(3).U8(4).U8(5).U16(6).U8(7).U8(1).U32(1000).U8(4);
    // 266: gadget type, a, view flags, c, name.
    wire.U16(266).U32(3).U32(1).U32(0).U8(2).Text(u"Lever");
    // 266 again, and 320 (accepted, nothing to do).
    wire.U16(266).U32(4).U32(0).U32(1).U8(0).Text(u"");
    wire.U16(320).U32(1).U16(2).U8(3);

    std::vector<u8> got;
    MsgConn *conn = MsgConnCreateServer(GC_GAME_CHANNEL, nullptr, KEY, Collect, &got);
    ASSERT_NE(conn, nullptr);
    MsgCipher server;
    MsgCipherInit(&server, sizeof(KEY), KEY);
    MsgCipherApply(&server, (u32)wire.bytes.size(), wire.bytes.data(), wire.bytes.data());
    MsgCipherDestroy(&server);
    u8 context[8] = {};
    EXPECT_EQ(MsgConnReceive(conn, wire.bytes.data(), (u32)wire.bytes.size(), context), 1u);
    MsgConnDestroy(conn, false, 0);

    EXPECT_EQ(GcGameDropGetCount(357), 1u);
    EXPECT_EQ(GcGameDropGetCount(465), 1u);
    EXPECT_EQ(GcGameDropGetCount(291), 1u);
    EXPECT_EQ(GcGameDropGetCount(266), 2u);
    EXPECT_EQ(GcGameDropGetCount(320), 0u) << "accepted, not dropped";
    std::vector<std::string> lines;
    int severity = 0;
    while (const char16_t *text = LogQueueNext(log, &severity)) {
        std::string line;
        for (const char16_t *p = text; *p; ++p)
            line += (char)*p;
        if (severity == 2)
            lines.push_back(line);
    }
    LogQueueDestroy(log);
    ASSERT_EQ(lines.size(), 4u) << "one line per id";
    EXPECT_NE(lines[0].find("357"), std::string::npos) << lines[0];
    EXPECT_NE(lines[3].find("266"), std::string::npos) << lines[3];
    GcGameDropTestReset();
    GcGameUnregister();
}

} // namespace

