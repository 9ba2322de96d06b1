// Chat lines, dialog texts and the server's notices (see chclichat.h).
#include "vx/char/cli/chclichat.h"

#include "base/rtl/array.h"
#include "base/rtl/log.h"
#include "base/rtl/mem.h"
#include "base/rtl/str.h"
#include "engine/frame/framedispatch.h"
#include "engine/text/text.h"
#include "vx/char/chardata.h"
#include "vx/char/cli/chcliface.h"
#include "vx/char/cli/chclicontext.h"
#include "vx/friend/friend.h"
#include "vx/ui/ui.h"

namespace {

// Item record words the item list notice fills.
constexpr u32 ITEM_WORD_ID = 0, ITEM_WORD_KIND_MARK = 2, ITEM_WORD_KIND = 3, ITEM_WORD_VALUE = 5,
              ITEM_WORD_PRICE = 6, ITEM_WORD_FLAG = 8;
// Written into every record of the list, whatever the item's own kind is.
constexpr u32 ITEM_KIND_MARK = 20;
// Any nonzero flag of an offer becomes this one value; otherwise the word stays 0.
constexpr u32 ITEM_FLAG_SET = 2;

// Appends a piece to an accumulator: the piece overwrites the terminator of
// the text held, and a terminator follows. A text that would pass the cap
// is dropped whole.
void AccumAppend(const char *operation, CArray<char16_t> &accum, const char16_t *piece) {
    // A missing piece leaves the text gathered so far as it was.
    if (!piece) {
        LogMsg(2, "%s: No text", operation);
        return;
    }
    // The array's count includes the terminator, so the new piece starts one unit before the end.
    // Holding "abc" the count is 4 and start is 3; appending "de" makes the count 6, with the
    // terminator at index 5. An empty array starts at 0.
    const u32 start = accum.Count() ? accum.Count() - 1 : 0;
    const u32 chars = StrLen(piece);
    // The cap counts the terminator too: a text that fills exactly CHAR_TEXT_ACCUM_MAX units with
    // it is still accepted. After a drop, the next piece begins a new text.
    if (start + chars + 1 > CHAR_TEXT_ACCUM_MAX) {
        LogMsg(2, "%s (%u units held, %u more): Text longer than %u units; dropped", operation, start, chars,
               CHAR_TEXT_ACCUM_MAX);
        ArrayClear(accum);
        return;
    }
    // The array is resized before the address of the target is taken, because growing may move its
    // storage.
    ArraySetCount(accum, start + chars + 1);
    StrCopy(&accum[start], piece, chars + 1);
}

// The accumulated chat text when it is a valid coded text; else null, the
// reason logged and the accumulator emptied.
const char16_t *TakeChatText(const char *operation, CharCliContext *context) {
    // On success the pointer returned leads into the accumulator itself, not to a copy. Callers
    // must finish their broadcast before they clear the array, and must clear it themselves; only
    // the invalid text is cleared here.
    if (!context->chatTextAccum.Count()) {
        LogMsg(2, "%s: No chat text accumulated", operation);
        return nullptr;
    }
    if (!TextValidateCoded(context->chatTextAccum.m_data)) {
        LogMsg(2, "Invalid coded string received from server");
        ArrayClear(context->chatTextAccum);
        return nullptr;
    }
    return context->chatTextAccum.m_data;
}

// Whether the friend list ignores the player (by the name as received).
bool PlayerIsIgnored(u32 playerId) {
    // Id 0 stands for a line that names no player, so there is nobody to ignore.
    if (!playerId)
        return false;
    // A player whose name is missing or empty counts as not ignored, so the line is shown.
    const char16_t *name = CharCliPlayerGetAccount(playerId);
    return name && *name && FriendIsIgnored(name);
}

// Callback for TextSubstituteParams, which turns a player id found in a text's parameters into a
// name.
const char16_t *ResolvePlayerName(u32 playerId) {
    return CharCliPlayerGetName(playerId);
}

// The text with its player name parameters filled in.
const char16_t *SubstituteNames(const char16_t *text) {
    return TextSubstituteParams(text, TEXT_PARAM_RESOLVE1, TEXT_PARAM_LAST, ResolvePlayerName);
}

// Appends the speaker's gender mark: the player's, else the controlled
// player's when the line names nobody.
const char16_t *AppendGenderMark(CharCliContext *context, u32 playerId, const char16_t *text) {
    // When neither the line nor the context gives a player id, or the id lies beyond the player
    // table, the text goes back without a mark.
    const u32 id = playerId ? playerId : context->controlledPlayerId;
    if (!id || id >= context->playerArray.Count())
        return text;
    // The sex is packed with other appearance data, so it is unpacked from its word of the
    // player's record; any nonzero result selects the female mark.
    const u32 female = CharDataAppearanceUnpack(CHAR_APPEARANCE_SLOT_SEX, context->playerArray[id].appearance[3]);
    return TextConcatId(text, female ? CHAR_TEXT_MARK_FEMALE : CHAR_TEXT_MARK_MALE);
}

// A fixed-size text field of a message, or null when empty.
const char16_t *NullWhenEmpty(const char16_t *text) {
    // Lets a UI handler test the pointer alone to learn whether a text was given.
    return text && *text ? text : nullptr;
}

} // namespace

// --- Account name record -------------------------------------------------------------

void CharCliOnAccountInfo(const char16_t *name, const u32 values[CHAR_ACCOUNT_VALUES]) {
    CharCliContext *context = CharCliGetContext();
    // The record is created once. A second message is refused and leaves the first record as it
    // is, until CharCliChatClear frees it.
    if (context->acctNameData) {
        LogMsg(2, "CharCliOnAccountInfo: !context->acctNameData");
        return;
    }
    CharAccountInfo *info = (CharAccountInfo *)MEM_ALLOC(sizeof(CharAccountInfo), 0);
    MemZero(info, sizeof(*info));
    // The record owns its name as a heap copy, and a null name becomes an empty one. The name is
    // therefore a string that can be freed and replaced without a special case.
    info->name = StrDup(name ? name : u"");
    // The size comes from the record's member, because the array parameter is really a pointer and
    // its sizeof would give the size of that pointer.
    MemCopy(info->values, values, sizeof(info->values));
    // Stored before the broadcast, so a handler that calls CharCliGetAccountInfo already finds the
    // record.
    context->acctNameData = info;
    FrameBroadcast(UI_MSG_ACCOUNT_INFO_CREATED, info, nullptr);
}

void CharCliOnAccountName(const char16_t *name) {
    CharAccountInfo *info = CharCliGetContext()->acctNameData;
    if (!info) {
        LogMsg(2, "CharCliOnAccountName: context->acctNameData");
        return;
    }
    // Only the name is replaced and the record stays at its address. A name pointer read from the
    // record earlier is no longer valid after this.
    MEM_FREE((void *)info->name);
    info->name = StrDup(name ? name : u"");
    FrameBroadcast(UI_MSG_ACCOUNT_NAME_CHANGED, info, nullptr);
}

void CharCliOnAccountValues(const u32 values[CHAR_ACCOUNT_VALUES]) {
    CharAccountInfo *info = CharCliGetContext()->acctNameData;
    if (!info) {
        LogMsg(2, "CharCliOnAccountValues: context->acctNameData");
        return;
    }
    // The values are overwritten in place, so pointers to the record stay good and its name is
    // untouched.
    MemCopy(info->values, values, sizeof(info->values));
    FrameBroadcast(UI_MSG_ACCOUNT_VALUES_CHANGED, info, nullptr);
}

// Null until the account info message has arrived, and again after CharCliChatClear.
const CharAccountInfo *CharCliGetAccountInfo() {
    return CharCliGetContext()->acctNameData;
}

// --- Notices -----------------------------------------------------------------------

void CharCliOnAnnouncement(const char16_t *text) {
    FrameBroadcast(UI_MSG_OPEN_ANNOUNCEMENT, (void *)text, nullptr);
}

void CharCliOnServerMessage(const char16_t *shortText, const char16_t *text, u32 value, u32 extra) {
    CharUiServerMessage payload = {NullWhenEmpty(shortText), NullWhenEmpty(text), value, -1.0f, extra};
    FrameBroadcast(UI_MSG_SERVER_MESSAGE, &payload, nullptr);
}

void CharCliOnItemList(u32 value, u32 count, const CharItemOffer *items) {
    // The records live in a fixed array on the stack, so a longer list is refused whole instead of
    // being cut short.
    if (count > CHAR_ITEM_LIST_MAX) {
        LogMsg(2, "CharCliOnItemList (count %u): More than %u items", count, CHAR_ITEM_LIST_MAX);
        return;
    }
    // Zeroed first because the loop fills only some of the words in each record.
    u32 records[CHAR_ITEM_LIST_MAX][CHAR_ITEM_RECORD_WORDS] = {};
    for (u32 i = 0; i < count; ++i) {
        records[i][ITEM_WORD_ID] = items[i].id;
        records[i][ITEM_WORD_KIND_MARK] = ITEM_KIND_MARK;
        records[i][ITEM_WORD_KIND] = items[i].kind;
        records[i][ITEM_WORD_VALUE] = items[i].value;
        records[i][ITEM_WORD_PRICE] = items[i].price;
        if (items[i].flag)
            records[i][ITEM_WORD_FLAG] = ITEM_FLAG_SET;
    }
    // The payload points at the local records, so a receiver must copy whatever it wants to keep
    // past the broadcast. An empty list is still announced, with a count of 0.
    CharUiItemList payload = {value, count, &records[0][0]};
    FrameBroadcast(UI_MSG_ITEM_LIST, &payload, nullptr);
}

void CharCliOnHint(u32 hintId, const char16_t *text, u32 seconds, u32 value, u32 extra) {
    // Ids with this bit belong to the client's own hints, so one from the server that carries it
    // is refused.
    if (hintId & UiMsgHint::HINT_ID_BIT_CLIENT) {
        LogMsg(2, "CharCliOnHint (hint %#x): !(hintId & UiMsgHint::HINT_ID_BIT_CLIENT)", hintId);
        return;
    }
    // An empty text is none; any other must be valid coded text.
    if (text && !*text)
        text = nullptr;
    if (text && !TextValidateCoded(text)) {
        LogMsg(2, "CharCliOnHint (hint %#x): Invalid coded string received from server", hintId);
        return;
    }
    // A duration in seconds, in milliseconds with half a second added (the
    // sum wraps as the 32-bit field does).
    UiMsgHint payload = {hintId, text, value, seconds * 1000 + 500, extra};
    // A hint of 3 seconds goes out with a duration of 3500.
    FrameBroadcast(UI_MSG_HINT_ADD, &payload, nullptr);
}

void CharCliOnNoticeValue(u32 value) {
    // The payload is the address of the parameter itself, valid only until this call returns.
    FrameBroadcast(UI_MSG_HINT_REMOVE, &value, nullptr);
}

void CharCliOnNotice(const CharNoticeRecord *record) {
    // A null record is handled as a programming error by assertion, unlike bad server data, which
    // the other handlers log and drop.
    if (!record)
        AssertFail("record", __FILE__, __LINE__);
    FrameBroadcast(UI_MSG_NOTICE, (void *)record, nullptr);
}

void CharCliOnVote(const char16_t *text, u32 value) {
    CharUiVote payload = {value, text};
    FrameBroadcast(UI_MSG_OPEN_VOTE, &payload, nullptr);
}

void CharCliOnAgentSpeech(u32 agent, const char16_t *name, u32 value, const char16_t *text) {
    // Here the text is required: a null one is refused like an invalid one, whereas a hint may
    // come without text.
    if (!text || !TextValidateCoded(text)) {
        LogMsg(2, "CharCliOnAgentSpeech (agent %u): Invalid coded string received from server", agent);
        return;
    }
    CharUiAgentSpeech payload = {agent, name, text, 0, value};
    FrameBroadcast(UI_MSG_AGENT_SPEECH, &payload, nullptr);
}

// --- Chat road -----------------------------------------------------------------------

void CharCliOnChatText(const char16_t *piece) {
    // Chat text arrives in pieces ahead of the message that says who spoke. The pieces gather in
    // the context until CharCliOnChatMessage, CharCliOnAgentChat, CharCliOnNamedChat or
    // CharCliOnPlayerChat takes them as one line.
    AccumAppend("CharCliOnChatText", CharCliGetContext()->chatTextAccum, piece);
}

void CharCliOnChatMessage(u32 playerId, u32 channel) {
    CharCliContext *context = CharCliGetContext();
    const char16_t *text = TakeChatText("CharCliOnChatMessage", context);
    if (!text)
        return;
    // An id out of range is logged, while an ignored player's line is dropped silently. Both paths
    // still reach the clear at the end, or the dropped text would run into the next line.
    if (playerId >= CHAR_ID_LIMIT) {
        LogMsg(2, "CharCliOnChatMessage (player %u): Player id out of range", playerId);
    } else if (!PlayerIsIgnored(playerId)) {
        // Names are filled in first and the gender mark is added to the result, so the mark is not
        // part of the text searched for parameters.
        CharUiChatMessage payload = {channel, AppendGenderMark(context, playerId, SubstituteNames(text))};
        FrameBroadcast(UI_MSG_CHAT_MESSAGE, &payload, nullptr);
    }
    ArrayClear(context->chatTextAccum);
}

void CharCliOnAgentChat(u32 agent, u32 channel, const char16_t *shortText) {
    CharCliContext *context = CharCliGetContext();
    const char16_t *text = TakeChatText("CharCliOnAgentChat", context);
    if (!text)
        return;
    // An agent is not a player, so neither the ignore list nor a gender mark applies.
    CharUiAgentChat payload = {channel, SubstituteNames(text), shortText, agent, 0};
    FrameBroadcast(UI_MSG_AGENT_CHAT, &payload, nullptr);
    ArrayClear(context->chatTextAccum);
}

void CharCliOnNamedChat(u32 channel, const char16_t *name, const char16_t *shortText) {
    CharCliContext *context = CharCliGetContext();
    const char16_t *text = TakeChatText("CharCliOnNamedChat", context);
    if (!text)
        return;
    // The speaker comes as a name, not an id, so the friend list is asked directly without a look
    // through the player table.
    if (!FriendIsIgnored(name)) {
        CharUiNamedChat payload = {channel, SubstituteNames(text), name, shortText};
        FrameBroadcast(UI_MSG_NAMED_CHAT, &payload, nullptr);
    }
    ArrayClear(context->chatTextAccum);
}

void CharCliOnPlayerChat(u32 playerId, u32 channel) {
    CharCliContext *context = CharCliGetContext();
    const char16_t *text = TakeChatText("CharCliOnPlayerChat", context);
    if (!text)
        return;
    // Same checks as CharCliOnChatMessage, but the line gets no gender mark and the payload
    // carries the player id.
    if (playerId >= CHAR_ID_LIMIT) {
        LogMsg(2, "CharCliOnPlayerChat (player %u): Player id out of range", playerId);
    } else if (!PlayerIsIgnored(playerId)) {
        CharUiPlayerChat payload = {channel, SubstituteNames(text), playerId};
        FrameBroadcast(UI_MSG_PLAYER_CHAT, &payload, nullptr);
    }
    ArrayClear(context->chatTextAccum);
}

// --- Dialog --------------------------------------------------------------------------

void CharCliOnDialogText(const char16_t *piece) {
    // Dialog pieces have their own accumulator, so chat that arrives between them does not mix
    // with them.
    AccumAppend("CharCliOnDialogText", CharCliGetContext()->dialogTextAccum, piece);
}

void CharCliOnNpcInteract(u32 agent) {
    CharCliContext *context = CharCliGetContext();
    // The turn toward the agent is skipped while no character is controlled; the dialog opens
    // regardless.
    if (context->playerControlledChar)
        CharCliFaceAgent(context->playerControlledChar, agent);
    // Unlike a chat line, an interaction needs no text: with nothing gathered, the payload carries
    // null.
    const char16_t *text = context->dialogTextAccum.Count() ? context->dialogTextAccum.m_data : nullptr;
    // A bad text is dropped; the interaction still opens.
    if (text && !TextValidateCoded(text)) {
        LogMsg(2, "CharCliOnNpcInteract (agent %u): Invalid coded string received from server", agent);
        text = nullptr;
    }
    CharUiNpcInteract payload = {1, agent, text};
    FrameBroadcast(UI_MSG_OPEN_NPC_INTERACT, &payload, nullptr);
    // Cleared after the broadcast because the payload points into the array. A rejected text is
    // cleared here as well, so the next dialog starts empty.
    ArrayClear(context->dialogTextAccum);
}

// --- Context ---------------------------------------------------------------------

void CharCliChatClear(CharCliContext *context) {
    // The name is freed before the record that holds its pointer. Setting the context's pointer to
    // null lets the next CharCliOnAccountInfo create a new record.
    if (CharAccountInfo *info = context->acctNameData) {
        MEM_FREE((void *)info->name);
        MEM_FREE(info);
        context->acctNameData = nullptr;
    }
    // Pieces still waiting for their message are discarded, so they cannot become the start of a
    // later line or dialog.
    ArrayClear(context->chatTextAccum);
    ArrayClear(context->dialogTextAccum);
}
