// The item view (see avitem.h) and the item client's part of the
// agent-view API.
#include "vx/agentview/avitem.h"

#include "base/os/win32/exe/errdump/ederror.h"
#include "base/rtl/array.h"
#include "base/rtl/file.h"
#include "base/rtl/handle.h"
#include "base/rtl/log.h"
#include "engine/frame/framedispatch.h"
#include "engine/gr/grtex.h"
#include "engine/text/text.h"
#include "vx/agentview/agentview.h"
#include "vx/agentview/avcharmodule.h"
#include "vx/agentview/avgadget.h"
#include "vx/agentview/avmanager.h"
#include "vx/agentview/avselect.h"
#include "vx/agentview/avsound.h"
#include "vx/agentview/avtrigger.h"
#include "vx/agentview/avutil.h"
#include "vx/char/cli/chclicontext.h"
#include "vx/composite/composite.h"
#include "vx/const/const.h"
#include "vx/item/itemcli.h"
#include "vx/item/itemquery.h"

using IAgentView::CTrigger;

namespace {

// Item data flags the views read.
constexpr u32 ITEM_DATA_NO_NEAR_NAME = 0x8;
constexpr u32 ITEM_DATA_NO_MARKER = 0x2000;
// Item types that stay in sight through a cinematic.
constexpr u32 ITEM_TYPE_CINEMATIC_A = 6;
constexpr u32 ITEM_TYPE_CINEMATIC_B = 21;
constexpr u32 ITEM_MODEL_CREATE_FLAGS = 2;
constexpr u32 ITEM_PLAY_REST = 3;
// The blit texture a dye colours.
constexpr u32 ITEM_BLIT_DYE = 1;
// Name requests of the item client: the item is the viewer's, or someone
// else's.
constexpr u32 ITEM_NAME_MINE = 255;
constexpr u32 ITEM_NAME_OTHERS = 254;
constexpr u32 ITEM_DESCRIPTION_FULL = 255;
constexpr u32 ITEM_COLOUR_RESERVED = 0xff808080;
// The reservation line: "line break", then "reserved for <name>".
constexpr u32 ITEM_TEXT_LINE_BREAK = 2;
constexpr u32 ITEM_TEXT_RESERVED_FOR = 2502;
// A picked item is hit by a cylinder this much wider, at least this tall.
constexpr float ITEM_HIT_RADIUS_FACTOR = 1.5f;
constexpr float ITEM_HIT_MIN_HEIGHT = 25.0f;

// The sounds of the item types: drop and pick-up archive files.
struct ItemSounds {
    u32 drop, pickUp;
};
constexpr ItemSounds ITEM_SOUNDS_DEFAULT = {91607, 91614};
// Only the first typeCount entries of types count. The unused ones are 0, which is itself a type
// (in the first row), so a search past typeCount would match type 0 in the wrong row.
struct ItemSoundRow {
    u8 types[4];
    u8 typeCount;
    ItemSounds sounds;
};
constexpr ItemSoundRow ITEM_SOUNDS[] = {
    {{0, 19}, 2, {91602, 91603}},         {{2, 15, 16, 24}, 4, {91612, 91613}},
    {{4, 13, 27, 32}, 4, {91617, 91618}}, {{5, 26}, 2, {91626, 91627}},
    {{7}, 1, {91604, 91605}},             {{10}, 1, {91619, 91620}},
    {{20}, 1, {91606, 91611}},
};

struct ItemGadgetSpawn {
    u32 item;
    u32 gadget;
};
struct ItemPickUp {
    u32 item;
    u32 picker;
};

// Items created hidden (their source will reveal them), items waiting for a
// gadget's activation, items waiting for a picker's pick-up event.
CArray<u32> s_spawnPending;
// This list and the next keep agent ids, not pointers, so an entry may outlive its view. Readers
// look the view up again with ItemOf and skip it when it is gone.
CArray<ItemGadgetSpawn> s_gadgetSpawns;
CArray<ItemPickUp> s_pickUps;

// The item's data row, or null for an item the item client does not hold.
const ItemData *ItemDataOf(u32 itemId) {
    return ItemCliValidate(itemId) ? ItemCliGetData(itemId) : nullptr;
}

// Falls back to the default pair both for an item without data and for a type that no row names.
// Type 16, for example, gives drop 91612 and pick-up 91613.
ItemSounds ItemSoundsOf(u32 itemId) {
    const ItemData *data = ItemDataOf(itemId);
    if (!data)
        return ITEM_SOUNDS_DEFAULT;
    for (const ItemSoundRow &row : ITEM_SOUNDS) {
        for (u32 i = 0; i < row.typeCount; ++i) {
            if (row.types[i] == data->type)
                return row.sounds;
        }
    }
    return ITEM_SOUNDS_DEFAULT;
}

HModel ItemCreateFileModel(u32 fileId, const MathVec3 &position) {
    char16_t name[ARCHIVE_FILE_NAME_CHARS];
    FormatArchiveFileId(fileId, name);
    return ModelCreateEx(name, &position, ITEM_MODEL_CREATE_FLAGS, nullptr);
}

// The cast relies on ManagerFindItemAgent returning only views whose kind is AV_KIND_ITEM; an id
// without such a view gives null.
CItemView *ItemOf(u32 agentId) {
    return static_cast<CItemView *>(ManagerFindItemAgent(agentId));
}

// Removes entry i by moving the last one into its place.
template <class T>
void ItemListRemoveAt(CArray<T> &array, u32 i) {
    // The order of the entries is not kept, and slot i now holds an entry not yet looked at, so a
    // loop must test i again instead of advancing. The list must not be empty.
    array[i] = Top(array);
    ArrayTruncate(array, array.Count() - 1);
}

} // namespace

// --- The view ----------------------------------------------------------------------

CItemView::CItemView(u32 agentId, u32 itemId) : CAgentView(agentId, AV_KIND_ITEM), m_itemId(itemId) {
    CreateModel();
    bool pending = false;
    // The scan goes on after a match, so that repeated entries for this agent all go and none is
    // left to hide a later view with the same id.
    for (u32 i = 0; i < s_spawnPending.Count();) {
        if (s_spawnPending[i] == agentId) {
            ItemListRemoveAt(s_spawnPending, i);
            pending = true;
        } else {
            ++i;
        }
    }
    if (pending)
        return;
    m_flags |= AV_FLAG_ITEM_SHOWN;
    ShowDrop();
}

CItemView::~CItemView() {
    // The flag tells that BeginPickUp left an entry. It must go with the view, or
    // AvItemPickupsDone could find it and remove a later item view that got the same agent id.
    if (m_flags & AV_FLAG_ITEM_PICKUP) {
        for (u32 i = 0; i < s_pickUps.Count(); ++i) {
            if (s_pickUps[i].item == m_agentId) {
                ItemListRemoveAt(s_pickUps, i);
                break;
            }
        }
    }
    // The loop relies on AvTriggerCancel taking the trigger off this list.
    while (CTrigger *trigger = m_triggerList.Head())
        AvTriggerCancel(trigger);
    if (m_effectModel && m_model)
        ModelUnlink(m_effectModel, ITEM_POINT_HANG, m_model);
    m_markerModel = (HModel)HandleReleaseSafe(m_markerModel);
    m_effectModel = (HModel)HandleReleaseSafe(m_effectModel);
}

// On an early return m_model is left as it was, so the other methods must cope with a null model.
void CItemView::CreateModel() {
    const ItemData *data = ItemDataOf(m_itemId);
    if (!data) {
        LogMsg(2, "CItemView::CreateModel (agent %u, item %u): No such item", m_agentId, m_itemId);
        return;
    }
    if (!(data->dataFlags & ITEM_FLAG_COMPOSITE) && !data->fileId) {
        LogMsg(2, "CItemView::CreateModel (agent %u, item %u): No model file", m_agentId, m_itemId);
        return;
    }
    HModel model;
    if (data->dataFlags & ITEM_FLAG_COMPOSITE) {
        model = CompositeCreateItemModel(m_itemId, m_position);
    } else {
        model = ItemCreateFileModel(data->fileId, m_position);
        if (!ConstItemColorIsIdentity(data->dyeColor, data->dataFlags)) {
            ConstColorAdjust dye;
            ConstItemColorUnpack(data->dyeColor, data->dataFlags, data->variant, &dye);
            HGrTexture texture = nullptr;
            ModelGetTexture(model, ITEM_BLIT_DYE, &texture, nullptr);
            // A model without this texture stays undyed. The texture comes with a reference, hence
            // the release.
            if (texture) {
                GrTextureAdjustColors(texture, dye.offset, dye.scale, dye.hue, dye.saturation, dye.lightness);
                HandleRelease(texture);
            }
        }
    }
    SetModel(model);
    // The view holds the model through m_model now, so the creation reference is dropped and the
    // code goes on with m_model.
    HandleRelease(model);
    ModelPlaySequenceById(m_model, ITEM_SEQ_REST, ITEM_PLAY_REST);
    ModelSetPositionForward(m_model, m_position, {m_facing.x, m_facing.y, 0});
}

void CItemView::ReloadModel() {
    // The effect keeps playing through the change: the old model is taken off it here and the new
    // one is hung in its place below.
    if (m_effectModel && m_model)
        ModelUnlink(m_effectModel, ITEM_POINT_HANG, m_model);
    if (m_model)
        ReleaseModelLater();
    CreateModel();
    if (m_effectModel && m_model)
        ModelLink(m_effectModel, ITEM_POINT_HANG, m_model, 0);
}

void CItemView::ShowDrop() {
    const ItemData *data = ItemDataOf(m_itemId);
    // A view has one marker at most, so a second call keeps the first. An item without data gets a
    // marker too, because only a data row can forbid it.
    if (!m_markerModel && !(data && (data->dataFlags & ITEM_DATA_NO_MARKER)))
        m_markerModel = ItemCreateFileModel(ITEM_FILE_MARKER, m_position);
    AvSoundPlayFile(ItemSoundsOf(m_itemId).drop, m_position, false);
    RefreshOwnerTag();
}

// There are three ways to go: an effect already playing is left alone, without an effect the drop
// shows at once, and with one ShowDrop waits for the trigger that OnTrigger receives. The shown
// flag is set first in each case, since AnimateAndCollect draws nothing without it.
void CItemView::Reveal(bool withEffect) {
    m_flags |= AV_FLAG_ITEM_SHOWN;
    // A drop already under way plays on.
    if (m_effectModel)
        return;
    if (!withEffect) {
        ShowDrop();
        return;
    }
    m_effectModel = ItemCreateFileModel(ITEM_FILE_DROP_EFFECT, m_position);
    const i32 index = FindSequence(m_effectModel, 0, 0);
    // Without a sequence there is no duration and so no trigger to end the effect. The effect
    // model is given up and the plain drop is shown instead.
    if (index == SEQ_INDEX_UNDEFINED) {
        m_effectModel = (HModel)HandleReleaseSafe(m_effectModel);
        ShowDrop();
        return;
    }
    if (m_model)
        ModelLink(m_effectModel, ITEM_POINT_HANG, m_model, 0);
    // Kept in m_triggerList so that the destructor can cancel it if the view goes before the
    // effect ends.
    m_triggerList.ListAddTail(
        AvTriggerCreate(ITEM_TRIGGER_DROP_END, SequenceDuration(m_effectModel, index), 0, nullptr, m_agentId));
}

void CItemView::OnTrigger(CTrigger *trigger) {
    if (trigger->m_type != ITEM_TRIGGER_DROP_END || !m_effectModel)
        return;
    if (m_model)
        ModelUnlink(m_effectModel, ITEM_POINT_HANG, m_model);
    m_effectModel = (HModel)HandleReleaseSafe(m_effectModel);
    ShowDrop();
}

void CItemView::SelectStyle(bool selected, AvSelectStyle *out) {
    *out = {selected ? 0xff00ff00u : 0x6000ff00u, 1};
}

void CItemView::GetLabels(AvLabel *name, AvLabel *description) {
    const bool ownerValid = m_owner && AgentIsValid(m_owner);
    // An item with no owner, or with an owner no longer valid, counts as free and is labelled as
    // the viewer's own.
    const bool mine = !ownerValid || m_owner == ManagerGetFocusAgent();
    // Names and descriptions need the item's details.
    if (!ItemCliValidate(m_itemId) || !ItemCliGetItem(m_itemId)->IsDetailHigh()) {
        CAgentView::GetLabels(name, description);
        return;
    }
    if (name) {
        const u32 colour = mine ? 0 : ITEM_COLOUR_RESERVED;
        *name = {ItemCliGetName(m_itemId, mine ? ITEM_NAME_MINE : ITEM_NAME_OTHERS, 0), 1, colour, colour, 0};
    }
    if (!description)
        return;
    const char16_t *text = ItemCliGetDescription(m_itemId, ITEM_DESCRIPTION_FULL, 0);
    u32 def = 0;
    void *classData = nullptr;
    // The reservation line is added only when the owner is a character, and also when that
    // character is the focus agent itself. With no description it stands alone, without the line
    // break.
    if (ownerValid && AgentGetDef(m_owner, &def, &classData) && def == VX_AGENTDEF_CHAR) {
        const char16_t *owner = CharCliGetName(m_owner);
        text = text ? TextConcatIdParams(TextConcatId(text, ITEM_TEXT_LINE_BREAK), ITEM_TEXT_RESERVED_FOR, TEXT_PARAM_CODED1,
                                         owner, 0)
                    : TextEncodeIdParams(ITEM_TEXT_RESERVED_FOR, TEXT_PARAM_CODED1, owner, 0);
    } else if (!ownerValid) {
        m_owner = 0;
    }
    *description = {text, 0, 0, 0, 0};
}

void CItemView::Update(float seconds) {
    // Skipping the base update is what freezes an item being picked up until AvItemPickupsDone
    // removes it.
    if (!(m_flags & AV_FLAG_ITEM_PICKUP))
        CAgentView::Update(seconds);
}

bool CItemView::HitTest(const MathVec3 &origin, const MathVec3 &direction, float *distance) {
    if (!m_opacity)
        return false;
    // Up is towards smaller z, so the cylinder rises from m_position.z. A radius of 20 and a
    // height of 10 at z 100 give a radius of 30 and a span from 75 to 100, which makes small, flat
    // items easier to hit.
    return AvRayHitCylinder({m_position.x, m_position.y}, ITEM_HIT_RADIUS_FACTOR * GetRadius(),
                            m_position.z - MathMax(GetHeight(), ITEM_HIT_MIN_HEIGHT), m_position.z, origin, direction,
                            distance);
}

bool CItemView::AnimateAndCollect(bool culled, float seconds, CArray<HGrModel> *models) {
    if (culled)
        return false;
    if (ManagerTestMode(AV_MODE_CINEMATIC)) {
        const ItemData *data = ItemDataOf(m_itemId);
        if (!data || (data->type != ITEM_TYPE_CINEMATIC_A && data->type != ITEM_TYPE_CINEMATIC_B))
            return false;
    }
    UpdateFade();
    if (!(m_flags & AV_FLAG_ITEM_SHOWN) || !m_opacity)
        return false;
    // The item's model is linked to the effect while that plays, so only the effect is passed to
    // ModelUpdate then.
    if (HModel shown = m_effectModel ? m_effectModel : m_model)
        ModelUpdate(shown, seconds, models, 0);
    if (m_markerModel)
        ModelUpdate(m_markerModel, seconds, models, 0);
    m_flags |= AV_FLAG_ANIMATED;
    return true;
}

u32 CItemView::MatchFlags(u32 mask, float *score) {
    *score = 0;
    if (!(mask & m_kindMask) || (m_flags & AV_FLAG_ITEM_PICKUP))
        return 0;
    // This bit only narrows the filter: items reserved for another valid agent drop out, while
    // unowned ones and those whose owner is gone still pass. The kind bit must be in the mask as
    // well.
    if ((mask & AV_FILTER_ITEM_MINE) && m_owner && AgentIsValid(m_owner) && m_owner != ManagerGetFocusAgent())
        return 0;
    return mask & m_kindMask;
}

void CItemView::SetOwner(u32 owner) {
    if (owner == m_owner)
        return;
    m_owner = owner;
    AvSelectRefreshAgent(m_agentId);
    // For a hidden item the tag waits for ShowDrop, which refreshes it.
    if (m_flags & AV_FLAG_ITEM_SHOWN)
        RefreshOwnerTag();
}

void CItemView::RefreshOwnerTag() {
    const ItemData *data = ItemDataOf(m_itemId);
    const bool never = data && (data->dataFlags & ITEM_DATA_NO_NEAR_NAME);
    SetFlag(AV_FLAG_NO_NEAR_NAME, never || (m_owner && m_owner != ManagerGetFocusAgent()));
}

void CItemView::BeginPickUp(u32 picker) {
    // The entry and the flag belong together: the destructor searches s_pickUps only when the flag
    // is set, and Update, MatchFlags and AvItemRemove go by the flag alone.
    ArrayAdd(s_pickUps, ItemPickUp{m_agentId, picker});
    m_flags |= AV_FLAG_ITEM_PICKUP;
}

// --- Module ------------------------------------------------------------------------

void AvItemRevealFromGadget(u32 gadgetAgent) {
    for (u32 i = 0; i < s_gadgetSpawns.Count();) {
        // Copied because ItemListRemoveAt overwrites slot i before the item is looked up.
        const ItemGadgetSpawn spawn = s_gadgetSpawns[i];
        if (spawn.gadget != gadgetAgent) {
            ++i;
            continue;
        }
        ItemListRemoveAt(s_gadgetSpawns, i);
        if (CItemView *item = ItemOf(spawn.item))
            item->Reveal(true);
    }
}

void AvItemFocusChanged() {
    // Agent ids are table indexes, so counting through the table reaches every view; ItemOf gives
    // null for empty slots and other kinds.
    for (u32 agent = 0; agent < ManagerGetTableCount(); ++agent) {
        CItemView *item = ItemOf(agent);
        if (item && (item->m_flags & AV_FLAG_ITEM_SHOWN))
            item->RefreshOwnerTag();
    }
}

void AvItemShutdown() {
    ArrayClear(s_spawnPending);
    ArrayClear(s_gadgetSpawns);
    ArrayClear(s_pickUps);
}

u32 AvItemPendingCount() {
    return s_spawnPending.Count();
}

u32 AvItemGadgetSpawnCount() {
    return s_gadgetSpawns.Count();
}

u32 AvItemPickUpCount() {
    return s_pickUps.Count();
}

// --- The item client's API -----------------------------------------------------------

void AvItemSpawnFrom(u32 itemAgent, u32 sourceAgent) {
    CAgentView *source = ManagerFindAgent(sourceAgent);
    // With no view for the source nothing is recorded, so the item's view shows its drop at once
    // when it is created.
    if (!source)
        return;
    // The CItemView constructor reads this list, so the entry must be there before the item's view
    // is created.
    ArrayAdd(s_spawnPending, itemAgent);
    if (source->m_kindMask == AV_KIND_CHAR)
        AvRegisterItemOwner(itemAgent, sourceAgent);
    else if (source->m_kindMask == AV_KIND_GADGET)
        ArrayAdd(s_gadgetSpawns, ItemGadgetSpawn{itemAgent, sourceAgent});
}

void AvItemSetOwner(u32 itemAgent, u32 owner) {
    if (CItemView *item = ItemOf(itemAgent))
        item->SetOwner(owner);
}

void AvItemSetAssignment(u32 itemAgent, u32 value) {
    if (CItemView *item = ItemOf(itemAgent))
        item->SetOwner(value);
}

u32 AvItemGetItemId(u32 itemAgent) {
    const CItemView *item = ItemOf(itemAgent);
    return item ? item->m_itemId : 0;
}

void AvItemReloadModel(u32 itemAgent) {
    if (CItemView *item = ItemOf(itemAgent))
        item->ReloadModel();
}

void AvItemRemove(u32 itemAgent) {
    CItemView *item = ItemOf(itemAgent);
    // A removal is ignored while a pick-up is pending; AvItemPickupsDone removes the view at its
    // end.
    if (item && !(item->m_flags & AV_FLAG_ITEM_PICKUP))
        ManagerRemoveAgent(item);
}

void AvItemPickUp(u32 itemAgent, u32 pickerAgent) {
    CItemView *item = ItemOf(itemAgent);
    if (!item)
        return;
    // The item waits only for a picker that has a character view; for one without, it is removed
    // at once.
    if (ManagerFindCharAgent(pickerAgent))
        item->BeginPickUp(pickerAgent);
    else
        AvItemRemove(itemAgent);
}

void AvItemEvent(u32 value, u32 agentId) {
    if (CAgentView *view = ManagerFindAgent(agentId))
        view->m_itemEvent = value;
}

u32 AvItemGetEvent(u32 agentId) {
    const CAgentView *view = ManagerFindAgent(agentId);
    return view ? view->m_itemEvent : 0;
}

void AvItemPickupsDone(u32 pickerAgent) {
    for (u32 i = 0; i < s_pickUps.Count();) {
        const ItemPickUp entry = s_pickUps[i];
        if (entry.picker != pickerAgent) {
            ++i;
            continue;
        }
        // Removed before the view is looked up, so that an entry whose item view has gone is
        // cleared as well.
        ItemListRemoveAt(s_pickUps, i);
        CItemView *item = ItemOf(entry.item);
        if (!item)
            continue;
        // The sound and the message come before the removal, which deletes the view they read
        // from. Pick-ups by other characters skip both.
        if (pickerAgent == ManagerGetFocusAgent()) {
            AvSoundPlayFile(ItemSoundsOf(item->m_itemId).pickUp, item->m_position, true);
            FrameBroadcast(UI_MSG_ITEM_PICKED_UP, (void *)(uintptr_t)item->m_itemId, nullptr);
        }
        // Its entry has gone already: the view's destructor has none to find.
        item->m_flags &= ~AV_FLAG_ITEM_PICKUP;
        ManagerRemoveAgent(item);
    }
}
