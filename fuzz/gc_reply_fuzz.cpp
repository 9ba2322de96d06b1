// The authentication server's replies through the client's reply handlers:
// arbitrary message streams are decoded by the client's receive table and
// each decoded message goes to the handler the client would call, with
// requests of several kinds waiting for their replies. No reply may reach an
// assertion or read outside its decoded message; a reply that breaks the
// connection only ends the stream.
//
// Input: the ids of the waiting requests' transactions (1 byte: how many of
// the three requests wait; bit 2: the store's requests wait after them),
// then the plaintext stream, enciphered here.
#include "fuzz/fuzz_support.h"
#include "net/msg/msgconn.h"
#include "vx/net/cli/gcaccount.h"
#include "vx/net/cli/gcauthdefs.h"
#include "vx/net/cli/gcgame.h"
#include "vx/net/cli/gclogin.h"
#include "vx/net/cli/gcrequest.h"
#include "vx/net/cli/gcstore.h"

#include <cstring>

namespace {

constexpr u32 CHANNEL = 0x46;
const u8 KEY[20] = {3, 1, 4, 1, 5, 9, 2, 6, 5, 3, 5, 8, 9, 7, 9, 3, 2, 3, 8, 4};

// A request of a family that takes the generic replies, on the game
// protocol so that it waits without a connection.
class FuzzRequest final : public GcRequest {
public:
    explicit FuzzRequest(u32 kind) : GcRequest(kind, 0) {}
    u32 Connect() override { return 1; }
    void Send() override {}
    void Complete() override { PostResult(GC_EVENT_CODE_SENT, &m_record, sizeof(m_record)); }
    u32 m_record[2] = {};
};

// What the authentication protocol does with each decoded message.
u32 Dispatch(const void *msg, void *) {
    u32 id;
    memcpy(&id, msg, 4);
    switch (id) {
    case GC_AUTH_SRV_KEEPALIVE:
    case GC_AUTH_SRV_SERVER_FILE:
        return 1;
    case GC_AUTH_SRV_HELLO: {
        u32 session;
        memcpy(&session, (const u8 *)msg + 8, 4);
        GcOnSession(session);
        return 1;
    }
    case GC_AUTH_SRV_LOGIN_DATA:
        GcOnLoginData(msg);
        return 1;
    case GC_AUTH_SRV_CART_LINES: {
        u32 a, b;
        memcpy(&a, (const u8 *)msg + 8, 4);
        memcpy(&b, (const u8 *)msg + 8 + 4 + 64, 4);
        return a == b ? GcOnAuthReply(msg) : 0;
    }
    default:
        return GcOnAuthReply(msg);
    }
}

MsgRecvEntry s_rows[64];

fuzz::Bytes Compose(u8 waiting, const fuzz::Bytes &plain) {
    fuzz::Bytes out = {waiting};
    fuzz::PutBytes(&out, plain);
    return out;
}

void WriteSeeds(const std::string &dir) {
    // Result of transaction 1; a name for 2; an address for 3; result values.
    fuzz::WriteSeed(dir, "results", Compose(3, {3, 0, 1, 0, 0, 0, 0, 0, 0, 0, 4, 0, 2, 0, 0, 0, 2, 0, 'n', 0, 'm', 0,
                                                27, 0, 2, 0, 0, 0, 5, 0, 0, 0, 6, 0, 0, 0, 7, 0, 0, 0}));
    // District counts with an index past the slots.
    fuzz::WriteSeed(dir, "district", Compose(3, {26, 0, 3, 0, 0, 0, 2, 12, 50, 1, 9}));
    // A notice with two texts, a chat line, a friend presence.
    fuzz::WriteSeed(dir, "notices", Compose(0, {13, 0, 1, 0, 0, 0, 2, 0, 0, 0, 1, 0, 'a', 0, 1, 0, 'b', 0,
                                                12, 0, 1, 0, 0, 0, 1, 0, 's', 0, 2, 0, 'h', 0, 'i', 0}));
    // Account update with values, messages and the list's end.
    fuzz::WriteSeed(dir, "account", Compose(1, {24, 0, 0, 0, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8, 0, 0, 0, 0, 0, 0, 0, 0,
                                                8, 0, 1, 0, 2, 0, 89, 0, 1, 0, 19, 0, 0, 0, 0, 0}));
    // Cart lines of different lengths: the stream ends there.
    fuzz::WriteSeed(dir, "cart_lines", Compose(2, {31, 0, 1, 0, 0, 0, 2, 0, 1, 0, 0, 0, 2, 0, 0, 0, 1, 0, 3, 0, 0, 0}));
    // The store's requests (transactions 1 products, 2 cart, 3 card, 4
    // payment option, 5 offer): a product, the list's end, totals, cart
    // lines, a payment option, an offer value and a store value.
    fuzz::Bytes store = {35, 0, 1, 0, 0, 0, 7, 0, 0, 0};
    store.resize(store.size() + 48, 0x41);
    fuzz::PutBytes(&store, {2, 0, 'a', 0, 'b', 0, 29, 0, 1, 0, 0, 0, 2, 0, 0, 0, 1, 0, 0, 0});
    fuzz::PutBytes(&store, {30, 0, 2, 0, 0, 0});
    store.resize(store.size() + 32, 0x40);
    fuzz::PutBytes(&store, {31, 0, 2, 0, 0, 0, 1, 0, 5, 0, 0, 0, 1, 0, 6, 0, 0, 0});
    fuzz::PutBytes(&store, {36, 0, 4, 0, 0, 0, 1, 0, 0, 0, 0, 0, 32, 64, 1, 0, 'x', 0, 0, 0, 0, 0});
    fuzz::PutBytes(&store, {38, 0, 5, 0, 0, 0, 9, 0, 0, 0, 28, 0, 3, 0, 0, 0, 1, 0, 0, 0});
    fuzz::WriteSeed(dir, "store", Compose(4, store));
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    fuzz::SeedModeRun(WriteSeeds);
    for (u32 i = 0; i < GC_AUTH_SERVER_DEF_COUNT; ++i)
        s_rows[i] = {GC_AUTH_SERVER_DEFS[i].cmds, GC_AUTH_SERVER_DEFS[i].count, Dispatch};
    MsgChannelRegister(CHANNEL, nullptr, nullptr, 0, s_rows, GC_AUTH_SERVER_DEF_COUNT);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *input, size_t size) {
    fuzz::Reader reader(input, size);
    u8 first = reader.Byte();
    u32 waiting = first % 4;
    GcRequestSetCounter(0);
    GcGameTestSetReason(0);
    // Transactions 1, 2, 3: a deletion-kind request, a code-kind request and
    // a game entry, as many as the input asks for.
    if (waiting >= 1)
        new FuzzRequest(GC_KIND_AUTH | GC_KIND_DELETE_CHARACTER);
    if (waiting >= 2)
        new FuzzRequest(GC_KIND_AUTH | GC_KIND_SEND_CODE);
    // The game entry waits as a plain request: the real one would open a
    // socket and needs the client's event context.
    if (waiting >= 3)
        new FuzzRequest(GC_KIND_ENTER_GAME);
    // The store's requests, held in the queue as made (they would connect).
    if (first & 4) {
        GcRequestTestHold(true);
        const u32 ids[2] = {5, 6}, values[5] = {};
        const char16_t *texts[GC_STORE_CARD_TEXTS] = {};
        GcStoreGetProducts();
        GcStorePriceCart(2, ids, ids);
        GcStorePurchaseCard(2, ids, ids, values, texts);
        GcStoreQueryPaymentOption(1, 2);
        GcStoreQueryOffer();
        GcStoreSetBilling(values, nullptr);
        GcStorePurchasePhone(1, 2, 3, u"0");
        GcRequestTestHold(false);
    }
    // Each request in turn reaches its wait for the reply.
    for (u32 i = 0; GcRequest *request = GcRequestTestGet(i); ++i)
        request->m_state = GC_STATE_WAITING;

    fuzz::Bytes plain = reader.Rest();
    fuzz::Bytes cipher(plain.size());
    MsgCipher key;
    MsgCipherInit(&key, sizeof(KEY), KEY);
    if (!plain.empty())
        MsgCipherApply(&key, (u32)plain.size(), plain.data(), cipher.data());
    MsgCipherDestroy(&key);
    MsgConn *mc = MsgConnCreateServer(CHANNEL, nullptr, KEY, nullptr, nullptr);
    if (!cipher.empty())
        MsgConnReceive(mc, cipher.data(), (u32)cipher.size(), nullptr);
    MsgConnDestroy(mc, false, 0);

    // Whatever the replies did, the queue runs and empties.
    GcRunCompletions();
    GcCancelMatching(0xFFFFFFFF);
    GcRunCompletions();
    FUZZ_CHECK(GcRequestQueueCount() == 0);
    GcLoginReset();
    return 0;
}
