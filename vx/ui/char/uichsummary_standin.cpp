// Stand-in of the saved character summary (see uichsummary_standin.h).
#include "vx/ui/char/uichsummary_standin.h"

#include <cstring>

namespace {
// Keeps one character summary in file-wide variables that the static methods share, so every
// caller sees the same one. Update replaces it from a blob, Set replaces it from separate values,
// and the getters read whatever was stored last. Update starts with a Reset, so values that only
// Set supplies are zero after it. The composites are outside that cycle: Reset leaves them, and
// they change only through Set or UiChSummaryStandinSetComposites.
u32 s_known;
i32 s_mapId;
u8 s_gameKey[16];
u32 s_compositeCount;
UiChSummaryComposite s_composites[UI_CH_SUMMARY_COMPOSITES];
// What only a Set gives.
u32 s_pvp;
u32 s_location;
u32 s_appearance;
u32 s_chapter;
u32 s_secondary;
u32 s_level;
u32 s_showAll;

// Appends four bytes, lowest first: 0x01020304 becomes 04 03 02 01.
void Put32(CArray<u8> *out, u32 value) {
    for (u32 i = 0; i < 4; ++i)
        ArrayAdd(*out, (u8)(value >> (8 * i)));
}
} // namespace

// Reads 20 bytes when kind is not zero: a 4-byte map id, then the 16-byte key. The caller must
// supply at least that many, as no length is passed.
u32 UiChSummary::Update(u32 kind, const void *data, u32 flags) {
    // Runs before the checks, so a kind of 0 or null data also forgets the old summary.
    Reset();
    if (!kind || !data)
        return 0;
    memcpy(&s_mapId, data, sizeof(s_mapId));
    memcpy(s_gameKey, (const u8 *)data + sizeof(s_mapId), sizeof(s_gameKey));
    s_known = 1;
    return 1;
}

void UiChSummary::Reset() {
    s_known = 0;
    s_mapId = 0;
    memset(s_gameKey, 0, sizeof(s_gameKey));
    s_pvp = s_location = s_appearance = s_chapter = s_secondary = s_level = s_showAll = 0;
}

u32 UiChSummary::IsKnown() {
    return s_known;
}

i32 UiChSummary::GetMapId() {
    return s_mapId;
}

const u8 *UiChSummary::GetGameKey() {
    return s_gameKey;
}

u32 UiChSummary::GetAppearance(u32 index) {
    return index ? 0 : s_appearance;
}

// The out values are left untouched when 0 is returned.
u32 UiChSummary::GetComposite(u32 n, u32 *id, u32 *colorA, u32 *colorB) {
    if (n >= s_compositeCount)
        return 0;
    *id = s_composites[n].id;
    *colorA = s_composites[n].colorA;
    *colorB = s_composites[n].colorB;
    return 1;
}

u32 UiChSummary::GetStatsVisibility() {
    return s_showAll;
}

u32 UiChSummary::GetChapter() {
    return s_chapter;
}

u32 UiChSummary::GetProfessionChapter() {
    return 0;
}

void UiChSummaryStandinSetComposites(u32 count, const UiChSummaryComposite *composites) {
    // A count above the limit is cut to it: 7 composites store the first 5. With a count of 0 the
    // pointer is not read and may be null.
    s_compositeCount = count < UI_CH_SUMMARY_COMPOSITES ? count : UI_CH_SUMMARY_COMPOSITES;
    if (s_compositeCount)
        memcpy(s_composites, composites, s_compositeCount * sizeof(UiChSummaryComposite));
}

u32 UiChSummary::Set(u32 pvp, u32 hasLocation, i32 mapId, u32 location, const u8 key[16], u32 appearance,
                     u32 chapter, u32 count, const UiChSummaryComposite *composites, u32 secondary, u32 level,
                     u32 showAll) {
    if (count > UI_CH_SUMMARY_COMPOSITES)
        count = UI_CH_SUMMARY_COMPOSITES;
    // The count is tested before the memcmp, which may compare raw bytes because a composite is
    // three u32 values with no padding.
    const bool same = pvp == s_pvp && appearance == s_appearance && chapter == s_chapter &&
                      secondary == s_secondary && level == s_level && count == s_compositeCount &&
                      (!count || !memcmp(composites, s_composites, count * sizeof(UiChSummaryComposite))) &&
                      (!hasLocation || (mapId == s_mapId && location == s_location && !memcmp(key, s_gameKey, 16)));
    // Stored before the early return, so a new value is kept even when the result is 0.
    s_showAll = showAll;
    if (same)
        return 0;
    s_pvp = pvp;
    s_appearance = appearance;
    s_chapter = chapter;
    s_secondary = secondary;
    s_level = level;
    s_compositeCount = count;
    if (count)
        memcpy(s_composites, composites, count * sizeof(UiChSummaryComposite));
    if (hasLocation) {
        s_mapId = mapId;
        s_location = location;
        memcpy(s_gameKey, key, sizeof(s_gameKey));
    }
    s_known = 1;
    return 1;
}

// Replaces the content of out with 28 bytes: map id 4, key 16, location 4, appearance 4. Update
// reads back only the first 20.
void UiChSummary::Pack(CArray<u8> *out) {
    ArrayClear(*out);
    Put32(out, (u32)s_mapId);
    ArrayAddRange(*out, s_gameKey, (u32)sizeof(s_gameKey));
    Put32(out, s_location);
    Put32(out, s_appearance);
}

u32 UiChSummary::GetLocation() {
    return s_location;
}

u32 UiChSummary::GetSecondaryProfession() {
    return s_secondary;
}

u32 UiChSummary::GetLevel() {
    return s_level;
}

u32 UiChSummary::IsPvp() {
    return s_pvp;
}
