// The character client's registration on channel 0 and its road out to the
// server.
#include "vx/char/charproto.h"

#include "base/os/win32/exe/errdump/ederror.h"
#include "base/rtl/log.h"
#include "net/msg/msgconn.h"
#include "vx/net/cli/gcgame.h"

#include <cstring>

void CharProtoRegister() {
    u32 sendCount = 0;
    u32 recvCount = 0;
    const MsgSendEntry *sendRows = CharProtoGetSendRows(&sendCount);
    const MsgRecvEntry *recvRows = CharProtoGetRecvRows(&recvCount);
    MsgChannelRegister(GC_GAME_CHANNEL, nullptr, sendRows, sendCount, recvRows, recvCount);
}

void CharProtoSend(u32 bytes, const void *record) {
    ASSERT(record);
    ASSERT(bytes >= sizeof(u32));
    // A request may come from the interface after the connection ended; the
    // message layer itself drops what comes before the key exchange.
    MsgConn *conn = GcGetGameConn();
    if (!conn) {
        u32 id;
        memcpy(&id, record, sizeof(id));
        LogMsg(2, "CharProtoSend (message %u): No game connection; dropped", id);
        return;
    }
    MsgConnSend(conn, bytes, record);
}
