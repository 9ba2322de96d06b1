// The chat filter: every piece of player-written text the client shows
// passes through ChatFilterApply with the player's filter level before it is
// displayed. Three word lists work together: the compiled-in filter
// (FilterChatText), which honours the level; the player's own list in
// "ChatFilter.ini" in the user data folder, which always applies and is
// picked up again within a second of being saved; and the servers' list
// inside the message-of-the-day file, which applies at every level but 0.
//
// A list entry either censors a word (its letters become dashes) or
// suppresses the whole text (the text becomes empty and the caller drops
// it). Both files are text profiles with a section "ChatFilter" in which
// every key is one word; the key's first value is the action, "Censor" (also
// when empty) or "Suppress", and a second value "Word" makes the entry match
// whole words only:
//
//   [ChatFilter]
//   darn = Censor, Word
//
// Event-context thread only.
#pragma once

#include "base/rtl/array.h"
#include "base/rtl/types.h"

// Match kinds of a word-list entry.
constexpr char16_t CHAT_FILTER_WHOLE_WORD = u'w';
constexpr char16_t CHAT_FILTER_ANYWHERE = u'a';
// The player's file is looked at no more often than this.
constexpr u32 CHAT_FILTER_CHECK_MS = 1000;

// Filters the text in place at the level (0..3); a suppressed text comes
// back empty.
void ChatFilterApply(char16_t *text, u32 level);
// Applies one word list (entries {match kind, word, 0} back to back, then a
// 0): a suppress list empties the text at its first match and returns 1; a
// censor list dashes the first occurrence of each of its words. Only the
// first occurrence of a word is looked at.
u32 ChatFilterMatch(char16_t *text, const CArray<char16_t> &list, bool censor);
// Appends the entries of the profile file at the path to the two lists
// (without their closing 0); keys with an empty word or an action other than
// "Censor" and "Suppress" are skipped. False when the file could not be
// read, which is logged when asked.
bool ChatFilterLoad(const char16_t *path, CArray<char16_t> &censor, CArray<char16_t> &suppress, bool logFailure);

// --- Tests only ----------------------------------------------------------------
// Forgets both sources' lists, as at start-up.
void ChatFilterTestReset();
