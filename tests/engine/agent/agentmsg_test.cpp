// The agent protocol through the real decoder of a keyed connection: bytes
// built by hand from the field tables, the two clocks under the server's
// steps and resets, the clock rate and the lead reports that go out on the
// connection, the messages the client refuses, and the track that keeps
// the shown agents on the server's paths.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "base/rtl/clock.h"
#include "base/rtl/log.h"
#include "engine/agent/agentmsg.h"
#include "net/msg/msgconn.h"
#include "tests/engine/agent/agent_fixture.h"

namespace agent_test {
namespace {

// Shared by the connection and by both ciphers of the fixture; with different keys neither side
// could read the other.
const u8 KEY[20] = {7, 1, 7, 1, 7, 1, 7, 1, 7, 1, 7, 1, 7, 1, 7, 1, 7, 1, 7, 1};

// Little-endian message bytes, written field by field.
struct Wire {
    std::vector<u8> bytes;
    Wire &U8(u32 v) { return Put(v, 1); }
    Wire &U16(u32 v) { return Put(v, 2); }
    Wire &U32(u32 v) { return Put(v, 4); }
    // Copies the bit pattern, so NaN and infinity reach the decoder unchanged.
    Wire &F32(float f) {
        u32 v;
        memcpy(&v, &f, 4);
        return Put(v, 4);
    }
    // Writes the n low bytes, lowest first, and drops the rest: 42 with n = 2 gives 42, 0.
    // Returning the object lets the fields be chained in wire order.
    Wire &Put(u32 v, u32 n) {
        for (u32 i = 0; i < n; ++i)
            bytes.push_back((u8)(v >> (8 * i)));
        return *this;
    }
};

// The defaults describe a valid agent standing at (1000, 1000) inside the world. With both end
// times at 0 it neither walks nor turns, so a test names just the fields it is about.
struct CreateSpec {
    u32 agent = 1;
    u32 def = 1;
    float x = 1000, y = 1000;
    u32 mode = 1;
    float baseSpeed = 100, moveSpeed = 1.0f;
    float radius = 20, teamRadius = 0;
    u32 stopTime = 0, stateTime = 0;
    u32 rotationEnd = 0;
    float moveX = 0, moveY = 0;
    float targetX = 1000, targetY = 1000;
};

// Message 33 by the field table: 97 bytes after the id.
Wire Create33(const CreateSpec &c) {
    Wire w;
    // The four groups take 20, 29, 32 and 16 bytes after the id, 97 in all. The rotation end goes
    // before the state time, unlike their order in the struct, and the target point is written
    // twice.
    w.U16(33).U32(c.agent).U32(0x30000001).U8(c.def).U8(AGENT_FLAG_COLLIDE).F32(c.x).F32(c.y).U16(0);
    w.F32(1).F32(0).U8(c.mode).F32(c.baseSpeed).F32(c.moveSpeed).F32(c.radius).U32(5).F32(c.teamRadius);
    w.U32(c.stopTime).U32(c.rotationEnd).U32(c.stateTime).U32(0).F32(c.moveX).F32(c.moveY).F32(c.targetX).F32(c.targetY);
    w.U16(0).U32(0).F32(c.targetX).F32(c.targetY).U16(0);
    return w;
}

Wire Move42(u32 agent, float x, float y) {
    // The chain returns a reference to the temporary, which is copied into the result before the
    // temporary is gone.
    return Wire().U16(42).U32(agent).F32(x).F32(y).U16(0).U16(0);
}

Wire Step31(u32 ms) {
    return Wire().U16(31).U32(ms);
}

class AgentProtocol : public AgentFixture {
protected:
    // The base fixture comes first because the connection and the agents rest on it. The command
    // sink is set once the connection exists, so that lead reports have somewhere to go.
    void SetUp() override {
        AgentFixture::SetUp();
        // The connection's counters and the log read a fixed clock.
        TimeSetRealTime(TimeFromSeconds(1000), 1000);
        AgentMsgRegister();
        m_conn = MsgConnCreateServer(0, nullptr, KEY, Collect, &m_sent);
        ASSERT_NE(m_conn, nullptr);
        // One cipher for each direction, kept for the whole test, since each is applied to that
        // direction's bytes alone and in the order they travel.
        MsgCipherInit(&m_toClient, sizeof(KEY), KEY);
        MsgCipherInit(&m_fromClient, sizeof(KEY), KEY);
        AgentSetCommandSink(m_conn);
        // Static storage outlives a test, so lines left by an earlier one are dropped before the
        // handler is added.
        s_lines.clear();
        LogHandlerAdd(Capture);
    }
    void TearDown() override {
        LogHandlerRemove(Capture);
        // The sink is taken away before the connection is destroyed, so no command can go to a
        // connection that is gone.
        AgentSetCommandSink(nullptr);
        MsgConnDestroy(m_conn, false, 0);
        MsgCipherDestroy(&m_toClient);
        MsgCipherDestroy(&m_fromClient);
        MsgChannelUnregister(0, nullptr);
        AgentFixture::TearDown();
    }

    // The connection's send callback. It appends to m_sent, passed as param when the connection
    // was made; the bytes are still enciphered and Sent() deciphers them.
    static void Collect(void *param, const void *data, u32 bytes) {
        auto *out = static_cast<std::vector<u8> *>(param);
        out->insert(out->end(), (const u8 *)data, (const u8 *)data + bytes);
    }
    // Keeps lines of severity 2 alone, so other log output does not disturb the counts. Each
    // UTF-16 unit is narrowed to one char, which holds for plain ASCII text.
    static void Capture(int severity, const char16_t *text) {
        if (severity == 2)
            s_lines.push_back(std::string(text, text + std::char_traits<char16_t>::length(text)));
    }

    // Feeds the server's bytes; the decoder's verdict.
    u32 Receive(const Wire &w) {
        std::vector<u8> cipher(w.bytes.size());
        MsgCipherApply(&m_toClient, (u32)cipher.size(), w.bytes.data(), cipher.data());
        u8 context[8] = {};
        return MsgConnReceive(m_conn, cipher.data(), (u32)cipher.size(), context);
    }
    // The ids the client sent since the last call, deciphered.
    std::vector<u32> Sent() {
        MsgConnFlush(m_conn);
        std::vector<u8> plain(m_sent.size());
        if (!m_sent.empty())
            MsgCipherApply(&m_fromClient, (u32)plain.size(), m_sent.data(), plain.data());
        m_sent.clear();
        std::vector<u32> ids;
        // Reads the stream as consecutive 16-bit ids, low byte first and without the top bit. This
        // holds only for messages that carry no fields, as the lead reports do; a message with
        // fields would be split into false ids.
        for (size_t i = 0; i + 1 < plain.size(); i += 2)
            ids.push_back((plain[i] | plain[i + 1] << 8) & 0x7FFF);
        return ids;
    }

    static u32 SyncTime() { return IAgent::IAgentGetContext()->world[WORLD_SYNC].timerQueue.GetTime(); }
    static i32 Lag() { return IAgent::IAgentGetContext()->lag; }

    static std::vector<std::string> s_lines;
    MsgConn *m_conn = nullptr;
    std::vector<u8> m_sent;
    MsgCipher m_toClient, m_fromClient;
};

std::vector<std::string> AgentProtocol::s_lines;

TEST_F(AgentProtocol, HandBuiltCreateAndMoveAreReadAsTheFieldTablesSay) {
    const Wire create = Create33({.agent = 9, .x = 1200, .y = 900, .baseSpeed = 150, .moveSpeed = 0.5f,
                                  .radius = 30, .teamRadius = 10});
    // Two bytes of id and the 97 of the field table; a helper that drifts from the table fails
    // here before the decoder sees it.
    ASSERT_EQ(create.bytes.size(), 2u + 97u);
    ASSERT_EQ(Receive(create), 1u);
    const CAgent *sync = Sync(9);
    ASSERT_NE(sync, nullptr);
    ASSERT_NE(Async(9), nullptr);
    EXPECT_EQ(sync->m_classValue, 0x30000001u);
    EXPECT_EQ(sync->m_agentDef, 1u);
    EXPECT_EQ(sync->m_point.position.x, 1200.0f);
    EXPECT_EQ(sync->m_point.position.y, 900.0f);
    EXPECT_EQ(sync->m_baseSpeed, 150.0f);
    EXPECT_EQ(sync->m_moveSpeed, 0.5f);
    EXPECT_EQ(sync->m_boundingRadius, 30.0f);
    EXPECT_EQ(sync->m_teamToken, 5u);
    EXPECT_EQ(sync->m_teamRadius, 10.0f);
    // A single note, although the message made a copy in each world.
    ASSERT_EQ(NotesOf(NOTIFY_CREATE).size(), 1u);

    const Wire move = Move42(7, 100.0f, 200.0f);
    // Checks the helper itself against literal bytes: 100.0f is 0x42C80000 and 200.0f is
    // 0x43480000, both stored low byte first.
    const std::vector<u8> pinned = {42, 0, 0x07, 0, 0, 0, 0, 0, 0xC8, 0x42, 0, 0, 0x48, 0x43, 0, 0, 0, 0};
    EXPECT_EQ(move.bytes, pinned);
    ASSERT_EQ(Receive(Move42(9, 1300, 900)), 1u);
    EXPECT_TRUE(sync->IsMoving());
    EXPECT_EQ(sync->m_targetPoint.position.x, 1300.0f);
    EXPECT_FALSE(Async(9)->IsMoving()) << "the shown copy follows through the track";
    EXPECT_TRUE(s_lines.empty());
}

TEST_F(AgentProtocol, TimeStepsKeepTheShownClockBehindTheServers) {
    // No frame runs here, so the shown clock moves only by a jump. 800 + 100 = 900 is left for the
    // clock rate to work off, while 1000 + 100 = 1100 and 1001 bring both clocks level and the lag
    // to 0.
    struct Case {
        const char *what;
        std::vector<u32> steps;
        i32 lag;
        i32 asyncBehind; // sync - async after the steps
    } cases[] = {
        {"800 ahead, then 100: the lag stays for the rate", {800, 100}, 900, 900},
        {"1000 ahead, then 100: the shown clock jumps", {1000, 100}, 0, 0},
        {"1001 at once", {1001}, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // The reset puts both clocks on 50000, so each case starts without the lag of the one
        // before.
        ASSERT_EQ(Receive(Wire().U16(32).U32(50000)), 1u);
        for (u32 ms : c.steps)
            ASSERT_EQ(Receive(Step31(ms)), 1u);
        EXPECT_EQ(Lag(), c.lag);
        EXPECT_EQ((i32)(SyncTime() - AsyncTime()), c.asyncBehind);
    }
}

TEST_F(AgentProtocol, AShownClockFifteenSecondsAheadFiresItsTimersAndIsBroughtBack) {
    // Near the clock's wrap, so that both comparisons go through it.
    ASSERT_EQ(Receive(Wire().U16(32).U32(0xFFFFF000u)), 1u);
    ASSERT_TRUE(Create(1));
    Move(1, 1000, 3000, 1.0f, 77); // 20 s at 100 per second
    // Advances the shown clock alone. It passes the wrap and ends at 15000 - 4096 = 10904, a
    // smaller number than the sync clock although it is later.
    IAgent::IAgentGetContext()->world[WORLD_ASYNC].timerQueue.Advance(15000);
    ASSERT_TRUE(NotesOf(NOTIFY_MOVE_DONE).empty());
    // A step of 0 ms is enough to make the client compare the clocks. The walk had 5 s left, so
    // its end can only come from firing the timers early.
    ASSERT_EQ(Receive(Step31(0)), 1u);
    ASSERT_EQ(NotesOf(NOTIFY_MOVE_DONE).size(), 1u) << "every pending timer fired";
    EXPECT_EQ(NotesOf(NOTIFY_MOVE_DONE)[0].cookie, 77u);
    // The clocks are level after this next step, with the shown one brought back rather than the
    // sync one pulled forward.
    ASSERT_EQ(Receive(Step31(10)), 1u);
    EXPECT_EQ(AsyncTime(), SyncTime());
    EXPECT_EQ(SyncTime(), 0xFFFFF000u + 10u);
}

TEST_F(AgentProtocol, ACreateShiftsTheStopTimeByTheShownClocksLag) {
    ASSERT_EQ(Receive(Wire().U16(32).U32(1000)), 1u);
    // The sync clock is now at 1040 and the shown one still at 1000, a lag of 40 ms.
    ASSERT_EQ(Receive(Step31(40)), 1u);
    // The values must agree with each other or the create is refused: from 1040 to 5000 are 3960
    // ms, which at 100 per second is 396 units, hence the target at 1396.
    ASSERT_EQ(Receive(Create33({.agent = 3, .stopTime = 5000, .stateTime = 1040, .moveX = 100,
                                .targetX = 1396})),
              1u);
    EXPECT_EQ(Sync(3)->m_timeStopMovement, 5000u);
    // 5000 - 40: the shown copy stops at the same moment of the walk, told by its own slower
    // clock.
    EXPECT_EQ(Async(3)->m_timeStopMovement, 4960u);
}

TEST_F(AgentProtocol, ClearingEveryAgentThenAClockResetDeliversTheRemovalsFirst) {
    for (u32 id : {1u, 2u, 3u})
        ASSERT_EQ(Receive(Create33({.agent = id, .x = 1000.0f + 100.0f * id})), 1u);
    // Message 35 for agent 0 with value 0 clears every agent. The ids are invalid at once, but the
    // objects stay until a dispatch.
    ASSERT_EQ(Receive(Wire().U16(35).U32(0).U32(0)), 1u);
    EXPECT_EQ(AgentIsValid(2), 0u);
    EXPECT_NE(Sync(2), nullptr) << "deleted at the next dispatch";
    EXPECT_TRUE(NotesOf(NOTIFY_DESTROY).empty());
    // The reset dispatches the pending removals by itself, with no frame between, and then sets
    // both clocks.
    ASSERT_EQ(Receive(Wire().U16(32).U32(9000)), 1u);
    EXPECT_EQ(NotesOf(NOTIFY_DESTROY).size(), 3u);
    EXPECT_EQ(Sync(2), nullptr);
    EXPECT_EQ(SyncTime(), 9000u);
    EXPECT_EQ(AsyncTime(), 9000u);
    // The same ids may come back at once.
    ASSERT_EQ(Receive(Create33({.agent = 2})), 1u);
    EXPECT_NE(Sync(2), nullptr);
}

TEST_F(AgentProtocol, OnAControlledAgentFlagsChangeBothCopiesAndFacingOnlyTheServers) {
    ASSERT_EQ(Receive(Create33({.agent = 4})), 1u);
    // Setting the facing through the client's API is what makes the agent controlled; without it
    // the facing message below would be free to reach the shown copy.
    AgentSetFacing(4, {1, 0}, 1); // the player turns it
    ASSERT_EQ(Receive(Wire().U16(39).U32(4).U8(AGENT_FLAG_COLLIDE | AGENT_FLAG_PERSISTENT_ROTATION)), 1u);
    EXPECT_TRUE(Sync(4)->m_flags & AGENT_FLAG_PERSISTENT_ROTATION);
    EXPECT_TRUE(Async(4)->m_flags & AGENT_FLAG_PERSISTENT_ROTATION);
    // The server's copy turns to (0, 1), while the shown one keeps the (1, 0) that the player gave
    // it.
    ASSERT_EQ(Receive(Wire().U16(38).U32(4).F32(0).F32(1).U8(1)), 1u);
    EXPECT_EQ(Sync(4)->m_facingVector.y, 1.0f);
    EXPECT_EQ(Async(4)->m_facingVector.y, 0.0f);
}

TEST_F(AgentProtocol, ServerDataThatBreaksTheAgentsIsLoggedAndChangesNothing) {
    ASSERT_EQ(Receive(Create33({.agent = 1})), 1u);
    const float nan = std::nanf("");
    const float inf = std::numeric_limits<float>::infinity();
    // The arithmetic on it below is unsigned, so now - 500 wraps round instead of going negative
    // when the clock stands lower than that.
    const u32 now = SyncTime();
    // Every message here is complete and decodes; what is refused is a value or an id. In the walk
    // that does not end at its segment, 1000 ms at 100 per second reach 1100, while the target
    // says 1500.
    struct Case {
        const char *what;
        Wire wire;
    } cases[] = {
        {"negative time step", Step31(0x80000000u)},
        {"create of an agent held", Create33({.agent = 1})},
        {"create above the id bound", Create33({.agent = AGENT_ID_LIMIT})},
        {"create of agent 0", Create33({.agent = 0})},
        {"unregistered definition", Create33({.agent = 2, .def = 7})},
        {"definition above the table", Create33({.agent = 2, .def = 200})},
        {"create outside the world", Create33({.agent = 2, .x = 6000})},
        {"create at a NaN", Create33({.agent = 2, .y = nan})},
        {"create at the invalid position", Create33({.agent = 2, .x = inf, .y = inf})},
        {"facing mode 16", Create33({.agent = 2, .mode = 16})},
        {"move speed below 0.01", Create33({.agent = 2, .moveSpeed = 0.001f})},
        {"move speed above 1", Create33({.agent = 2, .moveSpeed = 1.5f})},
        {"negative base speed", Create33({.agent = 2, .baseSpeed = -1})},
        {"team radius above the radius", Create33({.agent = 2, .radius = 10, .teamRadius = 11})},
        {"radius wider than a cell", Create33({.agent = 2, .radius = 2049})},
        {"moving create with an infinite vector", Create33({.agent = 2, .stopTime = 900, .moveX = inf})},
        {"moving create with a target outside", Create33({.agent = 2, .stopTime = 900, .targetX = -5000})},
        {"moving create that stopped before the clock",
         Create33({.agent = 2, .stopTime = now - 1, .stateTime = now - 500})},
        {"turning create that ended before the clock",
         Create33({.agent = 2, .stateTime = now - 500, .rotationEnd = now - 1})},
        {"moving create whose walk does not end at its segment",
         Create33({.agent = 2, .stopTime = now + 1000, .stateTime = now, .moveX = 100, .targetX = 1500})},
        {"moving create of a state the clock has not reached",
         Create33({.agent = 2, .stopTime = now + 900, .stateTime = now + 1})},
        {"destroy of an unknown agent", Wire().U16(34).U32(8)},
        {"value for an unknown agent", Wire().U16(35).U32(8).U32(1)},
        {"facing mode above 15", Wire().U16(38).U32(1).F32(1).F32(0).U8(16)},
        {"facing along a NaN", Wire().U16(38).U32(1).F32(nan).F32(0).U8(1)},
        {"flags of an unknown agent", Wire().U16(39).U32(8).U8(0)},
        {"negative max speed", Wire().U16(40).U32(1).F32(-5)},
        {"infinite max speed", Wire().U16(40).U32(1).F32(inf)},
        {"stop of an unknown agent", Wire().U16(41).U32(65535)},
        {"move outside the world", Move42(1, 1000, 9000)},
        {"move to a NaN", Move42(1, nan, 1000)},
        {"move of an unknown agent", Move42(2, 1000, 1000)},
        {"move to agent outside", Wire().U16(43).U32(1).F32(-2000).F32(0).U16(0).U16(0).U32(1)},
        {"move speed 0", Wire().U16(44).U32(1).F32(0).U8(1)},
        {"move speed mode 200", Wire().U16(44).U32(1).F32(0.5f).U8(200)},
        {"teleport outside", Wire().U16(45).U32(1).F32(1000).F32(-1100).U16(0)},
        {"rotate at rate 0", Wire().U16(47).U32(1).F32(1).F32(0)},
        {"rotate at a negative rate", Wire().U16(47).U32(1).F32(1).F32(-2)},
        {"rotate at an infinite rate", Wire().U16(47).U32(1).F32(1).F32(inf)},
        {"rotate to a NaN", Wire().U16(47).U32(1).F32(nan).F32(1)},
        {"rotate beyond pi", Wire().U16(47).U32(1).F32(4).F32(1)},
        {"team of an unknown agent", Wire().U16(48).U32(3).U32(1)},
    };
    const u32 sync = SyncTime();
    // All cases run against the same agent 1, so a change that one of them let through would also
    // show in those after it.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        s_lines.clear();
        EXPECT_EQ(Receive(c.wire), 1u) << "the connection stays";
        // Exactly one line for each message: silence would hide the refusal, and a second line
        // would mean that handling went on after it.
        ASSERT_EQ(s_lines.size(), 1u);
        EXPECT_EQ(SyncTime(), sync);
        // The refused creates that name a new agent within the bounds use id 2, so it must never
        // come into being.
        EXPECT_EQ(Sync(2), nullptr);
        const CAgent *one = Sync(1);
        // Agent 1 must still hold what its create gave it: place, speed and facing, and neither a
        // walk nor a turn.
        ASSERT_NE(one, nullptr);
        EXPECT_EQ(one->m_point.position.x, 1000.0f);
        EXPECT_EQ(one->m_point.position.y, 1000.0f);
        EXPECT_FALSE(one->IsMoving());
        EXPECT_FALSE(one->IsRotating());
        EXPECT_EQ(one->m_baseSpeed, 100.0f);
        EXPECT_EQ(one->m_facingVector.x, 1.0f);
    }
    // Counted over the whole table: the one create is the valid one at the top.
    EXPECT_EQ(NotesOf(NOTIFY_CREATE).size(), 1u);
}

TEST_F(AgentProtocol, ASpeedChangeThatNoMoveFollowsKeepsTheMovementAndIsLoggedOnce) {
    ASSERT_EQ(Receive(Create33({.agent = 1})), 1u);
    ASSERT_EQ(Receive(Move42(1, 1200, 1000)), 1u); // 2 s at 100 per second
    // Halves the speed in the middle of a walk. The client waits for a move to go with it and
    // keeps the running segment as it is.
    ASSERT_EQ(Receive(Wire().U16(44).U32(1).F32(0.5f).U8(1)), 1u);
    ASSERT_EQ(Receive(Step31(1000)), 1u);
    // 2500 ms have passed. At the old speed the 200 units were done after 2000 ms; at half speed
    // the agent would still be short of 1200.
    ASSERT_EQ(Receive(Step31(1500)), 1u);
    // Two steps have passed since the speed change, but the line is written once.
    ASSERT_EQ(s_lines.size(), 1u);
    EXPECT_NE(s_lines[0].find("Speed change without a move"), std::string::npos) << s_lines[0];
    const CAgent *one = Sync(1);
    EXPECT_EQ(one->PositionAt(SyncTime()).position.x, 1200.0f) << "it arrived at the speed it had";
    ASSERT_EQ(Receive(Move42(1, 1300, 1000)), 1u);
    // 1000 ms at 100 x 0.5 = 50 per second put the agent halfway along its 100 units, at 1250.
    ASSERT_EQ(Receive(Step31(1000)), 1u);
    EXPECT_EQ(one->PositionAt(SyncTime()).position.x, 1250.0f) << "the next move takes the new speed";
    EXPECT_EQ(s_lines.size(), 1u);
}

TEST_F(AgentProtocol, APositionCheckThatDiffersIsLoggedUnlessPathingIsLost) {
    ASSERT_EQ(Receive(Create33({.agent = 1})), 1u);
    // Taken from the client's own copy, so the first check must agree. Flipping one bit below is
    // the smallest difference that must be noticed.
    const u32 hash = Sync(1)->PositionHash();
    ASSERT_EQ(Receive(Wire().U16(36).U32(1).U32(hash)), 1u);
    EXPECT_TRUE(s_lines.empty());
    ASSERT_EQ(Receive(Wire().U16(36).U32(1).U32(hash ^ 1)), 1u);
    ASSERT_EQ(s_lines.size(), 1u);
    EXPECT_EQ(s_lines[0], "Agent 1 position out of sync with server");
    // From here on the client no longer expects its positions to match, so the same wrong hash is
    // passed over without a line.
    AgentSetPathingLost();
    ASSERT_EQ(Receive(Wire().U16(36).U32(1).U32(hash ^ 1)), 1u);
    EXPECT_EQ(s_lines.size(), 1u);
}

TEST_F(AgentProtocol, TheClockRateFollowsLagAndLead) {
    // The frame adds its own time to the lead before the rate is chosen, so the lead rows start 64
    // ms low. The remainder row counts in 32nds: 10 x 33 = 330 gives 10 and leaves 10, then 20,
    // then 30, and the fourth frame has 360 / 32 = 11.
    struct Case {
        const char *what;
        i32 lag;
        u32 lead;
        std::vector<u32> frames;
        std::vector<u32> advanced;
    } cases[] = {
        {"lag 300: 33/32", 300, 0, {64}, {66}},
        {"lag -60: 31/32", -60, 0, {64}, {62}},
        {"lag 250: real time", 250, 0, {64}, {64}},
        {"the remainder carries", 300, 0, {10, 10, 10, 10}, {10, 10, 10, 11}},
        {"lead 2250: half speed", 0, 2250 - 64, {64}, {32}},
        {"lead 3250: halted", 0, 3250 - 64, {64}, {0}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        IAgent::AgentContext *context = IAgent::IAgentGetContext();
        // Both values carry over from one frame to the next, so a case that kept those of the one
        // before would get a different result.
        context->track.rateRemainder = 0;
        context->track.previousLead = 0;
        for (size_t i = 0; i < c.frames.size(); ++i) {
            // The lag is set again for every frame, so the whole case runs at one rate. The lead
            // is given once and then goes on as the frames leave it.
            context->lag = c.lag;
            context->lead = i ? context->lead : c.lead;
            const u32 before = AsyncTime();
            AgentAdvanceTime((i32)c.frames[i]);
            EXPECT_EQ(AsyncTime() - before, c.advanced[i]) << "frame " << i;
        }
        context->lead = 0;
    }
    // Throws away the lead reports that the cases with a high lead caused, so that none is left in
    // the buffer.
    Sent();
}

TEST_F(AgentProtocol, TheLeadIsReportedOnceWhenItPasses1250AndOnceWhenAStepBringsItBack) {
    ASSERT_TRUE(Sent().empty());
    // Twelve frames of 100 ms with no step from the server make a lead of 1200, just under the
    // limit; the 50 ms after them reach it.
    for (int i = 0; i < 12; ++i)
        AgentAdvanceTime(100);
    EXPECT_TRUE(Sent().empty()) << "1200 ms ahead";
    AgentAdvanceTime(50);
    EXPECT_EQ(Sent(), std::vector<u32>{AGENT_MSG_CLI_LEAD_HIGH});
    // Another 3000 ms ahead must stay silent, since the high report is sent on crossing the limit
    // and not for every frame above it.
    for (int i = 0; i < 30; ++i)
        AgentAdvanceTime(100);
    EXPECT_TRUE(Sent().empty()) << "once, however far it runs";
    ASSERT_EQ(Receive(Step31(100)), 1u);
    // The step alone sends nothing that is checked here; the low report is looked for after the
    // next frame.
    AgentAdvanceTime(16);
    EXPECT_EQ(Sent(), std::vector<u32>{AGENT_MSG_CLI_LEAD_LOW});
    AgentAdvanceTime(16);
    EXPECT_TRUE(Sent().empty());
    // Without a connection nothing goes out, and nothing is kept for later.
    AgentSetCommandSink(nullptr);
    // Crosses the limit with no sink set. The crossing counts as done, so setting the sink again
    // must not bring the report out late.
    AgentAdvanceTime(1300);
    AgentSetCommandSink(m_conn);
    AgentAdvanceTime(16);
    EXPECT_TRUE(Sent().empty());
}

TEST_F(AgentProtocol, AShownAgentFarFromTheServersPathIsPutBackAndANearOneSteered) {
    struct Case {
        const char *what;
        float offset;
        bool teleported;
    } cases[] = {
        {"40 units away", 40, true},
        {"20 units away", 20, false},
    };
    // The id also chooses the line the agent walks on, 200 units from the next, so the cases do
    // not meet.
    u32 id = 1;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const float y = 500.0f + 200.0f * id;
        ASSERT_EQ(Receive(Create33({.agent = id, .x = 1000, .y = y})), 1u);
        // The shown copy stands aside; the server's walks east.
        Async(id)->Teleport({{1000, y + c.offset}, 0, 0});
        ASSERT_EQ(Receive(Move42(id, 1400, y)), 1u);
        // The correction is looked for after a frame has run, which is when the track compares the
        // shown copy with the server's path.
        Frame(16);
        const CAgent *shown = Async(id);
        ASSERT_TRUE(shown->IsMoving());
        EXPECT_EQ(shown->m_targetPoint.position.x, 1400.0f);
        // Both cases walk on to the server's target, so only the height of the segment tells a
        // put-back agent from a steered one.
        const float at = shown->m_point.position.y;
        if (c.teleported)
            EXPECT_EQ(at, y);
        else
            EXPECT_NEAR(at, y + c.offset, 0.01f) << "steered from where it stood";
        ++id;
    }
}

TEST_F(AgentProtocol, AControlledAgentKeepsItsPredictionWhenTheServersMoveStaysWithin100Units) {
    // The two outer rows bracket the limit of 100 units from either side: 99 leaves the player's
    // walk alone and 101 gives it up.
    struct Case {
        const char *what;
        float aside; // how far north of the player's path the server's copy stands
        bool kept;
    } cases[] = {
        {"on the predicted path", 0, true},
        {"99 units beside it", 99, true},
        {"101 units beside it", 101, false},
    };
    u32 id = 1;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const float y = 500.0f + 600.0f * id;
        ASSERT_EQ(Receive(Create33({.agent = id, .x = 1000, .y = y + c.aside})), 1u);
        // The player walks east from `aside` south of the server's copy, far
        // enough that the shown copy could not get back to the server's in
        // one reach; then the server moves its copy east along its line.
        Async(id)->Teleport({{1000, y}, 0, 0});
        // The player's command makes the agent controlled, so the server's move is measured
        // against the predicted path instead of being followed outright.
        Move(id, 3000, y);
        Frame(5000);
        // Makes sure that the shown copy is well under way before the server's move arrives; near
        // the start the test would prove little.
        ASSERT_GT(Where(id).x, 1400.0f);
        ASSERT_EQ(Receive(Move42(id, 3000, y + c.aside)), 1u);
        const CAgent *shown = Async(id);
        ASSERT_TRUE(shown->IsMoving());
        if (c.kept) {
            EXPECT_EQ(Where(id).y, y) << "still walking where the player sent it";
        } else {
            EXPECT_EQ(Where(id).y, y + c.aside) << "put back onto the server's path";
        }
        // The target must lie on the same line as the agent, whichever path won, so that it does
        // not drift from one to the other.
        EXPECT_EQ(shown->m_targetPoint.position.y, Where(id).y);
        ++id;
    }
}

// The developer's command and a walk refused off the path map give every
// shown agent back to the server at once: it stands where the server has
// it, walks on where the server walks it and faces as the server's copy
// does, except for the agent the player drove last, which keeps the
// player's facing.
TEST_F(AgentProtocol, ResyncingAllPutsEveryShownAgentOnTheServersCopy) {
    ASSERT_EQ(Receive(Create33({.agent = 1, .x = 1000, .y = 700})), 1u);
    ASSERT_EQ(Receive(Create33({.agent = 2, .x = 1000, .y = 1500})), 1u);
    ASSERT_EQ(Receive(Create33({.agent = 3, .x = 2000, .y = 2000})), 1u);
    // The server walks agent 2 east; the player turns it north and then
    // walks agent 1 south, far from where the server keeps it.
    ASSERT_EQ(Receive(Move42(2, 1400, 1500)), 1u);
    // The order matters: agent 2 is taken over first and agent 1 after it, which makes agent 1 the
    // last driven and so the one that keeps its facing.
    AgentSetFacing(2, {0, 1}, 1);
    Move(1, 1000, 100);
    // One second at 100 per second takes agent 1 from 700 to about 600, which the check on 650
    // below confirms.
    Frame(1000);
    // Agent 3 was knocked aside, out of the track's reach.
    Async(3)->Teleport({{2600, 2600}, 0, 0});
    ASSERT_LT(Where(1).y, 650.0f);
    MathVec2 playerFacing;
    AgentGetFacing(&playerFacing, 1);
    // The server's copy is read at the shown clock, because that is the time for which the shown
    // agent is placed. It is read before the resync, so the call cannot affect the expected value.
    const MathVec2 serverTwo = Sync(2)->PositionAt(AsyncTime()).position;
    ASSERT_TRUE(Sync(2)->IsMoving());

    // No frame runs between this call and the checks, so the whole correction has to happen inside
    // it.
    AgentResyncAll();

    EXPECT_EQ(Where(1).x, 1000.0f);
    EXPECT_EQ(Where(1).y, 700.0f);
    EXPECT_FALSE(Async(1)->IsMoving()) << "the server never walked it";
    MathVec2 facing;
    AgentGetFacing(&facing, 1);
    EXPECT_EQ(facing.x, playerFacing.x) << "the last driven agent keeps the player's facing";
    EXPECT_EQ(facing.y, playerFacing.y);

    EXPECT_EQ(Where(2).x, serverTwo.x);
    EXPECT_EQ(Where(2).y, serverTwo.y);
    ASSERT_TRUE(Async(2)->IsMoving()) << "it walks on as the server walks it";
    EXPECT_EQ(Async(2)->m_targetPoint.position.x, 1400.0f);
    // The player had turned agent 2 north; that facing is given up together with the control over
    // the agent.
    AgentGetFacing(&facing, 2);
    EXPECT_NEAR(facing.x, 1.0f, 1e-5f) << "it faces the server's way, east";
    EXPECT_NEAR(facing.y, 0.0f, 1e-5f);
    // The player's hold must be released too, or the next server commands would again be weighed
    // against a prediction.
    EXPECT_EQ(IAgent::IAgentTrackIsControlled(2), 0u);
    EXPECT_EQ(IAgent::IAgentGetContext()->track.states[1].clientControlled, 0u);

    EXPECT_EQ(Where(3).x, 2000.0f);
    EXPECT_EQ(Where(3).y, 2000.0f);

    // The shown clock goes on: agent 2 follows the server's walk.
    Frame(500);
    EXPECT_GT(Where(2).x, serverTwo.x);
    EXPECT_EQ(Where(1).y, 700.0f);
}

TEST_F(AgentProtocol, ServerStepsOfDaysBetweenTwoFramesLeaveTheShownAgentOnTheServersPoint) {
    ASSERT_EQ(Receive(Wire().U16(32).U32(1000)), 1u);
    ASSERT_EQ(Receive(Create33({.agent = 1})), 1u);
    ASSERT_EQ(Receive(Move42(1, 1400, 1000)), 1u);
    ASSERT_EQ(Receive(Step31(100)), 1u);
    Frame(20);
    // Together more than half the clock's range: times compared across
    // them would wrap round.
    ASSERT_EQ(Receive(Step31(1610612836)), 1u);
    ASSERT_EQ(Receive(Step31(1677721600)), 1u);
    Frame(20);
    Frame(20);
    // The walk of 400 units ended long ago on the server's clock, so the shown agent must stand on
    // the target and not somewhere along the way.
    EXPECT_EQ(Where(1).x, 1400.0f);
    EXPECT_EQ(Where(1).y, 1000.0f);
    // A later walk shows that the track is still working and was not left waiting for a time that
    // lies wrongly in the future.
    ASSERT_EQ(Receive(Move42(1, 1500, 1000)), 1u);
    ASSERT_EQ(Receive(Step31(500)), 1u);
    Frame(500);
    EXPECT_GT(Where(1).x, 1400.0f) << "it follows the server's next walk";
}

TEST_F(AgentProtocol, AnEndlessTurnAtTheLargestRateKeepsAFiniteFacing) {
    const float inf = std::numeric_limits<float>::infinity();
    ASSERT_EQ(Receive(Create33({.agent = 1})), 1u);
    // The rate is close to the largest float, about 3.4e38. Multiplied by the 1000 ms below it
    // would overflow to infinity, and the sine of infinity is NaN, which would then stay in the
    // facing.
    ASSERT_EQ(Receive(Wire().U16(47).U32(1).F32(inf).F32(3.0e38f)), 1u);
    ASSERT_EQ(Receive(Step31(1000)), 1u);
    Frame(1000);
    // The next turn starts from where the endless one has come to.
    ASSERT_EQ(Receive(Wire().U16(47).U32(1).F32(1).F32(1)), 1u);
    // Both copies are checked, since each works out its facing on its own clock.
    for (const CAgent *agent : {Sync(1), Async(1)}) {
        EXPECT_TRUE(std::isfinite(agent->m_facingVector.x));
        EXPECT_TRUE(std::isfinite(agent->m_facingVector.y));
        // Half a turn is 3141.6 ms at 1 rad/s. The difference is unsigned, so an end before the
        // state time would wrap to a huge number and fail as well.
        EXPECT_LE(agent->m_timeRotationEnd - agent->m_timeState, 3142u) << "at most half a turn at 1 rad/s";
    }
    EXPECT_TRUE(s_lines.empty());
}

TEST_F(AgentProtocol, AClockResetUnderAWalkOrATurnIsLoggedAndIgnored) {
    ASSERT_EQ(Receive(Wire().U16(32).U32(0xFFFFF000u)), 1u);
    ASSERT_EQ(Receive(Create33({.agent = 1})), 1u);
    ASSERT_EQ(Receive(Wire().U16(47).U32(1).F32(3).F32(1)), 1u); // about 3 s of turning
    ASSERT_TRUE(Sync(1)->IsRotating());
    // The turn is stored as times of the old clock, so the reset is refused as a whole and the
    // clock stays where it was.
    ASSERT_EQ(Receive(Wire().U16(32).U32(65536)), 1u);
    ASSERT_EQ(s_lines.size(), 1u);
    EXPECT_NE(s_lines[0].find("pending walk or turn"), std::string::npos) << s_lines[0];
    EXPECT_EQ(SyncTime(), 0xFFFFF000u);
    // 4000 ms outlast the turn of about 3 s and stay below the 4096 ms left before the wrap. The
    // frame after it lets the shown copy finish as well.
    ASSERT_EQ(Receive(Step31(4000)), 1u);
    Frame(4000);
    EXPECT_FALSE(Sync(1)->IsRotating());
    ASSERT_EQ(Receive(Wire().U16(32).U32(65536)), 1u);
    EXPECT_EQ(SyncTime(), 65536u) << "a standing agent lets the clock reset";
    EXPECT_EQ(s_lines.size(), 1u);
}

// Random server routes: every shown copy the player does not drive stays
// within 25 units of the server's path at the shown clock, give or take
// one frame of walking, or is put back onto it.
TEST_F(AgentProtocol, ShownAgentsStayOnRandomServerRoutes) {
    // A fixed seed, so a failing tick comes out the same on every run.
    std::mt19937 random(88);
    constexpr u32 AGENTS = 4;
    constexpr float SPEED = 200;
    ASSERT_EQ(Receive(Wire().U16(32).U32(100000)), 1u);
    struct Leg {
        u32 start;
        MathVec2 from, to;
    };
    // The full history is kept because the shown clock can lag behind the newest leg and must then
    // be compared with the one before. Index 0 is unused, as ids start at 1.
    std::vector<Leg> legs[AGENTS + 1];
    for (u32 id = 1; id <= AGENTS; ++id) {
        const float x = 500.0f + 700.0f * id;
        ASSERT_EQ(Receive(Create33({.agent = id, .x = x, .y = 500, .baseSpeed = SPEED, .targetX = x,
                                    .targetY = 500})),
                  1u);
        // A first leg of zero length, so that truth() has a point to give before the agent is
        // first moved.
        legs[id].push_back({SyncTime(), {x, 500}, {x, 500}});
    }
    // Where the server has the agent at a time of its clock.
    auto truth = [&](u32 id, u32 t) {
        MathVec2 p = legs[id][0].from;
        for (const Leg &leg : legs[id]) {
            // Compares by signed difference, which also holds across the wrap of the clock.
            if ((i32)(t - leg.start) < 0)
                break;
            const float dx = leg.to.x - leg.from.x, dy = leg.to.y - leg.from.y;
            const float length = std::sqrt(dx * dx + dy * dy);
            // Held at the length of the leg, so an agent that has arrived stays on its target.
            const float walked = std::fmin(length, SPEED * 0.001f * (float)(t - leg.start));
            p = length > 0 ? MathVec2{leg.from.x + dx / length * walked, leg.from.y + dy / length * walked} : leg.from;
        }
        return p;
    };
    u32 checks = 0;
    // The server steps its clock in bursts that keep pace with real time.
    u32 realMs = 0;
    for (u32 tick = 0; tick < 600; ++tick) {
        const u32 frame = 10 + random() % 40;
        realMs += frame;
        if (tick % 3 == 0) {
            // On every third tick the server steps by the time gathered so far, up to 5 ms more or
            // less. What a short step leaves out stays in realMs for the next one.
            const i32 jittered = (i32)realMs + (i32)(random() % 11) - 5;
            const u32 step = jittered > 0 ? (u32)jittered : 0;
            ASSERT_EQ(Receive(Step31(step)), 1u);
            realMs -= step < realMs ? step : realMs;
        }
        if (random() % 25 == 0) {
            const u32 id = 1 + random() % AGENTS;
            const MathVec2 to = {(float)(200 + random() % 3600), (float)(200 + random() % 3600)};
            // The new leg starts where the server has the agent at this moment, which may be in
            // the middle of a walk. It is worked out before the leg is added, so from the old
            // legs.
            legs[id].push_back({SyncTime(), truth(id, SyncTime()), to});
            ASSERT_EQ(Receive(Move42(id, to.x, to.y)), 1u);
        }
        MathVec2 before[AGENTS + 1];
        for (u32 id = 1; id <= AGENTS; ++id)
            before[id] = Async(id)->PositionAt(AsyncTime()).position;
        Frame((i32)frame);
        for (u32 id = 1; id <= AGENTS; ++id) {
            const MathVec2 shown = Async(id)->PositionAt(AsyncTime()).position;
            const MathVec2 server = truth(id, AsyncTime());
            const float off = std::hypot(shown.x - server.x, shown.y - server.y);
            const float moved = std::hypot(shown.x - before[id].x, shown.y - before[id].y);
            // The most an agent can walk in one frame, with the clock at its fast rate of 33/32
            // and one unit to spare. A frame of 49 ms gives about 11.1 units.
            const float walk = SPEED * 0.001f * (float)frame * 33 / 32 + 1.0f;
            // More than a frame's walk means that the agent was put back, and then it must be on
            // the path. Otherwise it walked and may be off by the tolerance of 25 units as well.
            if (moved > walk) {
                EXPECT_LE(off, walk) << "put back onto the path, agent " << id << " tick " << tick;
            } else {
                ++checks;
                EXPECT_LE(off, 25.0f + walk) << "agent " << id << " tick " << tick << " off by " << off;
            }
        }
    }
    // 600 ticks of 4 agents make 2400 comparisons. Requiring more than 2000 of them to be walks
    // keeps a track that puts agents back all the time from passing.
    EXPECT_GT(checks, 2000u) << "most frames walk";
}

} // namespace
} // namespace agent_test
