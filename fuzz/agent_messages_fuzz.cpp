// The agent protocol's reader: arbitrary server bytes on a keyed game
// connection, decoded by the agents' eighteen receive rows, in a world whose
// map bounds are set, with frames of the shown clock between runs of bytes.
//
// Input: the frame length (1 byte), a cut pattern (1 byte), then the
// plaintext stream, enciphered here so that the fuzzer shapes the messages.
// Properties: nothing asserts or crashes, every agent the owners were told
// of stands at a finite point inside the world after each frame, and
// clearing the world tells them of every removal.
#include "base/rtl/clock.h"
#include "base/rtl/prop.h"
#include "engine/agent/agent.h"
#include "engine/agent/agentmsg.h"
#include "fuzz/fuzz_support.h"
#include "net/msg/msgconn.h"

#include <cmath>
#include <cstring>
#include <set>

namespace {

const u8 KEY[20] = {5, 2, 5, 2, 5, 2, 5, 2, 5, 2, 5, 2, 5, 2, 5, 2, 5, 2, 5, 2};
const MathRect WORLD = {0, 0, 4096, 4096};

std::set<u32> s_agents;

void Discard(void *, const void *, u32) {}

void Notify(const AgentNotification *n) {
    if (n->code == NOTIFY_CREATE)
        s_agents.insert(n->targetAgent);
    else if (n->code == NOTIFY_DESTROY)
        s_agents.erase(n->targetAgent);
}

void Factory(u32, u32, u32, AgentNotifyFunc *func, void **, float *, u32 *) {
    *func = Notify;
}

void CheckAgents() {
    for (u32 agent : s_agents) {
        if (!AgentIsValid(agent))
            continue;
        AgentPoint point;
        AgentGetPosition(&point, agent);
        FUZZ_CHECK(std::isfinite(point.position.x) && std::isfinite(point.position.y));
        // The agents' world reaches 1024 units beyond the map.
        FUZZ_CHECK(point.position.x >= WORLD.x0 - 1024 && point.position.x <= WORLD.x1 + 1024);
        FUZZ_CHECK(point.position.y >= WORLD.y0 - 1024 && point.position.y <= WORLD.y1 + 1024);
    }
}

// The create fields a seed may set otherwise than a standing agent has them.
struct Odd {
    float radius = 20;
    u32 stopTime = 0, rotationEnd = 0, stateTime = 1000;
    float moveX = 0, segmentX = -1; // segmentX < 0: where it stands
};

// Little-endian fields for the seeds.
struct Wire {
    fuzz::Bytes bytes;
    Wire &U8(u32 v) { return Put(v, 1); }
    Wire &U16(u32 v) { return Put(v, 2); }
    Wire &U32(u32 v) { return Put(v, 4); }
    Wire &F32(float f) {
        u32 v;
        memcpy(&v, &f, 4);
        return Put(v, 4);
    }
    Wire &Put(u32 v, u32 n) {
        fuzz::PutNumber(&bytes, v, n);
        return *this;
    }
    Wire &Create(u32 agent, float x, float y, const Odd &odd = {}) {
        const float segmentX = odd.segmentX < 0 ? x : odd.segmentX;
        U16(33).U32(agent).U32(0x30000001).U8(1).U8(1).F32(x).F32(y).U16(0);
        F32(1).F32(0).U8(1).F32(100).F32(1).F32(odd.radius).U32(0).F32(0);
        U32(odd.stopTime).U32(odd.rotationEnd).U32(odd.stateTime).U32(0).F32(odd.moveX).F32(0).F32(segmentX).F32(y);
        return U16(0).U32(0).F32(segmentX).F32(y).U16(0);
    }
    Wire &Move(u32 agent, float x, float y) { return U16(42).U32(agent).F32(x).F32(y).U16(0).U16(0); }
    Wire &Step(u32 ms) { return U16(31).U32(ms); }
};

fuzz::Bytes Compose(u8 frameMs, u8 pattern, const Wire &plain) {
    fuzz::Bytes out = {frameMs, pattern};
    fuzz::PutBytes(&out, plain.bytes);
    return out;
}

void WriteSeeds(const std::string &dir) {
    Wire walk;
    walk.U16(32).U32(1000).Create(1, 1000, 1000).Move(1, 1400, 1000).Step(100).Step(100).Step(100);
    walk.U16(40).U32(1).F32(150).U16(44).U32(1).F32(0.5f).U8(1).Step(100).U16(41).U32(1).Step(100);
    fuzz::WriteSeed(dir, "walk", Compose(20, 0x35, walk));

    Wire two;
    two.U16(32).U32(50).Create(1, 100, 100).Create(2, 300, 100).U16(43).U32(1).F32(300).F32(100).U16(0).U16(0);
    two.U32(2).Step(500).U16(38).U32(2).F32(0).F32(1).U8(2).U16(47).U32(2).F32(1.5f).F32(3).Step(500);
    two.U16(46).U32(2).U16(45).U32(1).F32(2000).F32(2000).U16(0).U16(39).U32(1).U8(0).U16(48).U32(1).U32(4);
    two.U16(35).U32(1).U32(3).U16(36).U32(1).U32(0x1234).U16(37).U32(2).U32(9).U16(34).U32(2).Step(100);
    fuzz::WriteSeed(dir, "two_agents", Compose(16, 0x11, two));

    Wire clear;
    clear.U16(32).U32(0xFFFFF000u).Create(5, 10, 10).Move(5, 4000, 4000).Step(1500);
    clear.U16(35).U32(0).U32(0).U16(32).U32(7).Create(5, 20, 20);
    fuzz::WriteSeed(dir, "clear_then_reset", Compose(250, 0x07, clear));

    Wire bad;
    bad.Create(70000, 10, 10).Create(1, 9000, 10).Move(2, 10, 10).Step(0xFFFFFF00u);
    bad.Create(1, 10, 10).U16(44).U32(1).F32(2).U8(16).U16(47).U32(1).F32(1).F32(0);
    fuzz::WriteSeed(dir, "refused", Compose(1, 0, bad));

    // Server data that once stopped or stalled the client: a speed change
    // no move follows, a turn that ended before the clock, a radius beyond
    // the cell grid, a walk far faster than its segment.
    Wire odd;
    odd.U16(32).U32(1000).Create(1, 1000, 1000).Move(1, 1200, 1000).U16(44).U32(1).F32(0.5f).U8(1).Step(3000);
    odd.Create(2, 500, 500, {.rotationEnd = 900, .stateTime = 800}).Create(3, 700, 700, {.radius = 8.4e7f});
    odd.Create(4, 300, 100, {.stopTime = 400000000, .stateTime = 4000, .moveX = -1.7e38f, .segmentX = 300});
    odd.Step(60000);
    fuzz::WriteSeed(dir, "once_fatal", Compose(16, 0x11, odd));
}

u32 Decode(const fuzz::Bytes &cipher, u32 pattern, i32 frameMs) {
    MsgConn *mc = MsgConnCreateServer(0, nullptr, KEY, Discard, nullptr);
    FUZZ_CHECK(mc);
    MsgConn *sink = MsgConnCreateServer(0, nullptr, KEY, Discard, nullptr);
    AgentSetCommandSink(sink);
    u32 result = 1;
    size_t at = 0;
    u32 step = 0;
    while (at < cipher.size() && result) {
        size_t run = 1 + ((pattern >> (step++ % 8)) & 7) * 7;
        if (run > cipher.size() - at)
            run = cipher.size() - at;
        u8 context[8] = {};
        result = MsgConnReceive(mc, cipher.data() + at, (u32)run, context);
        at += run;
        AgentAdvanceTime(frameMs);
        CheckAgents();
    }
    AgentSetCommandSink(nullptr);
    MsgConnDestroy(sink, false, 0);
    MsgConnDestroy(mc, false, 0);
    return result;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    fuzz::SeedModeRun(WriteSeeds);
    AgentMsgRegister();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *input, size_t size) {
    fuzz::Reader reader(input, size);
    const i32 frameMs = reader.Byte();
    const u32 pattern = reader.Byte();
    fuzz::Bytes plain = reader.Rest();
    fuzz::Bytes cipher(plain.size());
    if (!plain.empty()) {
        MsgCipher rc4;
        MsgCipherInit(&rc4, sizeof(KEY), KEY);
        MsgCipherApply(&rc4, (u32)plain.size(), plain.data(), cipher.data());
        MsgCipherDestroy(&rc4);
    }

    // A world of its own for each input.
    PropContext *context = PropContextCreate(PROP_CONTEXT_INTERACTIVE);
    PropContextSet(context);
    TimeSetRealTime(TimeFromSeconds(1000), 1000);
    AgentRegisterDef(1, Factory);
    AgentSetWorldBounds(WORLD);
    s_agents.clear();
    Decode(cipher, pattern, frameMs);
    AgentClearAll(1);
    FUZZ_CHECK(s_agents.empty());
    PropContextSet(nullptr);
    PropContextDestroy(context);
    return 0;
}
