// The game connection's frame-time answer: 1000 divided by the frames the
// renderer counted over the last second, or 40 when it counted none. The
// query goes through the real decoder and the answer through the encoder of
// a keyed connection without a socket.
#include "base/rtl/clock.h"
#include "engine/gr/grperf.h"
#include "net/msg/msgconn.h"
#include "platform/control/platform_control.h"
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

} // namespace
