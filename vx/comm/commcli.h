// The communication client: the one way any part of the client puts a line
// of text into the chat, and the chat protocol on the game connection. It
// sends the player's chat lines and commands to the game server (107) and
// keeps the last COMM_STORED_TEXTS of them, so that the game server can ask
// for one to be forwarded to the authentication server (265); it posts
// locally made lines to every frame subscribed to UI_MSG_CHAT_MESSAGE; and
// it maps the result codes of chat-related replies to text ids.
//
// No property context: the stored texts are one ring for the process. Client
// thread only.
#pragma once

#include "base/rtl/types.h"
#include "net/msg/msgdef.h"

// Game channel ids.
constexpr u32 COMM_MSG_CLI_CHAT = 107;    // u32 agent id, text of COMM_CHAT_CHARS
constexpr u32 COMM_MSG_SRV_FORWARD = 265; // u32 index of a stored text
// Units of the chat text field, terminator included: a longer line goes out
// cut to COMM_CHAT_CHARS - 1 characters.
constexpr u32 COMM_CHAT_CHARS = 138;
// Texts kept for forwarding; the n-th text sent since the reset lies in slot
// n mod COMM_STORED_TEXTS.
constexpr u32 COMM_STORED_TEXTS = 16;

// Registers the chat rows (one each way) on the game channel; once, in the
// start-up registration of every module's rows.
void CommCliRegister();
// The rows, for the tests and the test peer's mirror.
const MsgRecvEntry *CommCliGetRecvRows(u32 *count);
const MsgSendEntry *CommCliGetSendRows(u32 *count);

// Stores a copy of the whole `text` in the next slot of the ring (freeing the
// text there), then sends it as 107 with `agentId` (the agent the line
// refers to, 0 for none), cut to COMM_CHAT_CHARS - 1 characters. Without a
// game connection the text is stored and nothing is sent. The text begins
// with its channel designator, or "/" for a command.
void CommCliSendChat(const char16_t *text, u32 agentId);
// Broadcasts UI_MSG_CHAT_MESSAGE {channel, text} with the player-id
// parameters (types 13 to 15) of `codedText` replaced by the players' names.
// The text must be a valid coded text (the caller builds it with
// TextEncodeId or TextEncodeIdParams). The broadcast text lives only during
// the call.
void CommCliPostMessage(u32 channel, const char16_t *codedText);
// The text id of a server result code of a chat-related reply; 0 for a code
// that has no text.
u32 CommCliGetCodeText(u32 code);
// The receive handler of 265: forwards the stored text it names.
u32 CommCliOnForwardRequest(const void *msg, void *param);
// Hands the text of slot `index` to the authentication server (sent when
// that connection exists). An index of COMM_STORED_TEXTS or more, or an
// empty slot, does nothing; returns whether a text was handed on.
bool CommCliForwardStored(u32 index);
// Empties the ring and starts the numbering again at slot 0: every game
// connection numbers its texts from the first. Part of leaving a game.
void CommCliReset();
// Empties the ring; the next text still goes to the slot after the last.
void CommCliClearStored();

// --- Tests only ------------------------------------------------------------------
// The text in a slot (null when empty) and the slot the next text goes to.
const char16_t *CommCliGetStored(u32 slot);
u32 CommCliGetWriteIndex();
