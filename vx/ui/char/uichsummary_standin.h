// Stand-in of the saved character summary until character screens are
// built: what the game frame needs to choose where a character enters the
// world, and what the pregame needs to dress a character. A summary of kind
// 0 is unknown; any other kind carries the map id in its first word and the
// 16-byte key of the game the character was in after it. Appearance words,
// chapters and the stats visibility are 0, and composites are those a test
// gave (none by default).
#pragma once

#include "base/rtl/types.h"

// Composites a summary holds at most, and one of them.
constexpr u32 UI_CH_SUMMARY_COMPOSITES = 5;
struct UiChSummaryComposite {
    u32 id;
    u32 colorA;
    u32 colorB;
};

struct UiChSummary {
    // Replaces the saved summary; 1 when it is known.
    static u32 Update(u32 kind, const void *data, u32 flags);
    // Forgets it.
    static void Reset();
    static u32 IsKnown();
    static i32 GetMapId();
    static const u8 *GetGameKey();
    // Appearance word `index` (0..4).
    static u32 GetAppearance(u32 index);
    // Composite n: 0 when there is none.
    static u32 GetComposite(u32 n, u32 *id, u32 *colorA, u32 *colorB);
    static u32 GetStatsVisibility();
    // The chapter of the summary, and the chapter of its profession.
    static u32 GetChapter();
    static u32 GetProfessionChapter();
};

// --- Tests only ----------------------------------------------------------------
// The composites every summary holds from now on (count 0: none).
void UiChSummaryStandinSetComposites(u32 count, const UiChSummaryComposite *composites);
