// The state behind the chat entry line. The chat window is destroyed and
// made again with the game view at every map change; what the player was
// typing and typed before survives here, from entering the game world until
// log-out: the history of sent lines with a browse cursor, the names of the
// players most recently whispered with, the unfinished texts of the message
// box and the whisper-name box, and the set of names offered for completion
// (recent whisper partners, party members, and friends and guild members
// who are online), rebuilt and announced whenever one of its sources
// changes.
//
// One set per process; event-context thread only.
#pragma once

#include "base/rtl/array.h"
#include "base/rtl/types.h"

constexpr u32 CHAT_EDIT_HISTORY_LINES = 50;
constexpr u32 CHAT_EDIT_WHISPER_NAMES = 8;
// The text of one completion name: the name as its one literal parameter.
constexpr u32 CHAT_EDIT_NAME_TEXT = 8;

enum : u32 {
    // The completion names changed: const CArray<char16_t> *, the set to copy
    // with ChatEditGetNameSet.
    UI_MSG_CHAT_NAMES_CHANGED = 0x1000007D,
};

// Empties everything (fragments: the empty text) and starts following the
// friend list's network events. Part of entering the game world.
void ChatEditReset();
// As ChatEditReset, but the fragments are left without even a terminator
// and the network events are no longer followed. Part of leaving the world.
void ChatEditClear();
// The completion names are kept only while a game view exists.
void ChatEditEnableNames();
void ChatEditDisableNames();
// Rebuilds the completion names: the root frame calls it when the own party
// or guild or their members changed.
void ChatEditNamesChanged();

// Remembers a sent line (non-empty, asserted). A recalled line sent again
// unchanged is not stored again; at most CHAT_EDIT_HISTORY_LINES are kept.
void ChatEditHistoryAdd(const char16_t *text);
// Browses one line back (stopping at the oldest) or forward; null when there
// is no line that way.
const char16_t *ChatEditHistoryOlder();
const char16_t *ChatEditHistoryNewer();
// The next browse starts after the last line sent or recalled.
void ChatEditHistoryReset();

// Puts a name first among the recent whisper names (while names are enabled).
void ChatEditAddWhisperName(const char16_t *name);
// The most recent whisper name, or null.
const char16_t *ChatEditGetLastWhisperName();

// The unfinished texts, terminator included, and whether their box had the
// keyboard focus (returned).
u32 ChatEditGetMessageFragment(CArray<char16_t> *text, u32 *hadFocus);
u32 ChatEditGetWhisperNameFragment(CArray<char16_t> *text, u32 *hadFocus);
void ChatEditSetMessageFragment(const char16_t *text, u32 hadFocus);
void ChatEditSetWhisperNameFragment(const char16_t *text, u32 hadFocus);

// A copy of the completion names: coded texts back to back, each with its
// terminator.
void ChatEditGetNameSet(CArray<char16_t> *packedEncodedTextSet);
