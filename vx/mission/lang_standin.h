// Stand-in of the language table until the social and mission data are
// built: the twelve selectable languages (0 to 10 and 17), the text id of
// each one's name and the audio languages.
#pragma once

#include "base/rtl/types.h"

constexpr u32 LANG_INDEXES = 12;

// The language at a list index 0..11 (asserted).
u32 LangFromIndex(u32 index);
// The text id of the language's name; 0 for a language without one. The
// flag selects a form of the name (0: the plain name, the only one here).
u32 LangGetTextId(u32 language, u32 flag = 0);
// Non-zero for an audio language: 0..5 and 7.
u32 LangIsValid(u32 language);
