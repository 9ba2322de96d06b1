// The party module's messages on the game channel: the 52 the game server
// sends (ids 440-492 without 487: the party, its members and invitations,
// battles and the party search) and the 27 the client sends (ids 160-186).
// The party client that handles them is still to come: until then every
// received message is logged once per id and dropped.
#pragma once

#include "base/rtl/types.h"
#include "net/msg/msgdef.h"

// Rows of the party tables on the game channel.
constexpr u32 PARTY_MSG_RECV_COUNT = 52;
constexpr u32 PARTY_MSG_SEND_COUNT = 27;

// Registers both tables on the game channel; once, in the start-up
// registration of every module's rows.
void PartyMsgRegister();
// The rows, for the tests and for the test peer's mirror.
const MsgRecvEntry *PartyMsgGetRecvRows(u32 *count);
const MsgSendEntry *PartyMsgGetSendRows(u32 *count);
