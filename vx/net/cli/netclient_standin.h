// Stand-in of the network client's life cycle until the client is built:
// it keeps no connection and shows nothing; each call is noted in the call
// trace (base/rtl/calltrace.h). Shutting down without a start is accepted.
#pragma once

#include "base/rtl/types.h"

// 1, or 0 when a test asked for a failure (NetClientStandinSetInitResult).
u32 NetClientInit(u32 port);
void NetClientShutdown();
// Remembers the text (NetClientStandinGetAuthServer).
void NetClientSetAuthServer(const char16_t *text);

// --- Tests only ----------------------------------------------------------------
void NetClientStandinSetInitResult(u32 result);
// The last authentication server text, empty when none; the last port.
const char16_t *NetClientStandinGetAuthServer();
u32 NetClientStandinGetPort();
