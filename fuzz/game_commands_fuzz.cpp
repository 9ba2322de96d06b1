// The game-server connection's command reader: arbitrary server bytes on a
// keyed game connection, decoded by the network client's channel-0 rows and
// handled by its dispatches (results, end reason, frame-time query, ping,
// notices), inside a client event context as in the program.
//
// Input: a cut pattern (1 byte), then the plaintext stream, enciphered here
// so that the fuzzer shapes the messages. Properties: decoding in runs gives
// the same result as decoding whole, and every notice event carries
// terminated texts.
#include "base/rtl/clock.h"
#include "engine/event/event.h"
#include "fuzz/fuzz_support.h"
#include "net/msg/msgconn.h"
#include "vx/net/cli/gcgame.h"
#include "vx/net/cli/gclogin.h"
#include "vx/net/cli/gcrequest.h"

#include <cstring>

namespace {

const u8 KEY[20] = {3, 9, 3, 9, 3, 9, 3, 9, 3, 9, 3, 9, 3, 9, 3, 9, 3, 9, 3, 9};
constexpr u32 FUZZ_EVENT = 0x7F00;

EventContext *s_context;
u32 s_results[2];
u32 s_pings[2][GC_PING_HISTORY];

void Discard(void *, const void *, u32) {}

u32 Decode(const fuzz::Bytes &cipher, u32 pattern) {
    MsgConn *mc = MsgConnCreateServer(GC_GAME_CHANNEL, nullptr, KEY, Discard, nullptr);
    FUZZ_CHECK(mc);
    GcGameTestAdopt(mc);
    u32 result = 1;
    size_t at = 0;
    u32 step = 0;
    while (at < cipher.size() && result) {
        size_t run = pattern ? 1 + ((pattern >> (step++ % 8)) & 7) * 5 : cipher.size();
        if (run > cipher.size() - at)
            run = cipher.size() - at;
        u8 context[8] = {};
        result = MsgConnReceive(mc, cipher.data() + at, (u32)run, context);
        at += run;
    }
    GcGameTestAdopt(nullptr);
    MsgConnDestroy(mc, false, 0);
    return result;
}

void OnNet(const EventHdr *, const void *data) {
    const EventNet *net = static_cast<const EventNet *>(data);
    const u8 *payload = reinterpret_cast<const u8 *>(net + 1);
    if (net->kind == GC_EVENT_SERVER_NOTICE) {
        FUZZ_CHECK(net->bytes == sizeof(GcServerNotice));
        GcServerNotice notice;
        memcpy(&notice, payload, sizeof(notice));
        FUZZ_CHECK(!notice.text[GC_NOTICE_TEXT_CHARS - 1] && !notice.text2[GC_NOTICE_TEXT_CHARS - 1]);
        return;
    }
    if (net->kind != FUZZ_EVENT)
        return;
    fuzz::Reader reader(payload, net->bytes);
    u32 pattern = reader.Byte() | 1;
    fuzz::Bytes plain = reader.Rest();
    fuzz::Bytes cipher(plain.size());
    if (!plain.empty()) {
        MsgCipher rc4;
        MsgCipherInit(&rc4, sizeof(KEY), KEY);
        MsgCipherApply(&rc4, (u32)plain.size(), plain.data(), cipher.data());
        MsgCipherDestroy(&rc4);
    }
    for (int pass = 0; pass < 2; ++pass) {
        u32 *history = GcGetAccountState()->ping;
        memset(history, 0, GC_PING_HISTORY * sizeof(u32));
        s_results[pass] = Decode(cipher, pass ? pattern : 0);
        memcpy(s_pings[pass], history, sizeof(s_pings[pass]));
    }
    FUZZ_CHECK(s_results[0] == s_results[1]);
    FUZZ_CHECK(memcmp(s_pings[0], s_pings[1], sizeof(s_pings[0])) == 0);
}

void Start(const EventHdr *, const void *) {
    s_context = EventContextGetActive();
    EventSetHandler(EVENT_NET, OnNet, 0);
    GcGameRegister();
}

fuzz::Bytes Compose(u8 pattern, const fuzz::Bytes &plain) {
    fuzz::Bytes out = {pattern};
    fuzz::PutBytes(&out, plain);
    return out;
}

void WriteSeeds(const std::string &dir) {
    // Result {txn 5, 3}, reason 12, frame-time query, ping 250.
    fuzz::WriteSeed(dir, "commands", Compose(0x35, {10, 0, 5, 0, 0, 0, 3, 0, 0, 0, 11, 0, 12, 0, 0, 0, 12, 0, 13, 0,
                                                    0xFA, 0, 0, 0}));
    // A notice {7, 2, "ab", ""}.
    fuzz::WriteSeed(dir, "notice", Compose(0x11, {14, 0, 7, 0, 0, 0, 2, 0, 0, 0, 2, 0, 'a', 0, 'b', 0, 0, 0}));
    // A notice whose first text claims the whole field: refused.
    fuzz::Bytes longText = {14, 0, 1, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    longText.resize(longText.size() + 512, 'x');
    fuzz::WriteSeed(dir, "notice_too_long", Compose(0x07, longText));
    fuzz::WriteSeed(dir, "farewell_id", Compose(0, {9, 0}));
    fuzz::WriteSeed(dir, "unknown_id", Compose(0, {0x7F, 0x01}));
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    fuzz::SeedModeRun(WriteSeeds);
    EventTestReset(EVENT_TEST_MANUAL_SCHEDULER);
    EventContextCreate(Start, 0, nullptr, nullptr);
    EventRunContexts(TimeGetSystemMs(), 1);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *input, size_t size) {
    FUZZ_CHECK(s_context);
    // Run inside the client context, as the connection's handler runs.
    if (EventPost(s_context, 0, FUZZ_EVENT, input, (u32)size))
        EventRunContexts(TimeGetSystemMs(), 1);
    return 0;
}
