// Message connections: the key exchange, the stream cipher, the send buffer
// and its flush queue, and the per-context record of connections.
#include "net/msg/msgconn.h"

#include "base/crypt/cptapi.h"
#include "base/crypt/cptrc4.h"
#include "base/os/win32/exe/errdump/ederror.h"
#include "base/os/win32/exe/exeheap.h"
#include "base/os/win32/exe/w9x/w9xsocket.h"
#include "base/rtl/array.h"
#include "base/rtl/clock.h"
#include "base/rtl/log.h"
#include "base/rtl/prop.h"
#include "base/services/bignum.h"
#include "net/msg/msgchannel.h"
#include "net/msg/msgdhtest.h"

#include <cmath>
#include <cstring>

struct MsgQueue {
    CListDecl<MsgConn, &MsgConn::queueLink> conns; // connections with unsent bytes
    u32 lastFlush;
    u32 interval;
};

namespace {

// --- Key-exchange parameters ---------------------------------------------------

struct DhParams {
    u8 block[MSG_DH_PARAMS_BYTES];
};

DhParams MakeTestParams() {
    DhParams params = {};
    u32 version = MSG_DH_PARAMS_VERSION;
    u32 generator = MSG_DH_TEST_GENERATOR;
    memcpy(params.block, &version, 4);
    memcpy(params.block + 4, &generator, 4);
    memcpy(params.block + 8, MSG_DH_TEST_PRIME, MSG_DH_KEY_BYTES);
    memcpy(params.block + 8 + MSG_DH_KEY_BYTES, MSG_DH_TEST_SERVER_PUBLIC, MSG_DH_KEY_BYTES);
    return params;
}

const DhParams s_testParams = MakeTestParams();
// The setting's block; its size is kept apart so that a wrong-sized block
// reaches the exchange as such and fails there.
u8 s_params[MSG_DH_PARAMS_BYTES + 64];
u32 s_paramBytes = 0; // 0: the test set

// --- Per-context record ----------------------------------------------------------

struct MsgProp {
    CArray<MsgConn *> msgConns{64}; // by player id
};

void *MsgPropCreate() {
    return new MsgProp;
}

void MsgPropDestroy(void *record) {
    delete (MsgProp *)record;
}

[[maybe_unused]] const u32 s_propRegistered =
    (PropRegisterCreate(PROP_SLOT_MSG, MsgPropCreate), PropRegisterDestroy(PROP_SLOT_MSG, MsgPropDestroy));

// --- Writing ---------------------------------------------------------------------

void RawWrite(MsgConn *mc, const void *data, u32 bytes) {
    if (mc->socket)
        SocketSend(mc->socket, data, bytes);
    else if (mc->writeProc)
        mc->writeProc(mc->writeParam, data, bytes);
}

void WritePublicRecord(MsgConn *mc, const u8 *publicValue, u32 publicBytes) {
    ASSERT(publicBytes <= MSG_DH_KEY_BYTES);
    u8 record[2 + MSG_DH_KEY_BYTES];
    record[0] = MSG_HANDSHAKE_PUBLIC;
    record[1] = (u8)(publicBytes + 2);
    memcpy(record + 2, publicValue, publicBytes);
    RawWrite(mc, record, publicBytes + 2);
}

// The public value waiting for a write procedure (connections made without a
// socket keep it until MsgConnSetWriteProc).
struct PendingPublic {
    u8 bytes[MSG_DH_KEY_BYTES];
    u32 count;
};

// Runs the client half of the exchange: the public value into `pub`, the low
// 20 bytes of the shared secret into the connection's secret.
void KeyExchange(MsgConn *mc, u32 paramBytes, const void *params, PendingPublic *pub) {
    pub->count = 0;
    memset(mc->secret, 0, sizeof(mc->secret));
    u32 version = 0;
    if (paramBytes == MSG_DH_PARAMS_BYTES)
        memcpy(&version, params, 4);
    if (version != MSG_DH_PARAMS_VERSION)
        return;
    const u8 *block = (const u8 *)params;
    u32 generator;
    memcpy(&generator, block + 4, 4);
    CBignum g(generator), p(MSG_DH_KEY_BYTES, block + 8), S(MSG_DH_KEY_BYTES, block + 8 + MSG_DH_KEY_BYTES);
    if (!p.Count() || !(p[p.Count() - 1] & 0x80000000u) || !(p[0] & 1)) {
        LogMsg(2, "MsgConn: the key-exchange prime is unusable");
        return;
    }
    if (!MsgDhValueIsUsable(MSG_DH_KEY_BYTES, block + 8 + MSG_DH_KEY_BYTES, block + 8)) {
        LogMsg(2, "MsgConn: the server's key-exchange value is unusable");
        return;
    }
    // The secret exponent comes from the operating system's generator; a
    // failing generator leaves the connection without a key.
    CBignum x;
    if (!x.RandomizeSecure(MSG_DH_KEY_BYTES * 8)) {
        LogMsg(2, "MsgConn: no secure random bytes for the key exchange");
        return;
    }
    CBignum publicValue, shared;
    publicValue.ModExp(g, x, p);
    shared.ModExp(S, x, p);
    u32 bytes = 0;
    const void *data = publicValue.GetData(&bytes);
    ASSERT(bytes <= MSG_DH_KEY_BYTES);
    memcpy(pub->bytes, data, bytes);
    pub->count = bytes;
    data = shared.GetData(&bytes);
    memcpy(mc->secret, data, bytes < MSG_SECRET_BYTES ? bytes : MSG_SECRET_BYTES);
    // The exponent and the full shared value are wiped before they are freed.
    for (u32 i = 0; i < x.Count(); ++i)
        x[i] = 0;
    for (u32 i = 0; i < shared.Count(); ++i)
        shared[i] = 0;
}

// A connection on the registered channel, with its decode buffer; null when
// the channel is not registered.
MsgConn *NewConn(u32 channelId, const void *ownerKey) {
    u32 maxRecvBytes = 0;
    MsgChannel *channel = MsgChannelAcquire(channelId, ownerKey, &maxRecvBytes);
    if (!channel)
        return nullptr;
    MsgConn *mc = new MsgConn;
    mc->channel = channel;
    mc->channelId = channelId;
    mc->decodeBytes = maxRecvBytes < 4 ? 4 : maxRecvBytes;
    mc->decode = (u8 *)MEM_ALLOC(mc->decodeBytes, 0);
    memset(mc->decode, 0, mc->decodeBytes);
    return mc;
}

void SessionKey(MsgConn *mc, const u8 key[MSG_SECRET_BYTES]) {
    mc->mode = MSGCONN_MODE_ENCRYPTED;
    MsgCipherInit(&mc->recvCipher, MSG_SECRET_BYTES, key);
    MsgCipherInit(&mc->sendCipher, MSG_SECRET_BYTES, key);
}

// A complete handshake record; false refuses the run.
bool HandshakeRecord(MsgConn *mc, const u8 *record, u32 length, void *param) {
    switch (record[0]) {
    case MSG_HANDSHAKE_KEY: {
        if (mc->mode != MSGCONN_MODE_HANDSHAKE || length != MSG_HANDSHAKE_KEY_BYTES)
            return false;
        u8 key[MSG_SECRET_BYTES];
        for (u32 i = 0; i < MSG_SECRET_BYTES; ++i)
            key[i] = record[2 + i] ^ mc->secret[i];
        SessionKey(mc, key);
        memset(key, 0, sizeof(key));
        memset(mc->secret, 0, sizeof(mc->secret));
        return mc->callback ? mc->callback(param, 0) != 0 : true;
    }
    case MSG_HANDSHAKE_REFUSE:
        if (mc->mode == MSGCONN_MODE_HANDSHAKE && length >= MSG_HANDSHAKE_REFUSE_MIN_BYTES && mc->callback) {
            u32 code;
            memcpy(&code, record + 2, 4);
            mc->callback(param, code);
        }
        return false;
    default:
        return false;
    }
}

u32 Refuse(MsgConn *mc) {
    mc->receiving = 0;
    return 0;
}

} // namespace

// --- Connections -------------------------------------------------------------

MsgConn *MsgConnCreate(ExeSocket *socket, u32 channelId, MsgConnEventProc callback, u32 paramBytes,
                       const void *params, u32 seedBytes, const void *seed) {
    MsgConn *mc = NewConn(channelId, nullptr);
    if (!mc)
        return nullptr;
    mc->socket = socket;
    mc->callback = callback;
    if (seedBytes && seed)
        memcpy(mc->secret, seed, seedBytes < MSG_SECRET_BYTES ? seedBytes : MSG_SECRET_BYTES);
    else
        NetRandomBytes(MSG_SECRET_BYTES, mc->secret);
    PendingPublic pub;
    KeyExchange(mc, paramBytes, params, &pub);
    // The record goes out now when there is a socket, else with the first
    // write procedure.
    if (socket) {
        WritePublicRecord(mc, pub.bytes, pub.count);
    } else {
        memcpy(mc->pendingPublic, pub.bytes, pub.count);
        mc->pendingPublicBytes = pub.count;
        mc->publicPending = true;
    }
    return mc;
}

MsgConn *MsgConnCreateServer(u32 channelId, const void *ownerKey, const u8 sessionKey[MSG_SECRET_BYTES],
                             MsgConnWriteProc writeProc, void *writeParam) {
    MsgConn *mc = NewConn(channelId, ownerKey);
    if (!mc)
        return nullptr;
    mc->writeProc = writeProc;
    mc->writeParam = writeParam;
    SessionKey(mc, sessionKey);
    return mc;
}

void MsgConnSetWriteProc(MsgConn *mc, MsgConnWriteProc writeProc, void *writeParam) {
    ASSERT(mc);
    ASSERT(!mc->socket);
    mc->writeProc = writeProc;
    mc->writeParam = writeParam;
    if (mc->publicPending && writeProc) {
        mc->publicPending = false;
        WritePublicRecord(mc, mc->pendingPublic, mc->pendingPublicBytes);
    }
}

void MsgConnDestroy(MsgConn *mc, bool closeSocket, u32 playerId) {
    ASSERT(mc);
    if (playerId) {
        MsgProp *prop = (MsgProp *)PropContextGetSlot(PROP_SLOT_MSG);
        ASSERT(prop);
        ASSERT(playerId < prop->msgConns.Count() && prop->msgConns[playerId] == mc);
        prop->msgConns[playerId] = nullptr;
    }
    MsgChannelRelease(mc->channel);
    if (closeSocket && mc->socket)
        SocketClose(mc->socket);
    mc->queueLink.Unlink();
    MsgCipherDestroy(&mc->recvCipher);
    MsgCipherDestroy(&mc->sendCipher);
    memset(mc->secret, 0, sizeof(mc->secret));
    MEM_FREE(mc->decode);
    delete mc;
}

u32 MsgConnReceive(MsgConn *mc, const void *bytes, u32 count, void *param) {
    ASSERT(mc);
    ASSERT(bytes || !count);
    if (PropIsInteractive())
        MsgPerfAdd(MSG_PERF_RECEIVED, count + 52);
    if (!mc->receiving)
        return 0;
    const u8 *run = (const u8 *)bytes;
    const u8 *end = run + count;

    // Handshake records, gathered across runs: a record may arrive in
    // pieces, as TCP may cut it anywhere.
    while (mc->mode == MSGCONN_MODE_HANDSHAKE && run < end) {
        while (mc->handshakeBytes < 2 && run < end)
            mc->handshake[mc->handshakeBytes++] = *run++;
        if (mc->handshakeBytes < 2)
            return 1;
        u32 length = mc->handshake[1];
        if (length < 2)
            return Refuse(mc);
        u32 take = length - mc->handshakeBytes;
        if (take > (u32)(end - run))
            take = (u32)(end - run);
        memcpy(mc->handshake + mc->handshakeBytes, run, take);
        mc->handshakeBytes += take;
        run += take;
        if (mc->handshakeBytes < length)
            return 1;
        mc->handshakeBytes = 0;
        bool ok = HandshakeRecord(mc, mc->handshake, length, param);
        memset(mc->handshake, 0, sizeof(mc->handshake));
        // A refused or turned-down exchange breaks the connection for good:
        // bytes still arriving before the socket closes are not decoded.
        if (!ok)
            return Refuse(mc);
    }
    if (run == end)
        return 1;

    // Enciphered messages, deciphered and decoded a piece at a time.
    u8 scratch[2920];
    while (run < end) {
        u32 piece = (u32)(end - run) < sizeof(scratch) ? (u32)(end - run) : (u32)sizeof(scratch);
        MsgCipherApply(&mc->recvCipher, piece, run, scratch);
        run += piece;
        mc->bitNext = scratch;
        mc->bitEnd = scratch + piece;
        u32 ok = MsgConnParse(mc, param);
        mc->bitNext = mc->bitEnd = nullptr;
        if (!ok)
            return Refuse(mc);
    }
    return 1;
}

void MsgConnWrite(MsgConn *mc, u32 bytes, const void *data) {
    ASSERT(mc);
    const u8 *src = (const u8 *)data;
    while (bytes) {
        u32 room = MSGCONN_SEND_BUFFER_BYTES - mc->sendBytes;
        u32 take = bytes < room ? bytes : room;
        memcpy(mc->sendBuffer + mc->sendBytes, src, take);
        mc->sendBytes += take;
        src += take;
        bytes -= take;
        if (mc->sendBytes == MSGCONN_SEND_BUFFER_BYTES)
            MsgConnFlush(mc);
    }
}

void MsgConnFlush(MsgConn *mc) {
    ASSERT(mc);
    if (!mc->sendBytes)
        return;
    if (mc->mode != MSGCONN_MODE_ENCRYPTED)
        AssertFail("mc->mode == MSGCONN_MODE_ENCRYPTED", __FILE__, __LINE__);
    u8 scratch[MSGCONN_SEND_BUFFER_BYTES];
    u32 bytes = mc->sendBytes;
    MsgCipherApply(&mc->sendCipher, bytes, mc->sendBuffer, scratch);
    mc->sendBytes = 0;
    RawWrite(mc, scratch, bytes);
    if (PropIsInteractive())
        MsgPerfAdd(MSG_PERF_SENT, bytes + 52);
}

void MsgConnSetDelay(MsgConn *mc, bool allowDelay) {
    ASSERT(mc);
    if (mc->socket)
        SocketSetOption(mc->socket, allowDelay);
}

void MsgConnSetQueue(MsgConn *mc, MsgQueue *queue) {
    ASSERT(mc);
    mc->queueLink.Unlink();
    mc->queue = queue;
    if (queue && mc->sendBytes)
        queue->conns.ListAddTail(mc);
}

void MsgConnQueueTouch(MsgConn *mc) {
    if (!mc->queue)
        return;
    mc->queueLink.Unlink();
    mc->queue->conns.ListAddTail(mc);
}

// --- Flush queue -------------------------------------------------------------

MsgQueue *MsgQueueCreate(u32 intervalMs) {
    MsgQueue *queue = new MsgQueue;
    queue->interval = intervalMs;
    queue->lastFlush = TimeGetMs() - intervalMs - 1;
    return queue;
}

void MsgQueueDestroy(MsgQueue *queue) {
    ASSERT(queue);
    while (MsgConn *mc = queue->conns.Head()) {
        mc->queueLink.Unlink();
        mc->queue = nullptr;
    }
    delete queue;
}

void MsgQueueSetInterval(MsgQueue *queue, u32 ms) {
    ASSERT(queue);
    queue->interval = ms;
}

void MsgQueueFlush(MsgQueue *msgQ) {
    ASSERT(msgQ);
    if (!msgQ->conns.Head())
        return;
    msgQ->lastFlush = TimeGetMs();
    while (MsgConn *mc = msgQ->conns.Head()) {
        mc->queueLink.Unlink();
        MsgConnFlush(mc);
    }
}

float MsgQueueGetTimeToFlush(MsgQueue *queue) {
    ASSERT(queue);
    if (!queue->conns.Head())
        return INFINITY;
    i32 ms = (i32)(queue->lastFlush + queue->interval - TimeGetMs());
    return (float)ms * 0.001f;
}

// --- Stream cipher -----------------------------------------------------------

void MsgCipherInit(MsgCipher *state, u32 keyBytes, const void *key) {
    ASSERT(state);
    if (!(keyBytes <= MSG_SECRET_BYTES))
        AssertFail("init", __FILE__, __LINE__);
    // The key is laid into a zeroed 20-byte block, mixed by five rounds of the
    // hash's first kind, and the mixed bytes key RC4.
    u8 block[MSG_SECRET_BYTES] = {};
    if (keyBytes)
        memcpy(block, key, keyBytes);
    CArray<u8> mixed;
    CryptDeriveKey(CRYPT_ALG_RC4, 0, MSG_SECRET_BYTES, block, &mixed);
    MsgCipherDestroy(state);
    state->key = new CRc4Key(mixed.Count(), mixed.m_data);
    memset(mixed.m_data, 0, mixed.Count());
    memset(block, 0, sizeof(block));
}

void MsgCipherApply(MsgCipher *state, u32 count, const void *source, void *destination) {
    ASSERT(state && state->key);
    state->key->Process((u8 *)destination, count, (const u8 *)source);
}

void MsgCipherDestroy(MsgCipher *state) {
    delete state->key;
    state->key = nullptr;
}

// --- Key-exchange parameters ---------------------------------------------------

const void *MsgGetDhParams(u32 *bytes) {
    ASSERT(bytes);
    if (!s_paramBytes) {
        *bytes = MSG_DH_PARAMS_BYTES;
        return s_testParams.block;
    }
    *bytes = s_paramBytes;
    return s_params;
}

bool MsgDhValueIsUsable(u32 valueBytes, const void *value, const void *prime) {
    ASSERT(value || !valueBytes);
    ASSERT(prime);
    CBignum v(valueBytes, value), limit(MSG_DH_KEY_BYTES, prime);
    // An odd prime above 3: p - 1 is p with its lowest bit cleared.
    if (!limit.Count() || !(limit[0] & 1) || (limit.Count() == 1 && limit[0] <= 3))
        return false;
    limit[0] &= ~1u;
    const bool aboveOne = v.Count() > 1 || (v.Count() == 1 && v[0] > 1);
    return aboveOne && v.Compare(limit) < 0;
}

void MsgSetDhParams(u32 bytes, const void *params) {
    if (!params) {
        s_paramBytes = 0;
        return;
    }
    // A block of the wrong size is kept (cut to the slot) and fails every exchange.
    u32 keep = bytes < sizeof(s_params) ? bytes : (u32)sizeof(s_params);
    memset(s_params, 0, sizeof(s_params));
    memcpy(s_params, params, keep);
    s_paramBytes = keep ? keep : 1;
}
