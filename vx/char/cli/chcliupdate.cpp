// The character agents' updates (see chcliupdate.h).
#include "vx/char/cli/chcliupdate.h"

#include <cmath>

#include "base/os/win32/exe/errdump/ederror.h"
#include "base/os/win32/exe/exeheap.h"
#include "base/rtl/file.h"
#include "base/rtl/log.h"
#include "base/rtl/mem.h"
#include "engine/agent/agent.h"
#include "engine/frame/framedispatch.h"
#include "engine/model/mdlpreload.h"
#include "vx/agentview/agentview.h"
#include "vx/agentview/avcharapi.h"
#include "vx/agentview/avchardata.h"
#include "vx/agentview/avmanager.h"
#include "vx/char/cli/chcliattrib.h"
#include "vx/char/cli/chclibase.h"
#include "vx/char/cli/chclibuff.h"
#include "vx/char/cli/chcliface.h"
#include "vx/char/cli/chcliskillbar.h"
#include "vx/char/cli/chclihero.h"
#include "vx/const/const.h"
#include "vx/item/itemcli.h"
#include "vx/mission/missioncli.h"
#include "vx/mission/missionteam.h"
#include "vx/party/partycli.h"

namespace {

// The highest agent value type with a row of its own.
constexpr u32 VALUE_LAST_ROW = 66;
// The item type of an object carried in the hands.
constexpr u32 ITEM_TYPE_CARRIED = 6;
// The aura of a costume set that has none.
constexpr u32 AURA_NONE = 44;
// View slots of the costume body and hat.
constexpr u32 SLOT_COSTUME_BODY = 7;
// PROP_SLOT and SLOT_PROP map 7 and 8 to themselves, so these numbers name the same costume piece
// as prop and as view slot. Equip handles auras for these two slots only.
constexpr u32 SLOT_COSTUME_HAT = 8;
// The view slot of each equipment prop.
constexpr u32 PROP_SLOT[CHAR_EQUIP_PROPS] = {0, 1, 2, 5, 3, 6, 4, 7, 8};
// The equipment prop of each view slot.
constexpr u32 SLOT_PROP[CHAR_EQUIP_PROPS] = {0, 1, 2, 4, 6, 3, 5, 7, 8};
// Emote flag that type 28 adds to the pending emote flags.
constexpr u32 EMOTE_FLAG_28 = 0x10;
// Agent definition of gadgets.
constexpr u32 AGENT_DEF_GADGET = 2;
// Sound flags of a voice.
constexpr u32 VOICE_SOUND_FLAGS = 4;
// How long agent value 35's effect lasts, seconds.
constexpr float VALUE_35_SECONDS = 0.4f;

// The agent's pool record, grown to it; null, with a log line, for an id no
// agent table holds.
CharAgentPools *GrowPools(CharCliContext *context, const char *operation, u32 type, u32 agent) {
    // The limit is tested before growing, because the array is indexed directly by agent id and a
    // stray id would otherwise size it.
    if (agent >= AGENT_ID_LIMIT) {
        LogMsg(2, "%s (type %u, agent %u): Agent id out of range", operation, type, agent);
        return nullptr;
    }
    CArray<CharAgentPools> &pools = context->agentPoolArray;
    const u32 old = pools.Count();
    if (agent >= old) {
        ArraySetCount(pools, agent + 1);
        // Only the added records are initialised; those already present keep their pools. With 4
        // records and agent 6, records 4, 5 and 6 are set up.
        for (u32 i = old; i <= agent; ++i)
            CharAgentPoolsInit(&pools[i]);
    }
    return &pools[agent];
}

// The character record of the agent, null when it is none.
CCharBase *FindChar(u32 agent) {
    // The definition is compared before the cast, because the class data is a CCharBase only for
    // character agents. Callers must expect null: an agent value can arrive for an agent that has
    // no character record.
    u32 def;
    void *classData;
    if (!AgentGetDef(agent, &def, &classData) || def != VX_AGENTDEF_CHAR || !classData)
        return nullptr;
    return (CCharBase *)classData;
}

// The skill of a damage or health change, used once.
u32 TakePendingSkill(CharCliContext *context) {
    // Agent value type 10 leaves the id here, and float types 16 to 18, 55 and 56 take it.
    // Clearing it keeps a later change that had no type 10 before it from being credited to the
    // same skill.
    const u32 skill = context->pendingSkillId;
    context->pendingSkillId = 0;
    return skill;
}

// An emote or sequence the agent plays (types 22 and 28) with the
// parameters types 23 to 27 left; they are used once.
void PlayPendingAction(CharCliContext *context, u32 type, u32 agent, u32 value) {
    // Index 0 holds type 23's value and index 4 holds type 27's. The values belong to the context
    // and not to an agent, so they apply to whichever agent's type 22 or 28 comes next.
    u32 *p = context->pendingAgentValue; // types 23 to 27
    // Type 28 ignores the values of types 25 to 27 and adds its flag to type 23's: 0x01 becomes
    // 0x11. For type 22 the first non-zero of types 26, 27 and 25 picks the call, in that order,
    // and types 23 and 24 are used only when all three are zero.
    if (type == 28)
        AvCharAction5(agent, value, p[1], p[0] | EMOTE_FLAG_28);
    else if (p[3])
        AvCharAction7(agent, value, p[3]);
    else if (p[4])
        AvCharAction8(agent, value, p[4]);
    else if (p[2])
        AvCharAction6(agent, value, p[2]);
    else
        AvCharAction5(agent, value, p[1], p[0]);
    // Clears all five, including those the chosen call did not use, so nothing leaks into the next
    // action.
    MemZero(p, sizeof(context->pendingAgentValue));
}

// The per-agent link slot of types 14 and 15, sent in the source agent
// field; false, logged, for a slot the record does not have.
bool LinkSlotValid(u32 type, u32 agent, u32 slot) {
    // The slot comes straight from a message and indexes linkId and linkValue, so it is checked
    // before either is written.
    if (slot < CHAR_LINK_SLOTS)
        return true;
    LogMsg(2, "CharCliOnAgentValue (type %u, agent %u, slot %u): Link slot out of range; ignored", type, agent, slot);
    return false;
}

// What the agent's view shows of an agent value.
void ShowAgentValue(CharCliContext *context, u32 type, u32 agent, u32 sourceAgent, u32 value) {
    // Reached only when views are wanted and the type is at most VALUE_LAST_ROW. The pools and the
    // character record have already taken the value by then. Types 10 and 64 are handled by
    // CharCliOnAgentValue itself and fall to the default here, as do types without anything to
    // show.
    switch (type) {
    case 0:
        // The value is stored before the refresh, so that a refresh reading the agent's extras
        // finds the new one. Types 14 and 15 keep the same order.
        CharCliAgentGrowExtras(agent)->value0 = value;
        AvCharRefreshModel(agent);
        break;
    case 1:
        AvCharAction0(agent);
        break;
    case 2:
        AvCharAction1(agent);
        break;
    case 3:
        AvCharAction2(agent);
        break;
    case 4:
        AvCharAction3(agent, sourceAgent, false);
        break;
    case 6:
    case 7:
        // Both types carry an aura or effect number: type 6 passes true to switch it on, and type
        // 7 passes false. Equip makes the same call with 1 and 0 for costume auras.
        AvCharEffect0(agent, value, type == 6);
        break;
    case 9:
        AvCharEffect1(agent);
        break;
    case 11:
        AvCharSetNpcMarker(agent, value);
        break;
    case 12:
        AvCharClearNpcMarker(agent);
        break;
    case 13:
        AvCharAction15(agent);
        break;
    case 14:
    case 15:
        // For these two types the source agent field is not an agent but the slot number.
        if (!LinkSlotValid(type, agent, sourceAgent))
            break;
        if (type == 14)
            CharCliAgentGrowExtras(agent)->linkId[sourceAgent] = value;
        else
            CharCliAgentGrowExtras(agent)->linkValue[sourceAgent] = value;
        AvCharRefreshModel(agent);
        break;
    case 19:
        AvCharMarkOffHandAttack(agent);
        break;
    case 20:
        AvCharEffect9(agent, sourceAgent, value);
        break;
    case 21:
        // The same effect as type 20, with the agent standing as its own source.
        AvCharEffect9(agent, agent, value);
        break;
    case 22:
    case 28:
        PlayPendingAction(context, type, agent, value);
        break;
    case 23:
    case 24:
    case 25:
    case 26:
    case 27:
        // Only stored: type 23 goes to index 0 and type 27 to index 4, where PlayPendingAction
        // reads them on the next type 22 or 28.
        context->pendingAgentValue[type - 23] = value;
        break;
    case 29:
        AvCharSetGlow(agent, value);
        break;
    case 30:
        AvCharSetGuild(agent, value);
        break;
    case 31:
        AvCharRefreshGuild(agent, value);
        break;
    case 32:
        AvCharEffect15(agent, AV_CHAR_STAT_HEALTH, 0.0f);
        // Health is put back to full, as a fraction of 1.
        AvCharSetStatFraction(agent, AV_CHAR_STAT_HEALTH, 1.0f);
        break;
    case 35:
        AvCharEffect19(agent, VALUE_35_SECONDS);
        break;
    case 36:
        // Types 36 and 37 keep the level in the same word. Type 36 only sets it on the view, while
        // type 37 also tells the hero module and plays an effect.
        CharCliAgentGrowExtras(agent)->appearanceWord7 = value;
        AvCharSetLevel(agent, value);
        break;
    case 37:
        CharCliAgentGrowExtras(agent)->appearanceWord7 = value;
        CharHeroOnLevel(agent, value);
        AvCharEffect6(agent, value);
        break;
    case 38:
        AvCharEffect7(agent, sourceAgent, value);
        break;
    case 39:
        AvCharAction13(agent, value);
        break;
    case 41:
    case 42:
        // A maximum of 0 was logged with the pools.
        if (value)
            AvCharEffect14(agent, type == 41 ? AV_CHAR_STAT_ENERGY : AV_CHAR_STAT_HEALTH, value);
        break;
    case 46:
        AvCharAction17(agent);
        break;
    case 47:
        AvCharAction18(agent);
        break;
    case 49:
        AvCharAction19(agent);
        break;
    case 48: {
        // The payload lives on the stack, so a listener that needs it after the broadcast must
        // copy it. The other broadcasts with a local payload work the same way.
        u32 payload[2] = {agent, value};
        FrameBroadcast(UI_MSG_SKILL_USED, payload, nullptr);
        break;
    }
    case 50:
        AvCharAction21(agent, sourceAgent, value);
        break;
    case 54:
        AvCharEffect13(agent, 0, value);
        break;
    case 58:
        AvCharAction22(agent);
        break;
    case 59:
        AvCharAction23(agent);
        break;
    case 60:
        AvCharAction25(agent, sourceAgent, value);
        break;
    case 65:
        AvCharSetTeamColour(agent, value);
        break;
    case 66:
        AvCharSetPose(agent, value);
        break;
    default:
        break;
    }
}

// What the agent's view shows of an agent float.
void ShowAgentFloat(CharCliContext *context, u32 type, u32 agent, u32 sourceAgent, float value) {
    // The value is finite here, as CharCliOnAgentFloat stops the others. Unlisted types have
    // nothing to show.
    switch (type) {
    case 16:
    case 17:
    case 18:
        // The last argument tells the three kinds apart as 0, 1 or 2. The pending skill is taken
        // here, so it is used up by the first of these changes to be shown.
        AvCharEffect2(agent, sourceAgent, value, TakePendingSkill(context), type - 16);
        break;
    case 33:
    case 34:
        // A fraction above 1 was logged with the pools and counts as 1.
        AvCharSetStatFraction(agent, type == 33 ? AV_CHAR_STAT_ENERGY : AV_CHAR_STAT_HEALTH,
                              value > 1.0f ? 1.0f : value);
        break;
    case 43:
    case 44:
        AvCharEffect15(agent, type == 43 ? AV_CHAR_STAT_ENERGY : AV_CHAR_STAT_HEALTH, value);
        break;
    case 52:
    case 53:
        // Energy changes pass skill 0 and leave the pending skill alone, so a health change that
        // follows can still take it.
        AvCharEffect11(agent, sourceAgent, AV_CHAR_STAT_ENERGY, value, 0, type - 52);
        break;
    case 55:
    case 56:
        AvCharEffect11(agent, sourceAgent, AV_CHAR_STAT_HEALTH, value, TakePendingSkill(context), type - 55);
        break;
    case 61:
        AvCharAction24(agent, value);
        break;
    case 62:
        AvCharEffect16(agent, AV_CHAR_STAT_ENERGY, value);
        break;
    case 63:
        AvCharEffect19(agent, value);
        break;
    default:
        break;
    }
}

// The aura of the costume item's set in view slot 7 or 8, AURA_NONE when
// it has none.
u32 CostumeAura(u32 slot, u32 item) {
    if (!ItemCliValidate(item))
        return AURA_NONE;
    // The costume tables are searched by the item's file id, through the body or the hat table
    // depending on the slot.
    const u32 key = ItemCliGetData(item)->fileId;
    const u32 set = slot == SLOT_COSTUME_BODY ? ConstCostumeFindBody(key, 0) : ConstCostumeFindHat(key, 0);
    if (!set)
        return AURA_NONE;
    const u32 aura = slot == SLOT_COSTUME_BODY ? ConstCostumeGetBodyValue(set) : ConstCostumeGetHatValue(set);
    // An aura number outside the table counts as none, so Equip can pass any other result to
    // ConstAuraGetData.
    return aura < CONST_AURAS ? aura : AURA_NONE;
}

// One equipment prop of a character's record and view.
void Equip(CCharBase *record, u32 prop, u32 item) {
    const u32 agent = record->m_agent;
    // Saved before SetEquippedItem replaces it; the carried-object messages and the removal of the
    // old costume's aura both need the previous item.
    const u32 old = record->m_equipped[prop];
    record->SetEquippedItem(prop, item);
    // Only prop 0 can hold a carried object, and sending the same item again announces nothing.
    // Going from one carried object straight to another sends only the take message, since the
    // drop is the else branch.
    if (prop == 0 && item != old) {
        if (item && ItemCliValidate(item) && ItemCliGetData(item)->type == ITEM_TYPE_CARRIED) {
            u32 payload[2] = {agent, item};
            FrameBroadcast(UI_MSG_CHAR_TAKE_CARRIED, payload, nullptr);
        } else if (old && ItemCliValidate(old) && ItemCliGetData(old)->type == ITEM_TYPE_CARRIED) {
            u32 payload[1] = {agent};
            FrameBroadcast(UI_MSG_CHAR_DROP_CARRIED, payload, nullptr);
        }
    }
    const u32 slot = PROP_SLOT[prop];
    const bool costume = slot == SLOT_COSTUME_BODY || slot == SLOT_COSTUME_HAT;
    // The old aura is switched off before the new one is switched on. If two costumes share an
    // aura, the reverse order would end with it switched off.
    if (costume && old) {
        const u32 aura = CostumeAura(slot, old);
        if (aura != AURA_NONE)
            AvCharEffect0(agent, aura, 0);
    }
    // Item 0 means the prop is now empty; the view slot is cleared and no new aura is looked up.
    if (!item) {
        AvCharAction27(agent, slot);
        return;
    }
    if (costume) {
        const u32 aura = CostumeAura(slot, item);
        if (aura != AURA_NONE) {
            char16_t name[ARCHIVE_FILE_NAME_CHARS];
            // The aura's model is requested by its archive name before the effect that uses it
            // starts.
            FormatArchiveFileId(ConstAuraGetData(aura)->fileId, name);
            ModelPreload(name);
            AvCharEffect0(agent, aura, 1);
        }
    }
    AvCharAction9(agent, slot, item);
}

// The character record that equipment names; null, logged, when the agent
// is none.
CCharBase *EquipmentRecord(const char *operation, u32 agent) {
    CCharBase *record = FindChar(agent);
    if (!record)
        LogMsg(2, "%s (agent %u): Not a character; ignored", operation, agent);
    return record;
}

// Binary search of the sorted agent ids. On a miss the index is where the agent belongs: in 3, 7,
// 9 the search for 8 ends at index 2, where CharCliOnMsg113 inserts it. That insertion and the
// ordered removal in CharCliOnAgentRemoved keep the array sorted, which this search depends on.
bool FindTracked(const CharCliContext *context, u32 agent, u32 *index) {
    const CArray<u32> &tracked = context->trackedAgentSortArray;
    u32 low = 0, high = tracked.Count();
    while (low < high) {
        const u32 mid = (low + high) / 2;
        if (tracked[mid] == agent) {
            *index = mid;
            return true;
        }
        if (tracked[mid] < agent)
            low = mid + 1;
        else
            high = mid;
    }
    *index = low;
    return false;
}

} // namespace

// --- Agent values and floats ----------------------------------------------------------------

void CharCliOnAgentValue(u32 type, u32 agent, u32 sourceAgent, u32 value) {
    // The order is state first, view last: the pools take the value, then the character record if
    // there is one, and only then is anything shown. An agent without a record still has its pools
    // updated.
    CharCliContext *context = CharCliGetContext();
    CharAgentPools *pools = GrowPools(context, "CharCliOnAgentValue", type, agent);
    if (!pools)
        return;
    CharAgentPoolsOnValue(pools, type, value);
    CCharBase *record = FindChar(agent);
    if (record)
        record->OnAgentValue(type, sourceAgent, value);
    // These three types name another agent as their source, and the character turns towards it
    // before the action is shown. Source 0 means there is nobody to face.
    if ((type == 4 || type == 50 || type == 60) && sourceAgent && record)
        CharCliFaceAgent(record, sourceAgent);
    // Remembered even when views are switched off, for the damage or health float that follows.
    if (type == 10)
        context->pendingSkillId = value;
    if (type == 64)
        context->valueAgent64 = agent;
    // With the flag set the client tracks state but drives no views, so everything up to here must
    // stay above this test.
    if ((context->clientFlags & CHAR_CLIENT_FLAG_SYNTH) || type > VALUE_LAST_ROW)
        return;
    ShowAgentValue(context, type, agent, sourceAgent, value);
}

void CharCliOnAgentFloat(u32 type, u32 agent, u32 sourceAgent, float value) {
    CharCliContext *context = CharCliGetContext();
    CharAgentPools *pools = GrowPools(context, "CharCliOnAgentFloat", type, agent);
    if (!pools)
        return;
    // The pools and the record get the value as it came, before the test for finite numbers; only
    // the view is spared the others.
    CharAgentPoolsOnFloat(pools, type, value);
    if (CCharBase *record = FindChar(agent))
        record->OnAgentFloat(type, value);
    if (context->clientFlags & CHAR_CLIENT_FLAG_SYNTH)
        return;
    // A value that is no number was logged with the pools.
    if (!std::isfinite(value))
        return;
    ShowAgentFloat(context, type, agent, sourceAgent, value);
}

// --- Equipment ------------------------------------------------------------------------------

void CharCliOnEquipment(u32 agent, u32 count, const u32 *values) {
    ASSERT(count <= CHAR_EQUIP_PROPS);
    CCharBase *record = EquipmentRecord("CharCliOnEquipment", agent);
    if (!record)
        return;
    // The values are in prop order, not view slot order; Equip does the mapping. Props from count
    // on keep what they had.
    for (u32 prop = 0; prop < count; ++prop)
        Equip(record, prop, values[prop]);
}

void CharCliOnEquipmentProp(u32 agent, u32 prop, u32 item) {
    if (prop >= CHAR_EQUIP_PROPS) {
        LogMsg(2, "CharCliOnEquipmentProp (agent %u, prop %u): Prop out of range; ignored", agent, prop);
        return;
    }
    if (CCharBase *record = EquipmentRecord("CharCliOnEquipmentProp", agent))
        Equip(record, prop, item);
}

u32 CharCliAgentGetEquipped(u32 agent, u32 slot) {
    if (slot >= CHAR_EQUIP_PROPS)
        ASSERT_NO_VALID_CASE(prop);
    // Callers ask by view slot while the record is kept by prop, so slot 5 reads prop 3 and slot 4
    // reads prop 6. The record is used without a null check, so the agent must be a character.
    return CharCliAgentGetChar(agent)->m_equipped[SLOT_PROP[slot]];
}

// --- Removal --------------------------------------------------------------------------------

void CharCliOnAgentRemoved(u32 agent) {
    CharCliContext *context = CharCliGetContext();
    if (const CharDisplay *display = CharCliDisplayFind(agent)) {
        // The display record holds the team whose parties may list the agent as a minion. Party
        // ids are asked for by rising number until one is 0, and the agent is taken out of each of
        // them.
        if (MissionCliGetMap() == MISSION_MAP_GAME) {
            for (u32 n = 0;; ++n) {
                const u32 party = MissionCliGetTeamPartyId(display->team, n);
                if (!party)
                    break;
                PartyCliRemoveMinion(party, agent);
            }
        }
        // Must come after the loop above, since display points into this array and its team is
        // read there. The index is the distance from the first element, and the ordered removal
        // keeps the array sorted.
        ArrayRemoveOrdered(context->displaySortArray, (u32)(display - &context->displaySortArray[0]));
    }
    AvResetCharData(agent);
    if (agent < context->perAgentArray.Count()) {
        CharPerAgent *extra = &context->perAgentArray[agent];
        // The override is owned by the record and must be freed before zeroing wipes its pointer.
        // The record itself stays, blank, for a later agent with the same id.
        if (extra->nameOverride)
            MEM_FREE(extra->nameOverride);
        MemZero(extra, sizeof(*extra));
    }
    u32 index;
    // Listeners hear of the removal only if the agent was tracked.
    if (FindTracked(context, agent, &index)) {
        ArrayRemoveOrdered(context->trackedAgentSortArray, index);
        u32 payload[1] = {agent};
        FrameBroadcast(UI_MSG_AGENT_UNTRACKED, payload, nullptr);
    }
}

// Ends the character part of an agent's state, while CharCliOnAgentRemoved clears what is kept for
// the agent itself. Each module drops its own entry for the agent, followed by the morale, the
// observer and the value pair.
void CharCliOnCharacterGone(u32 agent) {
    CharAttribRemoveAgent(agent);
    CharBuffRemoveAgent(agent);
    CharHeroOnAgentGone(agent);
    CharPetOnAgentGone(agent);
    CharProfRemoveAgent(agent);
    CharSkillRemoveAgent(agent);
    CharMoraleRemoveAgent(&CharCliGetContext()->morale, agent);
    CharCliGetObserver()->RemoveAgent(agent);
    CArray<CharAgentValuePair> &pairs = CharCliGetContext()->agentValuePairs;
    for (u32 i = 0; i < pairs.Count(); ++i) {
        if (pairs[i].agent != agent)
            continue;
        // The last pair fills the gap, so the array does not keep its order. That is fine for its
        // readers, which scan it from the start.
        pairs[i] = pairs[pairs.Count() - 1];
        ArrayTruncate(pairs, pairs.Count() - 1);
        break;
    }
}

// --- Other agent messages -------------------------------------------------------------------

void CharCliOnMsg54(u32 agent, float interval, float modifier) {
    if (!AvGetCharView(agent)) {
        LogMsg(2, "CharCliOnMsg54 (agent %u): No view; ignored", agent);
        return;
    }
    AvSetAttackSpeed(agent, interval, modifier);
}

void CharCliOnMsg72(u32 agent, u32 show) {
    AvCharShowEmblem(agent, show != 0);
}

void CharCliOnMsg92(u32 agent, u32 target, u32 marker) {
    // Only the local player's own markers are shown. The test for a non-zero agent keeps id 0 from
    // matching, whatever CharCliAgentGetControlled returns.
    if (agent && agent == CharCliAgentGetControlled())
        AvCharEffect3(target, marker);
}

void CharCliOnMsg113(u32 agent) {
    CharCliContext *context = CharCliGetContext();
    u32 index;
    // Already tracked: a repeated message adds no second entry and tells listeners nothing.
    if (FindTracked(context, agent, &index))
        return;
    ArrayInsert(context->trackedAgentSortArray, index, agent);
    u32 payload[1] = {agent};
    FrameBroadcast(UI_MSG_AGENT_TRACKED, payload, nullptr);
}

void CharCliOnMsg148(u32 agent, u32 value) {
    CArray<CharAgentValuePair> &pairs = CharCliGetContext()->agentValuePairs;
    for (CharAgentValuePair &pair : pairs) {
        if (pair.agent == agent)
            pair.value = value;
    }
    ArrayAdd(pairs, CharAgentValuePair{agent, value});
    u32 payload[2] = {agent, value};
    FrameBroadcast(UI_MSG_AGENT_PAIR_VALUE, payload, nullptr);
}

// Returns 0 when the agent has no pair, so callers cannot tell that from a stored 0.
u32 CharCliAgentGetPairValue(u32 agent) {
    for (const CharAgentValuePair &pair : CharCliGetContext()->agentValuePairs) {
        if (pair.agent == agent)
            return pair.value;
    }
    return 0;
}

void CharCliOnMsg158(u32 agent, float fraction, float rate) {
    // The number 158 is only the type printed in the log line if the agent id is out of range.
    CharAgentPools *pools = GrowPools(CharCliGetContext(), "CharCliOnMsg158", 158, agent);
    if (!pools)
        return;
    CharAgentPoolsOnPool1(pools, fraction, rate);
    // Values that are no numbers were logged with the pools.
    if (std::isfinite(fraction) && std::isfinite(rate))
        AvCharEffect12(agent, AV_CHAR_STAT_ENERGY, fraction, rate);
}

void CharCliOnMsg162(const CharMapPosition *point, u32 effect, u32 value, u32 duration, u32 tint) {
    // Placed by map point alone; no agent is involved, so there is nothing to look up or to grow.
    AvCharEffect10({{point->x, point->y}, point->plane, 0}, effect, value, duration, tint);
}

void CharCliOnMsg165(u32 agent, const CharMapPosition *point, float flightTime, u32 effect, u32 landingKey, u32) {
    u32 def;
    void *classData;
    if (!AgentGetDef(agent, &def, &classData)) {
        LogMsg(2, "CharCliOnMsg165 (agent %u): No agent; ignored", agent);
        return;
    }
    // Characters and gadgets have separate view calls for the same action, chosen by the agent's
    // definition; an agent of another kind is passed over. CharCliOnMsg168 chooses the same way
    // but stays silent when the agent does not exist.
    if (def == VX_AGENTDEF_CHAR)
        AvCharAction11(agent, {{point->x, point->y}, point->plane, 0}, flightTime, effect, landingKey);
    else if (def == AGENT_DEF_GADGET)
        AvGadgetPointAction(agent, {{point->x, point->y}, point->plane, 0}, flightTime, effect, landingKey);
}

void CharCliOnMsg166(u32 agent, const char16_t *text) {
    struct {
        u32 agent;
        const char16_t *text;
    } payload = {agent, text};
    // The payload carries the caller's text pointer and not a copy, so a listener that keeps the
    // text must duplicate it.
    FrameBroadcast(UI_MSG_AGENT_MONOLOGUE, &payload, nullptr);
}

void CharCliOnMsg167(u32 agent, u32 primary, u32 secondary) {
    AvSetProfessions(agent, primary, secondary);
}

void CharCliOnMsg168(u32 agent, u32 landingKey, u32 value) {
    u32 def;
    void *classData;
    if (!AgentGetDef(agent, &def, &classData))
        return;
    if (def == VX_AGENTDEF_CHAR)
        AvCharAction12(agent, landingKey, value);
    else if (def == AGENT_DEF_GADGET)
        AvGadgetHitAction(agent, landingKey, value);
}

void CharCliOnMsg170(u32 agent, u32 fileId) {
    if (!fileId) {
        LogMsg(2, "CharCliOnMsg170 (agent %u): No file; ignored", agent);
        return;
    }
    char16_t name[ARCHIVE_FILE_NAME_CHARS];
    // The sound is played by archive name, so the file id is first turned into one in a local
    // buffer.
    FormatArchiveFileId(fileId, name);
    AvPlayVoice(agent, name, VOICE_SOUND_FLAGS);
}

void CharCliOnMsg173(u32 agent, u32 flag) {
    // The observer follows the agent whatever the flag says; the flag only decides whether the
    // manual target changes too.
    CharCliGetObserver()->FocusAgent(agent);
    // Only an agent that is shown can be a target; another counts as none.
    if (flag)
        AvSelectSetManualTarget(ManagerFindAgent(agent) ? agent : 0);
}

void CharCliOnMsg174(u32 value, u32) {
    CharCliGetObserver()->FocusMarker(value);
    // A marker is not an agent, so focusing one leaves no manual target.
    AvSelectSetManualTarget(0);
}

void CharCliOnMsg191(u32 agent) {
    AvCharRefreshModel(agent);
    // The views' own message of a new view: the agent id is the payload.
    if (agent && agent == CharCliAgentGetControlled())
        FrameBroadcast(UI_MSG_AGENT_VIEW_CREATED, (void *)(uintptr_t)agent, nullptr);
}

namespace {

// Common to messages 241 and 242. Both store the status in the pools and in the character record;
// they differ only in the view call and in the number logged for an agent id out of range.
void OnStatus(u32 agent, u32 status, bool whole) {
    CharAgentPools *pools = GrowPools(CharCliGetContext(), "CharCliOnAgentStatus", whole ? 241 : 242, agent);
    if (!pools)
        return;
    CharAgentPoolsSetFlags(pools, status);
    if (whole)
        AvCharEffect17(agent, status);
    else
        AvCharEffect18(agent, status);
    if (CCharBase *record = FindChar(agent))
        record->SetStateFlags(status);
}

} // namespace

void CharCliOnMsg241(u32 agent, u32 status) {
    OnStatus(agent, status, true);
}

void CharCliOnMsg242(u32 agent, u32 status) {
    OnStatus(agent, status, false);
}

// --- Accessors ------------------------------------------------------------------------------

u32 CharCliGetValueAgent64() {
    return CharCliGetContext()->valueAgent64;
}

// Only looks and never grows the array, unlike GrowPools, so an agent for which nothing has
// arrived may give null. The pointer leads into the array and should not be kept across messages
// that can grow it.
const CharAgentPools *CharCliAgentGetPools(u32 agent) {
    const CharCliContext *context = CharCliGetContext();
    return agent < context->agentPoolArray.Count() ? &context->agentPoolArray[agent] : nullptr;
}
