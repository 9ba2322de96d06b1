// The item module's messages on the game channel: the 56 the game server
// sends (ids 312-369 without 333 and 342) and the 34 the client sends (ids
// 108-142 without 125). The handlers keep the item client's records and
// tell the interface what changed; a message naming an inventory, bag or
// item the client does not hold, a taken or missing slot, or an item id of
// ITEM_ID_LIMIT or more is logged once per id and dropped. 320 carries
// nothing the client uses and is accepted as it is.
#pragma once

#include "base/rtl/types.h"
#include "net/msg/msgdef.h"

// Rows of the item tables on the game channel.
constexpr u32 ITEM_MSG_RECV_COUNT = 56;
constexpr u32 ITEM_MSG_SEND_COUNT = 34;

// The one received message accepted and ignored.
constexpr u32 ITEM_MSG_SRV_IGNORED = 320;

// Field sizes of the received messages (characters include the
// terminator).
constexpr u32 ITEM_MSG_BOOK_TEXT_CHARS = 8;
constexpr u32 ITEM_MSG_CUSTOM_NAME_CHARS = 32;
constexpr u32 ITEM_MSG_BASE_NAME_CHARS = 64;
constexpr u32 ITEM_MSG_CODES = 64;
constexpr u32 ITEM_MSG_RELAY_VALUES = 3;
// The kind of result the interface hears of.
constexpr u32 ITEM_MSG_RESULT_KIND = 3;
// The longest assignment a server's seconds may ask for: a day.
constexpr u32 ITEM_MSG_ASSIGN_MAX_MS = 24u * 60 * 60 * 1000;

// Registers both tables on the game channel; once, in the start-up
// registration of every module's rows.
void ItemMsgRegister();
// The rows, for the tests and for the test peer's mirror.
const MsgRecvEntry *ItemMsgGetRecvRows(u32 *count);
const MsgSendEntry *ItemMsgGetSendRows(u32 *count);
