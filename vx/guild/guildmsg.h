// The guild module's messages on the game channel: the 31 the game server
// sends (ids 281-311), which change the guild client's state (guildcli.h),
// and the 13 the client sends (ids 187-199), the guild client's requests.
#pragma once

#include "base/rtl/types.h"
#include "net/msg/msgdef.h"

// Rows of the guild tables on the game channel.
constexpr u32 GUILD_MSG_RECV_COUNT = 31;
constexpr u32 GUILD_MSG_SEND_COUNT = 13;

// Registers both tables on the game channel; once, in the start-up
// registration of every module's rows.
void GuildMsgRegister();
// The rows, for the tests and for the test peer's mirror.
const MsgRecvEntry *GuildMsgGetRecvRows(u32 *count);
const MsgSendEntry *GuildMsgGetSendRows(u32 *count);
