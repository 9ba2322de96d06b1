// The item module's messages on the game channel: the 56 the game server
// sends (ids 312-369 without 333 and 342) and the 34 the client sends (ids
// 108-142 without 125). The item client that handles them is still to come:
// until then every received message is logged once per id and dropped,
// except 320, which carries nothing the client uses and is accepted as it
// is.
#pragma once

#include "base/rtl/types.h"
#include "net/msg/msgdef.h"

// Rows of the item tables on the game channel.
constexpr u32 ITEM_MSG_RECV_COUNT = 56;
constexpr u32 ITEM_MSG_SEND_COUNT = 34;

// The one received message accepted and ignored.
constexpr u32 ITEM_MSG_SRV_IGNORED = 320;

// Registers both tables on the game channel; once, in the start-up
// registration of every module's rows.
void ItemMsgRegister();
// The rows, for the tests and for the test peer's mirror.
const MsgRecvEntry *ItemMsgGetRecvRows(u32 *count);
const MsgSendEntry *ItemMsgGetSendRows(u32 *count);
