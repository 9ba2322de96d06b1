// The game UI's API and the game context. The game context is the state of
// the game interface that outlives single windows and maps: which hero sits
// in which commander slot, the deck builder's list positions, the map
// window's zoom and the party battle and party search settings; it lives
// with the UI shell's context and is reset when that context's identity
// changes. The API is the handful of free functions that the UI shell, the
// options dialog and the game windows call: camera settings, the shared
// skill icon cache, text functions and look-ups.
#pragma once

#include "base/rtl/array.h"
#include "base/rtl/mathutil.h"
#include "base/rtl/types.h"

constexpr u32 GM_HERO_COMMANDER_SLOTS = 7;
constexpr u32 GM_HERO_NONE = 38;

// A commanded hero: its place in the roster (-1 while unknown), its
// commander slot and its id.
struct GmHeroCommander {
    u32 rosterIndex;
    u32 slot;
    u32 heroId;
};

struct GmContext {
    u32 deckPositions[8]; // the controlled character, then the heroes in hero-table order
    CArray<GmHeroCommander> commanders{21}; // sorted by hero id
    u32 heroCommanderSlot[GM_HERO_COMMANDER_SLOTS]; // hero id per slot, 0: free
    float mapZoom;
    u32 partyBattleKind;
    CArray<char16_t> partyBattleTextA{128}; // map type 15
    CArray<char16_t> partyBattleTextB{128}; // map type 4
    u32 partySearchTab;
};

// With the UI shell's context: the game context and the game windows'
// contexts.
void GmContextCreate();
// Also without a game context the windows' contexts go.
void GmContextDestroy();
// The UI context's identity changed: the windows' contexts, the skill lists
// and the game context start over.
void GmContextInvalidate();
void GmContextReset(GmContext *context);
GmContext *GmContextGet();
bool GmContextExists();

// --- Camera ---------------------------------------------------------------------------------
// The field of view in degrees (value preference 36) and the rotation speed
// factor (value preference 37 / 100).
void GmApiSetCameraFov(float degrees);
void GmApiSetCameraRotateSpeed(float factor);
// The pre-game scene's view of the map point, from behind along `heading`.
void GmApiCamPlaceAtMapPoint(const MathVec2 &point, float heading, MathVec3 *eye, MathVec3 *target);

// --- Skill icons -----------------------------------------------------------------------------
// Loads `count` skill icons (icon file ids) into the skill images' shared
// cache ahead of their use.
void GmApiPreloadSkillIcons(const u32 *iconFileIds, u32 count);

// --- Texts and look-ups ----------------------------------------------------------------------
// Coded text describing a skill over levels 0..12 (0..15 for a skill with a
// title): the concise description when `parameter` is 1, the full one when 0.
const char16_t *GmApiGetSkillDescription(u32 skill, u32 parameter);
// How much longer a text shows than a short one: 1 + 0.075 per character.
float GmApiGetTextScale(const char16_t *text);
constexpr u32 GM_ITEM_TYPE_NO_TEXT = 100298;
// The text id naming an item type; GM_ITEM_TYPE_NO_TEXT for none.
u32 GmApiGetItemTypeTextId(u32 type, u32 flags);
// The mapping table of `kind` (a value preference index): `*table` points at
// `*pairs` pairs of 32-bit words {client value, stored value}; none (null,
// 0) for any other kind.
void GmApiGetTypeIcons(u32 kind, const u32 **table, u32 *pairs);

// How labels and location marks show a map: its row's display type, except
// that map GM_MAP_GATED shows as GM_MAP_DISPLAY_GATE_OPEN only once
// the character has done the missions GM_MAP_GATED_MISSIONS (in both its
// bonus and its plain mission sets), and that a map of worlds 4 and 5 with
// row flag GM_MAP_FLAG_LOCATION_TAGGED, without bonus progress, shows as
// unowned until the challenge bit of its location tag is set (never for a
// map without a tag).
u32 GmApiGetMapDisplayType(u32 map);
constexpr u32 GM_MAP_GATED = 38;
constexpr u32 GM_MAP_GATED_MISSIONS[3] = {20, 21, 22};
constexpr u32 GM_MAP_DISPLAY_GATE_OPEN = 5;
constexpr u32 GM_MAP_DISPLAY_UNOWNED = 10;
constexpr u32 GM_MAP_FLAG_LOCATION_TAGGED = 0x100;
