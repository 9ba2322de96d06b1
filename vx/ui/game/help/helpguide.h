// The help guide's context: the maps the player entered and the skills the
// player met most recently, so that the help guide can offer pages about
// them. It lives as long as the game context, which creates, empties and
// destroys it with its other sub-contexts. Both lists hold the most recent
// first; a new entry beyond the limit pushes out the oldest.
//
// Map and skill ids reach it from the server's messages: ids beyond the
// game's maps or skills are logged and change nothing.
#pragma once

#include "base/rtl/types.h"

// Kinds of the maps it remembers.
enum : u32 {
    HELP_GUIDE_MAP_OUTPOST = 0,
    HELP_GUIDE_MAP_GAME = 1,
};
// The most maps and skills it remembers.
constexpr u32 HELP_GUIDE_RECENT_MAPS = 5;
constexpr u32 HELP_GUIDE_RECENT_SKILLS = 18;

// Broadcast, without a payload, when a list changes.
constexpr u32 UI_MSG_HELP_GUIDE_RECENT_MAPS = 0x10000194;
constexpr u32 UI_MSG_HELP_GUIDE_RECENT_SKILLS = 0x10000195;

// One remembered map.
struct HelpGuideMap {
    u32 mapId;
    u32 mapKind;
};

// Allocates the context with two empty lists (none may exist); frees it with
// every entry (none: nothing happens); empties both lists and keeps it.
void HelpGuideCreate();
void HelpGuideDestroy();
void HelpGuideInvalidate();
bool HelpGuideExists();

// Notes a map entered (map id below MISSIONS, kind outpost or game map): it
// moves to the front, or joins there. The same map at the front already
// changes nothing and sends nothing; otherwise the list's UI message goes out.
void HelpGuideAddRecentMap(u32 mapId, u32 mapKind);
// Notes a skill met (below the game's skills), in the same way.
void HelpGuideAddRecentSkill(u32 skillId);

// The remembered maps and skills, most recent first: the count, with up to
// `capacity` of them written to `out` (null with capacity 0: only the count).
u32 HelpGuideGetRecentMaps(HelpGuideMap *out, u32 capacity);
u32 HelpGuideGetRecentSkills(u32 *out, u32 capacity);
