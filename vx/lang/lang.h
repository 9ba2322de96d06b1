// The languages players choose for chat districts, party search and the
// interface: one list in display order with the player's own language first,
// the texts that name each language, and which languages the interface
// itself supports.
#pragma once

#include "base/rtl/types.h"

// The number of languages in the list.
constexpr u32 LANG_ENUM_COUNT = 12;
// The text of a language that has no name.
constexpr u32 LANG_TEXT_NONE = 100298;

u32 LangGetEnumCount();
// The language at a list position below LangGetEnumCount (asserted). The
// list is 0 to 10 and 17, with the language of the user's locale moved to the
// front when it is one of them; the order is fixed before the program starts.
u32 LangGetEnum(u32 index);
// Whether the interface is offered in the language: 0 to 5 and 7.
bool LangIsValid(u32 language);
// The language itself when the interface has it; else the locale's language
// when the interface has that; else English (0).
u32 LangValidate(u32 language);
// The text naming the language; LANG_TEXT_NONE for an unlisted one. The
// alternative set is the second naming that the party search list can show.
u32 LangGetTextId(u32 language);
u32 LangGetAltTextId(u32 language);

// --- Tests only ----------------------------------------------------------------
// Orders the list again by the current locale, as at start-up.
void LangTestReorder();
