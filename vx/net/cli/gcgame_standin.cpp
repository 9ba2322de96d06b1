// Stand-in of the game-server connection.
#include "vx/net/cli/gcgame_standin.h"

#include "base/rtl/calltrace.h"
#include "vx/net/cli/gcconn.h"
#include "vx/net/cli/gcrequest.h"

#include <cstring>

namespace {

// GcGameConnect captures an attempt here, and a test then plays the server's part:
// GcGameStandinHandshake completes the waiting request with a code, and GcGameStandinSetError ends
// the connection. A nonzero s_transId marks an attempt as pending; both calls clear it, as does
// GcGameDisconnect.
u32 s_transId;
u32 s_error;
ExeSockAddr s_address;
u8 s_record[64];

} // namespace

void GcGameRegister() {}

void GcGameUnregister() {}

void GcGameConnect(u32 transId, const ExeSockAddr *address, u32 connectBytes, const void *connectData) {
    CallTraceNote("GcGameConnect");
    s_transId = transId;
    s_error = 0;
    s_address = *address;
    memset(s_record, 0, sizeof(s_record));
    // Copies at most 64 bytes; a shorter record, say 20 bytes, leaves the other 44 zero from the
    // memset.
    memcpy(s_record, connectData, connectBytes < sizeof(s_record) ? connectBytes : sizeof(s_record));
}

u32 GcGameOnEvent(u32 code, ExeSocket *, u32, const void *, void **) {
    return code == GC_CONN_CONNECTED ? 0 : 1;
}

void GcGameDisconnect() {
    CallTraceNote("GcGameDisconnect");
    if (!s_error)
        s_error = 1;
    s_transId = 0;
}

MsgConn *GcGetGameConn() {
    return nullptr;
}

u32 GcGameGetError() {
    return s_error;
}

bool GcGameIsConnecting() {
    return s_transId != 0;
}

u32 GcGameStandinTransId() {
    return s_transId;
}

void GcGameStandinLastRecord(ExeSockAddr *address, u8 record[64]) {
    *address = s_address;
    memcpy(record, s_record, sizeof(s_record));
}

void GcGameStandinHandshake(u32 code) {
    // The id is taken and cleared first, so a completion that starts a new attempt does not have
    // its id wiped afterwards.
    u32 transId = s_transId;
    s_transId = 0;
    GcOnResult(transId, code);
    GcRunCompletions();
}

void GcGameStandinSetError(u32 reason) {
    s_error = reason;
    s_transId = 0;
}

void GcGameStandinReset() {
    s_transId = 0;
    s_error = 0;
    memset(&s_address, 0, sizeof(s_address));
    memset(s_record, 0, sizeof(s_record));
}
