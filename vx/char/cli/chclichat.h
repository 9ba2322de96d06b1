// Chat lines, dialog texts and the server's notices. Long coded texts come
// in pieces that the character context accumulates (one accumulator for
// chat, one for the next dialog); a following message names the speaker and
// releases the text, checked and completed, to the interface as a UI
// message. The other notices forward their fields to the interface.
//
// Texts from the server reach the interface only when they are valid coded
// text; an accumulated text is capped at CHAR_TEXT_ACCUM_MAX units. Every
// message that lacks what it needs, or brings a bad text, is logged at
// severity 2 and broadcasts nothing; an accumulator that was used or broken
// is emptied either way, so one bad text never spoils the next.
#pragma once

#include "base/rtl/types.h"

// The most units an accumulated coded text holds, its terminator included.
constexpr u32 CHAR_TEXT_ACCUM_MAX = 4096;
// Values of the account name record.
constexpr u32 CHAR_ACCOUNT_VALUES = 6;
// Items of one item list notice.
constexpr u32 CHAR_ITEM_LIST_MAX = 32;
// Words of one item record of the item list notice.
constexpr u32 CHAR_ITEM_RECORD_WORDS = 30;
// The gender mark appended to a chat line: the speaker is female, male.
constexpr u32 CHAR_TEXT_MARK_FEMALE = 10;
constexpr u32 CHAR_TEXT_MARK_MALE = 11;

// UI messages of the chat road and the notices (payloads below).
enum : u32 {
    UI_MSG_AGENT_SPEECH = 0x1000000C,         // CharUiAgentSpeech
    UI_MSG_OPEN_ANNOUNCEMENT = 0x10000028,    // the text
    UI_MSG_SERVER_MESSAGE = 0x10000029,       // CharUiServerMessage
    UI_MSG_ACCOUNT_INFO_CREATED = 0x1000002A, // CharAccountInfo
    UI_MSG_ACCOUNT_NAME_CHANGED = 0x1000002B, // CharAccountInfo
    UI_MSG_ACCOUNT_VALUES_CHANGED = 0x1000002C, // CharAccountInfo
    UI_MSG_OPEN_VOTE = 0x1000006D,            // CharUiVote
    // UI_MSG_CHAT_MESSAGE (vx/ui/ui.h): CharUiChatMessage
    UI_MSG_AGENT_CHAT = 0x1000007F,           // CharUiAgentChat
    UI_MSG_NAMED_CHAT = 0x10000080,           // CharUiNamedChat
    UI_MSG_PLAYER_CHAT = 0x10000081,          // CharUiPlayerChat
    UI_MSG_NOTICE = 0x100000A1,               // CharNoticeRecord
    UI_MSG_OPEN_NPC_INTERACT = 0x100000A4,    // CharUiNpcInteract
    UI_MSG_ITEM_LIST = 0x100000B5,            // CharUiItemList
    UI_MSG_HINT_ADD = 0x100000DF,             // UiMsgHint
    UI_MSG_HINT_REMOVE = 0x100000E0,          // the hint id (const u32 *)
};

// Payloads. Texts are zero-terminated UTF-16, valid during the broadcast.
struct CharUiChatMessage {
    u32 channel;
    const char16_t *text;
};
struct CharUiAgentChat {
    u32 channel;
    const char16_t *text;
    const char16_t *shortText;
    u32 agent;
    u32 reserved;
};
struct CharUiNamedChat {
    u32 channel;
    const char16_t *text;
    const char16_t *name;
    const char16_t *shortText;
};
struct CharUiPlayerChat {
    u32 channel;
    const char16_t *text;
    u32 playerId;
};
struct CharUiServerMessage {
    const char16_t *shortText; // null when empty
    const char16_t *text;      // null when empty
    u32 value;
    float seconds;             // always -1
    u32 extra;
};
struct CharUiItemList {
    u32 value;
    u32 count;
    const u32 *records; // count records of CHAR_ITEM_RECORD_WORDS words
};
// A hint of the HUD: its id (the key of the hint queue), its coded text
// (null: none), the picture's file id (0: none), how long it shows (0: for
// as long as its text takes to read) and its kind (6 to 13 name the skill
// bar's slots 0 to 7).
struct UiMsgHint {
    // Hint ids of the client's own hints carry this bit; the server's never do.
    static constexpr u32 HINT_ID_BIT_CLIENT = 0x10000000;
    u32 hintId;
    const char16_t *text;
    u32 imageFileId;
    u32 displayMs;
    u32 kind;
};
struct CharUiNpcInteract {
    u32 kind; // always 1
    u32 agent;
    const char16_t *text; // the dialog's coded text, or null
};
struct CharUiAgentSpeech {
    u32 agent;
    const char16_t *name;
    const char16_t *text;
    u32 reserved;
    u32 value;
};
struct CharUiVote {
    u32 value;
    const char16_t *text;
};
// The notice record of message 126, also raised by the gadget client.
struct CharNoticeRecord {
    u32 value;
    const char16_t *text;
    u32 a;
    u32 b;
};
// The account name record: the name, the six values and a reserved word.
struct CharAccountInfo {
    const char16_t *name;
    u32 values[CHAR_ACCOUNT_VALUES];
    u32 reserved;
};
// One item of the item list notice as the server sends it.
struct CharItemOffer {
    u32 id;
    u32 kind;
    u32 value;
    u32 price;
    u32 flag;
};

// --- Entry points of the server's messages ----------------------------------------------
// 49: the account name record is made (once per game).
void CharCliOnAccountInfo(const char16_t *name, const u32 values[CHAR_ACCOUNT_VALUES]);
// 50, 51: the record's name, its values.
void CharCliOnAccountName(const char16_t *name);
void CharCliOnAccountValues(const u32 values[CHAR_ACCOUNT_VALUES]);
// 52: an announcement text.
void CharCliOnAnnouncement(const char16_t *text);
// 61: a server message box.
void CharCliOnServerMessage(const char16_t *shortText, const char16_t *text, u32 value, u32 extra);
// 93: a piece of the next chat text.
void CharCliOnChatText(const char16_t *piece);
// 94: a player speaks the accumulated text on a channel.
void CharCliOnChatMessage(u32 playerId, u32 channel);
// 95: an agent speaks the accumulated text.
void CharCliOnAgentChat(u32 agent, u32 channel, const char16_t *shortText);
// 96: a named sender speaks the accumulated text.
void CharCliOnNamedChat(u32 channel, const char16_t *name, const char16_t *shortText);
// 97: a player's line to the local player.
void CharCliOnPlayerChat(u32 playerId, u32 channel);
// 120: an item list (at most CHAR_ITEM_LIST_MAX items).
void CharCliOnItemList(u32 value, u32 count, const CharItemOffer *items);
// 122: a hint lasting `seconds`.
void CharCliOnHint(u32 hintId, const char16_t *text, u32 seconds, u32 value, u32 extra);
// 123: a notice value.
void CharCliOnNoticeValue(u32 value);
// 126 (and the gadget client's own notice): forwards the record.
void CharCliOnNotice(const CharNoticeRecord *record);
// 128: a piece of the next dialog text.
void CharCliOnDialogText(const char16_t *piece);
// 129: an interaction with an agent opens with the accumulated dialog text.
void CharCliOnNpcInteract(u32 agent);
// 159: an agent says a coded text.
void CharCliOnAgentSpeech(u32 agent, const char16_t *name, u32 value, const char16_t *text);
// 254: a vote opens.
void CharCliOnVote(const char16_t *text, u32 value);

// --- Accessors ---------------------------------------------------------------------
// The account name record, or null before message 49.
const CharAccountInfo *CharCliGetAccountInfo();

// --- Context ---------------------------------------------------------------------
struct CharCliContext;
// Frees the account record and empties both accumulators of the context
// (leaving a game, the context's end).
void CharCliChatClear(CharCliContext *context);
