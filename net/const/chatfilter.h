// The chat filter: censors the words of a compiled-in word list in chat text
// at the filter level the player chose (0 off, 1 to 3). The comparison runs
// on a normalised copy (full-width forms as ASCII, lower case, katakana as
// hiragana, punctuation as spaces), so a listed word is found however it is
// written; its characters in the caller's text become '-'.
#pragma once

#include "base/rtl/types.h"

constexpr u32 FILTER_LEVELS = 3;

// A record of the word trie.
struct FilterRec {
    u16 character;
    u16 firstChild;
    u16 childCount;
    u8 level[FILTER_LEVELS]; // the action at filter levels 1, 2 and 3
};

// Actions of a trie record at a level.
enum : u8 {
    FILTER_ACTION_CONTINUE = 0,   // no match ends here
    FILTER_ACTION_NO_SPACE = 1,   // the match counts when it holds no space
    FILTER_ACTION_MATCH = 2,      // the match counts
    FILTER_ACTION_WORD_START = 3, // as 1, when the match began at the start of a word
    FILTER_ACTION_WHOLE_WORD = 4, // as 3, when the text ends or a space follows
};

// Censor text in place at filter level 1 to 3; level 0 and levels above 3
// leave it untouched.
void FilterChatText(char16_t *text, u32 level);

// The normalised form of one character that the filter compares.
char16_t FilterNormalizeChar(char16_t c);

// The longest listed word: the matcher keeps one cursor more than this.
u32 FilterLongestWord();
