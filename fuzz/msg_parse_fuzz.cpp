// The message parser over arbitrary byte streams, for each table of the
// authentication protocol: the client's receive table (what a server sends)
// and the peer's (what a client sends).
//
// Input: a table selector (1 byte), a cut pattern (1 byte), then the
// plaintext stream, enciphered here so that the fuzzer shapes the messages.
// The stream is decoded once whole and once in runs cut by the pattern; both
// must dispatch the same messages, each decoded message must stay inside the
// bytes its definition reserves, and both must agree on success or failure.
#include "fuzz/fuzz_support.h"
#include "net/msg/msgconn.h"
#include "vx/net/cli/gcauthdefs.h"

#include <cstring>

namespace {

// Client direction: the server's messages under a null owner key (large
// receive limit); peer direction: the client's messages under the peer's key.
constexpr u32 CLIENT_CHANNEL = 0x43;
constexpr u32 PEER_CHANNEL = 0x44;
const int s_peerKey = 0;
const u8 KEY[20] = {7, 1, 7, 1, 7, 1, 7, 1, 7, 1, 7, 1, 7, 1, 7, 1, 7, 1, 7, 1};

struct Seen {
    bool peer;
    std::vector<fuzz::Bytes> messages;
};

// Each decoded message is kept whole, as many bytes as its definition
// reserves: the sanitizer checks they all lie in the decode buffer.
u32 Record(const void *msg, void *param) {
    Seen *seen = static_cast<Seen *>(param);
    u32 id;
    memcpy(&id, msg, 4);
    const GcAuthDef *defs = seen->peer ? GC_AUTH_CLIENT_DEFS : GC_AUTH_SERVER_DEFS;
    u32 count = seen->peer ? GC_AUTH_CLIENT_DEF_COUNT : GC_AUTH_SERVER_DEF_COUNT;
    u32 reserved = 4;
    for (u32 i = 0; i < count; ++i)
        if (defs[i].cmds[0] == id)
            reserved = MsgDefCalcBytes(defs[i].cmds, defs[i].count, MSG_FIELD_LIMIT_LARGE);
    const u8 *p = static_cast<const u8 *>(msg);
    seen->messages.emplace_back(p, p + reserved);
    return 1;
}

MsgRecvEntry s_clientRows[64];
MsgRecvEntry s_peerRows[64];

void Register() {
    for (u32 i = 0; i < GC_AUTH_SERVER_DEF_COUNT; ++i)
        s_clientRows[i] = {GC_AUTH_SERVER_DEFS[i].cmds, GC_AUTH_SERVER_DEFS[i].count, Record};
    for (u32 i = 0; i < GC_AUTH_CLIENT_DEF_COUNT; ++i)
        s_peerRows[i] = {GC_AUTH_CLIENT_DEFS[i].cmds, GC_AUTH_CLIENT_DEFS[i].count, Record};
    MsgChannelRegister(CLIENT_CHANNEL, nullptr, nullptr, 0, s_clientRows, GC_AUTH_SERVER_DEF_COUNT);
    MsgChannelRegister(PEER_CHANNEL, &s_peerKey, nullptr, 0, s_peerRows, GC_AUTH_CLIENT_DEF_COUNT);
}

// Decodes the enciphered stream in runs whose lengths follow `pattern` (0:
// whole); the result of the last run.
u32 Decode(bool peer, const fuzz::Bytes &cipher, u32 pattern, Seen *seen) {
    MsgConn *mc = peer ? MsgConnCreateServer(PEER_CHANNEL, &s_peerKey, KEY, nullptr, nullptr)
                       : MsgConnCreateServer(CLIENT_CHANNEL, nullptr, KEY, nullptr, nullptr);
    u32 result = 1;
    size_t at = 0;
    u32 step = 0;
    while (at < cipher.size() && result) {
        size_t run = pattern ? 1 + ((pattern >> (step++ % 8)) & 7) * 3 : cipher.size();
        if (run > cipher.size() - at)
            run = cipher.size() - at;
        result = MsgConnReceive(mc, cipher.data() + at, (u32)run, seen);
        at += run;
    }
    MsgConnDestroy(mc, false, 0);
    return result;
}

fuzz::Bytes Encipher(const fuzz::Bytes &plain) {
    MsgCipher cipher;
    MsgCipherInit(&cipher, sizeof(KEY), KEY);
    fuzz::Bytes out(plain.size());
    if (!plain.empty())
        MsgCipherApply(&cipher, (u32)plain.size(), plain.data(), out.data());
    MsgCipherDestroy(&cipher);
    return out;
}

fuzz::Bytes Compose(u8 table, u8 pattern, const fuzz::Bytes &plain) {
    fuzz::Bytes out = {table, pattern};
    fuzz::PutBytes(&out, plain);
    return out;
}

void WriteSeeds(const std::string &dir) {
    // Server hello, keep-alive, a district reply with two items, a file chunk.
    fuzz::WriteSeed(dir, "server_hello",
                    Compose(0, 0x5A, {1, 0, 0x34, 0x12, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 9, 0, 0, 0}));
    fuzz::WriteSeed(dir, "district_items", Compose(0, 0x13, {26, 0, 5, 0, 0, 0, 2, 1, 40, 2, 80}));
    fuzz::WriteSeed(dir, "file_chunk", Compose(0, 0x77, {23, 0, 4, 0, 1, 2, 3, 4, 23, 0, 0, 0}));
    fuzz::WriteSeed(dir, "chat_text", Compose(0, 0x21, {12, 0, 1, 0, 0, 0, 2, 0, 'a', 0, 'b', 0, 1, 0, 'x', 0}));
    // Client hello with two names and the build message.
    fuzz::WriteSeed(dir, "client_hello", Compose(1, 0x31, {1, 0, 1, 0, 'u', 0, 0, 0, 2, 0, 0x97, 0x90, 0, 0, 1, 2, 3,
                                                           4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}));
    fuzz::WriteSeed(dir, "unknown_id", Compose(1, 0, {0x7F, 0}));
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    fuzz::SeedModeRun(WriteSeeds);
    Register();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *input, size_t size) {
    fuzz::Reader reader(input, size);
    bool peer = reader.Byte() & 1;
    u32 pattern = reader.Byte();
    fuzz::Bytes cipher = Encipher(reader.Rest());
    Seen whole{peer, {}}, pieces{peer, {}};
    u32 wholeResult = Decode(peer, cipher, 0, &whole);
    u32 pieceResult = Decode(peer, cipher, pattern | 1, &pieces);
    FUZZ_CHECK(wholeResult == pieceResult);
    FUZZ_CHECK(whole.messages == pieces.messages);
    return 0;
}
