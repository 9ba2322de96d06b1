// Stand-in of the saved character summary until character screens are
// built: what the game frame needs to choose where a character enters the
// world and to upload it, and what the pregame needs to dress a character.
// A summary of kind 0 is unknown; any other kind carries the map id in its
// first word and the 16-byte key of the game the character was in after it,
// which is also how Pack writes it (the location value and the appearance
// word follow). Composites are those a test gave (none by default) until a
// Set gives others.
#pragma once

#include "base/rtl/array.h"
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
    // Stores the values and returns 1, or returns 0 and changes nothing when
    // every one equals the stored one. The map id, location and key are
    // given, compared and stored only with `hasLocation`; `showAll` is
    // stored but not compared.
    static u32 Set(u32 pvp, u32 hasLocation, i32 mapId, u32 location, const u8 key[16], u32 appearance,
                   u32 chapter, u32 count, const UiChSummaryComposite *composites, u32 secondary, u32 level,
                   u32 showAll);
    // The summary as its blob, for the server to keep.
    static void Pack(CArray<u8> *out);
    // The values a Set stored.
    static u32 GetLocation();
    static u32 GetSecondaryProfession();
    static u32 GetLevel();
    static u32 IsPvp();
};

// --- Tests only ----------------------------------------------------------------
// The composites every summary holds from now on (count 0: none).
void UiChSummaryStandinSetComposites(u32 count, const UiChSummaryComposite *composites);
