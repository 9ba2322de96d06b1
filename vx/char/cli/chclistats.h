// The local player's numeric standing: 15 character stats (stats 1, 3, 5
// and 11 are the faction points, whose maxima are the four faction maxima),
// the stats' visibility flags, titles with their tiers, and a few single
// values. The attribute, faction and title windows, the vendor pages and
// the character summary read them through the accessors.
//
// Stat increments are batched: they move a stat's pending value and show a
// gain over the controlled character at once, while the published value
// the windows read changes once per flush. The flush waits behind the
// character views' actions queued before it (AvQueueGlobalCallback), so
// the numbers change when the effects are shown.
//
// A stat index from CHAR_STATS on, and a title or tier index from
// CHAR_TITLE_LIMIT on, is logged at severity 2 and the message ignored; a
// tier text that is not coded text is logged and the tier keeps none.
#pragma once

#include "base/rtl/types.h"
#include "vx/char/cli/chclicontext.h"

// Bits of the stats' visibility flags.
constexpr u32 CHAR_STATS_VIS = 8;
// Titles and title tiers are below this index.
constexpr u32 CHAR_TITLE_LIMIT = 4096;
// The stat whose rise is told in chat, the chat channel and the text.
constexpr u32 CHAR_STAT_ANNOUNCED = 9;
constexpr u32 CHAR_STAT_ANNOUNCE_CHANNEL = 10;
constexpr u32 CHAR_TEXT_STAT_ANNOUNCE = 84410;
// The texts of a title value: with one decimal place, without.
constexpr u32 CHAR_TEXT_TITLE_DECIMAL = 33145;
constexpr u32 CHAR_TEXT_TITLE_NUMBER = 4;
// A tier's name with its value, after the gender's text.
constexpr u32 CHAR_TEXT_TITLE_TIER = 33146;
constexpr u32 CHAR_TEXT_GENDER_MALE = 11;
constexpr u32 CHAR_TEXT_GENDER_FEMALE = 10;

// UI messages (payloads below).
enum : u32 {
    UI_MSG_VALUE112 = 0x10000035,          // CharUiValue
    UI_MSG_PLAYER_VALUE = 0x10000064,      // CharUiPlayerValue
    UI_MSG_TITLE = 0x10000065,             // the title index in the pointer's place
    UI_MSG_STAT = 0x10000066,              // the stat index in the pointer's place
    UI_MSG_FACTION_MAX_A = 0x10000067,     // none; B, C and D follow
    UI_MSG_STAT_VISIBILITY = 0x1000006B,   // CharUiStatVisibility
    UI_MSG_VALUE253 = 0x1000006C,          // CharUiValue253
};

struct CharUiValue {
    u32 value;
};
struct CharUiPlayerValue {
    u32 playerId;
    u32 value;
};
struct CharUiStatVisibility {
    u32 mask;
    u32 flags;
};
struct CharUiValue253 {
    u32 a;
    u32 b;
};

// --- Life cycle (the character context's) ----------------------------------------------
// Zeroes the stats, maxima, visibility flags and single values and forgets
// the titles; the tiers stay.
void CharCliStatsLeaveGame(CharCliContext *context);
// Frees the titles and the tiers.
void CharCliStatsDestroy(CharCliContext *context);

// --- Entry points of the server's messages ------------------------------------------
// 234: every stat, both values (the baseline).
void CharCliOnStats(const u32 values[CHAR_STATS]);
// 239: a stat's increment.
void CharCliOnStatIncrement(u32 stat, u32 delta);
// 235 to 238: faction maximum 0 to 3.
void CharCliOnFactionMax(u32 faction, u32 value);
// 240: the visibility flags of the mask become the bits'.
void CharCliOnStatVisibility(u32 bits, u32 mask);
// 243: the local player's team token.
void CharCliOnTeamToken(u32 teamToken);
// 244: a title tier.
void CharCliOnTitleTier(u32 index, u32 flags, u32 value, const char16_t *text);
// 247: a title.
void CharCliOnTitle(u32 index, const u32 words[CHAR_TITLE_WORDS], const char16_t *name,
                    const char16_t *description);
// 246: a described title's current value.
void CharCliOnTitleValue(u32 index, u32 value);
// 245: a player's value.
void CharCliOnPlayerValue(u32 playerId, u32 value);
// 253, 112, 124, 125: single values (125 changes nothing).
void CharCliOnValue253(u32 a, u32 b);
void CharCliOnValue112(u32 value);
void CharCliOnValue124(u32 value);
void CharCliOnValue125(u32 value);

// Publishes the pending stat values (scheduled by the increments).
void CharCliStatFlush();

// --- Accessors -----------------------------------------------------------------------
u32 CharCliGetStat(u32 stat);
// 4 when faction stats 1 and 3 are equal, 1 when stat 3 is greater, else 0.
u32 CharCliCompareFactionStats();
u32 CharCliGetFactionMaxA();
u32 CharCliGetFactionMaxB();
u32 CharCliGetFactionMaxC();
u32 CharCliGetFactionMaxD();
bool CharCliIsStatVisible(u32 vis);
u32 CharCliGetEquipVisibility();
// The next held title from *index on (index advanced past it), (u32)-1 at
// the end.
u32 CharCliEnumTitles(u32 *index);
const CharTitle *CharCliGetTitle(u32 index);
const char16_t *CharCliGetTitleName(u32 index);
const char16_t *CharCliGetTitleDesc(u32 index);
// Word 1 of the title, 0 beyond the table.
u32 CharCliGetTitleValue(u32 index);
// Null for a tier index beyond the table (a title's tier word is the
// server's).
const CharTitleTier *CharCliGetTitleTier(u32 index);
// A value as coded text, with one decimal place when flags bit 0 is set.
const char16_t *CharCliFormatTitleValue(u32 flags, u32 value);
// The tier's text, or with its value after the gender's text; null when the
// tier has no text or is beyond the table.
const char16_t *CharCliGetTitleTierName(u32 index, u32 gender, bool withValue);
u32 CharCliGetValue253A();
u32 CharCliGetValue253B();
u32 CharCliGetValue112();
u32 CharCliGetValue124();
