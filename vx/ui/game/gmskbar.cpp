// The skill bar (see gmskbar.h).
#include "vx/ui/game/gmskbar.h"

#include <cmath>

#include "base/os/win32/exe/errdump/ederror.h"
#include "base/rtl/bitarray.h"
#include "base/rtl/handle.h"
#include "base/os/win32/exe/exeheap.h"
#include "base/rtl/log.h"
#include "engine/controls/ctlimage.h"
#include "engine/frame/frameclass.h"
#include "engine/frame/framecontent.h"
#include "engine/frame/framecursor.h"
#include "engine/frame/framedispatch.h"
#include "engine/frame/framekey.h"
#include "engine/frame/framelife.h"
#include "engine/frame/framemouse.h"
#include "engine/frame/framerect.h"
#include "engine/frame/framerelation.h"
#include "engine/frame/frametip.h"
#include "engine/gr/grbuild.h"
#include "engine/text/text.h"
#include "vx/account/cli/accountcli.h"
#include "vx/agentview/agentview.h"
#include "vx/char/charproto.h"
#include "vx/char/cli/chclicontext.h"
#include "vx/char/cli/chclihero.h"
#include "vx/char/cli/chclirequest.h"
#include "vx/char/cli/chcliskillbar.h"
#include "vx/char/cli/chcliskillinv.h"
#include "vx/chat/chatlog.h"
#include "vx/comm/commcli.h"
#include "vx/const/const.h"
#include "vx/mission/missioncli.h"
#include "vx/mission/missionmap.h"
#include "vx/pref/pref.h"
#include "vx/ui/game/controls/skillimage.h"
#include "vx/ui/game/gmchat.h"
#include "vx/ui/game/gmskhelpers.h"
#include "vx/ui/game/gmtipskill.h"
#include "vx/ui/game/gmviewmsg.h"
#include "vx/ui/uiart.h"

namespace {

// --- Constants --------------------------------------------------------------------------

// The flag preference that hides the skill bar's tooltips.
constexpr u32 PREF_FLAG_HIDE_SKILL_BAR_TIPS = 52;

// Skill row flags the bar reads beyond the table's named ones: the skill
// goes on a bar as its related skill.
constexpr u32 SKILL_FLAG_PLACE_AS_RELATED = 0x400000;
// A skill that goes on a bar as another one without saying so in its row.
constexpr u32 SKILL_PLACED_AS_OTHER = 3068, SKILL_PLACED_AS_OTHER_TARGET = 411;

constexpr u32 IMAGE_STYLES = 0x2080;
constexpr i32 IMAGE_LAYER = 0;

// The darkener: a solid colour over the slot.
constexpr u32 DARKENER_STYLES = 0x80;
constexpr i32 DARKENER_LAYER = 2;
constexpr u32 DARKENER_COLOUR = 0xA0000000;
constexpr u32 DARKENER_MATERIAL_FLAGS = 992;

// Drop effects: a slot took the skill; the world took it (the slot empties).
constexpr unsigned_ptr DROP_ACCEPTED = 3;
constexpr unsigned_ptr DROP_TAKEN_AWAY = 5;
// What a drag of a skill carries.
struct SkillDrag {
    u32 skillId;
    u32 agentId;
    u32 hotKeyIndex; // MOUSE_OP_DRAG_SKILL_NO_SLOT: not from a bar
};

// The callout of a skill slot in an outpost.
constexpr u32 CALLOUT_KIND_SKILL_SLOT = 9;

// The first key command of the hot keys.
constexpr u32 KEY_COMMAND_SKILL_FIRST = 164;

// The bar's art: 64 x 64 nine-part art, blended.
constexpr ImgDims BAR_ART_DIMS = {64, 64};
constexpr u32 BAR_ART_TEXOP = 7, BAR_ART_TEXARGS = 26;
constexpr u32 BAR_ART_LAYER = 0;

// Corners of a slot and of its tooltip.
constexpr u32 TIP_LEFT_TOP = FRAME_TIP_EDGE_X0 | FRAME_TIP_EDGE_Y1;
constexpr u32 TIP_LEFT_BOTTOM = FRAME_TIP_EDGE_X0 | FRAME_TIP_EDGE_Y0;
constexpr u32 TIP_RIGHT_TOP = FRAME_TIP_EDGE_X1 | FRAME_TIP_EDGE_Y1;

// Per mode type and edge: the art, the margins {left, bottom, right, top}
// the art reaches beyond the slots, whether it is mirrored in x or y, and
// where the slots' tooltips go (owner edges, tip edges, offset): away from
// the screen's edge the bar is nearest to.
struct EdgeLook {
    u32 fileId;
    float margins[4];
    bool mirrorX, mirrorY;
    u32 tipOwnerEdges, tipEdges;
    float tipOffset[2];
};
constexpr EdgeLook EDGE_LOOKS[MODE_TYPES][MODE_EDGES] = {
    {
        {GM_SKILL_BAR_FILE_LOCKED_H, {16, 11, 16, 7}, false, false, TIP_LEFT_TOP, TIP_LEFT_BOTTOM, {0, 18}},
        {GM_SKILL_BAR_FILE_LOCKED_V, {11, 16, 7, 16}, false, false, TIP_RIGHT_TOP, TIP_LEFT_TOP, {18, 0}},
        {GM_SKILL_BAR_FILE_LOCKED_V, {7, 16, 11, 16}, true, false, TIP_LEFT_TOP, TIP_RIGHT_TOP, {-18, 0}},
        {GM_SKILL_BAR_FILE_LOCKED_H, {16, 7, 16, 11}, false, true, TIP_LEFT_BOTTOM, TIP_LEFT_TOP, {0, -18}},
    },
    {
        {GM_SKILL_BAR_FILE_UNLOCKED_H, {16, 11, 16, 7}, false, false, TIP_LEFT_TOP, TIP_LEFT_BOTTOM, {0, 18}},
        {GM_SKILL_BAR_FILE_UNLOCKED_V, {11, 16, 7, 16}, false, false, TIP_RIGHT_TOP, TIP_LEFT_TOP, {18, 0}},
        {GM_SKILL_BAR_FILE_UNLOCKED_V, {7, 16, 11, 16}, true, false, TIP_LEFT_TOP, TIP_RIGHT_TOP, {-18, 0}},
        {GM_SKILL_BAR_FILE_UNLOCKED_H, {16, 7, 16, 11}, false, true, TIP_LEFT_BOTTOM, TIP_LEFT_TOP, {0, -18}},
    },
};

// --- Records ------------------------------------------------------------------------------

struct GmSkillBar {
    FrameId m_frameId;
    u32 m_agentId;  // 0 none
    u32 m_modeEdge; // MODE_EDGES until the bar is first placed
    u32 m_modeType; // MODE_TYPES until created
};

struct GmSkillSlot {
    FrameId m_frameId;
    u32 m_agentId;
    u32 m_hotKey;
    u32 m_darkened;
    u32 m_skillId; // 0 empty
    u32 m_skillCopy;
    u32 m_modeEdge;
    u32 m_modeType;
};

GmSkillBar *BarOf(const FrameMsgHdr &hdr) {
    return hdr.param ? (GmSkillBar *)*hdr.param : nullptr;
}
GmSkillSlot *SlotOf(const FrameMsgHdr &hdr) {
    return hdr.param ? (GmSkillSlot *)*hdr.param : nullptr;
}

bool InGameMap() {
    return MissionCliGetMap() == MISSION_MAP_GAME;
}

bool IsControlled(u32 agent) {
    return agent && agent == CharCliAgentGetControlled();
}

bool IsHero(u32 agent) {
    return agent && CharCliFindHero(agent) != nullptr;
}

// --- Reading the character client ------------------------------------------------------------

// The skill and copy of a hot key as the character client holds them;
// none without an agent. A skill the table cannot name shows as an empty
// slot (the image could not show it), logged.
void ReadHotKey(u32 agent, u32 hotKey, u32 *skill, u32 *copy) {
    *skill = 0;
    *copy = 0;
    if (!agent)
        return;
    CharCliGetSkillBarSkill(agent, hotKey, skill, copy);
    if (*skill >= CONST_SKILLS) {
        LOG_MSG_ONCE(2, "Skill bar: agent %u hot key %u holds skill %u, beyond the skill table; shown empty", agent,
                     hotKey, *skill);
        *skill = 0;
        *copy = 0;
    }
}

void ImageSend(const GmSkillSlot &slot, u32 msgId, void *arg) {
    if (const FrameId image = FrameGetChild(slot.m_frameId, GM_SKILL_SLOT_CHILD_IMAGE))
        FrameSendMessage(image, msgId, arg, nullptr);
}
void ImageSendValue(const GmSkillSlot &slot, u32 msgId, u32 value) {
    ImageSend(slot, msgId, (void *)(unsigned_ptr)value);
}

// --- Slot looks ---------------------------------------------------------------------------------

// The adrenaline fill: the key's adrenaline against the skill's cost, in
// game maps only (where skills are used).
void SlotUpdateAdrenaline(const GmSkillSlot &slot) {
    const ConstSkill *row = slot.m_skillId ? ConstSkillGetData(slot.m_skillId) : nullptr;
    if (row && InGameMap()) {
        SkillImageAdrenaline adrenaline = {CharCliGetSkillAdrenaline(slot.m_agentId, slot.m_hotKey), row->adrenaline};
        ImageSend(slot, GM_CTL_SKILL_IMAGE_MSG_SET_ADRENALINE, &adrenaline);
    } else {
        ImageSend(slot, GM_CTL_SKILL_IMAGE_MSG_SET_ADRENALINE, nullptr);
    }
}

// The recharge sweep in seconds: none when ready, endless while disabled
// until further notice, else what is left against the longer of that and
// the skill's own recharge.
void SlotUpdateRecharge(const GmSkillSlot &slot) {
    SkillImageTime sweep = {0, 0};
    const u32 ms = slot.m_skillId ? CharCliGetSkillRecharge(slot.m_agentId, slot.m_hotKey) : 0;
    if (ms == CHAR_SKILL_RECHARGE_DISABLED) {
        sweep = {INFINITY, INFINITY};
    } else if (ms) {
        const float remaining = (float)ms / 1000.0f;
        const ConstSkill *row = ConstSkillGetData(slot.m_skillId);
        const u32 own = row ? row->recharge : 0x7FFFFFFF;
        sweep = {remaining, own == 0x7FFFFFFF || (float)own < remaining ? remaining : (float)own};
    }
    ImageSend(slot, GM_CTL_SKILL_IMAGE_MSG_SET_RECHARGE, &sweep);
}

// The skill's tooltip over a slot that holds one, unless the player hides
// the skill bar's tooltips and the bar does not insist on them.
void SlotUpdateTip(const GmSkillSlot &slot, u32 styles) {
    const bool hidden = PrefGetFlag(PREF_FLAG_HIDE_SKILL_BAR_TIPS) && !(styles & GM_SKILL_BAR_STYLE_TIPS_ALWAYS);
    if (!slot.m_skillId || hidden) {
        FrameClearTip(slot.m_frameId);
        return;
    }
    // On a hero's bar the tip tells how to hand the skill to the hero's
    // own judgement, or to take it back.
    TipSkillMsgCreate create = {slot.m_skillId, 0, GM_TIP_SKILL_POWER_AGENT, slot.m_agentId, 0};
    if (!IsControlled(slot.m_agentId))
        create.m_tipSkillFlags = CharCliIsSkillDisabled(slot.m_agentId, slot.m_hotKey)
                                     ? TipSkillMsgCreate::FLAG_SHOW_ENABLE_AI_HINT
                                     : TipSkillMsgCreate::FLAG_SHOW_HINT;
    FrameSetTip(slot.m_frameId, 0, GmTipSkillProc, &create, sizeof(create));
}

// The glyph of the first key bound to the slot's key command, on the
// HUD's bar of the controlled character; none elsewhere.
void SlotUpdateHotKey(const GmSkillSlot &slot, u32 styles) {
    u32 key = GM_CTL_SKILL_IMAGE_KEYS;
    if ((styles & GM_SKILL_BAR_STYLE_HUD) && IsControlled(slot.m_agentId)) {
        u32 enumIndex = 0, osKey;
        if (FrameEnumOsKey(KEY_COMMAND_SKILL_FIRST + slot.m_hotKey, &enumIndex, &osKey))
            key = osKey;
    }
    ImageSendValue(slot, GM_CTL_SKILL_IMAGE_MSG_SET_HOT_KEY, key);
}

// Everything the slot shows, from the character client.
void SlotRefresh(const GmSkillSlot &slot, u32 styles) {
    ImageSendValue(slot, GM_CTL_SKILL_IMAGE_MSG_SET_SKILL, slot.m_skillId);
    SlotUpdateAdrenaline(slot);
    const bool skill = slot.m_skillId != 0;
    const u32 agent = slot.m_agentId, hotKey = slot.m_hotKey;
    ImageSendValue(slot, GM_CTL_SKILL_IMAGE_MSG_SET_FLAG_MARK, skill && CharCliIsSkillDisabled(agent, hotKey));
    ImageSendValue(slot, GM_CTL_SKILL_IMAGE_MSG_SET_PULSE, skill && CharCliIsSkillPending(agent, hotKey));
    ImageSendValue(slot, GM_CTL_SKILL_IMAGE_MSG_SET_ACTIVE_MARK, skill && CharCliIsSkillActive(agent, hotKey));
    SlotUpdateRecharge(slot);
    ImageSendValue(slot, GM_CTL_SKILL_IMAGE_MSG_SET_UNUSABLE, !GmSkillIsUsable(slot.m_skillId));
    const bool highlight = (styles & GM_SKILL_BAR_STYLE_HUD) && skill && InGameMap();
    ImageSendValue(slot, GM_CTL_SKILL_IMAGE_MSG_SET_HIGHLIGHT, highlight);
    SlotUpdateTip(slot, styles);
}

// The slot's skill and copy must be the character client's: the server
// may change a bar at any moment, so a slot that missed it takes the
// client's again (logged) before it acts on what it shows.
void SlotSync(GmSkillSlot *slot, u32 styles) {
    u32 skill, copy;
    ReadHotKey(slot->m_agentId, slot->m_hotKey, &skill, &copy);
    if (skill == slot->m_skillId && copy == slot->m_skillCopy)
        return;
    LOG_MSG_ONCE(2, "Skill bar: hot key %u of agent %u showed skill %u copy %u, the client holds %u copy %u",
                 slot->m_hotKey, slot->m_agentId, slot->m_skillId, slot->m_skillCopy, skill, copy);
    slot->m_skillId = skill;
    slot->m_skillCopy = copy;
    SlotRefresh(*slot, styles);
}

// A deck builder button is greyed under a dark veil (child 0) while the
// deck builder shows an agent.
void SlotUpdateDarkener(GmSkillSlot *slot, u32 styles, u32 deckAgent) {
    const u32 darkened = (styles & SKILL_SLOT_STYLE_DECK_BUILDER_BUTTON) && deckAgent ? 1 : 0;
    if (darkened == slot->m_darkened)
        return;
    slot->m_darkened = darkened;
    ImageSendValue(*slot, GM_CTL_SKILL_IMAGE_MSG_SET_DESATURATED, darkened);
    const FrameId darkenerFrameId = FrameGetChild(slot->m_frameId, GM_SKILL_SLOT_CHILD_DARKENER);
    if (!darkened) {
        if (!darkenerFrameId)
            AssertFail("darkenerFrameId", __FILE__, __LINE__);
        FrameDestroy(darkenerFrameId);
        return;
    }
    if (darkenerFrameId)
        AssertFail("!darkenerFrameId", __FILE__, __LINE__);
    const FrameId darkener =
        FrameCreate(slot->m_frameId, DARKENER_STYLES, GM_SKILL_SLOT_CHILD_DARKENER, CtlImgProc, nullptr, nullptr);
    if (!darkener)
        return;
    FrameSetLayer(darkener, DARKENER_LAYER);
    FrameSetMouseFlags(darkener, 0, ~0u);
    FrameSetRectEx(darkener, {0, 0}, {0, 0}, FRAME_ANCHOR_LEFT | FRAME_ANCHOR_BOTTOM | FRAME_ANCHOR_RIGHT |
                                                 FRAME_ANCHOR_TOP);
    const HGrMaterial material = GrBuildColorMaterialEx(DARKENER_COLOUR, DARKENER_MATERIAL_FLAGS, 0);
    if (material) {
        CtlImgSetImage(darkener, material, {1, 1}, {0, 0}, {1, 1});
        HandleRelease(material);
    }
}

// The agent the deck builder shows, 0 for none or no deck builder.
u32 DeckBuilderAgent() {
    u32 agent = 0;
    FrameBroadcast(UI_MSG_DECK_BUILDER_GET_AGENT, nullptr, &agent);
    return agent;
}

// The slot shows the agent's hot key: all of it read again when the agent
// changed; the veil follows the deck builder either way.
void SlotSetAgent(GmSkillSlot *slot, u32 styles, u32 agent) {
    if (agent != slot->m_agentId) {
        slot->m_agentId = agent;
        ImageSendValue(*slot, GM_CTL_SKILL_IMAGE_MSG_SET_AGENT, agent);
        ReadHotKey(agent, slot->m_hotKey, &slot->m_skillId, &slot->m_skillCopy);
        SlotRefresh(*slot, styles);
        SlotUpdateHotKey(*slot, styles);
    }
    SlotUpdateDarkener(slot, styles, DeckBuilderAgent());
}

// The bar's edge and kind: where the slot's tooltip opens.
void SlotSetMode(GmSkillSlot *slot, const GmSkillSlotMode &mode) {
    if (!(mode.modeEdge < MODE_EDGES))
        AssertFail("msg.modeEdge < MODE_EDGES", __FILE__, __LINE__);
    if (!(mode.modeType < MODE_TYPES))
        AssertFail("msg.modeType < MODE_TYPES", __FILE__, __LINE__);
    if (mode.modeEdge == slot->m_modeEdge && mode.modeType == slot->m_modeType)
        return;
    slot->m_modeEdge = mode.modeEdge;
    slot->m_modeType = mode.modeType;
    const EdgeLook &look = EDGE_LOOKS[mode.modeType][mode.modeEdge];
    FrameSetTipPlacement(slot->m_frameId, look.tipOwnerEdges, look.tipEdges, look.tipOffset);
}

// --- Placing skills -----------------------------------------------------------------------------

void BarSkills(u32 agent, u32 skills[CHAR_SKILL_HOTKEYS], u32 copies[CHAR_SKILL_HOTKEYS]) {
    for (u32 i = 0; i < CHAR_SKILL_HOTKEYS; ++i)
        ReadHotKey(agent, i, &skills[i], &copies[i]);
}

// How many copies of the skill the agent may put on its bar; 0 refuses.
u32 AllowedCopies(u32 agent, u32 skill) {
    if (IsControlled(agent)) {
        const u32 map = MissionCliGetMapId();
        if (ConstMapTestSetB(map))
            return 1;
        const u32 seed = PrefGetValue(PREF_VALUE_SEALED_SEED);
        if (ConstMapTestSetA(map) && seed) {
            const ConstSkill *row = ConstSkillGetData(skill);
            const bool elite = (row->flags & SKILLFLAG_ELITE) != 0;
            if (ConstSealedDeckContains(skill, seed, row->profession, elite) ||
                ConstSealedDeckContains(skill, seed, 0, elite))
                return 1;
        }
        return CharCliIsSkillUnlocked(skill);
    }
    if (IsHero(agent)) {
        const CBitArray &unlocked = AccountCliGetUnlockedSkills();
        if (!unlocked.BitTest(skill)) {
            LOG_MSG_ONCE(2, "Skill bar: skill %u is not unlocked for heroes; not placed", skill);
            return 0;
        }
        return 1;
    }
    // Neither the controlled character nor a hero (any more): the server
    // may dismiss a hero while a bar still shows it.
    LOG_MSG_ONCE(2, "Skill bar: agent %u is neither controlled nor a hero; skill %u not placed", agent, skill);
    return 0;
}

// Puts a skill dragged in from outside a bar on the slot: as its related
// skill where the row says so, as the lowest copy not on the bar, or, with
// every allowed copy on the bar, moving copy 0 here; the skills it
// conflicts with leave the bar.
void SlotPlaceSkill(const GmSkillSlot &slot, u32 sourceSkillId) {
    if (!sourceSkillId)
        AssertFail("sourceSkillId", __FILE__, __LINE__);
    if (sourceSkillId == slot.m_skillId)
        AssertFail("sourceSkillId != m_skillId", __FILE__, __LINE__);
    u32 skill = sourceSkillId;
    if (const ConstSkill *row = ConstSkillGetData(skill)) {
        if ((row->flags & SKILL_FLAG_PLACE_AS_RELATED) && row->relatedSkill != CONST_SKILL_NONE)
            skill = row->relatedSkill;
    }
    if (skill == SKILL_PLACED_AS_OTHER)
        skill = SKILL_PLACED_AS_OTHER_TARGET;
    const u32 allowed = AllowedCopies(slot.m_agentId, skill);
    if (!allowed)
        return;

    u32 skills[CHAR_SKILL_HOTKEYS], copies[CHAR_SKILL_HOTKEYS];
    BarSkills(slot.m_agentId, skills, copies);
    u32 inUse = 0; // bit n: copy n is on the bar
    for (u32 i = 0; i < CHAR_SKILL_HOTKEYS; ++i) {
        if (skills[i] == skill && copies[i] < 32)
            inUse |= 1u << copies[i];
    }
    u32 copy = 0;
    while (copy < 32 && (inUse & (1u << copy)))
        ++copy;

    if (copy >= allowed) {
        // All copies are on the bar: copy 0 moves here.
        u32 hotKeyOfCopyZero = CHAR_SKILL_HOTKEYS;
        for (u32 i = 0; i < CHAR_SKILL_HOTKEYS; ++i) {
            if (skills[i] == skill && copies[i] == 0)
                hotKeyOfCopyZero = i;
        }
        if (CHAR_SKILL_HOTKEYS == hotKeyOfCopyZero)
            AssertFail("CHAR_SKILL_HOTKEYS != hotKeyOfCopyZero", __FILE__, __LINE__);
        CharCliSkillSetHotKey(slot.m_agentId, hotKeyOfCopyZero, 0, 0);
        copy = 0;
    } else {
        u32 tableSkills[CHAR_SKILL_HOTKEYS];
        for (u32 i = 0; i < CHAR_SKILL_HOTKEYS; ++i)
            tableSkills[i] = skills[i] ? skills[i] : CONST_SKILL_NONE;
        const u32 conflicts = ConstSkillGetBarConflicts(skill, slot.m_hotKey, tableSkills);
        for (u32 i = 0; i < CHAR_SKILL_HOTKEYS; ++i) {
            if (!(conflicts & (1u << i)) || !skills[i])
                continue;
            CharCliSkillSetHotKey(slot.m_agentId, i, 0, 0);
            const ConstSkill *row = ConstSkillGetData(skills[i]);
            if (row && (row->flags & SKILL_FLAG_LIMITED))
                CommCliPostMessage(CHAT_CHANNEL_INFO,
                                   TextEncodeIdParams(GM_SKILL_BAR_TEXT_LIMITED_REMOVED, TEXT_PARAM_NUM1, 3,
                                                      TEXT_PARAM_CODED1 + 1, TextEncodeId(row->nameText), 0));
        }
    }
    CharCliSkillSetHotKey(slot.m_agentId, slot.m_hotKey, skill, copy);
}

// --- Mouse and drag ------------------------------------------------------------------------------

// The skill drag's record, or null for a drag of another kind or one that
// names no hot key a bar has (nor the outside), no agent or no skill of the
// skill table.
const SkillDrag *DragPayload(const FrameMsgDrag &drag) {
    if (drag.kind != MOUSE_OP_DRAG_SKILL || !drag.data)
        return nullptr;
    const SkillDrag *payload = (const SkillDrag *)drag.data;
    if (payload->hotKeyIndex > CHAR_SKILL_HOTKEYS || !payload->skillId || payload->skillId >= CONST_SKILLS ||
        !payload->agentId)
        return nullptr;
    return payload;
}

bool SlotAcceptsDrop(const GmSkillSlot &slot, const SkillDrag &payload) {
    if (!slot.m_agentId || payload.agentId != slot.m_agentId || payload.skillId == slot.m_skillId)
        return false;
    const bool fromOutside = payload.hotKeyIndex == MOUSE_OP_DRAG_SKILL_NO_SLOT;
    return !(MissionCliGetMap() != MISSION_MAP_OUTPOST && fromOutside);
}

void SlotOnDragOver(const GmSkillSlot &slot, const FrameMsgDrag &drag) {
    const SkillDrag *payload = DragPayload(drag);
    const bool accepted = payload && SlotAcceptsDrop(slot, *payload);
    ImageSendValue(slot, GM_CTL_SKILL_IMAGE_MSG_SET_OUTLINE, accepted);
    if (int *accept = (int *)drag.accept)
        *accept = accepted ? (int)DROP_ACCEPTED : 0;
}

void SlotOnDrop(GmSkillSlot *slot, u32 styles, const FrameMsgDrag &drag) {
    ImageSendValue(*slot, GM_CTL_SKILL_IMAGE_MSG_SET_OUTLINE, 0);
    const SkillDrag *payload = DragPayload(drag);
    if (!payload) {
        LOG_MSG_ONCE(2, "Skill bar: a drop of kind %u without a skill's record refused", drag.kind);
        return;
    }
    SlotSync(slot, styles);
    if (!SlotAcceptsDrop(*slot, *payload))
        return;
    if (payload->hotKeyIndex == MOUSE_OP_DRAG_SKILL_NO_SLOT) {
        SlotPlaceSkill(*slot, payload->skillId);
        return;
    }
    u32 skill, copy;
    ReadHotKey(slot->m_agentId, payload->hotKeyIndex, &skill, &copy);
    if (skill == payload->skillId)
        CharCliSkillSwapHotKeys(slot->m_agentId, payload->hotKeyIndex, slot->m_hotKey);
}

// The drag shows the skill's image of the slot's size under the cursor's
// middle; the drag carries the skill, the agent and the hot key.
void SlotStartDrag(const GmSkillSlot &slot) {
    MathVec2 pos, size, parentSize;
    u32 anchors;
    FrameGetRects(slot.m_frameId, &pos, &size, &parentSize, &anchors);
    if (const FrameId image = FrameDragBegin(IMAGE_STYLES, SkillImageProc, nullptr, size, {size.x / 2, size.y / 2}))
        FrameSendMessage(image, GM_CTL_SKILL_IMAGE_MSG_SET_SKILL, (void *)(unsigned_ptr)slot.m_skillId, nullptr);
    const SkillDrag payload = {slot.m_skillId, slot.m_agentId, slot.m_hotKey};
    FrameDragStart(slot.m_frameId, 0, 0, MOUSE_OP_DRAG_SKILL, &payload, sizeof(payload));
}

// A click of the first button: on a hero's bar while the game view holds
// world actions back, the hero's use of the skill is switched; with the
// call-out key in an outpost the party hears of the slot; a deck builder
// button toggles the deck builder; a HUD slot in a game map uses its
// skill (the controlled character's through the skill helpers, a hero's
// directly, a hero's skill in use cancelled); anywhere else a skill is
// picked up.
void SlotOnMouseDown(GmSkillSlot *slot, u32 styles) {
    SlotSync(slot, styles);
    const u32 agent = slot->m_agentId;
    if (IsHero(agent) && slot->m_skillId) {
        u32 suppressing = 0;
        FrameBroadcast(UI_MSG_QUERY_SUPPRESSING_ACTIONS, nullptr, &suppressing);
        if (suppressing) {
            CharCliRequestAiSkill(agent, slot->m_hotKey);
            return;
        }
    }
    if (GmIsCalloutKeyHeld() && MissionCliGetMap() == MISSION_MAP_OUTPOST) {
        CharCliSendCallout(CALLOUT_KIND_SKILL_SLOT, agent);
        return;
    }
    if (styles & SKILL_SLOT_STYLE_DECK_BUILDER_BUTTON) {
        FrameBroadcast(UI_MSG_TOGGLE_DECK_BUILDER, (void *)(unsigned_ptr)agent, nullptr);
        return;
    }
    if (!slot->m_skillId)
        return;
    if ((styles & GM_SKILL_BAR_STYLE_HUD) && InGameMap()) {
        if (IsControlled(agent)) {
            GmSkillUseHotkey(agent, slot->m_hotKey);
        } else if (IsHero(agent)) {
            if (CharCliIsSkillActive(agent, slot->m_hotKey))
                CharCliSkillCancel(agent, slot->m_hotKey);
            else
                CharCliSkillUse(agent, slot->m_hotKey, AvSelectGetTarget());
        }
        return;
    }
    SlotStartDrag(*slot);
}

// --- Slot procedure -------------------------------------------------------------------------------

constexpr u32 SLOT_UI_MESSAGES[] = {
    UI_MSG_SKILL_ADRENALINE_GAINED, UI_MSG_SKILL_ADRENALINE, UI_MSG_SKILL_DISABLED,
    UI_MSG_SKILL_PENDING,           UI_MSG_SKILL_ACTIVE,     UI_MSG_SKILL_RECHARGE,
    UI_MSG_SKILL_BAR,               UI_MSG_PREF_FLAG_CHANGED, UI_MSG_DECK_BUILDER_AGENT_CHANGED,
    UI_MSG_HINT_SHOWN,
};

void SlotCreate(const FrameMsgHdr &hdr, void *createParam) {
    if (*hdr.param)
        AssertFail("!*hdr.param", __FILE__, __LINE__);
    GmSkillSlot *slot = (GmSkillSlot *)MEM_ALLOC(sizeof(GmSkillSlot), MEM_FLAG_ZERO);
    *hdr.param = (unsigned_ptr)slot;
    slot->m_frameId = hdr.frameId;
    slot->m_hotKey = (u32)(unsigned_ptr)createParam;
    if (!(slot->m_hotKey < CHAR_SKILL_HOTKEYS))
        AssertFail("m_hotKey < CHAR_SKILL_HOTKEYS", __FILE__, __LINE__);
    slot->m_modeEdge = MODE_EDGES;
    slot->m_modeType = MODE_TYPES;
    const FrameId image =
        FrameCreate(hdr.frameId, IMAGE_STYLES, GM_SKILL_SLOT_CHILD_IMAGE, SkillImageProc, nullptr, nullptr);
    if (image) {
        FrameSetLayer(image, IMAGE_LAYER);
        FrameSetMouseFlags(image, 0, ~0u);
        FrameSetRectEx(image, {0, 0}, {0, 0},
                       FRAME_ANCHOR_LEFT | FRAME_ANCHOR_BOTTOM | FRAME_ANCHOR_RIGHT | FRAME_ANCHOR_TOP);
    }
    SlotRefresh(*slot, hdr.styles);
    SlotUpdateHotKey(*slot, hdr.styles);
    FrameSetMouseFlags(hdr.frameId, FRAME_MOUSE_DROP, 0);
    FrameSubscribe(hdr.frameId, FRAME_MSG_KEY_BINDINGS_CHANGED);
    if (hdr.styles & SKILL_SLOT_STYLE_DECK_BUILDER_BUTTON)
        FrameSubscribe(hdr.frameId, FRAME_MSG_MOUSE_OVER_CHANGED);
    for (u32 msgId : SLOT_UI_MESSAGES)
        FrameSubscribe(hdr.frameId, msgId);
}

bool SameSkill(const GmSkillSlot &slot, const CharUiSkillState &state) {
    return state.agent == slot.m_agentId && state.skill == slot.m_skillId && state.copy == slot.m_skillCopy &&
           slot.m_skillId;
}

// The character client's and the other windows' UI messages.
void SlotOnUiMessage(GmSkillSlot *slot, const FrameMsgHdr &hdr, const void *msg) {
    switch (hdr.msgId) {
    case UI_MSG_SKILL_ADRENALINE_GAINED: {
        const CharUiSkillAdrenalineGained &gained = *(const CharUiSkillAdrenalineGained *)msg;
        if (gained.agent == slot->m_agentId) {
            float seconds = gained.amount;
            ImageSend(*slot, GM_CTL_SKILL_IMAGE_MSG_SET_DECAY, &seconds);
        }
        break;
    }
    case UI_MSG_SKILL_ADRENALINE:
        if (*(const u32 *)msg == slot->m_agentId)
            SlotUpdateAdrenaline(*slot);
        break;
    case UI_MSG_SKILL_DISABLED: {
        const CharUiSkillDisabled &disabled = *(const CharUiSkillDisabled *)msg;
        if (disabled.agent == slot->m_agentId && disabled.hotKey == slot->m_hotKey) {
            ImageSendValue(*slot, GM_CTL_SKILL_IMAGE_MSG_SET_FLAG_MARK, disabled.on != 0);
            SlotUpdateTip(*slot, hdr.styles);
        }
        break;
    }
    case UI_MSG_SKILL_PENDING:
        if (SameSkill(*slot, *(const CharUiSkillState *)msg))
            ImageSendValue(*slot, GM_CTL_SKILL_IMAGE_MSG_SET_PULSE, ((const CharUiSkillState *)msg)->on != 0);
        break;
    case UI_MSG_SKILL_ACTIVE:
        if (SameSkill(*slot, *(const CharUiSkillState *)msg))
            ImageSendValue(*slot, GM_CTL_SKILL_IMAGE_MSG_SET_ACTIVE_MARK, ((const CharUiSkillState *)msg)->on != 0);
        break;
    case UI_MSG_SKILL_RECHARGE: {
        const CharUiSkillRecharge &recharge = *(const CharUiSkillRecharge *)msg;
        if (recharge.agent == slot->m_agentId && recharge.skill == slot->m_skillId &&
            recharge.copy == slot->m_skillCopy && slot->m_skillId) {
            SkillImageTime sweep = {recharge.remaining, recharge.total};
            ImageSend(*slot, GM_CTL_SKILL_IMAGE_MSG_SET_RECHARGE, &sweep);
        }
        break;
    }
    case UI_MSG_SKILL_BAR: {
        if (*(const u32 *)msg != slot->m_agentId || !slot->m_agentId)
            break;
        u32 skill, copy;
        ReadHotKey(slot->m_agentId, slot->m_hotKey, &skill, &copy);
        const bool arrived = skill && skill != slot->m_skillId;
        slot->m_skillId = skill;
        slot->m_skillCopy = copy;
        if (arrived && InGameMap())
            ImageSend(*slot, GM_CTL_SKILL_IMAGE_MSG_CAPTURE_FLASH, nullptr);
        SlotRefresh(*slot, hdr.styles);
        break;
    }
    case UI_MSG_PREF_FLAG_CHANGED:
        if (((const UiMsgPrefChanged *)msg)->pref == PREF_FLAG_HIDE_SKILL_BAR_TIPS)
            SlotUpdateTip(*slot, hdr.styles);
        break;
    case UI_MSG_DECK_BUILDER_AGENT_CHANGED:
        SlotUpdateDarkener(slot, hdr.styles, msg ? *(const u32 *)msg : 0);
        break;
    case UI_MSG_HINT_SHOWN:
        if (msg && *(const u32 *)msg == GM_SKILL_BAR_HINT_KIND_FIRST + slot->m_hotKey && IsControlled(slot->m_agentId))
            ImageSend(*slot, GM_CTL_SKILL_IMAGE_MSG_CAPTURE_FLASH, nullptr);
        break;
    }
}

int SlotProc(const FrameMsgHdr &hdr, void *msg, void *out) {
    if (hdr.msgId == FRAME_MSG_CREATE) {
        SlotCreate(hdr, *(void **)msg);
        return 0;
    }
    GmSkillSlot *slot = SlotOf(hdr);
    if (!slot)
        return FrameCallBaseProc(hdr, msg, out);
    switch (hdr.msgId) {
    case FRAME_MSG_DESTROY:
        MEM_FREE(slot);
        *hdr.param = 0;
        return 0;
    case GM_SKILL_SLOT_MSG_SET_AGENT:
        SlotSetAgent(slot, hdr.styles, (u32)(unsigned_ptr)msg);
        return 0;
    case GM_SKILL_SLOT_MSG_SET_MODE:
        SlotSetMode(slot, *(const GmSkillSlotMode *)msg);
        return 0;
    case FRAME_MSG_KEY_BINDINGS_CHANGED:
        SlotUpdateHotKey(*slot, hdr.styles);
        break;
    case FRAME_MSG_MOUSE_OVER_CHANGED: {
        const FrameId over = ((const FrameMsgMouseOverChanged *)msg)->newFrame;
        bool inside = false;
        for (FrameId f = over; f && !inside; f = FrameGetParent(f))
            inside = f == hdr.frameId;
        ImageSendValue(*slot, GM_CTL_SKILL_IMAGE_MSG_SET_GLOW, inside);
        break;
    }
    case FRAME_MSG_MOUSE_HOVER:
        if (!(hdr.styles & SKILL_SLOT_STYLE_DECK_BUILDER_BUTTON))
            ImageSendValue(*slot, GM_CTL_SKILL_IMAGE_MSG_SET_GLOW, FrameMsgValue(msg) && slot->m_skillId);
        break;
    case FRAME_MSG_MOUSE_DOWN:
        if (((const FrameMsgMouse *)msg)->button == 0)
            SlotOnMouseDown(slot, hdr.styles);
        return 0;
    case FRAME_MSG_DRAG_MOVE: {
        const FrameMsgDrag &drag = *(const FrameMsgDrag *)msg;
        const int hotSpot[2] = {0, 0};
        const bool overTarget = (intptr_t)drag.accept > 0;
        FrameSetCursorArt(hdr.frameId,
                          UiArtName(overTarget ? GM_SKILL_BAR_FILE_CURSOR_ACCEPT : GM_SKILL_BAR_FILE_CURSOR_ARROW),
                          hotSpot);
        return 0;
    }
    case FRAME_MSG_DRAG_END: {
        const FrameMsgDrag &drag = *(const FrameMsgDrag *)msg;
        if (drag.accept == DROP_TAKEN_AWAY && slot->m_agentId)
            CharCliSkillSetHotKey(slot->m_agentId, slot->m_hotKey, 0, 0);
        FrameClearCursor(hdr.frameId);
        FrameDragEnd();
        return 0;
    }
    case FRAME_MSG_DRAG_OVER:
        SlotOnDragOver(*slot, *(const FrameMsgDrag *)msg);
        return 0;
    case FRAME_MSG_DRAG_HOVER:
        if (!FrameMsgValue(msg))
            ImageSendValue(*slot, GM_CTL_SKILL_IMAGE_MSG_SET_OUTLINE, 0);
        return 0;
    case FRAME_MSG_DROP:
        SlotOnDrop(slot, hdr.styles, *(const FrameMsgDrag *)msg);
        return 0;
    default:
        if (hdr.msgId >= FRAME_MSG_UI && hdr.msgId < FRAME_MSG_STORE) {
            SlotOnUiMessage(slot, hdr, msg);
            return 0;
        }
        break;
    }
    return FrameCallBaseProc(hdr, msg, out);
}

// --- Bar procedure -------------------------------------------------------------------------------

// Every slot learns the bar's edge and kind.
void BarSendMode(const GmSkillBar &bar) {
    const GmSkillSlotMode mode = {bar.m_modeEdge, bar.m_modeType};
    for (u32 i = 0; i < CHAR_SKILL_HOTKEYS; ++i)
        FrameSendMessage(FrameGetChild(bar.m_frameId, (i32)i), GM_SKILL_SLOT_MSG_SET_MODE, (void *)&mode, nullptr);
}

// The bar's record and its eight slots, unlocked in an outpost, locked in
// a game map.
void BarCreate(const FrameMsgHdr &hdr) {
    if (*hdr.param)
        AssertFail("!*hdr.param", __FILE__, __LINE__);
    GmSkillBar *bar = (GmSkillBar *)MEM_ALLOC(sizeof(GmSkillBar), MEM_FLAG_ZERO);
    *hdr.param = (unsigned_ptr)bar;
    bar->m_frameId = hdr.frameId;
    bar->m_modeEdge = MODE_EDGES;
    bar->m_modeType = MODE_TYPES;
    // Each slot in a drawing layer of its own (its hot key index): a slot's
    // art drawn on whole pixels may reach a pixel into its neighbour's, and
    // frames of one depth are drawn in the renderer's order of their
    // materials, which follows what the process made before. So slots never
    // share a depth, and a slot is drawn over the one before it.
    for (u32 i = 0; i < CHAR_SKILL_HOTKEYS; ++i) {
        const FrameId slot = FrameCreate(hdr.frameId, hdr.styles & GM_SKILL_BAR_SLOT_STYLES, (i32)i, GmSkillSlotProc,
                                         (void *)(unsigned_ptr)i, nullptr);
        FrameSetLayer(slot, (i32)i);
    }
    bar->m_modeType = MissionCliGetMap() == MISSION_MAP_OUTPOST ? GM_SKILL_BAR_MODE_UNLOCKED : GM_SKILL_BAR_MODE_LOCKED;
    bar->m_modeEdge = GM_SKILL_BAR_EDGE_BOTTOM;
    BarSendMode(*bar);
    // The real edge comes with the bar's first placement.
    bar->m_modeEdge = MODE_EDGES;
    FrameClearContent(hdr.frameId);
}

// Slot 0 at the top left; rows filled left to right, top to bottom.
void BarLayout(FrameId frame, u32 styles, float width, float height) {
    const GmSkillBarGrid grid = GmSkillBarGetGrid(styles, width, height);
    for (u32 i = 0; i < CHAR_SKILL_HOTKEYS; ++i) {
        const float x = (float)(i % grid.columns) * grid.cell;
        const float y = height - (float)(i / grid.columns + 1) * grid.cell;
        FrameSetRectEx(FrameGetChild(frame, (i32)i), {x, y}, {grid.cell, grid.cell},
                       FRAME_ANCHOR_LEFT | FRAME_ANCHOR_BOTTOM);
    }
}

// The frame art around the slots, reaching beyond the bar by the edge's
// margins and mirrored for the right and top edges.
void BarPaint(const GmSkillBar &bar, const FrameMsgPaint &paint) {
    if (!(paint.layers & (1u << BAR_ART_LAYER)) || bar.m_modeType >= MODE_TYPES)
        return;
    const u32 edge = bar.m_modeEdge < MODE_EDGES ? bar.m_modeEdge : GM_SKILL_BAR_EDGE_BOTTOM;
    const EdgeLook &look = EDGE_LOOKS[bar.m_modeType][edge];
    float rect[4] = {-look.margins[0], -look.margins[1], paint.width + look.margins[2],
                     paint.height + look.margins[3]};
    if (look.mirrorX) {
        const float x = rect[0];
        rect[0] = rect[2];
        rect[2] = x;
    }
    if (look.mirrorY) {
        const float y = rect[1];
        rect[1] = rect[3];
        rect[3] = y;
    }
    FrameAddArtFrame(bar.m_frameId, rect, UiArtName(look.fileId), BAR_ART_DIMS, BAR_ART_TEXOP, BAR_ART_TEXARGS,
                     BAR_ART_LAYER, nullptr);
}

// A bar moved to another edge of the screen turns its art and its slots'
// tooltips.
void BarOnRectChanged(GmSkillBar *bar, const FrameMsgRectChanged &rect) {
    const u32 edge = GmSkillBarGetEdge(rect.x, rect.y, rect.width, rect.height, rect.parentWidth, rect.parentHeight);
    if (edge == bar->m_modeEdge)
        return;
    bar->m_modeEdge = edge;
    BarSendMode(*bar);
    FrameClearContent(bar->m_frameId);
}

int BarProc(const FrameMsgHdr &hdr, void *msg, void *out) {
    if (hdr.msgId == FRAME_MSG_CREATE) {
        BarCreate(hdr);
        return 0;
    }
    GmSkillBar *bar = BarOf(hdr);
    if (!bar)
        return FrameCallBaseProc(hdr, msg, out);
    switch (hdr.msgId) {
    case FRAME_MSG_DESTROY:
        MEM_FREE(bar);
        *hdr.param = 0;
        return 0;
    case GM_SKILL_BAR_MSG_GET_ICON_DIMS: {
        float *iconDims = (float *)out;
        if (!iconDims)
            AssertFail("iconDims", __FILE__, __LINE__);
        MathVec2 pos, size, parentSize;
        u32 anchors;
        FrameGetRects(hdr.frameId, &pos, &size, &parentSize, &anchors);
        const GmSkillBarGrid grid = GmSkillBarGetGrid(hdr.styles, size.x, size.y);
        iconDims[0] = grid.cell;
        iconDims[1] = grid.cell;
        return 0;
    }
    case GM_SKILL_BAR_MSG_SET_AGENT: {
        const u32 agent = (u32)(unsigned_ptr)msg;
        if (agent == bar->m_agentId)
            return 0;
        bar->m_agentId = agent;
        for (u32 i = 0; i < CHAR_SKILL_HOTKEYS; ++i)
            FrameSendMessage(FrameGetChild(hdr.frameId, (i32)i), GM_SKILL_SLOT_MSG_SET_AGENT, msg, nullptr);
        return 0;
    }
    case FRAME_MSG_MEASURE: {
        const FrameMsgMeasure &measure = *(const FrameMsgMeasure *)msg;
        const GmSkillBarGrid grid = GmSkillBarGetGrid(hdr.styles, measure.availWidth, measure.availHeight);
        measure.size[0] = (float)grid.columns * grid.cell;
        measure.size[1] = (float)grid.rows * grid.cell;
        return 1;
    }
    case FRAME_MSG_LAYOUT: {
        const FrameMsgLayout &layout = *(const FrameMsgLayout *)msg;
        BarLayout(hdr.frameId, hdr.styles, layout.clientWidth, layout.clientHeight);
        break;
    }
    case FRAME_MSG_RECT_CHANGED:
        BarOnRectChanged(bar, *(const FrameMsgRectChanged *)msg);
        break;
    case FRAME_MSG_PAINT:
        if (hdr.styles & GM_SKILL_BAR_STYLE_ART)
            BarPaint(*bar, *(const FrameMsgPaint *)msg);
        break;
    }
    return FrameCallBaseProc(hdr, msg, out);
}

} // namespace

GmSkillBarGrid GmSkillBarGetGrid(u32 styles, float width, float height) {
    if (!(height > 0))
        return {CHAR_SKILL_HOTKEYS, 1, 0};
    if (styles & GM_SKILL_BAR_STYLE_ONE_ROW) {
        const float perSlot = width / (float)CHAR_SKILL_HOTKEYS;
        return {CHAR_SKILL_HOTKEYS, 1, height < perSlot ? height : perSlot};
    }
    const float aspect = width / height;
    u32 best = 1;
    float bestDistance = INFINITY;
    for (u32 columns = 1; columns <= CHAR_SKILL_HOTKEYS; columns *= 2) {
        const float gridAspect = (float)(columns * columns) / (float)CHAR_SKILL_HOTKEYS;
        const float distance = std::fabs(gridAspect - aspect);
        if (distance < bestDistance) {
            best = columns;
            bestDistance = distance;
        }
    }
    const u32 rows = CHAR_SKILL_HOTKEYS / best;
    const float byHeight = height / (float)rows, byWidth = width / (float)best;
    return {best, rows, byHeight < byWidth ? byHeight : byWidth};
}

u32 GmSkillBarGetEdge(float x, float y, float width, float height, float parentWidth, float parentHeight) {
    if (height > width)
        return x + width / 2 > parentWidth / 2 ? GM_SKILL_BAR_EDGE_RIGHT : GM_SKILL_BAR_EDGE_LEFT;
    return y + height / 2 > parentHeight / 2 ? GM_SKILL_BAR_EDGE_TOP : GM_SKILL_BAR_EDGE_BOTTOM;
}

int GmSkillBarProc(const FrameMsgHdr &hdr, void *msg, void *out) {
    return BarProc(hdr, msg, out);
}

int GmSkillSlotProc(const FrameMsgHdr &hdr, void *msg, void *out) {
    return SlotProc(hdr, msg, out);
}
