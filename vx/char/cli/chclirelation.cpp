// Relations and target rules of the character client (see chclirelation.h).
#include "vx/char/cli/chclirelation.h"

#include "base/os/win32/exe/errdump/ederror.h"
#include "engine/agent/agent.h"
#include "vx/char/charagentpools.h"
#include "vx/char/cli/chclibase.h"
#include "vx/char/cli/chclipet.h"
#include "vx/const/const.h"
#include "vx/party/partycli.h"

namespace {

// Class flags of appearance word 4 that the rules read.
constexpr u32 CLASS_FLAG_10 = 0x10; // the party's henchmen
constexpr u32 CLASS_FLAG_20 = 0x20; // the party's heroes
// Makes an own-team monster class relation 5, and is what target type 14 asks for.
constexpr u32 CLASS_FLAG_100 = 0x100;
// Makes an own-team monster class relation 6, and is what target type 9 asks for.
constexpr u32 CLASS_FLAG_200 = 0x200;
// Asked for by target types 18 (friendly characters only) and 19 (whatever the relation).
constexpr u32 CLASS_FLAG_4000 = 0x4000;
// A dead character with this server status flag is no target of type 11.
constexpr u32 STATUS_FLAG_4 = 0x4;

// The class flags of the character's base class.
u32 BaseClassFlags(const CCharBase *character) {
    return CharCliGetClassData(character->m_class)[4];
}

// Whether the party client counts the character as a member of the local
// party: a player by its player id, any other by its agent.
bool IsOwnPartyMember(const CCharBase *character) {
    // A player's class value is CHAR_CLASS_PLAYER_BASE plus the player id, so the subtraction
    // gives the id the roster is searched by.
    if (character->IsPlayer())
        return PartyCliFindRosterPlayer(0, character->m_class - CHAR_CLASS_PLAYER_BASE) != nullptr;
    return PartyCliFindRosterAgent(0, character->m_agent) != nullptr;
}

// Whether the target is a pet of the controlled agent.
bool IsOwnPet(u32 targetAgent, u32 controlledAgent) {
    CharPet pet;
    // The owner is read only after CharPetGet has succeeded, since otherwise pet is not filled.
    return CharPetGet(targetAgent, &pet) && pet.owner == controlledAgent;
}

} // namespace

u32 CharCliAgentGetRelation(u32 agent) {
    const CCharBase *character = CharCliAgentGetChar(agent);
    CharCliAgentGrowExtras(agent);
    const u32 token = AgentGetTeamToken(agent);
    // The team decides first; class flags count only within the local player's own team.
    if (token != CharCliGetContext()->playerTeamToken) {
        if (token == CHAR_TEAM_TOKEN_ANIM)
            return 2;
        // A neutral team shares relation 6 with own-team classes that have flag 0x200, so 6 alone
        // does not prove the same team.
        return ConstTeamTokenIsNeutral(token) ? 6 : CHAR_RELATION_FOE;
    }
    // Players skip the class flags and end at 1. For the others the order of the tests is the
    // precedence: flags 0x110 give 1, 0x300 give 6, 0x100 alone gives 5.
    if (!character->IsPlayer()) {
        const u32 flags = BaseClassFlags(character);
        if (!(flags & (CLASS_FLAG_10 | CLASS_FLAG_20))) {
            if (flags & CLASS_FLAG_200)
                return 6;
            return (flags & CLASS_FLAG_100) ? 5 : 4;
        }
    }
    return 1;
}

bool CharCliRelationIsFriendly(u32 relation) {
    // The range test keeps 0 and anything above 6 from counting as friendly.
    return relation >= 1 && relation <= 6 && relation != CHAR_RELATION_FOE;
}

bool CharCliAgentIsValidTarget(u32 targetType, u32 targetAgent) {
    if (!targetAgent)
        AssertFail("targetAgent", __FILE__, __LINE__);
    u32 targetDef;
    void *targetData;
    // The definition and data are looked at only once AgentGetDef has succeeded. The cast to
    // CCharBase further down depends on the definition being VX_AGENTDEF_CHAR.
    if (!AgentGetDef(targetAgent, &targetDef, &targetData) || targetDef != VX_AGENTDEF_CHAR || !targetData)
        return false;
    const u32 controlledAgent = CharCliAgentGetControlled();
    if (!controlledAgent)
        AssertFail("controlledAgent", __FILE__, __LINE__);
    u32 agentDef;
    void *controlledData;
    AgentGetDef(controlledAgent, &agentDef, &controlledData);
    if (agentDef != VX_AGENTDEF_CHAR)
        AssertFail("agentDef == VX_AGENTDEF_CHAR", __FILE__, __LINE__);
    if (!controlledData)
        return false;

    const CCharBase *target = (const CCharBase *)targetData;
    const bool alive = !(target->m_status & CHAR_STATUS_DEAD);
    const bool self = targetAgent == controlledAgent;
    // A lambda, so that the relation is worked out only for the target types that ask for it;
    // CharCliAgentGetRelation also grows the agent's extras.
    const auto friendly = [targetAgent] { return CharCliRelationIsFriendly(CharCliAgentGetRelation(targetAgent)); };
    const auto classHas = [target](u32 flag) { return (BaseClassFlags(target) & flag) != 0; };
    switch (targetType) {
    case 0:
        return alive && self;
    case 1:
        return alive;
    case 2:
        return alive && !self;
    case 3:
        return friendly() && alive;
    case 4:
        return friendly() && alive && !self;
    case 5:
    case 16:
        // Relations run from 1 to 6, so not friendly means exactly CHAR_RELATION_FOE here.
        return !friendly() && alive;
    case 6:
        // A dead member of the local party other than the controlled character. The roster is
        // searched last, after the cheap tests.
        return !alive && !self && IsOwnPartyMember(target);
    case 7:
        // Only the controlled character's own pet, and only while it is dead.
        return IsOwnPet(targetAgent, controlledAgent) && !alive;
    case 8:
    case 10:
        return false;
    case 9:
        return alive && classHas(CLASS_FLAG_200);
    case 11:
        // The flag in the class data decides here, not IsPlayer() as for types 12 and 13.
        return !alive && !(target->m_status & STATUS_FLAG_4) && classHas(CHAR_CLASS_FLAG_PLAYER);
    case 12:
        return alive && target->IsPlayer();
    case 13:
        return alive && target->IsPlayer() && !self;
    case 14:
        return friendly() && alive && classHas(CLASS_FLAG_100);
    case 15:
        return friendly() && !alive && !self;
    case 18:
        return friendly() && alive && classHas(CLASS_FLAG_4000);
    case 19:
        return alive && classHas(CLASS_FLAG_4000);
    // Type 17 and those from CHAR_TARGET_TYPES on end here.
    default:
        // Target types come with the compiled-in skill data.
        ASSERT_NO_VALID_CASE(targetType);
    }
}

bool CharCliAgentHasDisplay(u32 agent) {
    return CharCliDisplayFind(agent) != nullptr;
}

const CharMonsterClass *CharCliGetDisplayClass(u32 agent) {
    const CharDisplay *display = CharCliDisplayFind(agent);
    if (!display)
        AssertFail("display", __FILE__, __LINE__);
    if (display->agent != agent)
        AssertFail("display->agent == agent", __FILE__, __LINE__);
    // The class value holds its kind in the bits of CHAR_CLASS_BASE_MASK and, for a monster, the
    // index into monsterClassArray in the rest.
    const u32 baseClass = display->classValue & CHAR_CLASS_BASE_MASK;
    if (baseClass != CHAR_CLASS_MONSTER_BASE)
        AssertFail("baseClass == CHAR_CLASS_MONSTER_BASE", __FILE__, __LINE__);
    // A class the server never described reads as an empty one.
    static const CharMonsterClass s_undescribed = {};
    const CArray<CharMonsterClass> &classes = CharCliGetContext()->monsterClassArray;
    const u32 index = display->classValue & ~CHAR_CLASS_BASE_MASK;
    // The fallback is static so that the returned pointer outlives the call. A pointer into the
    // array holds only as long as the array's storage does not move.
    return index < classes.Count() ? &classes[index] : &s_undescribed;
}

bool CharCliEnumSkillsByChapter(u32 chapter, u32 profession, u32 *cursor, u32 *skill) {
    ASSERT(cursor && skill);
    // The cursor is the last id looked at, so starting from 0 the first id tested is 1, and
    // passing the same cursor again goes on after the last hit.
    while (*cursor < CONST_SKILLS) {
        *skill = ++*cursor;
        // Leaves before the row lookup once the id is past the last skill. *skill then equals
        // CONST_SKILLS, so it is to be used only when the result is true.
        if (*cursor >= CONST_SKILLS)
            break;
        const ConstSkill *row = ConstSkillGetData(*cursor);
        // Only the low byte of the row's chapter is compared: a row value of 0x102 belongs to
        // chapter 2.
        if (row->templateFlag == 1 && (row->chapter & 0xFF) == chapter && row->profession == profession)
            return true;
    }
    return false;
}
