// Name rules: the checks the client makes on every name a player types
// before it goes to a server (character, guild and short names), the e-mail
// address of an account, and the tidying of free-form names. A check never
// rejects silently: it returns the set of broken rules and a copy of the name
// in which every offending character is replaced by '#', for the interface
// to show.
#pragma once

#include "base/rtl/types.h"

// Name modes: the script a name is written in.
constexpr u32 NAME_MODES = 5;
enum : u32 {
    NAME_MODE_CHS = 0, // Simplified Chinese
    NAME_MODE_CHT = 1, // Traditional Chinese
    NAME_MODE_ENGLISH = 2,
    NAME_MODE_JPN = 3,
    NAME_MODE_KOR = 4,
};

// Rule flags of a mode; failure flags use the same bits.
enum : u32 {
    NAME_RULE_FLAG_MAXIMUM_CHARS = 0x01,
    NAME_RULE_FLAG_MINIMUM_CHARS = 0x02,
    NAME_RULE_FLAG_NATIVE_CHARS = 0x04,    // native characters required
    NAME_RULE_FLAG_ENGLISH = 0x08,         // carried by the English mode, not tested
    NAME_RULE_FLAG_NO_FOREIGN_CHARS = 0x10,
    NAME_RULE_FLAG_NO_DIGITS = 0x20,
    NAME_RULE_FLAG_NO_SPACES = 0x40,
};
constexpr u32 NAME_RULE_FLAGS_BASIC =
    NAME_RULE_FLAG_MAXIMUM_CHARS | NAME_RULE_FLAG_MINIMUM_CHARS | NAME_RULE_FLAG_NO_FOREIGN_CHARS;
constexpr u32 NAME_RULE_FLAGS_ENGLISH_FORCE = 0x33;
constexpr u32 NAME_RULE_FLAGS_CHS_FORCE = 0x73;
constexpr u32 NAME_RULE_FLAGS_CHT_FORCE = 0x73;
constexpr u32 NAME_RULE_FLAGS_JPN_FORCE = 0x73;

// Failure flags of the checks.
enum : u32 {
    NAME_FAIL_TOO_LONG = 0x01,
    NAME_FAIL_TOO_SHORT = 0x02,
    NAME_FAIL_EMPTY_OR_NO_NATIVE = 0x04,
    NAME_FAIL_ENGLISH_WORDS = 0x08, // English: empty, or one word where two are required
    NAME_FAIL_CHARACTER = 0x10,     // not allowed, not allowed there, or a space at the end
    NAME_FAIL_DIGITS = 0x20,
    NAME_FAIL_SPACES = 0x40,
};

// Options of a check.
enum : u32 {
    NAME_OPTION_ONE_WORD = 0x1,     // a single word is enough (English)
    NAME_OPTION_ANY_START = 0x2,    // read as if after a letter: any first letter, capitals anywhere
    NAME_OPTION_NATIVE_ONCE = 0x4,  // native characters count once toward the length
};

// Results of GmNameNormalize and GmNameValidateEmail.
constexpr u32 NAME_RESULT_OK = 0;
constexpr u32 NAME_RESULT_INVALID = 27;
constexpr u32 NAME_RESULT_BAD_CHAR = 28;
constexpr u32 NAME_RESULT_TOO_LONG = 30;

// The modes a territory (0 to 6, others count as 0) offers for names of
// kinds 0 and 1, and for short names.
const u32 *GmNameGetModes(u32 territory, u32 *nameModeCount);
const u32 *GmNameGetShortModes(u32 territory, u32 *nameModeCount);
u32 GmNameGetRuleFlags(u32 nameMode);
u32 GmNameGetShortRuleFlags(u32 nameMode);
void GmNameGetLimits(u32 nameMode, u32 *cchMin, u32 *cchMax);
void GmNameGetLongLimits(u32 nameMode, u32 *cchMin, u32 *cchMax);
void GmNameGetShortLimits(u32 nameMode, u32 *cchMin, u32 *cchMax);

// Check a name of kind 0, 1 or 2 and write the cleaned copy to dst (always
// terminated within maxDstChars). vacantEnglishCount receives how many more
// single-width characters would still fit.
void GmNameValidateName(char16_t *dst, const char16_t *src, u32 maxDstChars, u32 nameMode, u32 *failedRuleFlags,
                        u32 *vacantEnglishCount);
void GmNameValidateLongName(char16_t *dst, const char16_t *src, u32 maxDstChars, u32 nameMode,
                            u32 *failedRuleFlags, u32 *vacantEnglishCount);
void GmNameValidateShortName(char16_t *dst, const char16_t *src, u32 maxDstChars, u32 nameMode,
                             u32 *failedRuleFlags, u32 *vacantEnglishCount);

// Tidy a name in place: single spaces between words, none at the ends, each
// word capitalised (ASCII letters). NAME_RESULT_INVALID when fewer than two
// non-space characters remain.
u32 GmNameNormalize(char16_t *name);

// Check an e-mail address: NAME_RESULT_OK, NAME_RESULT_INVALID (not of the
// form a@b.c, or a@b with option 0x2), NAME_RESULT_BAD_CHAR (characters
// replaced by '#' in dst) or NAME_RESULT_TOO_LONG. With option 0x4 a
// backslash stands for '@' and ';' and '\' are allowed.
enum : u32 {
    EMAIL_OPTION_NO_DOT = 0x2,
    EMAIL_OPTION_BACKSLASH = 0x4,
};
u32 GmNameValidateEmail(char16_t *dst, const char16_t *src, u32 maxDstChars, u32 options);
bool ValidateEmailChar(char16_t character, u32 options);
