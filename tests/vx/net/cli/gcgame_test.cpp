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
#include "vx/char/charproto.h"
#include "vx/mission/missioncli.h"
#include "vx/mission/missionproto.h"
#include "vx/net/cli/gcgame.h"

#include <cstring>
#include <gtest/gtest.h>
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
    EXPECT_EQ(found, 5 + accountRecv + cinematicRecv + 18 + charRecv + MISSION_RECV_COUNT) << "no row beyond the modules' tables";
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

} // namespace
