// Composite characters: models the client assembles at run time from a
// skeleton, body parts and item parts chosen through the composite data file
// (compositedata.h), with their textures blitted together
// (compositetexture.h), linked item models hung on action points and costume
// substitutions.
//
// A player composite is built from a packed appearance word (race, sex,
// profession, face, hair, hair colour, skin colour, height) and dressed with
// the items of nine equipment slots; a monster composite from its class's
// model and the composite parts the character client reports for the agent,
// or from a skeleton and one composite id. Other modules hold composites
// through HComposite handles; one player composite may be the current one
// (the controlled character's look), used where a call gets no handle.
//
// Composite ids and items come from servers and item data: an id without a
// record, or an item without a file, is logged and skipped. Client thread
// only.
#pragma once

#include "base/rtl/handle.h"
#include "base/rtl/mathutil.h"
#include "base/rtl/types.h"
#include "engine/model/model.h"
#include "vx/composite/compositeassets.h"
#include "vx/composite/compositedata.h"
#include "vx/item/itemcli.h"

struct GuildEmblem;

HANDLE_DECLARE(HComposite);

constexpr u32 COMPOSITE_KEY = HandleMakeKey("comp");
// Equipment slots 0..8 (ITEM_EQUIP_SLOTS, the item client's): 0 main hand,
// 1 off hand, 2..6 body, 7 costume body, 8 costume hat.
// Linked item models of a composite (weapons, shields and the like).
constexpr u32 COMPOSITE_LINKS = 4;
// The slot a link shows when it shows none.
constexpr u32 COMPOSITE_NO_SLOT = ITEM_EQUIP_SLOTS;

// Creation flags of a player composite besides COMPOSITE_CREATE_SKELETON_2
// (compositeassets.h).
enum : u32 {
    COMPOSITE_CREATE_FULL_DETAIL = 0x2, // the model gets MODEL_CREATE_FULL_DETAIL
    COMPOSITE_CREATE_LINKS_BUILT = 0x4, // linked items are taken only once built
};

// Item data flag: the colour word is a custom dye (with the colour byte).
constexpr u32 COMPOSITE_ITEM_FLAG_DYED = 0x20000000;
// Costume file id that hides face and hair.
constexpr u32 COMPOSITE_COSTUME_HOODED = 2801;

// Loads the composite data file (at client start).
void CompositeInit();

// A new player composite of the appearance word at the position; `model`
// (optional) receives a new handle to its model, `scale` (optional) its
// scale. A composite for which no assets exist at all gets a placeholder
// model (logged).
HComposite CompositePlayerCreate(u32 createFlags, u32 resolution, u32 appearance, const MathVec3 &position,
                                 HModel *model, float *scale);
// A new monster composite of a skeleton with one composite id's geometry;
// the scale is 1.
HComposite CompositeCreate(u32 skeletonFileId, u32 compositeId, const MathVec3 &position, HModel *model,
                           float *scale);
// A new monster composite of the agent's class. Byte 3 of the agent's colour
// word is its size in percent (0 reads as 100); sizes below
// COMPOSITE_MONSTER_PERCENT_MIN, which would make the scale 0.05 or less,
// are raised to it (logged).
constexpr u32 COMPOSITE_MONSTER_PERCENT_MIN = 6;
HComposite CompositeCreateMonster(u32 agentId, u32 monsterClass, const MathVec3 &position, HModel *model,
                                  float *scale);

// Makes the composite (null: none) the current one, holding a reference.
void CompositeSetCurrent(HComposite composite);
// Flushes the texture caches and releases the current composite.
void CompositeReleaseAll();
// Once a frame: advances the composites that have work pending.
void CompositeUpdatePending();

// Puts an item (0: none) in an equipment slot with a dye (0: the item's
// own), applying costumes.
void CompositeSetSlotItem(HComposite composite, u32 slot, u32 itemId, u32 colorWord);
// Dresses a player composite (null: the current one) in a composite item
// directly; a nonzero colour byte makes the colour word a custom dye.
void CompositeSetItem(HComposite composite, u32 compositeId, u32 colorWord, u32 colorByte);
// Takes every composite item off a player composite (null: the current one).
void CompositeClearItems(HComposite composite);
// Changes a player composite's (null: the current one's) appearance. 0 when
// the race, profession or sex differs: such a change needs a new composite.
// `scale` (optional) receives the scale.
u32 CompositeSetAppearance(HComposite composite, u32 appearance, float *scale);
// Shows and hides components of the body (base) and of the worn items: the
// off bits are cleared, then the on bits set.
void CompositeSetVisibility(HComposite composite, u32 baseOn, u32 baseOff, u32 itemOn, u32 itemOff);
// The emblem of a team colour alone, or of a tabard (in a team colour, 0 for
// none).
void CompositeSetTeamColor(HComposite composite, u32 teamColorId);
void CompositeSetTabard(HComposite composite, const GuildEmblem *tabard, u32 teamColorId);
void CompositeClearEmblem(HComposite composite);
// Gives a monster composite the composite parts the character client holds
// for the agent.
void CompositeSetAgentGeometry(HComposite composite, u32 agentId);
// Shows an item's changed data (its dye) on every composite wearing it.
void CompositeItemChanged(u32 itemId);

// New handles: the composite's model, and the linked model that shows a
// slot's item (null when none).
HModel CompositeGetModel(HComposite composite);
HModel CompositeGetSlotModel(HComposite composite, u32 slot);
// The item of a slot, and its data as shown (after costumes and dyes).
u32 CompositeGetSlotItem(HComposite composite, u32 slot);
ItemData CompositeGetSlotItemData(HComposite composite, u32 slot);
// The model class flags of the geometry that shows a slot's item.
u32 CompositeGetSlotClassFlags(HComposite composite, u32 slot);

// What a player composite wears: its appearance word and up to
// COMPOSITE_SUMMARY_ITEMS composite items with their colour words and
// colour bytes.
constexpr u32 COMPOSITE_SUMMARY_ITEMS = 5;
// The colour byte a summary gives a dyed item whose byte is 0.
constexpr u32 COMPOSITE_SUMMARY_DEFAULT_COLOR_BYTE = 43;
struct CompositeSummary {
    u32 appearance;
    u32 count;
    u32 ids[COMPOSITE_SUMMARY_ITEMS];
    u32 colorWords[COMPOSITE_SUMMARY_ITEMS];
    u32 colorBytes[COMPOSITE_SUMMARY_ITEMS];
};
// The summary of a player composite (null: the current one): 1 with the
// summary, or 0 with a zeroed record when there is none. Entries past the
// count keep what the record held.
u32 CompositeGetSummary(HComposite composite, CompositeSummary *summary);

// A model of a composite item alone (for pictures), dressed for the current
// composite's sex; an empty model when it cannot be made (logged).
HModel CompositeCreateItemModel(u32 itemId, const MathVec3 &position);
// The geometry file of a composite item for the current composite's sex:
// the item's whole model, else its part of that sex; 0 (logged) for a
// record that is not an item or has no geometry.
u32 CompositeGetGeometry(u32 compositeId);
// The composite ids of a type for a race and profession.
const u16 *CompositeGetTypeIds(u32 type, u32 race, u32 profession, u32 *count);
// 1 when the id's record is an item.
u32 CompositeIsItem(u32 compositeId);
// The record type of a composite id (COMPOSITE_TYPE_NONE for id 0 and ids
// beyond the records).
u32 CompositeGetType(u32 compositeId);
// 1 when the id's record is of the type and the profession.
u32 CompositeIsTypeOf(u32 compositeId, u32 profession, u32 type);

// --- Inside the composite module and tests -------------------------------------
// Composites alive, and those with work pending.
u32 ICompositeGetLiveCount();
u32 ICompositeGetPendingCount();
// A player composite's state for tests: race, sex, profession as built;
// masks of the visible and dirty components; the id of a base (layer 0) or
// item (layer 1) component.
struct CompositePlayerState {
    u32 race, sex, profession, resolution;
    u32 baseVisible, itemVisible;
    u32 geometryDirty, textureDirty, pendingLoad;
    u32 baseIds[8];
    u32 itemIds[8];
    u32 costumeIds[ITEM_EQUIP_SLOTS];
};
u32 ICompositeGetPlayerState(HComposite composite, CompositePlayerState *state);
