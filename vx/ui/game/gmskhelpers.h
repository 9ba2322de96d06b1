// What every skill window says about a skill, and using a skill from a hot
// key: the description with its scaled numbers, the type line with its
// elite, touch and half-range variants, the attribute or title line, the
// level an agent uses a skill at, whether the current map allows a skill,
// activation times written with quarter glyphs.
//
// Every text is coded text (engine/text/text.h) built from text ids and
// parameters; results are pooled (valid until TextBufferReleaseAll).
//
// Skill ids and attributes reach these functions from the server (the skill
// bar, effects, damage): a skill id from CONST_SKILLS on, or a row whose
// attribute lies from CHAR_ATTRIBS on, gives the empty text (or 0) and one
// log line at severity 2, never a read past a table. Contradictory flags in
// the compiled-in skill data are assertions.
#pragma once

#include "base/rtl/types.h"

// Text ids of the descriptions.
enum : u32 {
    GM_SKILL_TEXT_EMPTY = 1,
    GM_SKILL_TEXT_NO_TYPE = 3,         // the type line of a type without a text
    GM_SKILL_TEXT_NUMBER = 4,          // {n1}
    GM_SKILL_TEXT_LITERAL = 8,         // {l1}
    GM_SKILL_TEXT_RANGE = 859,         // {n1 at the low level, n2 at the high level}
    GM_SKILL_TEXT_TYPED = 876,         // {c1 type line, c2 body, c3 attribute line}
    GM_SKILL_TEXT_UNTYPED = 877,       // {c1 body, c2 attribute line}
    GM_SKILL_TEXT_ATTRIBUTE = 878,     // {c1 the attribute's name}
    GM_SKILL_TEXT_TITLE = 97702,       // {c1 the title's name}
};

// Flag preference: concise skill descriptions.
constexpr u32 GM_SKILL_PREF_CONCISE = 50;
// Value preference: the seed of the sealed deck in the test maps.
constexpr u32 GM_SKILL_PREF_SEALED_SEED = 34;
// Highest level of the descriptions over a range: skills with and without
// a title.
constexpr u32 GM_SKILL_LEVEL_MAX = 12;
constexpr u32 GM_SKILL_LEVEL_MAX_TITLE = 15;

// The description line of a skill with its three scaled numbers between
// the two levels (a number that grows with the attribute is coloured); the
// concise text when `concise`.
const char16_t *GmSkillGetDescription(u32 skill, u32 lowLevel, u32 highLevel, u32 concise);
// Over levels 0..12 (0..15 for a skill with a title), concise by preference 50.
const char16_t *GmSkillGetDescriptionPref(u32 skill);
// At one level, concise by preference 50.
const char16_t *GmSkillGetDescriptionAt(u32 skill, u32 level);
// The type line's text id; `plain` drops the touch, elite and half-range
// variants. 1 when the type has no line, 3 (logged) when no text describes
// it.
u32 GmSkillGetTypeTextId(u32 skill, u32 plain);
// The plain type name.
const char16_t *GmSkillGetTypeName(u32 skill);
// The attribute's name, or the empty text when the skill has none.
const char16_t *GmSkillGetAttributeName(u32 skill);
// The level the agent uses the skill at: its rank in the skill's attribute
// (0 before the server described the agent's attributes), or for a title
// skill the controlled character's title rank scaled to 15 (0 for a hero or
// another agent, logged). Both ids nonzero (asserted).
u32 GmSkillGetLevel(u32 skill, u32 agent);
// Whether the skill may be used or equipped in the current map (skill 0:
// yes).
u32 GmSkillIsUsable(u32 skill);
// The skill's activation time in seconds (0 for an unknown skill).
float GmSkillGetActivation(u32 skill);
// A number of seconds (asserted >= 0) in whole units and a quarter glyph:
// 0 the empty text, 0.25 the quarter glyph alone, 2.75 "2" and the
// three-quarters glyph; any positive value shows at least a quarter.
const char16_t *GmSkillFormatFraction(float value);
// Uses the skill on the controlled character's hot key (agentId, asserted
// controlled; hot key below 8, asserted), choosing the target: the manual
// target when it fits the skill, else the character itself when it fits,
// else the automatic target when it fits (which then becomes the manual
// target), else the manual target anyway or none. With the call-out key
// held the party is told. Answers the character client's result (0 with
// nothing sent for an empty hot key).
u32 GmSkillUseHotkey(u32 agentId, u32 hotkeyIndex);
