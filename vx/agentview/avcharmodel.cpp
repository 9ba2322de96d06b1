// The character view's model, held items and linked models (see
// avcharmodel.h and avcharview.h).
#include "vx/agentview/avcharmodel.h"

#include <cstdint>
#include <new>

#include "base/os/win32/exe/errdump/ederror.h"
#include "base/rtl/file.h"
#include "base/rtl/handle.h"
#include "base/rtl/pool.h"
#include "engine/model/mdlpreload.h"
#include "vx/agentview/avanimset.h"
#include "vx/agentview/avcharanim.h"
#include "vx/agentview/avchareffect.h"
#include "vx/agentview/avcharview.h"
#include "vx/agentview/avsound.h"
#include "vx/agentview/avmanager.h"
#include "vx/agentview/avutil.h"
#include "vx/char/cli/chclibase.h"
#include "vx/char/cli/chclicontext.h"
#include "vx/guild/guildcli.h"
#include "vx/composite/composite.h"
#include "vx/composite/compositetexture.h"
#include "vx/const/const.h"
#include "vx/item/itemcli.h"
#include "vx/item/itemquery.h"
#include "vx/pref/pref.h"

using IAgentView::LinkObject;

namespace {

// Storage of the LinkObjects of all character views. AddLink constructs them in place here, and
// DestroyLink runs the destructor by hand before giving the block back.
CPool s_linkPool;

// A player's packed appearance word in its class record, and the class
// flags word.
constexpr u32 MDL_CLASS_WORD_APPEARANCE = 3;
constexpr u32 MDL_CLASS_WORD_FLAGS = 4;
// Class flags that choose the NPC marker's model.
constexpr u32 MDL_CLASS_FLAG_MARKER_B = 0x40;
constexpr u32 MDL_CLASS_FLAG_MARKER_C = 0x80;

// Mission rows whose players carry the mission-type marker, and the row
// flag of team colours.
constexpr u32 MDL_MISSION_ROW_MARKED_A = 3, MDL_MISSION_ROW_MARKED_B = 19;
constexpr u32 MDL_MISSION_FLAG_TEAM_COLOURS = 0x40000;

// The per-agent link slot that names a model file rather than a composite
// item, and the colour byte of the others.
constexpr u32 MDL_AGENT_LINK_SLOTS = 5;
constexpr u32 MDL_AGENT_LINK_MODEL_SLOT = 2;
// Used when an id has nothing above its low 16 bits to give a colour byte.
constexpr u32 MDL_AGENT_LINK_COLOR_BYTE = 43;

// Animations: the appearance change.
constexpr u32 MDL_ANIM_APPEARANCE_CHANGE = 15;
// The sequence a portrait model stands in.
constexpr u32 MDL_SEQ_PORTRAIT = 0x8985fc38;
// Model effects: the hit flash and the colour tint.
constexpr u32 MDL_MODEL_EFFECT_HIT_FLASH = 8;
constexpr u32 MDL_MODEL_EFFECT_TINT = 10;

// Item types.
constexpr u8 MDL_ITEM_TYPE_OFF_HAND = 24;
constexpr u8 MDL_ITEM_TYPE_STAFF = 6;

// Weapon style and sound kind of a main-hand item type; sound kind
// MDL_SOUND_OF_STRIKE asks the item's strike type.
constexpr u8 MDL_SOUND_OF_STRIKE = 0xff;
// One row for each main-hand type with a style of its own. SetHands looks the type up; a type
// without a row gets CHAR_STYLE_NONE and sound 0.
struct MdlWeaponRow {
    u8 type, style, sound;
};
constexpr MdlWeaponRow MDL_WEAPON_ROWS[] = {
    {2, CHAR_STYLE_W, 2},  {5, CHAR_STYLE_B, 1},  {15, CHAR_STYLE_H, 3},
    {22, CHAR_STYLE_R, MDL_SOUND_OF_STRIKE},          {26, CHAR_STYLE_C, MDL_SOUND_OF_STRIKE},
    {27, CHAR_STYLE_W, 7}, {28, CHAR_STYLE_T, 0}, {42, CHAR_STYLE_T, 0},
    {32, CHAR_STYLE_D, 4}, {35, CHAR_STYLE_Y, 5}, {36, CHAR_STYLE_A, 6},
};

// Weapon looks of the weapon spells 1..5: the main hand's look, the
// off-hand's look with its link kind, and the style.
struct MdlSpellLook {
    // File ids. With main 0 the look does not apply and the held items show; with off 0 only the
    // off-hand keeps its held item.
    u32 main, off, offKind;
    u8 style;
};
// Indexed by the spell number from the status word. Row 0 is the empty look, which
// RefreshHeldItems also takes for spell numbers of 6 and above.
constexpr MdlSpellLook MDL_SPELL_LOOKS[6] = {
    {0, 0, 0, 0},
    {369360, 0, 0, CHAR_STYLE_A},
    {369359, 369356, CHAR_LINK_WEAPON_BACK, CHAR_STYLE_SHIELD},
    {14392, 0, 0, CHAR_STYLE_SHIELD},
    {14392, 158394, CHAR_LINK_WEAPON_LEFT, CHAR_STYLE_D},
    {14392, 0, 0, CHAR_STYLE_W},
};
// Spell 3 shows only for these main-hand types.
constexpr u8 MDL_SPELL_3_TYPES[2] = {2, 27};
// The one spell that still shows its look when both hands are empty.
constexpr u32 MDL_SPELL_ANY_HANDS = 5;
// Variants: 1 changes the off-hand look; 2 with main-hand type 2 changes
// the style and the off-hand look.
constexpr u32 MDL_VARIANT_1_OFF = 175885;
constexpr u32 MDL_VARIANT_2_OFF = 230701;

// Main-hand looks of the status weapon.
struct MdlStatusLook {
    // Type is the main-hand item type, kind the link kind that decides the attach point. A row
    // with CHAR_LINK_WEAPON_PAIR puts the model in both hands.
    u8 type;
    u32 kind, fileId;
};
constexpr MdlStatusLook MDL_STATUS_LOOKS[] = {
    {2, CHAR_LINK_WEAPON_RIGHT, 153621},  {5, CHAR_LINK_WEAPON_LEFT, 153624},  {15, CHAR_LINK_WEAPON_LEFT, 153627},
    {22, CHAR_LINK_WEAPON_RIGHT, 153630}, {26, CHAR_LINK_WEAPON_RIGHT, 153633}, {27, CHAR_LINK_WEAPON_RIGHT, 153636},
    {32, CHAR_LINK_WEAPON_PAIR, 164529},  {35, CHAR_LINK_WEAPON_LEFT, 265607}, {36, CHAR_LINK_WEAPON_RIGHT, 265608},
};

// Struck-material bits of the geometry's class flags.
struct MdlMaterialBit {
    u32 flag, bit;
};
constexpr MdlMaterialBit MDL_MATERIAL_BITS[] = {
    {0x1, 0x1},   {0x800, 0x2},  {0x400, 0x4},   {0x2000, 0x10}, {0x10, 0x20},
    {0x8, 0x40},  {0x80, 0x80},  {0x100, 0x100}, {0x4000, 0x200},
};
constexpr u32 MDL_MATERIAL_FLAG_NONE_OK = 0x4000;
constexpr u32 MDL_MATERIAL_DEFAULT = 0x8;

// Kinds that AddLink shows with two models, one in each hand. AttachPointForLink lists the same
// kinds to choose the hand by index, so a new paired kind has to be added in both places.
bool MdlIsPairedKind(u32 kind) {
    return kind == CHAR_LINK_PAIR_4 || kind == CHAR_LINK_PROP || kind == CHAR_LINK_WEAPON_PAIR;
}

// The item type of a held item: CHAR_ITEM_TYPE_NONE for an empty hand, or
// for an item the item client has since forgotten.
u8 MdlHeldItemType(u32 item) {
    return item && ItemCliValidate(item) ? ItemCliGetData(item)->type : CHAR_ITEM_TYPE_NONE;
}

// The caller owns the returned handle and releases it, as BuildModel does after linking.
HModel MdlCreateModelOfFile(u32 fileId, u32 flags) {
    char16_t name[ARCHIVE_FILE_NAME_CHARS];
    FormatArchiveFileId(fileId, name);
    const MathVec3 origin = {0, 0, 0};
    return ModelCreateEx(name, &origin, flags, nullptr);
}

// Splits the packed colour into 0..1 channels: 0xff8000 gives 1.0, 0.502 and 0.0. The top byte is
// ignored here; the alpha comes from the parameter, because SetGlow packs a colour without one.
void MdlSetColourParam(HModel model, u32 argb, float alpha) {
    const float value[4] = {(float)((argb >> 16) & 0xff) / 255.0f, (float)((argb >> 8) & 0xff) / 255.0f,
                            (float)(argb & 0xff) / 255.0f, alpha};
    ModelSetMaterialParam(model, 0, value);
}

// The main-hand item's style value and damage type; an item whose details
// have not arrived (another player's, say) has neither.
bool ItemHasCodes(u32 item) {
    return item && ItemCliValidate(item) && ItemCliGetItem(item)->IsDetailHigh();
}
u32 ItemStyleValue(u32 item) {
    return ItemHasCodes(item) ? ItemCliGetKind598Value(item) : 0;
}
u32 ItemStrikeType(u32 item) {
    return ItemHasCodes(item) ? ItemCliGetDamageType(item) : ITEM_DAMAGE_TYPE_NONE;
}

} // namespace

// Links must have gone through DestroyLink before this, as the list nodes themselves live in the
// pool's memory.
void AvCharLinkPoolDestroy() {
    s_linkPool.PoolDestroy();
}

// --- Model --------------------------------------------------------------------------------

bool CCharView::OnMissionMarkerRow() const {
    const u32 row = AvMapGetRowType();
    return IsPlayer() && (row == MDL_MISSION_ROW_MARKED_A || row == MDL_MISSION_ROW_MARKED_B);
}

// Rebuilds the character's own composite from one of three sources: the agent's appearance with
// its link slots, the appearance word of a player's class record, or the monster of the class.
// During a transformation the composite is still rebuilt, but the shown model and scale stay those
// of the transformation until ClearTransformation takes the own model up again.
void CCharView::BuildModel() {
    // CHAR_LINK_KINDS is no real kind (AddLink asserts kind < CHAR_LINK_KINDS), so nothing is
    // kept. The links go at once because they hang on the model that is about to be replaced.
    RemoveLinksExcept(true, CHAR_LINK_KINDS);
    // Textures at full size for the controlled character, on game maps and
    // for whoever asks for it; half size for the crowds of towns.
    const bool controlled = (m_viewFlags & CHAR_VIEW_CONTROLLED) != 0;
    const u32 resolution = controlled || AvMapGetKind() == AV_MAP_GAME || PrefGetFlag(PREF_FLAG_FULL_CHARACTER_TEXTURES)
                               ? COMPOSITE_RESOLUTION_FULL
                               : COMPOSITE_RESOLUTION_HALF;
    const u32 createFlags = controlled ? (u32)COMPOSITE_CREATE_FULL_DETAIL : 0u;
    if (m_animSet)
        AnimSetRelease(m_animSet);
    m_animSet = nullptr;
    m_composite = (HComposite)HandleReleaseSafe(m_composite);

    HModel model = nullptr;
    float scale = 1.0f;
    if (const u32 appearance = CharCliAgentGetData(m_agentId)) {
        m_composite = CompositePlayerCreate(createFlags, resolution, appearance, m_position, &model, &scale);
        for (u32 slot = 0; slot < MDL_AGENT_LINK_SLOTS; ++slot) {
            const u32 id = CharCliAgentGetLinkId(m_agentId, slot);
            if (!id)
                continue;
            const u32 value = CharCliAgentGetLinkValue(m_agentId, slot);
            if (slot == MDL_AGENT_LINK_MODEL_SLOT) {
                // A whole model hangs on the figure when its file is there;
                // otherwise the id dresses the composite like the others.
                HModel linked = MdlCreateModelOfFile(id, 0);
                // Remembered in a variable because the handle is released before the result
                // decides between the linked model and the composite item.
                const bool built = ModelIsBuilt(linked) != 0;
                if (built)
                    ModelLink(model, ModelGetAttachPointId(linked), linked, 0);
                HandleRelease(linked);
                if (built)
                    continue;
            }
            // The server's id names no composite item in its low half:
            // nothing to dress.
            if (!(id & 0xffff)) {
                AvLogPrintf(2, "BuildModel (agent %u, slot %u, id %#x): No composite id", m_agentId, slot, id);
                continue;
            }
            // The low half is the item and the high half the colour byte: 0x50012 dresses item
            // 0x12 with 5, while plain 0x12 takes MDL_AGENT_LINK_COLOR_BYTE.
            CompositeSetItem(m_composite, id & 0xffff, value, id > 0xffff ? id >> 16 : MDL_AGENT_LINK_COLOR_BYTE);
        }
    } else if (IsPlayer()) {
        const u32 *record = CharCliGetClassData(m_charClass);
        m_composite = CompositePlayerCreate(createFlags, resolution, record[MDL_CLASS_WORD_APPEARANCE], m_position, &model,
                                            &scale);
    } else {
        m_composite = CompositeCreateMonster(m_agentId, m_charClass, m_position, &model, &scale);
    }
    // A composite whose files are all there is built at once, so that the
    // character shows its own figure and animations from the first frame.
    CompositeUpdatePending();
    // A transformation's model stays in place; the own one waits in m_composite.
    if (!m_transformComposite)
        SetModel(model);
    // The animation set is taken once the model is built (TakeAnimSet).
    if (ModelIsBuilt(model))
        m_animSet = AnimSetGet(model, (ClassFlags() & CHAR_CLASS_FLAG_IDLE_EMOTES) != 0);
    HandleRelease(model);
    if (OnMissionMarkerRow())
        AddLink(CHAR_LINK_MISSION_MARK, 0, CHAR_FILE_MISSION_MARK, 1.0f, CHAR_LINK_ONCE | CHAR_LINK_UNLOADED);
    if (controlled)
        CompositeSetCurrent(m_composite);
    // Written as a negated range so that a NaN scale fails as well, since every comparison with
    // NaN is false.
    if (!(scale > 0.05f && scale < 20.0f))
        AssertFail("scale > 0.05f && scale < 20.0f", __FILE__, __LINE__);
    if (!m_transformComposite)
        SetScale(scale, false);
}

void CCharView::RefreshModel() {
    // The equipment is read out first because BuildModel releases the composite that holds it.
    // Afterwards it is put on the new one, and the emblem or team colour is applied again for the
    // same reason.
    u32 items[ITEM_EQUIP_SLOTS];
    for (u32 slot = 0; slot < ITEM_EQUIP_SLOTS; ++slot)
        items[slot] = CompositeGetSlotItem(m_composite, slot);
    BuildModel();
    for (u32 slot = 0; slot < ITEM_EQUIP_SLOTS; ++slot)
        SetSlotItemBoth(slot, items[slot]);
    ApplyEmblemAndTint();
    PlayAnimation(CHAR_ANIM_FIDGET);
}

// Shows the character as a monster of the given class. The own composite is left alive beneath it,
// so ClearTransformation can go back without building it again. A transformation already in place
// is released first, so one can follow another directly.
void CCharView::SetTransformation(u32 charClass) {
    m_transformClass = charClass;
    RemoveLinksExcept(true, CHAR_LINK_KINDS);
    if (m_animSetTransform)
        AnimSetRelease(m_animSetTransform);
    m_animSetTransform = nullptr;
    m_transformComposite = (HComposite)HandleReleaseSafe(m_transformComposite);
    // The flash sits on the old model. It is removed while m_model still points there, and the
    // flag is cleared with it so that flag and model agree.
    m_viewFlags &= ~CHAR_VIEW_HIT_FLASH;
    if (m_model)
        ModelRemoveEffect(m_model, MDL_MODEL_EFFECT_HIT_FLASH);

    HModel model = nullptr;
    float scale = 1.0f;
    m_transformComposite = CompositeCreateMonster(m_agentId, charClass, m_position, &model, &scale);
    // Gives a composite whose files are present the chance to be built now, before TakeAnimSet
    // looks for the animations of the new model.
    CompositeUpdatePending();
    SetModel(model);
    TakeAnimSet();
    HandleRelease(model);
    if (!(scale > 0.05f && scale < 20.0f))
        AssertFail("scale > 0.05f && scale < 20.0f", __FILE__, __LINE__);
    SetScale(scale, false);
    // The new composite starts without the held items, so both hands are dressed from the view's
    // state. Other equipment slots are not carried over, just as SetSlotItemBoth mirrors only
    // slots 0 and 1.
    if (m_mainHandItem)
        CompositeSetSlotItem(m_transformComposite, 0, m_mainHandItem, 0);
    if (m_offHandItem)
        CompositeSetSlotItem(m_transformComposite, 1, m_offHandItem, 0);

    u32 id;
    i32 index;
    // The appearance change plays only if the new set has it for the current weapon style;
    // otherwise the figure goes straight to an idle animation.
    if (GetAnimSet() && AnimSetLookup(GetAnimSet(), m_weaponStyle, MDL_ANIM_APPEARANCE_CHANGE, &id, &index))
        StartAnimation(MDL_ANIM_APPEARANCE_CHANGE, id, index, std::numeric_limits<float>::infinity());
    else
        PlayAnimation(ChooseIdleAnimation());
    // All links were removed above, so the weapon looks have to be made again. The order matters:
    // RefreshHeldItems removes the weapon links and puts the real items back, which would undo a
    // status weapon look set before it.
    RefreshHeldItems();
    RefreshStatusWeapon();
}

// Returns to the character's own figure. The composite must exist, as its model replaces that of
// the transformation; links, animation set, scale and weapon looks are then set up again for it.
void CCharView::ClearTransformation() {
    RemoveLinksExcept(true, CHAR_LINK_KINDS);
    if (m_animSetTransform)
        AnimSetRelease(m_animSetTransform);
    m_animSetTransform = nullptr;
    m_transformComposite = (HComposite)HandleReleaseSafe(m_transformComposite);
    if (!m_composite)
        AssertFail("m_composite", __FILE__, __LINE__);
    // This handle is ours and is released below, after the last use of the model.
    HModel model = CompositeGetModel(m_composite);
    SetModel(model);
    TakeAnimSet();
    if (OnMissionMarkerRow())
        AddLink(CHAR_LINK_MISSION_MARK, 0, CHAR_FILE_MISSION_MARK, 1.0f, CHAR_LINK_ONCE | CHAR_LINK_UNLOADED);
    // BuildModel keeps the own figure's scale in a local only, so it is read back from the model
    // here, before the handle is released.
    SetScale(ModelGetScale(model), false);
    HandleRelease(model);
    // 0 means no transformation; CreatePortraitModel chooses the figure by this.
    m_transformClass = 0;
    PlayAnimation(ChooseIdleAnimation());
    RefreshHeldItems();
    RefreshStatusWeapon();
}

// Makes a second figure, independent of the one in the world, and hands both the model and the
// composite to the caller without releasing either. A transformation takes precedence over the
// player's own look. No scale is asked for, hence the null pointers.
void CCharView::CreatePortraitModel(HModel *model, HComposite *composite) {
    const MathVec3 origin = {0, 0, 0};
    if (m_transformClass) {
        *composite = CompositeCreateMonster(m_agentId, m_transformClass, origin, model, nullptr);
    } else if (IsPlayer()) {
        const u32 *record = CharCliGetClassData(m_charClass);
        *composite = CompositePlayerCreate(0, COMPOSITE_RESOLUTION_FULL, record[MDL_CLASS_WORD_APPEARANCE], origin, model,
                                           nullptr);
        // The portrait wears what the own composite wears at this moment; later equipment changes
        // do not reach it.
        for (u32 slot = 0; slot < ITEM_EQUIP_SLOTS; ++slot)
            CompositeSetSlotItem(*composite, slot, CompositeGetSlotItem(m_composite, slot), 0);
    } else {
        *composite = CompositeCreateMonster(m_agentId, m_charClass, origin, model, nullptr);
    }
    ModelPlaySequenceById(*model, MDL_SEQ_PORTRAIT, 0);
}

// Translates geometry flags into material bits. A player is looked up by equipment slot; for
// others the whole model answers and the slot makes no difference. Flags 0x801 give bits 0x1 | 0x2
// = 0x3; with no flags at all, as when there is no model yet, the result is MDL_MATERIAL_DEFAULT.
u32 CCharView::GetSlotMaterial(u32 slot) {
    ASSERT(slot < ITEM_EQUIP_SLOTS);
    u32 flags = 0;
    if (IsPlayer())
        flags = CompositeGetSlotClassFlags(m_composite, slot);
    else if (m_model)
        flags = ModelGetGeometryFlags(m_model);
    u32 bits = 0;
    for (const MdlMaterialBit &row : MDL_MATERIAL_BITS) {
        if (flags & row.flag)
            bits |= row.bit;
    }
    if (!bits && !(flags & MDL_MATERIAL_FLAG_NONE_OK))
        bits = MDL_MATERIAL_DEFAULT;
    return bits;
}

// --- Held items ---------------------------------------------------------------------------

void CCharView::RestartStance() {
    // Death comes before movement, and movement before idling, so a change of weapon style neither
    // raises a dead character nor stops a walking one.
    u32 anim = CHAR_ANIM_DEAD;
    if (!(m_viewFlags & CHAR_VIEW_DEAD)) {
        anim = ChooseMovementAnimation();
        if (anim == CHAR_ANIM_NONE)
            anim = ChooseIdleAnimation();
    }
    PlayAnimation(anim);
}

// Records what the hands hold and derives types, weapon style and weapon sound from it. It does
// not touch the composite: callers dress the slots themselves, because a spell or status look may
// take the item's place.
void CCharView::SetHands(u32 mainItem, u32 offItem) {
    const u8 mainType = MdlHeldItemType(mainItem);
    const u8 offType = MdlHeldItemType(offItem);
    m_offHandItem = offItem;
    m_offHandType = offType;
    m_mainHandType = mainType;
    m_mainHandItem = mainItem;
    const u8 oldStyle = m_weaponStyle;
    u8 style = CHAR_STYLE_NONE, sound = 0;
    // The staff has no row in the table; its style depends on the item's value, which counts as 0
    // while the details are missing. Its sound stays 0.
    if (mainType == MDL_ITEM_TYPE_STAFF) {
        style = ItemStyleValue(mainItem) ? CHAR_STYLE_H : CHAR_STYLE_P;
    } else {
        for (const MdlWeaponRow &row : MDL_WEAPON_ROWS) {
            if (row.type != mainType)
                continue;
            style = row.style;
            // Rows marked MDL_SOUND_OF_STRIKE take the sound from the item's damage type instead
            // of the table.
            sound = row.sound == MDL_SOUND_OF_STRIKE ? (u8)AvSoundKindOfItemType(ItemStrikeType(mainItem))
                                                 : row.sound;
        }
    }
    // An off-hand item of this type overrides the main hand's style, except with main types 22 and
    // 36. Main type 2 with it ends as CHAR_STYLE_SHIELD but keeps sound 2, since only the style
    // changes.
    if (offType == MDL_ITEM_TYPE_OFF_HAND && mainType != 22 && mainType != 36)
        style = CHAR_STYLE_SHIELD;
    m_weaponStyle = style;
    m_weaponSound = sound;
    // Only a standing character is restarted in the new style at once; an attack, a walk or
    // another animation under way is not interrupted.
    if (style != oldStyle && (m_animation == CHAR_ANIM_IDLE || m_animation == CHAR_ANIM_ALERT_IDLE))
        RestartStance();
}

// Takes an item into an equipment slot. Hands 0 and 1 first update the weapon state; then either
// an active spell or status look decides what is shown, or the item is put on directly. An unknown
// item is logged and changes nothing.
void CCharView::SetHeldItem(u32 hand, u32 item) {
    if (hand >= ITEM_EQUIP_SLOTS) {
        AvLogPrintf(2, "SetHeldItem (agent %u, hand %u, item %u): Hand out of range", m_agentId, hand, item);
        return;
    }
    if (!ItemCliValidate(item)) {
        AvLogAgent(2, GetDisplayName(), "(AgentId=%d) equipped unreported item #%d", (int)m_agentId, (int)item);
        return;
    }
    const u32 status = m_dataVisible.status;
    if (hand <= 1) {
        if (hand == 0)
            SetHands(item, m_offHandItem);
        else
            SetHands(m_mainHandItem, item);
        // With a weapon spell active, RefreshHeldItems decides about both slots. Dressing the item
        // directly would show it together with the spell's look.
        if (status & CHAR_STATUS_WEAPON_SPELL) {
            RefreshHeldItems();
            return;
        }
    }
    // The status weapon replaces the main hand only, so an off-hand item goes on to be dressed
    // normally.
    if (hand == 0 && (status & CHAR_STATUS_STATUS_WEAPON)) {
        RefreshStatusWeapon();
        return;
    }
    SetSlotItemBoth(hand, item);
}

// The counterpart of SetHeldItem. The hand state is emptied before the refresh calls, as these
// read the items and types from the view.
void CCharView::RemoveHeldItem(u32 hand) {
    if (hand >= ITEM_EQUIP_SLOTS) {
        AvLogPrintf(2, "RemoveHeldItem (agent %u, hand %u): Hand out of range", m_agentId, hand);
        return;
    }
    if (hand == 0 && m_mainHandType != CHAR_ITEM_TYPE_NONE)
        SetHands(0, m_offHandItem);
    else if (hand == 1 && m_offHandType != CHAR_ITEM_TYPE_NONE)
        SetHands(m_mainHandItem, 0);
    const u32 status = m_dataVisible.status;
    if (hand <= 1 && (status & CHAR_STATUS_WEAPON_SPELL)) {
        RefreshHeldItems();
        // RefreshHeldItems returns early when both hands are empty, without touching the
        // composite, so the emptied slots are cleared here.
        if (!m_mainHandItem)
            SetSlotItemBoth(0, 0);
        if (!m_offHandItem)
            SetSlotItemBoth(1, 0);
        return;
    }
    if (hand == 0 && (status & CHAR_STATUS_STATUS_WEAPON)) {
        RefreshStatusWeapon();
        // RefreshStatusWeapon likewise returns before dressing slot 0 when the main hand is empty.
        if (!m_mainHandItem)
            SetSlotItemBoth(0, 0);
        return;
    }
    SetSlotItemBoth(hand, 0);
}

// Item 0 empties the slot. The own composite takes each slot even during a transformation, so it
// is up to date when ClearTransformation shows it again; the transformed figure gets the hands
// only.
void CCharView::SetSlotItemBoth(u32 slot, u32 item) {
    CompositeSetSlotItem(m_composite, slot, item, 0);
    if (slot <= 1 && m_transformComposite)
        CompositeSetSlotItem(m_transformComposite, slot, item, 0);
}

// Brings the shown weapons in line with the held items and the weapon spell in the status word. A
// spell's look is a linked model: the composite slot it covers is emptied, while m_mainHandItem
// and m_offHandItem keep the real items for the time after the spell.
void CCharView::RefreshHeldItems() {
    // The loop relies on the weapon link kinds having consecutive values from
    // CHAR_LINK_WEAPON_PAIR to CHAR_LINK_WEAPON_BACK, and on weapon links being added with key 0.
    for (u32 kind = CHAR_LINK_WEAPON_PAIR; kind <= CHAR_LINK_WEAPON_BACK; ++kind)
        RemoveLink(kind, 0);
    const u32 status = m_dataVisible.status;
    // Bits 16 to 23 hold the spell and bits 24 to 31 the variant: with 0x02010000 the spell is 1
    // and the variant 2. If the main-hand type is 2, that gives file 369360 in the right hand,
    // MDL_VARIANT_2_OFF in the left and CHAR_STYLE_D.
    const u32 spell = (status >> 16) & 0xff, variant = status >> 24;
    // Empty hands show nothing; a look's style that a spell left goes with
    // it.
    if (!m_mainHandItem && !m_offHandItem && spell != MDL_SPELL_ANY_HANDS) {
        SetHands(0, 0);
        return;
    }
    if (m_mainHandType == MDL_ITEM_TYPE_STAFF || !(status & CHAR_STATUS_WEAPON_SPELL)) {
        SetSlotItemBoth(0, m_mainHandItem);
        SetSlotItemBoth(1, m_offHandItem);
        // Derives style and sound from the items again, because a spell look writes its own style
        // over m_weaponStyle.
        SetHands(m_mainHandItem, m_offHandItem);
        return;
    }
    // A copy, since the variants below change single fields of the look.
    MdlSpellLook look = spell < 6 ? MDL_SPELL_LOOKS[spell] : MDL_SPELL_LOOKS[0];
    if (look.main) {
        if (variant == 1) {
            look.off = MDL_VARIANT_1_OFF;
            look.offKind = CHAR_LINK_WEAPON_LEFT;
        } else if (variant == 2 && m_mainHandType == 2) {
            look.style = CHAR_STYLE_D;
            look.off = MDL_VARIANT_2_OFF;
            look.offKind = CHAR_LINK_WEAPON_LEFT;
        }
    }
    if (spell == 3 && m_mainHandType != MDL_SPELL_3_TYPES[0] && m_mainHandType != MDL_SPELL_3_TYPES[1])
        return;
    if (look.main) {
        // The real item leaves the slot first, or it would be drawn together with the look.
        SetSlotItemBoth(0, 0);
        AddLink(CHAR_LINK_WEAPON_RIGHT, 0, look.main, 1.0f, CHAR_LINK_ONCE | CHAR_LINK_UNLOADED);
    } else {
        SetSlotItemBoth(0, m_mainHandItem);
    }
    if (look.off) {
        SetSlotItemBoth(1, 0);
        AddLink(look.offKind, 0, look.off, 1.0f, CHAR_LINK_ONCE | CHAR_LINK_UNLOADED);
    } else {
        SetSlotItemBoth(1, m_offHandItem);
    }
    if (look.main) {
        // Set directly rather than through SetHands, which would derive the style from the real
        // items. The weapon sound stays that of the held item.
        m_weaponStyle = look.style;
        if (m_animation == CHAR_ANIM_IDLE || m_animation == CHAR_ANIM_ALERT_IDLE)
            RestartStance();
    }
}

// Shows the status weapon in the main hand or puts the real item back. A weapon spell takes
// precedence: its links are of the same kinds, so going on here would remove them.
void CCharView::RefreshStatusWeapon() {
    const u32 status = m_dataVisible.status;
    if (status & CHAR_STATUS_WEAPON_SPELL)
        return;
    for (u32 kind = CHAR_LINK_WEAPON_PAIR; kind <= CHAR_LINK_WEAPON_BACK; ++kind)
        RemoveLink(kind, 0);
    if (!m_mainHandItem)
        return;
    // A staff keeps its own look whatever the status says.
    if (m_mainHandType == MDL_ITEM_TYPE_STAFF || !(status & CHAR_STATUS_STATUS_WEAPON)) {
        SetSlotItemBoth(0, m_mainHandItem);
        return;
    }
    for (const MdlStatusLook &look : MDL_STATUS_LOOKS) {
        if (look.type != m_mainHandType)
            continue;
        // As with the spell looks, the slot is emptied so that only the linked model shows.
        SetSlotItemBoth(0, 0);
        AddLink(look.kind, 0, look.fileId, 1.0f, CHAR_LINK_ONCE | CHAR_LINK_UNLOADED);
        return;
    }
}

// --- Linked models ------------------------------------------------------------------------

u32 CCharView::AttachPointForLink(u32 kind, HModel model, u32 index) {
    u32 id;
    switch (kind) {
    case CHAR_LINK_PROJECTILE:
    case CHAR_LINK_WEAPON_RIGHT:
        id = CHAR_ATTACH_RIGHT_HAND;
        break;
    case CHAR_LINK_AURA:
    case CHAR_LINK_STATUS:
        // These models name their own attach point; 0 means they name none and falls through to
        // the marker point below.
        id = ModelGetAttachPointId(model);
        break;
    case CHAR_LINK_MISSION_MARK:
        id = CHAR_ATTACH_MISSION_MARKER;
        break;
    case CHAR_LINK_PAIR_4:
    case CHAR_LINK_PROP:
    case CHAR_LINK_WEAPON_PAIR:
        // AddLink passes 0 for the first model of a pair and 1 for the second, so the first goes
        // to the left hand.
        id = index ? CHAR_ATTACH_RIGHT_HAND : CHAR_ATTACH_LEFT_HAND;
        break;
    case CHAR_LINK_WEAPON_LEFT:
        id = CHAR_ATTACH_LEFT_HAND;
        break;
    case CHAR_LINK_WEAPON_BACK:
        id = CHAR_ATTACH_BACK;
        break;
    default:
        id = CHAR_ATTACH_MARKER;
        break;
    }
    // A point that the character's animation set does not have is replaced by CHAR_ATTACH_MARKER.
    // Without a set yet, the point cannot be checked and is taken as it is.
    IAgentView::CAnimSet *set = GetAnimSet();
    if (!id || (set && !AnimSetHasAttachPoint(set, id)))
        id = CHAR_ATTACH_MARKER;
    return id;
}

// Hangs one model, or a pair, on the character and records it under kind and key, by which it is
// later removed. A dead character and one without a model take no links, so callers cannot count
// on a link existing afterwards.
void CCharView::AddLink(u32 kind, u32 key, u32 fileId, float scale, u32 flags) {
    ASSERT(kind < CHAR_LINK_KINDS);
    // A row of the game data without a model (an aura the tables do not
    // list) shows nothing.
    if ((m_viewFlags & CHAR_VIEW_DEAD) || !m_model || !fileId)
        return;
    char16_t name[ARCHIVE_FILE_NAME_CHARS];
    FormatArchiveFileId(fileId, name);
    // Without CHAR_LINK_UNLOADED the link is dropped when the model is not ready, rather than
    // appearing late.
    if (!(flags & CHAR_LINK_UNLOADED) && !ModelPreload(name))
        return;
    if (flags & CHAR_LINK_ONCE) {
        for (LinkObject *link = m_linkList.Head(); link; link = m_linkList.Next(link)) {
            // A link that is already ending does not count as present, so an effect switched off
            // and on again gets a new model while the old one fades.
            if (link->kind == kind && link->key == key && !link->ending)
                return;
        }
    }
    const float skeletonScale = ModelGetSkeletonScale(m_model);
    // The skeleton's scale replaces the requested one and is not multiplied with it: with a
    // skeleton of 1.3, a request for 2.0 still gives 1.3.
    if (skeletonScale != 1.0f)
        scale = skeletonScale;
    LinkObject *link = new (s_linkPool.PoolAlloc(sizeof(LinkObject), "IAgentView::LinkObject")) LinkObject;
    link->kind = kind;
    link->key = key;
    m_linkList.ListAddTail(link);
    const u32 count = MdlIsPairedKind(kind) ? 2 : 1;
    const MathVec3 origin = {0, 0, 0};
    for (u32 i = 0; i < count; ++i) {
        HModel model = ModelCreateEx(name, &origin, MODEL_CREATE_NO_IMPOSTOR, nullptr);
        // A scale of 0 leaves the model at the size it was created with.
        if (scale != 0 && scale != 1.0f)
            ModelSetScale(model, scale);
        ModelSetRenderLayer(model, 2);
        // Kept in the link because DestroyLink must unlink from the same point, and the choice
        // could come out differently later under another animation set.
        link->attach[i] = AttachPointForLink(kind, model, i);
        ModelLink(m_model, link->attach[i], model, MODEL_LINK_NO_OPACITY);
        link->models[i] = model;
    }
}

// The longer time of a pair counts, so neither model is cut off before its effects have run out.
float CCharView::LinkEffectsTimeLeft(LinkObject *link) {
    float t = 0;
    for (HModel model : link->models) {
        if (model)
            t = MathMax(t, ModelGetEffectsTimeLeft(model, 1));
    }
    return t;
}

// Takes the models off the character, releases them and frees the link. The link leaves the list
// before its memory goes back to the pool, so code walking the list must fetch the next link
// before calling this.
void CCharView::DestroyLink(LinkObject *link) {
    for (u32 i = 0; i < 2; ++i) {
        if (!link->models[i])
            continue;
        if (m_model)
            ModelUnlink(m_model, link->attach[i], link->models[i]);
        HandleRelease(link->models[i]);
    }
    link->m_link.Unlink();
    link->~LinkObject();
    s_linkPool.PoolFree(link);
}

// Lets a link live on until its effects have run out. False means that nothing is left to wait
// for, and the caller destroys the link itself.
bool CCharView::EndLinkLater(LinkObject *link) {
    const float t = LinkEffectsTimeLeft(link);
    if (!(t > 0))
        return false;
    // The mark is set together with the trigger, so repeated calls for the same link do not queue
    // a second one.
    if (!link->ending) {
        link->ending = 1;
        // The trigger carries kind and key, the key packed into its pointer argument, and not the
        // link's address. If the link is destroyed earlier for another reason, OnLinkEndTrigger
        // simply finds nothing.
        AddTrigger(t, CHAR_TRIGGER_LINK_END, link->kind, (void *)(uintptr_t)link->key);
    }
    return true;
}

void CCharView::RemoveLink(u32 kind, u32 key) {
    LinkObject *next;
    for (LinkObject *link = m_linkList.Head(); link; link = next) {
        // Fetched first, as DestroyLink frees the current link.
        next = m_linkList.Next(link);
        if (link->kind != kind || link->key != key || link->ending)
            continue;
        if (!EndLinkLater(link))
            DestroyLink(link);
    }
}

// With atOnce false, links with effects still running are left to their end trigger, and those
// without are destroyed now. Passing CHAR_LINK_KINDS as keepKind spares none.
void CCharView::RemoveLinksExcept(bool atOnce, u32 keepKind) {
    LinkObject *next;
    for (LinkObject *link = m_linkList.Head(); link; link = next) {
        next = m_linkList.Next(link);
        if (link->kind == keepKind)
            continue;
        if (atOnce || !EndLinkLater(link))
            DestroyLink(link);
    }
}

void CCharView::RemoveLinksOfKind(u32 kind, bool atOnce) {
    LinkObject *next;
    for (LinkObject *link = m_linkList.Head(); link; link = next) {
        next = m_linkList.Next(link);
        // Links already ending are left to their trigger, unless everything has to go at once.
        if (link->kind != kind || (!atOnce && link->ending))
            continue;
        if (atOnce || !EndLinkLater(link))
            DestroyLink(link);
    }
}

// Destroys only links marked as ending. If the same kind and key was added again in the meantime,
// that live link stays.
void CCharView::OnLinkEndTrigger(u32 kind, u32 key) {
    LinkObject *next;
    for (LinkObject *link = m_linkList.Head(); link; link = next) {
        next = m_linkList.Next(link);
        if (link->kind == kind && link->key == key && link->ending)
            DestroyLink(link);
    }
}

// Replaces the current marker with the given one. The same marker given twice keeps its running
// model, since the loop spares its key and CHAR_LINK_ONCE stops a second copy.
void CCharView::SetNpcMarker(u32 marker) {
    const ConstNpcBang *row = marker < CONST_NPC_BANGS ? ConstNpcBangGet(marker) : nullptr;
    if (!row) {
        AvLogPrintf(2, "SetNpcMarker (agent %u, marker %u): Marker out of range", m_agentId, marker);
        return;
    }
    const u32 classFlags = CharCliGetClassData(m_charClass)[MDL_CLASS_WORD_FLAGS];
    // Flag B is tested before C, so a class with both takes fileId[1].
    const u32 fileId = (classFlags & MDL_CLASS_FLAG_MARKER_B)   ? row->fileId[1]
                       : (classFlags & MDL_CLASS_FLAG_MARKER_C) ? row->fileId[2]
                                                            : row->fileId[0];
    // The search starts again from the head after each removal, because RemoveLink may free the
    // link just found and others with the same key. It ends because each round destroys a link or
    // marks it as ending, and ending links are skipped.
    for (;;) {
        LinkObject *other = nullptr;
        for (LinkObject *link = m_linkList.Head(); link && !other; link = m_linkList.Next(link)) {
            if (link->kind == CHAR_LINK_NPC_MARKER && link->key != marker && !link->ending)
                other = link;
        }
        if (!other)
            break;
        RemoveLink(CHAR_LINK_NPC_MARKER, other->key);
    }
    AddLink(CHAR_LINK_NPC_MARKER, marker, fileId, 1.0f, CHAR_LINK_ONCE | CHAR_LINK_UNLOADED);
    // Changed before the manager is called, so the refresh works with the new state of the view.
    m_viewFlags |= CHAR_VIEW_LINK_EFFECT;
    ManagerRefreshMasks(this);
}

// Works like the loop in SetNpcMarker but spares no key; markers with effects still running fade
// out on their own.
void CCharView::ClearNpcMarker() {
    for (;;) {
        LinkObject *live = nullptr;
        for (LinkObject *link = m_linkList.Head(); link && !live; link = m_linkList.Next(link)) {
            if (link->kind == CHAR_LINK_NPC_MARKER && !link->ending)
                live = link;
        }
        if (!live)
            break;
        RemoveLink(CHAR_LINK_NPC_MARKER, live->key);
    }
    m_viewFlags &= ~CHAR_VIEW_LINK_EFFECT;
    ManagerRefreshMasks(this);
}

// --- Colours ------------------------------------------------------------------------------

void CCharView::ApplyEmblemAndTint() {
    if (!(m_flags & AV_FLAG_ANIMATED))
        return;
    const bool teamMode = (AvMapGetRowValue16() & MDL_MISSION_FLAG_TEAM_COLOURS) != 0;
    const u32 colour = m_dataVisible.teamColour;
    // A team colour in team mode shows even when the emblem is hidden; without one, the hidden
    // flag decides.
    const bool show = (teamMode && colour) || !(m_viewFlags & CHAR_VIEW_EMBLEM_HIDDEN);
    if (IsPlayer()) {
        // Cleared before anything is set, so that a hidden emblem or a guild just left does not
        // remain on the figure.
        CompositeClearEmblem(m_composite);
        if (show) {
            const GuildEmblem *emblem = m_dataVisible.guildId ? GuildCliGetGuildEmblem(m_dataVisible.guildId) : nullptr;
            // With an emblem the team colour goes into the tabard; without one the colour is set
            // alone. Outside team mode the tabard gets colour 0.
            if (emblem)
                CompositeSetTabard(m_composite, emblem, teamMode ? colour : 0);
            else if (teamMode && colour)
                CompositeSetTeamColor(m_composite, colour);
        }
    } else if (m_model) {
        if (teamMode && colour) {
            // CHAR_VIEW_TINT records that the effect is on the model, so a change of colour only
            // sets the parameter and does not add the effect again.
            if (!(m_viewFlags & CHAR_VIEW_TINT)) {
                ModelAddEffect(m_model, MDL_MODEL_EFFECT_TINT);
                m_viewFlags |= CHAR_VIEW_TINT;
            }
            u32 argb = 0;
            ConstColorIdGetArgb(colour, &argb);
            // Here the alpha is the colour's top byte: 0x80ff0000 gives red at about 0.5.
            MdlSetColourParam(m_model, argb, (float)(argb >> 24) / 255.0f);
        } else if ((m_viewFlags & CHAR_VIEW_TINT) && !(m_viewFlags & CHAR_VIEW_GLOW)) {
            // SetGlow uses the same model effect, so the tint is taken off only when no glow holds
            // it.
            ModelRemoveEffect(m_model, MDL_MODEL_EFFECT_TINT);
            m_viewFlags &= ~CHAR_VIEW_TINT;
        }
    }
    if (IsNameTagShown(m_flags))
        RefreshNameTag(m_flags, m_flags, true);
}

void CCharView::SetGuild(u32 guildId) {
    if (m_dataVisible.guildId == guildId)
        return;
    SetGuildAlways(guildId);
}

// Sets the guild even if it is unchanged. The cached character data and the shown copy are both
// written before the emblem is drawn, as ApplyEmblemAndTint reads the shown copy.
void CCharView::SetGuildAlways(u32 guildId) {
    AvCharDataSetGuild(m_agentId, (u16)guildId);
    m_dataVisible.guildId = (u16)guildId;
    ApplyEmblemAndTint();
}

void CCharView::SetTeamColour(u32 colourId) {
    if (m_dataVisible.teamColour == colourId)
        return;
    AvCharDataSetTeamColour(m_agentId, (u8)colourId);
    m_dataVisible.teamColour = (u8)colourId;
    ApplyEmblemAndTint();
}

void CCharView::SetEmblemVisible(bool visible) {
    const u32 old = m_viewFlags;
    // The old flags are compared afterwards, so the emblem is applied again only on a real change.
    m_viewFlags = visible ? m_viewFlags & ~CHAR_VIEW_EMBLEM_HIDDEN : m_viewFlags | CHAR_VIEW_EMBLEM_HIDDEN;
    if (m_viewFlags != old)
        ApplyEmblemAndTint();
}

void CCharView::SetGlow(u32 glowId) {
    if (glowId >= CONST_GLOWS) {
        AvLogPrintf(2, "SetGlow (agent %u, glow %u): Glow out of range", m_agentId, glowId);
        return;
    }
    // The glow flag keeps ApplyEmblemAndTint from removing the tint when there is no team colour.
    m_viewFlags |= CHAR_VIEW_TINT | CHAR_VIEW_GLOW;
    if (!m_model)
        return;
    const ConstGlow *row = ConstGlowGet(glowId);
    ModelAddEffect(m_model, MDL_MODEL_EFFECT_TINT);
    // The bytes 255, 128, 0 become 0xff8000; the alpha is given separately as 1.0.
    const u32 argb = (u32)row->color[0] << 16 | (u32)row->color[1] << 8 | row->color[2];
    MdlSetColourParam(m_model, argb, 1.0f);
}

// --- Equipment of the character client ------------------------------------------------------

void CCharView::TakeEquippedItems() {
    // The character record holds the equipment props; props 0 and 1 are the
    // main and the off-hand.
    const CCharBase *record = CharCliAgentGetChar(m_agentId);
    // Without a character record the hands stay as they are. An empty prop is skipped too, so this
    // only adds items and never empties a hand.
    if (!record)
        return;
    // Goes through SetHeldItem, so that the item is validated and an active spell or status look
    // is respected.
    if (const u32 main = record->m_equipped[0])
        SetHeldItem(0, main);
    if (const u32 off = record->m_equipped[1])
        SetHeldItem(1, off);
}
