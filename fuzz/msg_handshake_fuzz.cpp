// The handshake receiver of a message connection over arbitrary bytes.
//
// Input: a cut pattern (1 byte), then the bytes the server sends. They are
// received once whole and once in runs cut by the pattern; records gathered
// across runs must give the same outcome either way: the same result, the
// same event-callback codes, the same mode and the same messages decoded
// after a key reply.
#include "fuzz/fuzz_support.h"
#include "net/msg/msgconn.h"

#include <cstring>

namespace {

constexpr u32 CHANNEL = 0x45;
const u32 DEF_PING[] = {1, MSG_U32};

struct Outcome {
    std::vector<u32> events;
    std::vector<u32> pings;
    u32 result = 1;
    u32 mode = 0;
    bool operator==(const Outcome &o) const {
        return events == o.events && pings == o.pings && result == o.result && mode == o.mode;
    }
};

u32 OnPing(const void *msg, void *param) {
    u32 value;
    memcpy(&value, static_cast<const u8 *>(msg) + 4, 4);
    static_cast<Outcome *>(param)->pings.push_back(value);
    return 1;
}

u32 OnEvent(void *param, u32 code) {
    static_cast<Outcome *>(param)->events.push_back(code);
    return 1;
}

const MsgRecvEntry RECV_ROWS[] = {{DEF_PING, 2, OnPing}};

// A block of the wrong version: the exchange itself is skipped (its cost
// would slow the fuzzer down), the records are read all the same.
const u8 s_params[MSG_DH_PARAMS_BYTES] = {9};

Outcome Receive(const fuzz::Bytes &data, u32 pattern) {
    Outcome out;
    const u8 seed[20] = {};
    MsgConn *mc = MsgConnCreate(nullptr, CHANNEL, OnEvent, sizeof(s_params), s_params, sizeof(seed), seed);
    size_t at = 0;
    u32 step = 0;
    while (at < data.size() && out.result) {
        size_t run = pattern ? 1 + ((pattern >> (step++ % 8)) & 3) * 5 : data.size();
        if (run > data.size() - at)
            run = data.size() - at;
        out.result = MsgConnReceive(mc, data.data() + at, (u32)run, &out);
        at += run;
    }
    out.mode = mc->mode;
    MsgConnDestroy(mc, false, 0);
    return out;
}

fuzz::Bytes Compose(u8 pattern, const fuzz::Bytes &data) {
    fuzz::Bytes out = {pattern};
    fuzz::PutBytes(&out, data);
    return out;
}

void WriteSeeds(const std::string &dir) {
    fuzz::Bytes keyReply = {1, 22};
    keyReply.resize(22, 0x33);
    fuzz::Bytes withMessage = keyReply;
    fuzz::PutBytes(&withMessage, fuzz::SeedNoise(12, 3));
    fuzz::WriteSeed(dir, "key_reply", Compose(0x25, keyReply));
    fuzz::WriteSeed(dir, "key_reply_and_messages", Compose(0x91, withMessage));
    fuzz::WriteSeed(dir, "refusal", Compose(0x07, {2, 6, 7, 0, 0, 0}));
    fuzz::WriteSeed(dir, "long_record", Compose(0x3C, [] {
                        fuzz::Bytes b = {2, 255};
                        b.resize(255, 1);
                        return b;
                    }()));
    fuzz::WriteSeed(dir, "zero_length", Compose(0, {1, 0}));
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    fuzz::SeedModeRun(WriteSeeds);
    MsgChannelRegister(CHANNEL, nullptr, nullptr, 0, RECV_ROWS, 1);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *input, size_t size) {
    fuzz::Reader reader(input, size);
    u32 pattern = reader.Byte();
    fuzz::Bytes data = reader.Rest();
    Outcome whole = Receive(data, 0);
    Outcome pieces = Receive(data, pattern | 1);
    FUZZ_CHECK(whole == pieces);
    return 0;
}
