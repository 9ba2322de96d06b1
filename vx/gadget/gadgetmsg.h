// The gadget module's messages on the game channel: the 15 the game server
// sends (ids 266-280), handled by the gadget client (gadgetcli.h); the
// client sends none.
#pragma once

#include "base/rtl/types.h"
#include "net/msg/msgdef.h"

// Rows of the gadget tables on the game channel.
constexpr u32 GADGET_MSG_RECV_COUNT = 15;
constexpr u32 GADGET_MSG_SEND_COUNT = 0;

// Registers both tables on the game channel; once, in the start-up
// registration of every module's rows.
void GadgetMsgRegister();
// The rows, for the tests and for the test peer's mirror.
const MsgRecvEntry *GadgetMsgGetRecvRows(u32 *count);
