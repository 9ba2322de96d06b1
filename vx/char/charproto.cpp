// The character client's message tables and forwarders.
#include "vx/char/charproto.h"

#include "base/os/win32/exe/errdump/ederror.h"
#include "net/msg/msgconn.h"
#include "vx/char/charcli_standin.h"
#include "vx/net/cli/gcgame.h"

#include <cstring>

namespace {

const u32 SRV_AGENT_VALUE[] = {CHAR_MSG_SRV_AGENT_VALUE, CHAR_MSG_U32, CHAR_MSG_AGENT, CHAR_MSG_U32};
const u32 SRV_AGENT_VALUE_SOURCE[] = {CHAR_MSG_SRV_AGENT_VALUE_SOURCE, CHAR_MSG_U32, CHAR_MSG_AGENT,
                                      CHAR_MSG_AGENT, CHAR_MSG_U32};
const u32 SRV_AGENT_FLOAT[] = {CHAR_MSG_SRV_AGENT_FLOAT, CHAR_MSG_U32, CHAR_MSG_AGENT, CHAR_MSG_U32};
const u32 SRV_AGENT_FLOAT_SOURCE[] = {CHAR_MSG_SRV_AGENT_FLOAT_SOURCE, CHAR_MSG_U32, CHAR_MSG_AGENT,
                                      CHAR_MSG_AGENT, CHAR_MSG_U32};

// The decoded records.
struct MsgAgentValue {
    u32 id, type, agent, value;
};
struct MsgAgentValueSource {
    u32 id, type, agent, sourceAgent, value;
};

float AsFloat(u32 bits) {
    float f;
    memcpy(&f, &bits, sizeof(f));
    return f;
}

u32 RecvAgentValue(const void *msg, void *) {
    MsgAgentValue m;
    memcpy(&m, msg, sizeof(m));
    CharCliOnAgentValue(m.type, m.agent, 0, m.value);
    return 1;
}

u32 RecvAgentValueSource(const void *msg, void *) {
    MsgAgentValueSource m;
    memcpy(&m, msg, sizeof(m));
    CharCliOnAgentValue(m.type, m.agent, m.sourceAgent, m.value);
    return 1;
}

u32 RecvAgentFloat(const void *msg, void *) {
    MsgAgentValue m;
    memcpy(&m, msg, sizeof(m));
    CharCliOnAgentFloat(m.type, m.agent, 0, AsFloat(m.value));
    return 1;
}

u32 RecvAgentFloatSource(const void *msg, void *) {
    MsgAgentValueSource m;
    memcpy(&m, msg, sizeof(m));
    CharCliOnAgentFloat(m.type, m.agent, m.sourceAgent, AsFloat(m.value));
    return 1;
}

#define RECV_ROW(name, handler) {name, (u32)(sizeof(name) / sizeof(name[0])), handler}

// In handler order; registration places each row at its id.
const MsgRecvEntry s_recvTable[] = {
    RECV_ROW(SRV_AGENT_VALUE, RecvAgentValue),
    RECV_ROW(SRV_AGENT_VALUE_SOURCE, RecvAgentValueSource),
    RECV_ROW(SRV_AGENT_FLOAT, RecvAgentFloat),
    RECV_ROW(SRV_AGENT_FLOAT_SOURCE, RecvAgentFloatSource),
};
constexpr u32 RECV_ROWS = sizeof(s_recvTable) / sizeof(s_recvTable[0]);
static_assert(RECV_ROWS <= CHAR_MSG_RECV_COUNT, "the receive table holds at most the server's messages");

} // namespace

void CharProtoRegister() {
    MsgChannelRegister(GC_GAME_CHANNEL, nullptr, nullptr, 0, s_recvTable, RECV_ROWS);
}

const MsgRecvEntry *CharProtoGetRecvRows(u32 *count) {
    ASSERT(count);
    *count = RECV_ROWS;
    return s_recvTable;
}

void CharProtoSend(u32 bytes, const void *record) {
    ASSERT(record);
    ASSERT(bytes >= sizeof(u32));
    // A request may come from the interface after the connection ended; the
    // message layer itself drops what comes before the key exchange.
    MsgConn *conn = GcGetGameConn();
    if (!conn)
        return;
    MsgConnSend(conn, bytes, record);
}
