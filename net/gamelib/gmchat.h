// Chat text rules: before a chat line or a name from the social windows is
// sent, only the character ranges the player's territory allows are kept.
#pragma once

#include "base/rtl/types.h"

// Chat failure flags.
enum : u32 {
    CHAT_FAIL_TOO_LONG = 0x1,   // truncated
    CHAT_FAIL_CHARACTER = 0x2,  // a character without a range, or a control character
    CHAT_FAIL_TERRITORY = 0x8,  // a character the territory does not allow
};
constexpr u32 CHAT_RESULT_FAILED = 138;
// Territories 0 to 7; any value above counts as 0.
constexpr u32 CHAT_TERRITORIES = 8;

// The range mask and CJK class mask of a territory.
u32 GmChatGetRangeMask(u32 territory);
u32 GmChatGetCjkClassMask(u32 territory);

// Copy and check a text: offending characters become '#'; returns
// CHAT_RESULT_FAILED when any failure flag is set, else 0. With
// unrestricted set every range is allowed. dst is always terminated within
// maxDstChars.
u32 GmChatTextValidate(char16_t *dst, const char16_t *src, u32 maxDstChars, u32 territory, u32 unrestricted,
                       u32 *failureFlags);
