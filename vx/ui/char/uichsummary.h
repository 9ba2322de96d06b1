// The character summary as the character screens and the game frame hold
// it: the decoded form of the small record the server keeps for every
// character (its look, campaign chapter, level, last location and
// equipment components). The select screen, its cards and info panel, the
// pregame scene and character creation read it; the game frame fills it from
// the character in the world and packs it for the server. A value type: each
// holder keeps its own.
//
// A summary blob is at most UI_CH_SUMMARY_MAX_BYTES bytes in the record
// format of vx/mission/missionsummary.h, or one of two short forms: 8 bytes
// holding only the packed appearance word, or a single zero byte for the
// empty summary.
#pragma once

#include "base/rtl/array.h"
#include "base/rtl/types.h"

// The largest blob a character record carries.
constexpr u32 UI_CH_SUMMARY_MAX_BYTES = 64;
// Components a summary holds at most.
constexpr u32 UI_CH_SUMMARY_COMPONENTS = 5;
// Maps at or above this id have no row in the mission client data.
constexpr u32 UI_CH_SUMMARY_MAP_ROWS = 877;
// A map whose row has this flag keeps no location in summaries.
constexpr u32 UI_CH_SUMMARY_MAP_FLAG_NO_LOCATION = 0x400;

struct UiChSummaryComponent {
    u32 compositeId;
    u32 color;
    u32 third;
};

class UiChSummary {
public:
    UiChSummary();

    // Decodes a blob of `bytes` bytes. `converted` (may be null) is set to 1
    // when the blob was of an older version; such a summary is not to be
    // trusted until the server sends a current one. A blob that does not
    // decode resets the look, chapter, level, map, tag, secondary profession
    // and location and returns false (components, PvP and show-all keep
    // theirs).
    bool Update(u32 bytes, const void *data, u32 *converted);
    // Appends the current-version blob of the fields.
    void Pack(CArray<u8> *out) const;
    // Stores the values and returns 1, or returns 0 and changes nothing when
    // every given value equals the stored one. Location, map id and tag are
    // compared and stored only with `hasLocation`, and stored only for a map
    // without a row or whose row lacks UI_CH_SUMMARY_MAP_FLAG_NO_LOCATION;
    // `showAll` is stored but never compared. A PvP character of chapter 1
    // is kept as chapter 0.
    u32 Set(u32 pvp, u32 hasLocation, u32 mapId, u32 tag, const u8 location[16], u32 appearance, u32 chapter,
            u32 count, const u32 *compositeIds, const u32 *colors, const u32 *thirds, u32 secondary, u32 level,
            u32 showAll);
    // The component at `index`, or zeros and false past the end.
    bool GetComposite(u32 index, u32 *compositeId, u32 *color, u32 *third) const;
    // The primary profession (appearance slot 3).
    u32 GetProfession() const;
    bool HasLocation() const;

    u32 m_appearance;
    u32 m_chapter; // 0..15
    u8 m_location[16];
    CArray<UiChSummaryComponent> m_components{21};
    u32 m_level; // 0..31
    u32 m_mapId;
    u32 m_tag;
    u32 m_pvp;
    u32 m_secondary; // 0..15
    u32 m_showAll;
};
