// The character client's entry points of its modules' messages: each hands
// the fields of one server message to the module that keeps the state
// (attributes, buffs, heroes, pets and professions, morale, follow lists,
// skill bars and the skill inventory), to the mannequins of the agent views,
// to the party client (53) or to the preferences (182). What a module
// refuses it logs; where a field could break a precondition of the module
// or of the agent views, the entry point logs the message at severity 2 and
// drops it. The accessors of the character data tables are here too.
#pragma once

#include "base/rtl/types.h"
#include "vx/char/charproto.h"
#include "vx/char/cli/chclicontext.h"

// The items of one mannequin message.
constexpr u32 CHAR_MANNEQUIN_ITEMS = 5;
// UI message: a skill of the inventory replaced another one's copy; the
// target skill is the payload value itself.
constexpr u32 UI_MSG_SKILL_INV_REPLACED = 0x10000054;

// Message 59 {agent, values}: three runs of `count` values each.
void CharCliOnMsg59(u32 agent, u32 count, const u32 *run1, const u32 *run2, const u32 *run3);
// Message 53 {player u16, agent}: the party client records the agent of
// the player.
void CharCliOnMsg53(u32 playerId, u32 agent);
// Message 55 {agent, sequence u32}.
void CharCliOnMsg55(u32 agent, u32 sequence);
// Message 56 {agent, available u8, total u8}.
void CharCliOnMsg56(u32 agent, u32 available, u32 total);
// Message 57 {agent, available u8}.
void CharCliOnMsg57(u32 agent, u32 available);
// Message 58 {agent, total u8}.
void CharCliOnMsg58(u32 agent, u32 total);
// Message 60 {agent, attribute u8, baseRank u8, value u8}.
void CharCliOnMsg60(u32 agent, u32 attribute, u32 baseRank, u32 value);
// Message 63 {agent, sourceAgent agent, skill u16, value u32, buffId u32}.
void CharCliOnMsg63(u32 agent, u32 sourceAgent, u32 skill, u32 value, u32 buffId);
// Message 64 {agent, buffId u32}.
void CharCliOnMsg64(u32 agent, u32 buffId);
// Message 65 {agent, sourceAgent agent, skill u16, value u32, buffId u32}.
void CharCliOnMsg65(u32 agent, u32 sourceAgent, u32 skill, u32 value, u32 buffId);
// Message 66 {agent, skill u16, value u32, buffId u32, duration u32 (a float)}.
void CharCliOnMsg66(u32 agent, u32 skill, u32 value, u32 buffId, float duration);
// Message 67 {agent, value u32, buffId u32, duration u32 (a float)}.
void CharCliOnMsg67(u32 agent, u32 value, u32 buffId, float duration);
// Message 68 {agent, buffId u32}.
void CharCliOnMsg68(u32 agent, u32 buffId);
// Message 98 {agent, a u32}.
void CharCliOnMsg98(u32 agent, u32 aiMode);
// Message 99 {agent1 agent, agent2 agent}.
void CharCliOnMsg99(u32 agent1, u32 agent2);
// Message 100 {agent, hotKey u8, on u8}.
void CharCliOnMsg100(u32 agent, u32 hotKey, u32 on);
// Message 101 {agent, bits u8}.
void CharCliOnMsg101(u32 agent, u32 bits);
// Message 102 {agent, point, plane u16}.
void CharCliOnMsg102(u32 agent, const CharMapPosition *point);
// Message 104 {agent, skill u16, copy u32}.
void CharCliOnMsg104(u32 agent, u32 skill, u32 copy);
// Message 105 {agent}.
void CharCliOnMsg105(u32 agent);
// Message 114 {hero u16, agent, inventory u32, aiMode u32}.
void CharCliOnMsg114(u32 hero, u32 agent, u32 inventory, u32 aiMode);
// Message 115 {hero u16, level u8, primary u8, secondary u8, skeleton u32, composite u32, value u8, disabled u8}.
void CharCliOnMsg115(u32 hero, u32 level, u32 primary, u32 secondary, u32 skeleton, u32 composite, u32 value,
                     u32 disabled);
// Message 116 {value1 u16, value2 u8, value3 u8, value4 u8, value5 u32, value6 u32, value7 u8, value8 u8, value9 u32,
// word1 u32, word2 u32, word3 u32, word4 u32, word5 u32, word6 u32, word7 u32, word8 u32, word9 u32, word10 u32, name
// text 32}.
void CharCliOnMsg116(u32 value1, u32 value2, u32 value3, u32 value4, u32 value5, u32 value6, u32 value7, u32 value8,
                     u32 value9, u32 word1, u32 word2, u32 word3, u32 word4, u32 word5, u32 word6, u32 word7, u32 word8,
                     u32 word9, u32 word10, const char16_t *name);
// Message 117 {agent}.
void CharCliOnMsg117(u32 agent);
// Message 118 {hero u16}.
void CharCliOnMsg118(u32 hero);
// Message 119 {hero u16}.
void CharCliOnMsg119(u32 hero);
// Message 121 {hero u16, composite u32}.
void CharCliOnMsg121(u32 hero, u32 composite);
// Message 135 {index u8, appearance u32, count u32, items u32 x 5, colours u16 x 5, colour bytes u8 x 5}:
// a mannequin dressed in the first `count` (at most CHAR_MANNEQUIN_ITEMS) items.
void CharCliOnMsg135(u32 a, u32 b, u32 c, u32 value1, u32 value2, u32 value3, u32 value4, u32 value5, u32 half1,
                     u32 half2, u32 half3, u32 half4, u32 half5, u32 byte1, u32 byte2, u32 byte3, u32 byte4, u32 byte5);
// Message 136 {index u8}: the mannequin undressed.
void CharCliOnMsg136(u32 a);
// Message 137 {index u8, position vec3 (floats' bits), facing point}.
void CharCliOnMsg137(u32 a, const u32 *vector, const float *point);
// Message 157 {agent, a u32}.
void CharCliOnMsg157(u32 agent, u32 a);
// Message 177 {player u16, state u8}: the state of the player that others
// follow.
void CharCliOnMsg177(u32 player, u32 a);
// Message 178 {player u16, followed player u16}: whom the player follows
// (0: nobody); UI_MSG_PLAYER_FOLLOW with the player id when it changed. A
// followed player the client has no record of is logged and ignored.
void CharCliOnMsg178(u32 player, u32 targetPlayer);
// Message 179 {agent1 agent, agent2 agent, name text 32, a u32, b u32, c u32}.
void CharCliOnMsg179(u32 agent1, u32 agent2, const char16_t *name, u32 a, u32 b, u32 c);
// Message 180 {agent}.
void CharCliOnMsg180(u32 agent);
// Message 181 {agent, name text 32}.
void CharCliOnMsg181(u32 agent, const char16_t *name);
// Message 182 {data u8[256]}: the character's stored preferences.
void CharCliOnMsg182(u32 dataCount, const u8 *data);
// Message 183 {agent, a u32}.
void CharCliOnMsg183(u32 agent, u32 a);
// Message 184 {agent, a u8, b u8, c u8}.
void CharCliOnMsg184(u32 agent, u32 a, u32 b, u32 c);
// Message 208 {agent, amount u32}.
void CharCliOnMsg208(u32 agent, u32 amount);
// Message 209 {agent}.
void CharCliOnMsg209(u32 agent);
// Message 210 {agent, skill u16, copy u32, value u32}.
void CharCliOnMsg210(u32 agent, u32 skill, u32 copy, u32 value);
// Message 211 {agent, skill u16, copy u32}.
void CharCliOnMsg211(u32 agent, u32 skill, u32 copy);
// Message 212 {bits u32[128]}.
void CharCliOnMsg212(u32 bitsCount, const u32 *bits);
// Message 215 {targetSkill u16, sourceSkill u16, sourceCopy u32}: then
// UI_MSG_SKILL_INV_REPLACED with the target skill.
void CharCliOnMsg215(u32 targetSkill, u32 sourceSkill, u32 sourceCopy);
// Message 218 {agent, hotKey u8, skill u16, copy u32}.
void CharCliOnMsg218(u32 agent, u32 hotKey, u32 skill, u32 copy);
// Message 219 {agent, skills u32[8], copies u32[8], create u8}.
void CharCliOnMsg219(u32 agent, u32 skillsCount, const u32 *skills, u32 copiesCount, const u32 *copies, u32 create);
// Message 220 {bits u32[128]}.
void CharCliOnMsg220(u32 bitsCount, const u32 *bits);
// Message 221 {skill u16, copies u32}.
void CharCliOnMsg221(u32 skill, u32 copies);
// Message 222 {skill u16, copies u32}.
void CharCliOnMsg222(u32 skill, u32 copies);
// Message 223 {skill u16}.
void CharCliOnMsg223(u32 skill);
// Messages 227 and 228 {agent, skill u16, copy u32}.
void CharCliOnMsg227(u32 agent, u32 skill, u32 copy);
// Message 229 {agent, skill u16, copy u32}: ignored for the controlled
// character, whose own uses the client counts itself.
void CharCliOnMsg229(u32 agent, u32 skill, u32 copy);
// Message 230 {agent, skill u16, copy u32, seconds u32}.
void CharCliOnMsg230(u32 agent, u32 skill, u32 copy, u32 seconds);
// Message 231 {agent, skill u16, copy u32}.
void CharCliOnMsg231(u32 agent, u32 skill, u32 copy);
// Message 232 {agent, skill u16, copy u32}.
void CharCliOnMsg232(u32 agent, u32 skill, u32 copy);
// Message 233 {agent, skill u16, copy u32, total u32, remaining u32 (a float)}.
void CharCliOnMsg233(u32 agent, u32 skill, u32 copy, u32 total, float remaining);

// --- Accessors of the character data tables ----------------------------------------------
// As CharDataAppearancePack, CharDataAppearanceUnpack,
// CharDataExperienceGetSkillBounds and CharDataGetSkillPrice.
u32 CharCliAppearancePack(u32 slot, u32 value);
u32 CharCliAppearanceUnpack(u32 slot, u32 appearance);
void CharCliExperienceGetSkillBounds(u32 experience, u32 *lower, u32 *upper);
u32 CharCliGetSkillPrice(u32 index);
