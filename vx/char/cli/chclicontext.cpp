// The character client's context: life cycle, class tables and accessors.
#include "vx/char/cli/chclicontext.h"

#include <limits>

#include "base/os/win32/exe/errdump/ederror.h"
#include "base/os/win32/exe/exeheap.h"
#include "base/rtl/initorder.h"
#include "base/rtl/log.h"
#include "base/rtl/mem.h"
#include "base/rtl/prop.h"
#include "base/rtl/str.h"
#include "engine/frame/framedispatch.h"
#include "engine/text/text.h"
#include "vx/agentview/agentview.h"
#include "vx/agentview/avcharapi.h"
#include "vx/char/cli/chcliupdate.h"
#include "vx/char/cli/chclichallenge.h"
#include "vx/char/cli/chclichat.h"
#include "vx/char/cli/chclidialog.h"
#include "vx/char/cli/chclifollow.h"
#include "vx/const/const.h"
#include "vx/char/cli/chclistats.h"
#include "vx/item/itemcli.h"
#include "vx/mission/missioncli.h"
#include "vx/mission/missionmap.h"
#include "vx/mission/missionteam.h"
#include "vx/party/partycli.h"

namespace {

// The weapon item type of an object carried in the hands.
constexpr u32 ITEM_TYPE_CARRIED = 6;

// What a class the server never described reads as.
const u32 s_zeroAppearance[CHAR_APPEARANCE_WORDS] = {};

// Replaces an owned text with a copy of `text` (null: none).
void OwnedTextSet(char16_t **slot, const char16_t *text) {
    // The old text is freed before the new one is copied, so `text` must not point into the slot's
    // own buffer. The slot is nulled at once, which is also the final state when there is no new
    // text.
    if (*slot)
        MEM_FREE(*slot);
    *slot = nullptr;
    if (!text)
        return;
    // Counts the terminator: a text of 3 units takes 4 units, 8 bytes.
    const u32 chars = StrLen(text) + 1;
    *slot = (char16_t *)MEM_ALLOC(chars * sizeof(char16_t), 0);
    MemCopy(*slot, text, chars * sizeof(char16_t));
}

void OwnedTextFree(char16_t **slot) {
    OwnedTextSet(slot, nullptr);
}

bool OwnedTextEquals(const char16_t *a, const char16_t *b) {
    // A null on either side counts as different, even two nulls, so StrCmp gets real texts and
    // callers must handle the change from none to none themselves.
    return a && b && !StrCmp(a, b);
}

// Whether a name the server sends as coded text (a monster class's, the
// overrides) is fit to be put into texts as one: coded text, or empty (no
// text). The views and the chat assert on anything else.
bool NameIsCoded(const char16_t *name) {
    return !*name || TextValidateCoded(name);
}

// Grows a table indexed by id to id + 1 zero-filled records.
template <class T>
T *GrowTo(CArray<T> &table, u32 id) {
    // Zeroes just the new tail, so existing records keep their values: id 9 in a table of 4 gives
    // 10 records and clears 4 to 9. Growing may move the storage, so a pointer from an earlier
    // call must not be kept across a later one.
    if (id >= table.Count()) {
        const u32 old = table.Count();
        ArraySetCount(table, id + 1);
        MemZero(&table[old], (size_t)(id + 1 - old) * sizeof(T));
    }
    return &table[id];
}

CharPlayer *GrowPlayers(CharCliContext *context, u32 playerId) {
    // The old count is read before growing, as the loop below visits the new records alone.
    // Zero-filling leaves their follower lists without a chunk size, so player records must be
    // grown through here and not by GrowTo directly.
    const u32 old = context->playerArray.Count();
    GrowTo(context->playerArray, playerId);
    for (u32 id = old; id < context->playerArray.Count(); ++id)
        context->playerArray[id].follow.followers.m_chunk = CHAR_FOLLOWERS_CHUNK;
    return &context->playerArray[playerId];
}

// The names are left alone: the name accessors still answer for a player who has left, until a new
// name arrives or the tables are cleared.
void PlayerClearState(CharPlayer *player) {
    player->agent = 0;
    MemZero(player->appearance, sizeof(player->appearance));
    player->followedPlayer = 0;
    player->playerValue = 0;
    player->follow.playerId = player->follow.state = 0;
    ArrayClear(player->follow.followers);
}

void PlayerSetNames(CharPlayer *player, const char16_t *name) {
    OwnedTextSet(&player->name, name);
    // The display name is coded text with the plain name as its parameter. With a null name the
    // plain name becomes null, but a display name is still made.
    OwnedTextSet(&player->displayName,
                 TextEncodeIdParams(CHAR_TEXT_PLAYER_NAME, TEXT_PARAM_STR1, name ? name : u"", 0));
}

void ClearTables(CharCliContext *context) {
    // Texts are owned through raw pointers inside the records, so they are freed record by record
    // before each table is emptied; emptying first would lose them. Both leaving a game and
    // destroying the context come through here.
    for (CharPlayer &player : context->playerArray) {
        OwnedTextFree(&player.name);
        OwnedTextFree(&player.displayName);
        ArrayClear(player.follow.followers);
    }
    ArrayClear(context->playerArray);
    for (CharMonsterClass &monster : context->monsterClassArray)
        OwnedTextFree(&monster.name);
    ArrayClear(context->monsterClassArray);
    for (CharPerAgent &extra : context->perAgentArray)
        OwnedTextFree(&extra.nameOverride);
    ArrayClear(context->perAgentArray);
    ArrayClear(context->displaySortArray);
    ArrayClear(context->agentPoolArray);
    CharAttribClearAll(&context->attribStateArray);
    ArrayClear(context->trackedAgentSortArray);
    ArrayClear(context->agentValuePairs);
    CharMoraleReset(&context->morale);
    context->observer.Reset();
    MemZero(context->pendingAgentValue, sizeof(context->pendingAgentValue));
    context->pendingSkillId = 0;
    context->valueAgent64 = 0;
    OwnedTextFree(&context->controlledNameOverride);
    CharCliChatClear(context);
    CharBuffClear(context);
    context->scoreHistory.Clear();
    CharPetReset(context);
    CharProfReset(context);
    CharSkillBarClear(context);
    CharSkillInvClear(context);
    CharHeroReset(&context->heroState);
}

// The index of the agent's display record, or where it belongs.
bool FindDisplay(const CharCliContext *context, u32 agent, u32 *index) {
    // Binary search over records kept in ascending agent order. With agents 10, 20, 30 and a
    // search for 25, mid 1 moves low to 2, mid 2 moves high to 2, and the index is 2: inserting
    // there keeps the order.
    u32 low = 0, high = context->displaySortArray.Count();
    while (low < high) {
        const u32 mid = (low + high) / 2;
        const u32 key = context->displaySortArray[mid].agent;
        if (key == agent) {
            *index = mid;
            return true;
        }
        if (key < agent)
            low = mid + 1;
        else
            high = mid;
    }
    *index = low;
    return false;
}

// Looks up without growing, so null means that the table does not reach this agent. A record that
// is found may still be all zero, made when a higher id grew the table; callers treat zero fields
// as not set.
CharPerAgent *FindPerAgent(CharCliContext *context, u32 agent) {
    return agent < context->perAgentArray.Count() ? &context->perAgentArray[agent] : nullptr;
}

// The record of an agent that the server data names: null, logged, when the
// agent is no character.
CCharBase *FindCharLogged(const char *operation, u32 agent) {
    u32 def;
    void *classData;
    // The definition is checked before the cast, as the class data of another kind of agent is no
    // CCharBase.
    if (!AgentGetDef(agent, &def, &classData) || def != VX_AGENTDEF_CHAR || !classData) {
        LogMsg(2, "%s (agent %u): Not a character", operation, agent);
        return nullptr;
    }
    return (CCharBase *)classData;
}

struct CharSlotRegistration {
    CharSlotRegistration() {
        PropRegisterCreate(PROP_SLOT_CHAR, CharCliContextCreate);
        PropRegisterDestroy(PROP_SLOT_CHAR, CharCliContextDestroy);
    }
};
// Its constructor runs during static initialization, so the slot's create and destroy functions
// are registered without any explicit call.
CharSlotRegistration s_slotRegistration VX_INIT_PRIORITY(VX_INIT_ENGINE);

} // namespace

// --- Life cycle ----------------------------------------------------------------------

CharCliContext *CharCliGetContext() {
    // Callers use the result unchecked, so a property context without the character slot stops
    // here and not at some later null access.
    CharCliContext *context = (CharCliContext *)PropContextGetSlot(PROP_SLOT_CHAR);
    if (!context)
        AssertFail("context", __FILE__, __LINE__);
    return context;
}

void *CharCliContextCreate() {
    CharCliContext *context = new CharCliContext();
    // Infinite coordinates equal no finite position, so they mark that no position has been sent
    // yet.
    context->lastSentPosition = {std::numeric_limits<float>::infinity(), std::numeric_limits<float>::infinity(), 0,
                                 0};
    // The character definition is registered only when the agent slot is already filled, so the
    // agent context has to be made before this one for its agents to become characters.
    if (PropContextGetSlot(PROP_SLOT_AGENT))
        AgentRegisterDef(VX_AGENTDEF_CHAR, CharCliCreateCharacter);
    return context;
}

// The loop fetches the list's head anew each time and relies on a deleted character leaving the
// list; otherwise it would meet the same one again. The tables and the helpers' parts go next,
// while the context they are reached through still exists.
void CharCliContextDestroy(void *record) {
    CharCliContext *context = (CharCliContext *)record;
    // Records still alive belong to agents that the agent context lets go
    // without notifications; they go with the character context.
    while (CCharBase *character = context->charList.Head())
        delete character;
    ClearTables(context);
    CharCliChallengeDestroy(context);
    CharCliStatsDestroy(context);
    CharCliDialogDestroy(context);
    delete context;
}

void CharCliResetLastSentPosition() {
    CharCliContext *context = CharCliGetContext();
    context->lastSentPosition = {std::numeric_limits<float>::infinity(), std::numeric_limits<float>::infinity(), 0,
                                 0};
}

void CharCliLeaveGame() {
    CharCliContext *context = CharCliGetContext();
    // The context itself lives on for the next game, so everything is put back to its starting
    // state. Unlike in CharCliContextDestroy, the characters are unlinked and not deleted, since
    // their agents still own them.
    ClearTables(context);
    // The records themselves go with their agents; the list is only the
    // context's view of them.
    while (CCharBase *character = context->charList.Head())
        context->charList.ListUnlink(character);
    CharCliResetLastSentPosition();
    context->clientFlags = 0;
    context->controlledPlayerId = 0;
    // The character it points to goes with its agent, so the pointer must not outlast the game.
    context->playerControlledChar = nullptr;
    context->playerTeamToken = 0;
    CharCliChallengeLeaveGame(context);
    CharCliStatsLeaveGame(context);
    CharCliDialogLeaveGame(context);
}

// --- Entry points ----------------------------------------------------------------------

void CharCliOnMonsterClass(u32 index, const u32 appearance[CHAR_APPEARANCE_WORDS], const char16_t *name) {
    // The index decides how far the table grows (5 makes at least 6 records), so the server's
    // value is bounded before it is used.
    if (index >= CHAR_ID_LIMIT) {
        LogMsg(2, "CharCliOnMonsterClass (class %u): Class index out of range", index);
        return;
    }
    // A bad name costs the class its name alone; the appearance below is still stored.
    if (name && !NameIsCoded(name)) {
        LogMsg(2, "CharCliOnMonsterClass (class %u): Name is not coded text", index);
        name = nullptr;
    }
    CharMonsterClass *monster = GrowTo(CharCliGetContext()->monsterClassArray, index);
    MemCopy(monster->appearance, appearance, sizeof(monster->appearance));
    OwnedTextSet(&monster->name, name);
    // A new description drops the composites of the old one, so CharCliOnMonsterComposites has to
    // come after this message, not before it.
    monster->compositeCount = 0;
}

void CharCliOnMonsterComposites(u32 index, u32 count, const u32 *composites) {
    // The count is bounded too, because the copy goes into an array inside the record.
    if (index >= CHAR_ID_LIMIT || count > MONSTER_COMPOSITE_MAX_DWORDS) {
        LogMsg(2, "CharCliOnMonsterComposites (class %u, count %u): Out of range", index, count);
        return;
    }
    CharMonsterClass *monster = GrowTo(CharCliGetContext()->monsterClassArray, index);
    MemCopy(monster->composites, composites, count * sizeof(u32));
    // Entries past the count may be left from a longer list, so readers must stop at
    // compositeCount. A count of 0 leaves the class without composites.
    monster->compositeCount = count;
}

void CharCliOnPlayerName(u32 playerId, const char16_t *name) {
    if (playerId >= CHAR_ID_LIMIT) {
        LogMsg(2, "CharCliOnPlayerName (player %u): Player id out of range", playerId);
        return;
    }
    CharPlayer *player = GrowPlayers(CharCliGetContext(), playerId);
    // A name alone describes no present agent, so the agent and appearance of an earlier player
    // with this id are dropped. The follow data and the player value stay.
    player->agent = 0;
    MemZero(player->appearance, sizeof(player->appearance));
    PlayerSetNames(player, name);
}

void CharCliOnPlayer(u32 playerId, u32 agent, const u32 appearance[CHAR_APPEARANCE_WORDS], const char16_t *name) {
    if (playerId >= CHAR_ID_LIMIT || agent >= AGENT_ID_LIMIT) {
        LogMsg(2, "CharCliOnPlayer (player %u, agent %u): Id out of range", playerId, agent);
        return;
    }
    CharPlayer *player = GrowPlayers(CharCliGetContext(), playerId);
    player->agent = agent;
    MemCopy(player->appearance, appearance, sizeof(player->appearance));
    // The player flag is set here whatever the server sent. The same word carries the flag that
    // CharCliIsPvpCharacter reads.
    player->appearance[4] |= CHAR_CLASS_FLAG_PLAYER;
    PlayerSetNames(player, name);
    // Agent 0 means that the player has no agent, so there is no view to receive the professions
    // from words 5 and 6.
    if (agent)
        AvSetProfessions(agent, player->appearance[5], player->appearance[6]);
}

void CharCliOnPlayerLeft(u32 playerId) {
    CharCliContext *context = CharCliGetContext();
    if (playerId >= CHAR_ID_LIMIT) {
        LogMsg(2, "CharCliOnPlayerLeft (player %u): Player id out of range", playerId);
        return;
    }
    // An id not seen before gets a zeroed record, so the steps below need no special case: it has
    // no agent and follows nobody.
    CharPlayer *player = GrowPlayers(context, playerId);
    // After this call `player` may point into storage that has been replaced, which is why the
    // code below indexes the table again.
    if (player->agent)
        CharCliOnAgentRemoved(player->agent);
    // The removal may have grown the table. The player leaves the list of
    // the player it followed as its own link goes: one who came back and
    // followed again would otherwise be listed twice.
    const u32 followed = context->playerArray[playerId].followedPlayer;
    if (followed && followed < context->playerArray.Count())
        CharFollowRemove(&context->playerArray[followed].follow, playerId);
    // Comes last, as it wipes the followedPlayer link that the step above needs.
    PlayerClearState(&context->playerArray[playerId]);
}

void CharCliOnClientFlags(u32 flags) {
    CharCliGetContext()->clientFlags = flags;
}

void CharCliOnAgentColor(u32 agent, u32 value) {
    if (agent >= AGENT_ID_LIMIT) {
        LogMsg(2, "CharCliOnAgentColor (agent %u): Agent id out of range", agent);
        return;
    }
    // Stored even for agents that are not characters yet. CharCliAgentGetColor decides whether the
    // value is used.
    GrowTo(CharCliGetContext()->perAgentArray, agent)->appearanceWord2 = value;
}

void CharCliOnAgentName(u32 agent, const char16_t *name) {
    CharCliContext *context = CharCliGetContext();
    // A null name is refused here, whereas CharCliOnControlledName takes null as the removal of
    // its override.
    if (agent >= AGENT_ID_LIMIT || !name) {
        LogMsg(2, "CharCliOnAgentName (agent %u): Agent id out of range", agent);
        return;
    }
    // A name that is no coded text leaves the agent without an override.
    if (!NameIsCoded(name)) {
        LogMsg(2, "CharCliOnAgentName (agent %u): Name is not coded text", agent);
        name = nullptr;
    }
    CharPerAgent *extra = GrowTo(context->perAgentArray, agent);
    // Compared before the set below, which frees the old text.
    const bool changed = !OwnedTextEquals(extra->nameOverride, name);
    OwnedTextSet(&extra->nameOverride, name);
    u32 index;
    // The interface hears of a new name only when the text differs and the agent has a display
    // record. An override dropped for bad text is not broadcast, hence the test of `name`.
    if (changed && name && FindDisplay(context, agent, &index)) {
        // The payload points to the stored copy and not to the caller's text.
        struct {
            u32 agent;
            const char16_t *name;
        } payload = {agent, extra->nameOverride};
        FrameBroadcast(UI_MSG_AGENT_NAME_CHANGED, &payload, nullptr);
    }
}

void CharCliOnDisplay(u32 agent, u32 team, u32 classValue) {
    CharCliContext *context = CharCliGetContext();
    u32 index;
    // The first record of an agent wins; a repeated message changes nothing. On a miss `index` is
    // the place that keeps the table sorted.
    if (FindDisplay(context, agent, &index))
        return;
    ArrayInsert(context->displaySortArray, index, CharDisplay{agent, team, classValue});
    // The record is kept on any kind of map, but parties get the agent only on a game map.
    if (MissionCliGetMap() != MISSION_MAP_GAME)
        return;
    // Asks for the team's parties by position until the answer is 0. Parties 3 and 5 would come at
    // n 0 and 1, and n 2 would end the loop.
    for (u32 n = 0;; ++n) {
        const u32 party = MissionCliGetTeamPartyId(team, n);
        if (!party)
            break;
        PartyCliAddMinion(party, agent);
    }
}

void CharCliOnTransform(u32 agent, u32 n) {
    CCharBase *character = FindCharLogged("CharCliOnTransform", agent);
    if (!character)
        return;
    if (n >= CHAR_ID_LIMIT) {
        LogMsg(2, "CharCliOnTransform (agent %u, class %u): Class index out of range", agent, n);
        return;
    }
    // Class 0 undoes a transformation: with m_currentClass at 0, the readers fall back to m_class.
    if (!n) {
        character->m_currentClass = 0;
        AvCharUntransform(agent);
        return;
    }
    // The class value joins the kind and the index in one word, which CharCliGetClassData takes
    // apart again. It is set before the view is told, so that a query made during the call reads
    // the new class.
    character->m_currentClass = CHAR_CLASS_MONSTER_BASE + n;
    AvCharTransform(agent, character->m_currentClass);
}

void CharCliOnControlledName(const char16_t *name) {
    // A name that is not coded text ends up as null, which removes the override like a null from
    // the caller.
    if (name && !NameIsCoded(name)) {
        LogMsg(2, "CharCliOnControlledName: Name is not coded text");
        name = nullptr;
    }
    OwnedTextSet(&CharCliGetContext()->controlledNameOverride, name);
}

// --- Accessors ---------------------------------------------------------------------

CharPerAgent *CharCliAgentGrowExtras(u32 agent) {
    // Callers inside the client must pass a valid id, so this asserts where the server's entry
    // points log and return.
    ASSERT(agent < AGENT_ID_LIMIT);
    return GrowTo(CharCliGetContext()->perAgentArray, agent);
}

u32 CharCliAgentGetControlled() {
    const u32 playerId = MissionCliGetPlayerId();
    // Player id 0 means that there is no local player yet, and the result 0 then stands for no
    // agent.
    if (!playerId || playerId >= CHAR_ID_LIMIT)
        return 0;
    return GrowPlayers(CharCliGetContext(), playerId)->agent;
}

u32 CharCliPlayerGetAgent(u32 playerId) {
    // Even this query can grow the player table, so pointers to player records must not be held
    // across it.
    return playerId < CHAR_ID_LIMIT ? GrowPlayers(CharCliGetContext(), playerId)->agent : 0;
}

const u32 *CharCliPlayerGetRecord(u32 playerId) {
    // The record lies inside the table: the pointer is good until the table next grows or is
    // cleared. A player not described yet reads as zeros.
    return playerId < CHAR_ID_LIMIT ? GrowPlayers(CharCliGetContext(), playerId)->appearance : nullptr;
}

const char16_t *CharCliPlayerGetName(u32 playerId) {
    CharCliContext *context = CharCliGetContext();
    // The override replaces the local player's name only; the test for 0 keeps "no player" from
    // matching a mission without one.
    if (playerId && playerId == MissionCliGetPlayerId() && context->controlledNameOverride)
        return context->controlledNameOverride;
    // Gives the coded display name, while CharCliPlayerGetAccount gives the plain name as the
    // server sent it.
    return playerId < context->playerArray.Count() ? context->playerArray[playerId].displayName : nullptr;
}

const char16_t *CharCliPlayerGetAccount(u32 playerId) {
    CharCliContext *context = CharCliGetContext();
    return playerId < context->playerArray.Count() ? context->playerArray[playerId].name : nullptr;
}

const char16_t *CharCliPlayerGetAccountName(u32 playerId) {
    return CharCliPlayerGetAccount(playerId);
}

u32 CharCliPlayerFindByName(const char16_t *name) {
    CharCliContext *context = CharCliGetContext();
    if (!name)
        return 0;
    // Starts at 1 because 0 is the answer for not found. If two records share a name, the lower id
    // is returned, and players who have left still match, as their names are kept.
    for (u32 id = 1; id < context->playerArray.Count(); ++id) {
        if (OwnedTextEquals(context->playerArray[id].name, name))
            return id;
    }
    return 0;
}

CharPlayer *CharCliPlayerGrow(u32 playerId) {
    // The caller must have checked the id. The pointer returned does not survive a later growth of
    // the table.
    if (!(playerId < CHAR_ID_LIMIT))
        AssertFail("playerId < CHAR_ID_LIMIT", __FILE__, __LINE__);
    return GrowPlayers(CharCliGetContext(), playerId);
}

u32 CharCliPlayerGetValue(u32 playerId) {
    CharCliContext *context = CharCliGetContext();
    return playerId < context->playerArray.Count() ? context->playerArray[playerId].playerValue : 0;
}

CharFollowRecord *CharCliPlayerGetFollowed(u32 playerId) {
    CharCliContext *context = CharCliGetContext();
    if (playerId >= context->playerArray.Count())
        return nullptr;
    const u32 followed = context->playerArray[playerId].followedPlayer;
    // Returns the record of the player being followed, not that of `playerId`. It is null when
    // nobody is followed or the link points past the table.
    return followed && followed < context->playerArray.Count() ? &context->playerArray[followed].follow : nullptr;
}

const u32 *CharCliGetClassData(u32 classValue) {
    CharCliContext *context = CharCliGetContext();
    // The masked bits name the kind of class and the rest is the index: CHAR_CLASS_MONSTER_BASE +
    // 7 leads to entry 7 of the monster table.
    const u32 index = classValue & ~CHAR_CLASS_BASE_MASK;
    switch (classValue & CHAR_CLASS_BASE_MASK) {
    case CHAR_CLASS_MONSTER_BASE:
        // An index past the table reads as zeros without growing it; the player case below grows
        // its table instead.
        return index < context->monsterClassArray.Count() ? context->monsterClassArray[index].appearance
                                                          : s_zeroAppearance;
    case CHAR_CLASS_PLAYER_BASE:
        return index < CHAR_ID_LIMIT ? GrowPlayers(context, index)->appearance : s_zeroAppearance;
    default:
        // The class came with the server's create message: the character
        // was logged when it was created and reads as undescribed.
        return s_zeroAppearance;
    }
}

CCharBase *CharCliAgentGetChar(u32 agent) {
    u32 def;
    void *classData;
    // For callers that know the agent to be a character; anything else asserts. Ids that come from
    // the server go through FindCharLogged, which logs and returns null.
    if (!AgentGetDef(agent, &def, &classData))
        AssertFail("result", __FILE__, __LINE__);
    if (def != VX_AGENTDEF_CHAR)
        AssertFail("targetDef == VX_AGENTDEF_CHAR", __FILE__, __LINE__);
    return (CCharBase *)classData;
}

const u32 *CharCliAgentGetAppearance(u32 agent) {
    const CCharBase *character = CharCliAgentGetChar(agent);
    // A transformed character reads as the class it has turned into; CharCliAgentGetBaseAppearance
    // ignores the transformation.
    return CharCliGetClassData(character->m_currentClass ? character->m_currentClass : character->m_class);
}

const u32 *CharCliAgentGetBaseAppearance(u32 agent) {
    return CharCliGetClassData(CharCliAgentGetChar(agent)->m_class);
}

u32 CharCliAgentGetCurrentClass(u32 agent) {
    u32 def;
    void *classData;
    // The result 0 covers both an agent that is no character and one that is not transformed.
    if (!AgentGetDef(agent, &def, &classData) || def != VX_AGENTDEF_CHAR || !classData)
        return 0;
    return ((const CCharBase *)classData)->m_currentClass;
}

u32 CharCliAgentGetColor(u32 agent) {
    const CCharBase *character = CharCliAgentGetChar(agent);
    const u32 classValue = character->m_currentClass ? character->m_currentClass : character->m_class;
    // Only characters that currently have a monster class, by birth or by transformation, take a
    // color of their own.
    if ((classValue & CHAR_CLASS_BASE_MASK) == CHAR_CLASS_MONSTER_BASE) {
        const CharPerAgent *extra = FindPerAgent(CharCliGetContext(), agent);
        // The top byte tells whether the color is set: 0xFF102030 is used, while 0x00102030 falls
        // through to the class's color.
        if (extra && (extra->appearanceWord2 >> 24))
            return extra->appearanceWord2;
    }
    return CharCliGetClassData(classValue)[2];
}

u32 CharCliAgentGetLevel(u32 agent) {
    const CharPerAgent *extra = FindPerAgent(CharCliGetContext(), agent);
    // A level of 0 means not set, and the level of the current class is used instead.
    if (extra && extra->appearanceWord7)
        return extra->appearanceWord7;
    return CharCliAgentGetAppearance(agent)[CHAR_APPEARANCE_WORD_LEVEL];
}

bool CharCliCharacterEnumCompositeData(u32 agent, u32 *index, u32 *compositeId) {
    const CCharBase *character = CharCliAgentGetChar(agent);
    const u32 classValue = character->m_currentClass ? character->m_currentClass : character->m_class;
    // Composites belong to monster classes; for others the enumeration ends at once and `index` is
    // left as it was.
    if ((classValue & CHAR_CLASS_BASE_MASK) != CHAR_CLASS_MONSTER_BASE)
        return false;
    const CharCliContext *context = CharCliGetContext();
    const u32 classIndex = classValue & ~CHAR_CLASS_BASE_MASK;
    if (classIndex >= context->monsterClassArray.Count())
        return false;
    const CharMonsterClass &monster = context->monsterClassArray[classIndex];
    // The caller starts `index` at 0 and passes it back unchanged. With 3 composites and bit 1 of
    // the mask set, the calls give entry 0 (index 1), then entry 2 (index 3), then false.
    for (u32 i = *index; i < monster.compositeCount; ++i) {
        // A set bit hides a composite. The modulo keeps the shift below 32, so entry 32 would
        // share bit 0 with entry 0.
        if (character->m_compositeMask & (1u << (i % 32)))
            continue;
        *compositeId = monster.composites[i];
        *index = i + 1;
        return true;
    }
    *index = monster.compositeCount;
    return false;
}

const char16_t *CharCliGetName(u32 agent) {
    CharCliContext *context = CharCliGetContext();
    // Names are tried from the most specific source to the most general: the local player's
    // override, the agent's override, the hero, then the class. The test for agent 0 matters
    // because CharCliAgentGetControlled returns 0 without a player.
    if (context->controlledNameOverride && agent && agent == CharCliAgentGetControlled())
        return context->controlledNameOverride;
    if (const CharPerAgent *extra = FindPerAgent(context, agent)) {
        if (extra->nameOverride)
            return extra->nameOverride;
    }
    if (const CharHeroActive *hero = CharHeroFindActive(agent)) {
        if (!hero->hero)
            AssertFail("hero->hero", __FILE__, __LINE__);
        return TextEncodeId(ConstHeroGetClientData(hero->hero)->nameText);
    }
    u32 def;
    void *classData;
    if (!AgentGetDef(agent, &def, &classData) || def != VX_AGENTDEF_CHAR || !classData)
        return TextEncodeId(CHAR_TEXT_UNKNOWN_AGENT);
    // The original class is used, so a transformed character keeps its name.
    const u32 classValue = ((const CCharBase *)classData)->m_class;
    const u32 index = classValue & ~CHAR_CLASS_BASE_MASK;
    switch (classValue & CHAR_CLASS_BASE_MASK) {
    case CHAR_CLASS_MONSTER_BASE:
        // Null when the class was not described or came without a fit name, so callers must be
        // ready for it.
        return index < context->monsterClassArray.Count() ? context->monsterClassArray[index].name : nullptr;
    case CHAR_CLASS_PLAYER_BASE:
        return index < context->playerArray.Count() ? context->playerArray[index].displayName : nullptr;
    default:
        return TextEncodeId(CHAR_TEXT_UNKNOWN_AGENT);
    }
}

u32 CharCliAgentGetData(u32 agent) {
    // Most agents never get per-agent values from the server: their views
    // ask all the same, and read none.
    const CharPerAgent *extra = FindPerAgent(CharCliGetContext(), agent);
    return extra ? extra->value0 : 0;
}

u32 CharCliAgentGetLinkId(u32 agent, u32 slot) {
    if (!(slot < CHAR_LINK_SLOTS))
        AssertFail("id < 5", __FILE__, __LINE__);
    // Unlike CharCliAgentGetData, this asserts when the table does not reach the agent, so the
    // record must have been grown before links are read.
    const CharPerAgent *extra = FindPerAgent(CharCliGetContext(), agent);
    if (!extra)
        AssertFail("index < m_count", __FILE__, __LINE__);
    return extra->linkId[slot];
}

u32 CharCliAgentGetLinkValue(u32 agent, u32 slot) {
    if (!(slot < CHAR_LINK_SLOTS))
        AssertFail("id < 5", __FILE__, __LINE__);
    const CharPerAgent *extra = FindPerAgent(CharCliGetContext(), agent);
    if (!extra)
        AssertFail("index < m_count", __FILE__, __LINE__);
    return extra->linkValue[slot];
}

u32 CharCliAgentGetCarried(u32 agent) {
    u32 def;
    void *classData;
    if (!AgentGetDef(agent, &def, &classData) || def != VX_AGENTDEF_CHAR || !classData)
        return 0;
    const CCharBase *character = (const CCharBase *)classData;
    // The first equipped slot counts as a carried object only while the weapon's item type says
    // so; with an ordinary weapon the result is 0.
    return character->m_weaponItemType == ITEM_TYPE_CARRIED ? character->m_equipped[0] : 0;
}

u32 CharCliIsPvpCharacter() {
    const u32 playerId = MissionCliGetPlayerId();
    if (!playerId || playerId >= CHAR_ID_LIMIT)
        return 0;
    // Reads word 4 of the local player's appearance, which is 0 until CharCliOnPlayer fills it, so
    // the answer before then is 0.
    return (GrowPlayers(CharCliGetContext(), playerId)->appearance[4] & CHAR_CLASS_FLAG_PVP) ? 1 : 0;
}

u32 CharCliAgentGetClassValue(u32 agent) {
    u32 def;
    void *classData;
    if (!AgentGetDef(agent, &def, &classData) || def != VX_AGENTDEF_CHAR || !classData)
        return 0;
    // Reads the level word of the original class. Neither a transformation nor the agent's own
    // level counts here, as they do in CharCliAgentGetLevel.
    return CharCliGetClassData(((const CCharBase *)classData)->m_class)[CHAR_APPEARANCE_WORD_LEVEL];
}

u32 CharCliGetChapter() {
    const u32 mapId = MissionCliGetMapId();
    // The bound keeps a map id outside the mission table from being looked up; such an id gives
    // chapter 0.
    return mapId < MISSIONS ? ConstMissionGetClientData(mapId)->chapter : 0;
}

const CharDisplay *CharCliDisplayFind(u32 agent) {
    CharCliContext *context = CharCliGetContext();
    u32 index;
    // The pointer goes into the sorted table, and the next CharCliOnDisplay may shift or move the
    // records, so it should not be kept.
    return FindDisplay(context, agent, &index) ? &context->displaySortArray[index] : nullptr;
}

const char16_t *CharCliGetControlledNameOverride() {
    return CharCliGetContext()->controlledNameOverride;
}
