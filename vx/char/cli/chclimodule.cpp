// The character client's entry points of its modules' messages, and the
// accessors of the character data tables.
#include "vx/char/cli/chclimodule.h"

#include <cstring>

#include "base/rtl/log.h"
#include "engine/frame/framedispatch.h"
#include "vx/agentview/agentview.h"
#include "vx/agentview/avmannequin.h"
#include "vx/char/chardata.h"
#include "vx/party/partycli.h"
#include "vx/pref/pref.h"

// --- Party and preferences -------------------------------------------------------------------

void CharCliOnMsg53(u32 playerId, u32 agent) {
    PartyCliSetPlayerAgent(playerId, agent);
}

void CharCliOnMsg182(u32 dataCount, const u8 *data) {
    // An empty blob is no data, which the preferences take as a null one.
    PrefSetCharacterData(dataCount, dataCount ? data : nullptr);
}

// --- Attributes ----------------------------------------------------------------------------

void CharCliOnMsg55(u32 agent, u32 sequence) {
    CharAttribOnAck(agent, sequence);
}

void CharCliOnMsg56(u32 agent, u32 available, u32 total) {
    CharAttribOnCreate(agent, available, total);
}

void CharCliOnMsg57(u32 agent, u32 available) {
    CharAttribOnPointsAvail(agent, available);
}

void CharCliOnMsg58(u32 agent, u32 total) {
    CharAttribOnPointsTotal(agent, total);
}

void CharCliOnMsg59(u32 agent, u32 count, const u32 *run1, const u32 *run2, const u32 *run3) {
    CharAttribOnList(agent, count, run1, run2, run3);
}

void CharCliOnMsg60(u32 agent, u32 attribute, u32 baseRank, u32 value) {
    CharAttribOnSet(agent, attribute, baseRank, value);
}

// --- Buffs ---------------------------------------------------------------------------------

void CharCliOnMsg63(u32 agent, u32 sourceAgent, u32 skill, u32 value, u32 buffId) {
    BuffSourceAdd(agent, sourceAgent, skill, value, buffId);
}

// The buff is identified by agent and buff id together, the same pair that message 63 brought; the
// skill is not sent again.
void CharCliOnMsg64(u32 agent, u32 buffId) {
    BuffSourceRemove(agent, buffId);
}

void CharCliOnMsg65(u32 agent, u32 sourceAgent, u32 skill, u32 value, u32 buffId) {
    BuffTargetAdd(agent, sourceAgent, skill, value, buffId);
}

// A timed buff brings a duration but, unlike message 65, no source agent.
void CharCliOnMsg66(u32 agent, u32 skill, u32 value, u32 buffId, float duration) {
    BuffTargetAddTimed(agent, skill, value, buffId, duration);
}

// Names the buff by its id alone, without the skill, and brings a new value and duration for it.
void CharCliOnMsg67(u32 agent, u32 value, u32 buffId, float duration) {
    BuffTargetExtendTimed(agent, value, buffId, duration);
}

void CharCliOnMsg68(u32 agent, u32 buffId) {
    BuffTargetRemove(agent, buffId);
}

// --- Heroes and pets -----------------------------------------------------------------------

void CharCliOnMsg98(u32 agent, u32 aiMode) {
    // The message does not say whether the agent is a hero or a pet, so both tables get it. The
    // hero side silently skips an agent it does not hold, which is why a miss there is not logged.
    CharHeroOnAiMode(agent, aiMode);
    CharPetOnAiMode(agent, aiMode);
}

void CharCliOnMsg99(u32 agent, u32 target) {
    // Offered to heroes and pets alike, for the same reason as the AI mode.
    CharHeroOnTarget(agent, target);
    CharPetOnTarget(agent, target);
}

void CharCliOnMsg102(u32 agent, const CharMapPosition *point) {
    // The point is taken apart here, so it must not be null; the hero table stores the coordinates
    // by value and keeps no pointer to it.
    CommandMoveToPoint(agent, point->x, point->y, point->plane);
}

void CharCliOnMsg114(u32 hero, u32 agent, u32 inventory, u32 aiMode) {
    HeroActivate(hero, agent, inventory, aiMode);
}

void CharCliOnMsg115(u32 hero, u32 level, u32 primary, u32 secondary, u32 skeleton, u32 composite, u32 value,
                     u32 disabled) {
    // With custom 0 the name is not read, and null words leave the appearance and dye zeroed, so
    // neither pointer needs a value.
    HeroDataAdd(hero, level, primary, secondary, skeleton, composite, value, disabled, 0, nullptr, nullptr);
}

void CharCliOnMsg116(u32 value1, u32 value2, u32 value3, u32 value4, u32 value5, u32 value6, u32 value7, u32 value8,
                     u32 value9, u32 word1, u32 word2, u32 word3, u32 word4, u32 word5, u32 word6, u32 word7, u32 word8,
                     u32 word9, u32 word10, const char16_t *name) {
    // The order is what HeroDataAdd relies on: word1 to word5 become the appearance of slots 2 to
    // 6 and word6 to word10 their dyes, so word6 belongs with word1. Of the values, value8 is the
    // disabled flag and value9 the custom one. The array is local, which is enough because
    // HeroDataAdd copies it.
    const u32 words[10] = {word1, word2, word3, word4, word5, word6, word7, word8, word9, word10};
    HeroDataAdd(value1, value2, value3, value4, value5, value6, value7, value8, value9, words, name);
}

void CharCliOnMsg117(u32 agent) {
    HeroDeactivate(agent);
}

void CharCliOnMsg118(u32 hero) {
    HeroDisable(hero);
}

void CharCliOnMsg119(u32 hero) {
    HeroEnable(hero);
}

void CharCliOnMsg121(u32 hero, u32 composite) {
    CharHeroOnComposite(hero, composite);
}

void CharCliOnMsg179(u32 agent, u32 owner, const char16_t *name, u32 a, u32 b, u32 aiMode) {
    PetAdd(agent, owner, name, a, b, aiMode);
}

void CharCliOnMsg180(u32 agent) {
    PetRemove(agent);
}

void CharCliOnMsg181(u32 agent, const char16_t *name) {
    PetRename(agent, name);
}

// --- Professions and morale ----------------------------------------------------------------

void CharCliOnMsg183(u32 agent, u32 bits) {
    OnProfessionSecondaryBits(agent, bits);
}

void CharCliOnMsg184(u32 agent, u32 primary, u32 secondary, u32 flag) {
    // The professions are stored first, because CharAttribOnProfessions is told only the agent and
    // not what its professions now are.
    CharProfOnSet(agent, primary, secondary, flag);
    CharAttribOnProfessions(agent);
}

void CharCliOnMsg157(u32 agent, u32 morale) {
    // Morale is signed but travels as an unsigned word: 0xFFFFFFF1 becomes -15 through the cast.
    CharMoraleSet(&CharCliGetContext()->morale, agent, (i32)morale);
}

// --- Follow lists --------------------------------------------------------------------------

void CharCliOnMsg177(u32 playerId, u32 state) {
    // The state is kept once, in the followed player's own record, and CharFollowSetState tells
    // the interface about each of its followers. The playerId is therefore the player being
    // followed, not a follower.
    CharFollowSetState(&CharCliPlayerGrow(playerId)->follow, playerId, state);
}

void CharCliOnMsg178(u32 playerId, u32 followed) {
    CharCliContext *context = CharCliGetContext();
    // This call has to come before the count is tested and the array indexed, as the code below
    // uses playerArray[playerId] without a check of its own. That code indexes the array afresh
    // rather than holding on to the returned pointer.
    const u32 old = CharCliPlayerGrow(playerId)->followedPlayer;
    // A repeated message must stop here: CharFollowAdd does not look for duplicates and would list
    // the player twice, and each state change would then be announced twice for it.
    if (old == followed)
        return;
    // Following nobody (0) lists the player in record 0, which no real
    // player uses; any other followed player must have a record.
    if (followed >= context->playerArray.Count()) {
        // Refused before anything is changed, so the player stays in its old list. With 40
        // records, followed player 39 is accepted and 40 is not.
        LogMsg(2, "CharCliOnMsg178 (player %u, followed %u): Followed player unknown; ignored", playerId, followed);
        return;
    }
    if (old)
        CharFollowRemove(&context->playerArray[old].follow, playerId);
    // When player 5 switches from 2 to 7, it has left the list of record 2 by now; its own word
    // becomes 7 and record 7 lists it. The word must name the list that holds the player, since
    // the next change uses it to find the entry to take out.
    context->playerArray[playerId].followedPlayer = followed;
    CharFollowAdd(&context->playerArray[followed].follow, playerId);
    // Sent last, so that listeners find the word and the lists already updated. The payload is the
    // id itself cast to a pointer and must not be dereferenced.
    FrameBroadcast(UI_MSG_PLAYER_FOLLOW, (void *)(uintptr_t)playerId, nullptr);
}

// --- Skill bars ----------------------------------------------------------------------------

void CharCliOnMsg100(u32 agent, u32 hotKey, u32 on) {
    // Changes a single hot key; message 101 instead hands over the whole set as bits.
    CharSkillOnDisabled(agent, hotKey, on);
}

void CharCliOnMsg101(u32 agent, u32 bits) {
    CharSkillOnDisabledBits(agent, bits);
}

void CharCliOnMsg104(u32 agent, u32 skill, u32 copy) {
    CharSkillOnActive(agent, skill, copy);
}

void CharCliOnMsg105(u32 agent) {
    CharSkillOnActiveClear(agent);
}

void CharCliOnMsg208(u32 agent, u32 amount) {
    CharSkillOnAdrenalineGain(agent, amount);
}

void CharCliOnMsg209(u32 agent) {
    CharSkillOnAdrenalineClear(agent);
}

void CharCliOnMsg210(u32 agent, u32 skill, u32 copy, u32 value) {
    CharSkillOnAdrenalineSet(agent, skill, copy, value);
}

void CharCliOnMsg211(u32 agent, u32 skill, u32 copy) {
    CharSkillOnSkillUsed(agent, skill, copy);
}

void CharCliOnMsg218(u32 agent, u32 hotKey, u32 skill, u32 copy) {
    CharSkillOnHotKey(agent, hotKey, skill, copy);
}

// Skills and copies arrive as two arrays with a count each, and both counts are passed on so that
// neither length has to be assumed from the other.
void CharCliOnMsg219(u32 agent, u32 skillsCount, const u32 *skills, u32 copiesCount, const u32 *copies, u32 create) {
    CharSkillOnBar(agent, skillsCount, skills, copiesCount, copies, create);
}

void CharCliOnMsg227(u32 agent, u32 skill, u32 copy) {
    CharSkillOnPendingDone(agent, skill, copy);
}

void CharCliOnMsg229(u32 agent, u32 skill, u32 copy) {
    // Only additions are dropped for the controlled agent; message 227, which ends a pending
    // skill, is passed on for every agent, this one included.
    if (agent == CharCliAgentGetControlled())
        return;
    CharSkillOnPendingAdd(agent, skill, copy);
}

void CharCliOnMsg230(u32 agent, u32 skill, u32 copy, u32 seconds) {
    CharSkillOnRecharge(agent, skill, copy, seconds);
}

void CharCliOnMsg231(u32 agent, u32 skill, u32 copy) {
    CharSkillOnRechargeClear(agent, skill, copy);
}

void CharCliOnMsg232(u32 agent, u32 skill, u32 copy) {
    CharSkillOnRechargeDisable(agent, skill, copy);
}

void CharCliOnMsg233(u32 agent, u32 skill, u32 copy, u32 total, float remaining) {
    CharSkillOnRechargeEx(agent, skill, copy, total, remaining);
}

// --- Skill inventory -----------------------------------------------------------------------

void CharCliOnMsg212(u32 bitsCount, const u32 *bits) {
    CharSkillInvLoadFirst(bitsCount, bits);
}

void CharCliOnMsg215(u32 targetSkill, u32 sourceSkill, u32 sourceCopy) {
    CharSkillInvReplace(targetSkill, sourceSkill, sourceCopy);
    // Broadcast after the replacement, so a listener reading the skill inventory sees the new
    // contents. The payload is the skill id itself, not a pointer to it.
    FrameBroadcast(UI_MSG_SKILL_INV_REPLACED, (void *)(uintptr_t)targetSkill, nullptr);
}

void CharCliOnMsg220(u32 bitsCount, const u32 *bits) {
    CharSkillInvLoad(bitsCount, bits);
}

void CharCliOnMsg221(u32 skill, u32 copies) {
    CharSkillInvAdd(skill, copies);
}

void CharCliOnMsg222(u32 skill, u32 copies) {
    CharSkillInvSet(skill, copies);
}

void CharCliOnMsg223(u32 skill) {
    CharSkillInvRemove(skill);
}

// --- Mannequins ----------------------------------------------------------------------------

void CharCliOnMsg135(u32 index, u32 appearance, u32 count, u32 value1, u32 value2, u32 value3, u32 value4, u32 value5,
                     u32 half1, u32 half2, u32 half3, u32 half4, u32 half5, u32 byte1, u32 byte2, u32 byte3, u32 byte4,
                     u32 byte5) {
    // The index must be below the limit, while a count equal to CHAR_MANNEQUIN_ITEMS is allowed,
    // since it uses the arrays below exactly to their end.
    if (index >= AV_MANNEQUINS || count > CHAR_MANNEQUIN_ITEMS) {
        LogMsg(2, "CharCliOnMsg135 (index %u, count %u): Mannequin or item count out of range; ignored", index, count);
        return;
    }
    // The separate message fields are gathered into three parallel arrays: entry i of each
    // describes the same item. Only the first count entries are meaningful.
    const u32 items[CHAR_MANNEQUIN_ITEMS] = {value1, value2, value3, value4, value5};
    const u32 colours[CHAR_MANNEQUIN_ITEMS] = {half1, half2, half3, half4, half5};
    const u32 colourBytes[CHAR_MANNEQUIN_ITEMS] = {byte1, byte2, byte3, byte4, byte5};
    // Every item worn is a composite record; 0 names none.
    for (u32 i = 0; i < count; ++i) {
        // Entries from count on are not looked at: with count 3, a value4 of 0 is fine, but a
        // value2 of 0 refuses the whole message. As this runs before AvMannequinSet, a refused
        // message leaves the mannequin as it was.
        if (!items[i]) {
            LogMsg(2, "CharCliOnMsg135 (index %u, item %u): Item 0 worn; ignored", index, i);
            return;
        }
    }
    AvMannequinSet(index, appearance, count, items, colours, colourBytes);
}

void CharCliOnMsg136(u32 index) {
    AvMannequinClear(index);
}

void CharCliOnMsg137(u32 index, const u32 *vector, const float *point) {
    if (index >= AV_MANNEQUINS) {
        LogMsg(2, "CharCliOnMsg137 (index %u): Mannequin out of range; ignored", index);
        return;
    }
    float position[3];
    // The three words carry the bit patterns of floats, so they are copied rather than converted:
    // 0x3F800000 becomes 1.0, where a cast would give 1065353216.0. The vector must hold at least
    // three words.
    memcpy(position, vector, sizeof(position));
    AvMannequinPlace(index, position, point);
}

// --- Accessors of the character data tables ----------------------------------------------

u32 CharCliAppearancePack(u32 slot, u32 value) {
    return CharDataAppearancePack(slot, value);
}

u32 CharCliAppearanceUnpack(u32 slot, u32 appearance) {
    return CharDataAppearanceUnpack(slot, appearance);
}

void CharCliExperienceGetSkillBounds(u32 experience, u32 *lower, u32 *upper) {
    // The results come back through the two pointers, which are handed on as they are.
    CharDataExperienceGetSkillBounds(experience, lower, upper);
}

u32 CharCliGetSkillPrice(u32 index) {
    return CharDataGetSkillPrice(index);
}
