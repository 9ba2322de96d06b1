// Stand-in of the network client's start and stop until the request layer is
// built (the connection layer and its authentication server are real):
// it keeps no connection and shows nothing; each call is noted in the call
// trace (base/rtl/calltrace.h). Shutting down without a start is accepted.
#pragma once

#include "base/rtl/types.h"

// 1, or 0 when a test asked for a failure (NetClientStandinSetInitResult).
u32 NetClientInit(u32 port);
void NetClientShutdown();

// --- Tests only ----------------------------------------------------------------
void NetClientStandinSetInitResult(u32 result);
// The last port.
u32 NetClientStandinGetPort();
