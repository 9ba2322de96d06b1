// Challenges, the explored map, map markers, the server's map point and the
// mission bits: the state the world map, the compass, the quest log and the
// mission widgets draw, and the server's two requests of the client (preload
// a file, play a sound at a point).
//
// Challenges are quests with an optional map position, kept sorted by id;
// one of them can be the active one. The explored map arrives as run
// lengths of 16-row bands (message 139 announces it, messages 138 bring it)
// and is marked cell by cell as the player walks (message 140). Markers are
// indexed by their id. The mission bits give each mission a two-bit state.
//
// What the server sends beyond what the client can hold or use is logged
// at severity 2 and changes nothing: a challenge message for a challenge
// the client does not have, a description flag where none may be, map data
// that nothing announced, a mark outside the map, a map width that is no
// multiple of 32 or an announcement beyond the bounds below, ids from the
// limits below on. The UI messages carry the records below.
#pragma once

#include "base/rtl/bitarray.h"
#include "base/rtl/types.h"
#include "vx/char/cli/chclicontext.h"

// A challenge's flags: its description has arrived; a position has arrived
// by message 77.
constexpr u32 CHAR_CHALLENGE_FLAG_DESC_FILLED = 0x1;
constexpr u32 CHAR_CHALLENGE_FLAG_POSITIONED = 0x2;
// The map of a challenge the server gave no map.
constexpr u32 CHAR_CHALLENGE_NO_MAP = 877;
// activeChallenge after the player cleared it (message 82 leaves 0 instead).
constexpr u32 CHAR_CHALLENGE_CLEARED = 0xFFFFFFFF;
// Challenge bits set by id (message 74) are below this.
constexpr u32 CHAR_CHALLENGE_BIT_LIMIT = 65536;
// Map markers are below this id.
constexpr u32 CHAR_MARKER_LIMIT = 4096;
// The explored map: width and height at most this many cells; the
// announced data at most the bytes such a map needs at two bits a cell.
constexpr u32 CHAR_MAP_DIM_MAX = 4096;
constexpr u32 CHAR_MAP_DATA_MAX = CHAR_MAP_DIM_MAX * CHAR_MAP_DIM_MAX / 8 * 2;
// Rows of one band of the explored map's data.
constexpr u32 CHAR_MAP_BAND_ROWS = 16;
// Files the server asked to preload, at most.
constexpr u32 CHAR_PRELOAD_FILES_MAX = 4096;
// Download flags of a preloaded file.
constexpr u32 CHAR_PRELOAD_DOWNLOAD_FLAGS = 20;

// UI messages (payloads below).
enum : u32 {
    UI_MSG_MAP_EXPLORED = 0x1000008E,        // none
    UI_MSG_MAP_MARKER = 0x1000008F,          // the marker id in the pointer's place
    UI_MSG_MAP_POINT = 0x1000009F,           // CharMapPosition
    UI_MSG_MISSION_EXTRA_BIT = 0x100000C0,   // CharUiMissionExtra
    UI_MSG_MISSION_BITS = 0x100000C5,        // none
    UI_MSG_CHALLENGE = 0x10000149,           // CharUiChallenge
    UI_MSG_CHALLENGE_DESC = 0x1000014A,      // CharUiChallenge
    UI_MSG_CHALLENGE_CLEARED = 0x1000014B,   // none
    UI_MSG_CHALLENGE_ACTIVE_MOVED = 0x1000014C, // CharUiChallenge
    UI_MSG_CHALLENGE_REMOVED = 0x1000014D,   // CharUiChallengeId
    UI_MSG_CHALLENGE_ACTIVATED = 0x1000014E, // CharUiChallenge
    UI_MSG_CHALLENGE_POSITIONED = 0x1000014F, // CharUiChallenge
    UI_MSG_EXTRA_BIT = 0x10000154,           // CharUiExtraBit
};

// --- Payloads, valid during the broadcast ---------------------------------------------
struct CharUiChallenge {
    u32 challengeId;
    CharMapPosition position;
    u32 mapId;
    u32 flags;
};
struct CharUiChallengeId {
    u32 challengeId;
};
struct CharUiMissionExtra {
    u32 missionId;
    u32 value;
};
struct CharUiExtraBitEntry {
    u32 kind; // 4
    u32 a;
    u32 reserved;
    u32 b;
};
struct CharUiExtraBit {
    u32 reserved;
    u32 count;
    const CharUiExtraBitEntry *entries;
    CharUiExtraBitEntry entry;
};

// --- Accessor records ------------------------------------------------------------------
struct CharChallengeInfo {
    const char16_t *name;  // empty when absent
    const char16_t *text2; // empty when absent
    u32 flags;
};
struct CharChallengeDetails {
    const char16_t *desc;
    const char16_t *desc2;
    const char16_t *text3;
    u32 value;
};
struct CharMapMarkerInfo {
    u32 markerId;
    CharMapPosition position;
    u32 a, b, c;
    const char16_t *text;
};

// --- Life cycle (the character context's) ----------------------------------------------
// Forgets the challenges, markers, the map point, the explored map being
// received, the preloaded files and stops the sounds (500 ms fade); the
// bits and the explored map stay.
void CharCliChallengeLeaveGame(CharCliContext *context);
// Frees everything of the above, the bits and the explored map.
void CharCliChallengeDestroy(CharCliContext *context);

// --- Entry points of the server's messages ------------------------------------------
// 73: a challenge (a new one takes the flags) with its texts, position, map
// and value; it becomes the active one.
void CharCliOnChallenge(u32 id, const CharMapPosition *position, u32 map, u32 flags, const char16_t *name,
                        const char16_t *text2, const char16_t *text3, u32 value);
// 80: a challenge without a position; the flags are the message's.
void CharCliOnChallengeNoPosition(u32 id, u32 flags, const char16_t *name, const char16_t *text2,
                                  const char16_t *text3, u32 value);
// 76: a challenge's two descriptions.
void CharCliOnChallengeDesc(u32 id, const char16_t *desc, const char16_t *desc2);
// 84: a described challenge's second description.
void CharCliOnChallengeDesc2(u32 id, const char16_t *desc2);
// 77: a challenge's position (the positioned flag).
void CharCliOnChallengePosition(u32 id, const CharMapPosition *position, u32 map);
// 81: a challenge moved.
void CharCliOnChallengeMoved(u32 id, const CharMapPosition *position, u32 map);
// 83: a challenge moved and became the active one.
void CharCliOnChallengeActivated(u32 id, const CharMapPosition *position, u32 map);
// 82: a challenge removed.
void CharCliOnChallengeRemoved(u32 id);
// 74: a challenge done: its bit set, the challenge removed.
void CharCliOnChallengeDone(u32 id);
// 75: the challenge bits.
void CharCliOnChallengeBits(u32 count, const u32 *words);
// 103: the map point.
void CharCliOnMapPoint(const CharMapPosition *point);
// 139: the explored map's dimensions and its data's total bytes.
void CharCliOnMapInit(u32 width, u32 height, u32 total);
// 138: a piece of the explored map's data.
void CharCliOnMapData(u32 count, const u32 *words);
// 140: the cells around a point explored.
void CharCliOnMapMark(float x, float y);
// 141: a marker; 143: removed; 144: its value a; 145: its value c.
void CharCliOnMapMarker(u32 id, const CharMapPosition *position, u32 a, u32 b, u32 c, const char16_t *text);
void CharCliOnMapMarkerRemoved(u32 id);
void CharCliOnMapMarkerA(u32 id, u32 value);
void CharCliOnMapMarkerC(u32 id, u32 value);
// 149: the five mission bit arrays: bonus (both), mission (both), extra.
void CharCliOnMissionBitsAll(u32 count1, const u32 *bits1, u32 count2, const u32 *bits2, u32 count3,
                             const u32 *bits3, u32 count4, const u32 *bits4, u32 count5, const u32 *bits5);
// 150: one mission's state: flags 0x4 the mission pair (else the bonus
// pair), 0x1 its high bit, 0x2 its low bit.
void CharCliOnMissionState(u32 missionId, u32 flags);
// 154: a mission's extra bit.
void CharCliOnMissionExtra(u32 missionId, u32 value);
// 251: the extra bits; 252: one of them set.
void CharCliOnExtraBits(u32 count, const u32 *words);
void CharCliOnExtraBit(u32 bit, u32 a, u32 b);
// 106: a file to preload, asked for once.
void CharCliOnPreloadFile(u32 fileId);
// 169: a sound played at a point.
void CharCliOnPointSound(const CharMapPosition *point, u32 fileId);

// --- Requests ---------------------------------------------------------------------
void CharCliClearActiveChallenge();
// The challenge must exist.
void CharCliSetActiveChallenge(u32 id);
void CharCliSendChallenge18(u32 id);
void CharCliSendChallenge19(u32 id);

// --- Accessors -----------------------------------------------------------------------
// The id of the challenge at *index (then advanced), (u32)-1 at the end.
u32 CharCliEnumChallenges(u32 *index);
// The challenge must exist.
void CharCliGetChallenge(u32 id, CharChallengeInfo *out);
// False without a description.
bool CharCliGetChallengeDetails(u32 id, CharChallengeDetails *out);
// The active challenge; each output optional. Without one: 0, no position,
// CHAR_CHALLENGE_NO_MAP and false.
bool CharCliGetActiveChallenge(u32 *id, CharMapPosition *position, u32 *map);
void CharCliGetMapPoint(CharMapPosition *out);
const CharMapDims *CharCliGetMapDims();
const CArray<u32> *CharCliGetMapBits();
// The next marker from *index on (index advanced past it); false at the end.
bool CharCliEnumMapMarkers(u32 *index, CharMapMarkerInfo *out);
// False, the output zeroed, for an empty slot or an id beyond the table.
bool CharCliGetMapMarker(u32 id, CharMapMarkerInfo *out);
// A mission's two-bit state: high bit from the first array of the pair.
u32 CharCliGetMissionBits(u32 mission);
u32 CharCliGetMissionBonusBits(u32 mission);
const CBitArray *CharCliGetMissionBitsRecord();
const CBitArray *CharCliGetMissionBits2Record();
const CBitArray *CharCliGetMissionBonusBitsRecord();
const CBitArray *CharCliGetMissionBonusBits2Record();
const CBitArray *CharCliGetMissionExtraBits();
const CBitArray *CharCliGetExtraBits();
const CBitArray *CharCliGetChallengeBits();
