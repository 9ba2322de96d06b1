// Stand-in of the chat client until it is built: lines posted to a chat
// channel are counted and the last one kept for the tests instead of shown.
#pragma once

#include "base/rtl/array.h"
#include "base/rtl/types.h"

// Posts a line of coded text to a chat channel.
void CommCliPostMessage(u32 channel, const char16_t *codedText);
// Frees the saved texts.
void CommCliReleaseTexts();

// --- Tests only ----------------------------------------------------------------
// Lines posted since the reset, and the channel and coded text of the last.
u32 CommCliStandinGetPostedCount();
u32 CommCliStandinGetLast(CArray<char16_t> *codedText);
void CommCliStandinReset();
