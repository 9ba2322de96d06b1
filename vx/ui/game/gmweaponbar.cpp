// The weapon bar (see gmweaponbar.h).
#include "vx/ui/game/gmweaponbar.h"

#include <cmath>

#include "base/os/win32/exe/errdump/ederror.h"
#include "base/os/win32/exe/exeheap.h"
#include "base/os/win32/osinput.h"
#include "base/rtl/handle.h"
#include "base/rtl/log.h"
#include "engine/frame/framecontent.h"
#include "engine/frame/framedispatch.h"
#include "engine/frame/framekey.h"
#include "engine/frame/framelife.h"
#include "engine/frame/framemodel.h"
#include "engine/frame/framemouse.h"
#include "engine/frame/framerect.h"
#include "engine/frame/framerelation.h"
#include "engine/frame/frametip.h"
#include "engine/gr/grfvf.h"
#include "engine/gr/grgeo.h"
#include "engine/gr/grmaterial.h"
#include "engine/gr/grmodel.h"
#include "engine/gr/grstage.h"
#include "engine/gr/grtex.h"
#include "engine/gr/grtrans.h"
#include "vx/char/cli/chclicontext.h"
#include "vx/char/cli/chclirequest.h"
#include "vx/item/itemcli.h"
#include "vx/item/itemquery.h"
#include "vx/pref/pref.h"
#include "vx/ui/game/gmchat.h"
#include "vx/ui/game/gmtipitem.h"
#include "vx/ui/game/gmviewinput.h"
#include "vx/ui/game/gmviewmsg.h"
#include "vx/ui/uiart.h"
#include "vx/ui/uiicon.h"

namespace gm_weapon_bar {

// The slots' background (two halves: the slot and its raised look) and the
// key glyphs (a grid of five columns of 24-unit cells).
constexpr u32 BACKGROUND_FILE = 144758;
constexpr u32 GLYPH_FILE = 143032;
constexpr u32 TEXTURE_FLAGS = 16;
constexpr u32 LAYER_ARGS = 2432;
constexpr u32 RAISED_ARGS = 2458;
constexpr u32 MATERIAL_FLAGS = 992;
constexpr u32 SLOT_SORT = 11, GLYPH_SORT = 15;
constexpr u32 MODEL_LAYER = 6;
constexpr u32 CONTENT_LAYER = 4;
constexpr float GLYPH_SIZE = 24.0f;
constexpr u32 GLYPH_COLUMNS = 5;
constexpr float GLYPH_SCALE = 0.1875f, GLYPH_INSET = 0.0390625f;
// The item icons sit a little left of the slot's middle.
constexpr float ICON_SHIFT = -0.09375f;
// Texture transforms of the slot's layers.
constexpr i32 TRANSFORM_BACKGROUND = 0, TRANSFORM_RAISED = 1, TRANSFORM_GLYPH = 2, TRANSFORM_ICON = 3;
// Fade change per second: a whole change takes 0.125 s.
constexpr float FADE_RATE = 2.0f;
// Keys: none bound, and the engine's keyboard keys.
constexpr u32 KEY_NONE = 117, KEY_UNSET = 0xFFFFFFFF;
// The digit keys and the number pad are two separate runs, each with 0 directly before 1.
constexpr u32 KEY_F1 = 32, KEY_F12 = 43, KEY_0 = 48, KEY_PAD_0 = 95, KEY_1 = 49, KEY_9 = 57, KEY_PAD_1 = 96,
              KEY_PAD_9 = 104;
// A slot's notification to the bar: a set chosen.
constexpr u32 NOTIFY_SELECT = 6;
// Tooltip placement of the slots.
constexpr u32 TIP_OWNER_EDGES = 10, TIP_EDGES = 3;
constexpr u32 DROP_USE_ON_AGENT = 6;

// The slots' background and key glyphs, shared by the weapon bars that
// exist (the game view's, and one a window or test makes beside it): made
// with the first and released with the last.
HGrTexture s_bgTex;
HGrTexture s_glyphTex;
// Counts the existing bars; the textures live while it is above 0.
u32 s_bars;

// `active` is the set last confirmed, `pending` the one asked for, or GM_WEAPON_BAR_NO_PENDING.
// The slots show the pending set before `active` follows.
struct Bar {
    FrameId frame;
    u32 active;
    i32 pending;
};

// A slot's `active` follows what the bar shows and so can run ahead of the confirmed set. `fade`
// moves towards the value that belongs to it, and the drawn size and the mouse area both come from
// it.
struct Slot {
    // The size of the last paint; a different one discards the model.
    float cachedSize[2];
    FrameId frame;
    u32 set;
    bool active;
    float scale;
    float fade;
    HGrModel model;
    // The size the model is placed with; 0 until a paint sets it, and again after ReleaseModel.
    float modelSize[2];
    u32 items[2];
    u32 key;
};

// Null until the create message has stored the object, which the frame procedure checks before
// anything else.
Bar *BarOf(const FrameMsgHdr &hdr) {
    return hdr.param ? (Bar *)*hdr.param : nullptr;
}
Slot *SlotOf(const FrameMsgHdr &hdr) {
    return hdr.param ? (Slot *)*hdr.param : nullptr;
}

// The sets' preference flags follow one another, one for each set.
bool Shown(u32 set) {
    return PrefGetFlag(GM_WEAPON_BAR_PREF_FIRST + set) != 0;
}

u32 ActiveOfClient() {
    return ItemCliHasInventory() ? ItemCliGetCurrentEquipSet() : 0;
}

void ItemsOf(u32 set, u32 items[2]) {
    // Cleared first so that without an inventory the slot counts as empty.
    items[0] = items[1] = 0;
    if (ItemCliHasInventory())
        ItemCliGetEquipSet(set, &items[0], &items[1]);
}

// --- Slot model ------------------------------------------------------------------------

struct QuadVertex {
    float x, y, z;
    float u, v;
};

// A square from the origin with v running against y, so the texture stands upright when y points
// up. Two triangles share the diagonal between corners 1 and 2. The caller releases the result.
HGrGeoset Quad(float size) {
    const QuadVertex v[4] = {
        {0, 0, 0, 0, 1},
        {size, 0, 0, 1, 1},
        {0, size, 0, 0, 0},
        {size, size, 0, 1, 0},
    };
    const u16 indices[6] = {0, 2, 1, 1, 2, 3};
    return GrGeosetCreate(4, GR_FVF_POSITION | GR_FVF_TEXCOORD0, v, 6, indices, 0);
}

// The background twice (plain and raised) under the set's item icons,
// second item first.
HGrMaterial SlotMaterial(const u32 items[2]) {
    HGrTexture textures[4] = {s_bgTex, s_bgTex, nullptr, nullptr};
    u32 flags[4] = {LAYER_ARGS, RAISED_ARGS, LAYER_ARGS, LAYER_ARGS};
    i32 transforms[4] = {TRANSFORM_BACKGROUND, TRANSFORM_RAISED, TRANSFORM_ICON, TRANSFORM_ICON};
    u32 ops[4] = {GR_TEXOP_BLEND, GR_TEXOP_BLEND, GR_TEXOP_BLEND, GR_TEXOP_BLEND};
    // Icons are appended after the two background layers, so a missing item leaves no gap: with
    // one item the material has three layers, with none it has two.
    u32 count = 2;
    for (u32 item : {items[1], items[0]}) {
        if (item)
            textures[count++] = UiIconGetItem(item);
    }
    HGrMaterial material = GrMaterialCreate(count, textures, ops, flags, nullptr, transforms, MATERIAL_FLAGS, SLOT_SORT);
    // Starts at 2 because only the icon textures were fetched for this call; the background
    // belongs to all bars and is released in BarDestroy.
    for (u32 i = 2; i < count; ++i) {
        if (textures[i])
            HandleRelease(textures[i]);
    }
    return material;
}

HGrMaterial GlyphMaterial() {
    const u32 op = GR_TEXOP_BLEND, flags = LAYER_ARGS;
    const i32 transform = TRANSFORM_GLYPH;
    return GrMaterialCreate(1, &s_glyphTex, &op, &flags, nullptr, &transform, MATERIAL_FLAGS, GLYPH_SORT);
}

void SetGlyphTransform(const Slot &slot) {
    // Cells are counted row by row: F4 is cell 10 + 3 = 13, which is column 3, row 2 of the
    // five-column grid.
    const u32 cell = GmWeaponSlotKeyCell(slot.key);
    GrTransformPush(GR_TRANSFORM_TEXTURE);
    GrTransformIdentity(GR_TRANSFORM_TEXTURE);
    GrTransformScale(GR_TRANSFORM_TEXTURE, {GLYPH_SCALE, GLYPH_SCALE, 0});
    // Follows the scaling, so the offsets count in cells, with a small inset from the cell's edge.
    GrTransformTranslate(GR_TRANSFORM_TEXTURE,
                         {(float)(cell % GLYPH_COLUMNS) + GLYPH_INSET, (float)(cell / GLYPH_COLUMNS) + GLYPH_INSET, 0});
    GrModelSetTextureTransform(slot.model, TRANSFORM_GLYPH);
    GrTransformPop(GR_TRANSFORM_TEXTURE, 1);
}

// The slot's look of its set's items: the material of submodel 0 (the
// model built with it when there is none yet) and the texture transforms
// that cut the background's halves and place the icons.
void SlotSetItems(Slot *slot) {
    // Used on both paths below and released once after them.
    HGrMaterial material = SlotMaterial(slot->items);
    if (slot->model) {
        GrModelSetSubmodelMaterial(slot->model, 0, material);
    } else {
        // SlotPaint must have set the model size before the first build.
        if (slot->modelSize[0] == 0)
            AssertFail("dims.x != 0", __FILE__, __LINE__);
        if (slot->modelSize[1] == 0)
            AssertFail("dims.y != 0", __FILE__, __LINE__);
        HGrGeoset geosets[2] = {Quad(GM_WEAPON_SLOT_SIZE), Quad(GLYPH_SIZE)};
        HGrMaterial materials[2] = {material, GlyphMaterial()};
        const void *geometries[2] = {geosets[0], geosets[1]};
        slot->model = GrModelCreate(2, geometries, materials, nullptr, nullptr);
        // The model has been created from them; the local references are no longer needed.
        for (HGrGeoset g : geosets)
            HandleRelease(g);
        GrMaterialRelease(materials[1]);
        if (!slot->model)
            AssertFail("model", __FILE__, __LINE__);
        GrModelSetLayer(slot->model, MODEL_LAYER);
        // A new model has no glyph placed yet; UpdateKey skips the placing while there is no
        // model.
        SetGlyphTransform(*slot);
    }
    GrMaterialRelease(material);
    GrTransformPush(GR_TRANSFORM_TEXTURE);
    GrTransformIdentity(GR_TRANSFORM_TEXTURE);
    // Half the width shows the left half of the texture. The shift by one scaled unit below moves
    // on to the right half, the raised look.
    GrTransformScale(GR_TRANSFORM_TEXTURE, {0.5f, 1.0f, 0});
    GrModelSetTextureTransform(slot->model, TRANSFORM_BACKGROUND);
    GrTransformTranslate(GR_TRANSFORM_TEXTURE, {1.0f, 0, 0});
    GrModelSetTextureTransform(slot->model, TRANSFORM_RAISED);
    if (slot->items[0] || slot->items[1]) {
        // Drops the halving, since an icon fills its whole texture.
        GrTransformIdentity(GR_TRANSFORM_TEXTURE);
        GrTransformTranslate(GR_TRANSFORM_TEXTURE, {ICON_SHIFT, 0, 0});
        GrModelSetTextureTransform(slot->model, TRANSFORM_ICON);
    }
    GrTransformPop(GR_TRANSFORM_TEXTURE, 1);
}

void ReleaseModel(Slot *slot) {
    if (slot->model)
        GrModelRelease(slot->model);
    slot->model = nullptr;
    // A zero size tells SlotPaint to take the new one for the next build.
    slot->modelSize[0] = slot->modelSize[1] = 0;
}

// Grows the slot from its corner towards full size as the fade rises; the
// raised look shows with the fade above its resting value.
void ApplyFade(const Slot &slot) {
    if (!slot.model)
        return;
    const float w = slot.modelSize[0], h = slot.modelSize[1];
    GrTransformPush(GR_TRANSFORM_WORLD);
    GrTransformIdentity(GR_TRANSFORM_WORLD);
    // Half of what the slot lacks goes on each side, so it stays centred: at 64 by 64 with fade
    // 0.75 it is drawn 48 wide, 8 in from the edge.
    GrTransformTranslate(GR_TRANSFORM_WORLD, {(1 - slot.fade) * w * 0.5f, (1 - slot.fade) * h * 0.5f, 0});
    GrTransformScaleUniform(GR_TRANSFORM_WORLD, (w < h ? w : h) * slot.fade / GM_WEAPON_SLOT_SIZE);
    GrModelSetWorldTransform(slot.model, 0);
    GrTransformPop(GR_TRANSFORM_WORLD, 1);
    // A fade 0.25 above rest gives full alpha, 0.125 above gives 127. The callers keep the fade at
    // rest or higher, so the value is not negative when converted.
    const u32 alpha = (u32)((slot.fade - GM_WEAPON_SLOT_FADE_REST) * 4 * 255);
    GrModelSetColor(slot.model, (alpha > 255 ? 255 : alpha) << 24 | 0x00FFFFFF);
}

void UpdateTip(const Slot &slot) {
    if (!slot.items[0] && !slot.items[1]) {
        FrameClearTip(slot.frame);
        return;
    }
    if (slot.items[0] && slot.items[1]) {
        GmTipItemPairParam pair = {slot.items[0], slot.items[1], 255};
        FrameSetTip(slot.frame, 0, GmTipItemPairProc, &pair, sizeof(pair));
        return;
    }
    // A single item gets the plain item tip, whichever of the two places it is in.
    GmTipItemParam one = {slot.items[0] ? slot.items[0] : slot.items[1], 255};
    FrameSetTip(slot.frame, 0, GmTipItemProc, &one, sizeof(one));
}

// The first keyboard key that the remap table binds to the set's key
// command; the glyph follows it.
void UpdateKey(Slot *slot) {
    u32 table[KEYS] = {};
    FrameGetKeyRemapTable(KEYS, table);
    u32 key = KEY_NONE;
    // The table is indexed by key and holds the command each key is mapped to. The lowest matching
    // key wins; without a match KEY_NONE stays.
    for (u32 k = 0; k < KEY_NONE; ++k) {
        if (table[k] == GM_WEAPON_BAR_KEY_FIRST + slot->set) {
            key = k;
            break;
        }
    }
    // A new slot holds KEY_UNSET, which no result equals, so the first call always goes through.
    if (key == slot->key)
        return;
    slot->key = key;
    if (slot->model)
        SetGlyphTransform(*slot);
}

void SlotPaint(Slot *slot, const FrameMsgPaint &paint) {
    if (!(paint.layers & (1u << CONTENT_LAYER)))
        return;
    // Done before the test for an empty size, so a slot that shrinks to nothing also gives up its
    // model.
    if (paint.width != slot->cachedSize[0] || paint.height != slot->cachedSize[1]) {
        ReleaseModel(slot);
        slot->cachedSize[0] = paint.width;
        slot->cachedSize[1] = paint.height;
    }
    if (paint.width <= 0 || paint.height <= 0)
        return;
    if (!slot->modelSize[0]) {
        // Needed before SlotSetItems, which asserts a size when it builds the model.
        slot->modelSize[0] = paint.width;
        slot->modelSize[1] = paint.height;
    }
    ItemsOf(slot->set, slot->items);
    SlotSetItems(slot);
    slot->active = ActiveOfClient() == slot->set;
    // A paint jumps to the end of the fade; only a selection message animates it.
    slot->fade = slot->active ? GM_WEAPON_SLOT_FADE_ACTIVE : GM_WEAPON_SLOT_FADE_REST;
    FrameSetLayer(slot->frame, slot->active ? 1 : 0);
    ApplyFade(*slot);
    SetGlyphTransform(*slot);
    UpdateTip(*slot);
    FrameAddModels(slot->frame, 1, &slot->model, CONTENT_LAYER);
}

// Moves the fade towards the value for the slot's state and gives up the tick once it is there.
// The next selection message subscribes again. At 2 per second a frame of 0.05 s changes the fade
// by 0.1.
void SlotTick(Slot *slot, float seconds) {
    if (slot->active) {
        slot->fade += FADE_RATE * seconds;
        if (slot->fade >= GM_WEAPON_SLOT_FADE_ACTIVE) {
            slot->fade = GM_WEAPON_SLOT_FADE_ACTIVE;
            FrameUnsubscribe(slot->frame, FRAME_MSG_TICK);
        }
    } else {
        slot->fade -= FADE_RATE * seconds;
        if (slot->fade <= GM_WEAPON_SLOT_FADE_REST) {
            slot->fade = GM_WEAPON_SLOT_FADE_REST;
            FrameUnsubscribe(slot->frame, FRAME_MSG_TICK);
        }
    }
    ApplyFade(*slot);
}

// The square the slot takes the mouse in: its drawn size, centred.
bool SlotHits(const Slot &slot, float x, float y) {
    // The same geometry as ApplyFade: with a full side of 64 and fade 0.75 the hit square runs
    // from 8 to 56. Points exactly on the edge do not count.
    const float side = slot.fade * slot.scale * GM_WEAPON_SLOT_SIZE;
    const float edge = (1 - slot.fade) * slot.scale * GM_WEAPON_SLOT_SIZE / 2;
    return x > edge && x < edge + side && y > edge && y < edge + side;
}

// An item dragged from a bag that the character can wield.
u32 DroppableItem(const FrameMsgDrag &drag) {
    if (drag.kind != GMVIEW_DRAG_ITEM || !drag.data)
        return 0;
    // The drag's data starts with the item's id, which is validated before the other item queries
    // use it.
    const u32 item = *(const u32 *)drag.data;
    if (!ItemCliValidate(item) || !ItemCliIsEquippable(item))
        return 0;
    return ItemCliIsTypeEquippable(item) ? item : 0;
}

void SlotDrop(Slot *slot, const FrameMsgDrag &drag) {
    const u32 item = DroppableItem(drag);
    if (!item)
        return;
    if (!slot->active) {
        // The set has to be the chosen one before the item is used. The bar may refuse, for
        // instance while another request is pending; `active` then stays false and the drop is
        // ignored.
        FrameNotifyParent(slot->frame, NOTIFY_SELECT, slot->set, 0);
        if (!slot->active)
            return;
    }
    u32 payload[2] = {item, CharCliAgentGetControlled()};
    FrameBroadcast(UI_MSG_USE_ITEM_ON_AGENT, payload, nullptr);
}

void SlotCreate(const FrameMsgHdr &hdr, u32 set) {
    // The slot's word must still be empty, or an existing object would be lost.
    if (*hdr.param)
        AssertFail("!obj", __FILE__, __LINE__);
    if (set >= ITEM_PLAYER_EQUIP_SETS)
        AssertFail("slotIndex < ITEM_PLAYER_EQUIP_SETS", __FILE__, __LINE__);
    Slot *slot = (Slot *)MEM_ALLOC(sizeof(Slot), MEM_FLAG_ZERO);
    *hdr.param = (unsigned_ptr)slot;
    slot->frame = hdr.frameId;
    slot->set = set;
    slot->scale = 1.0f;
    slot->fade = GM_WEAPON_SLOT_FADE_REST;
    // Makes the UpdateKey call below store a key in any case.
    slot->key = KEY_UNSET;
    FrameSetMouseFlags(hdr.frameId, FRAME_MOUSE_DROP, 0);
    const float offset[2] = {0, 0};
    FrameSetTipPlacement(hdr.frameId, TIP_OWNER_EDGES, TIP_EDGES, offset);
    FrameSubscribe(hdr.frameId, UI_MSG_MODEL_ICON_RELEASED);
    FrameSubscribe(hdr.frameId, UI_MSG_ITEM_EQUIP_SET_CHANGED);
    FrameSubscribe(hdr.frameId, FRAME_MSG_KEY_BINDINGS_CHANGED);
    ItemsOf(set, slot->items);
    UpdateKey(slot);
}

// --- Bar -------------------------------------------------------------------------------

FrameId SlotFrame(FrameId bar, u32 set) {
    return FrameGetChild(bar, GM_WEAPON_BAR_SLOT_FIRST + (i32)set);
}

void CreateSlot(FrameId bar, u32 set) {
    // Names count from one: set 0 becomes "Slot1".
    char16_t name[8] = {u'S', u'l', u'o', u't', (char16_t)(u'1' + set), 0};
    // The set number travels in the pointer-sized create parameter; SlotCreate gets it back from
    // there.
    FrameCreate(bar, 0, GM_WEAPON_BAR_SLOT_FIRST + (i32)set, GmWeaponSlotProc, (void *)(unsigned_ptr)set, name);
}

// Every slot takes the set as the active one at once.
void ShowActive(FrameId bar, u32 set) {
    // The same layout as the selection message the bar receives, with the set in the second word.
    // It goes to the slots directly, so the bar's own handler is not entered.
    u32 payload[2] = {0, set};
    for (u32 s = 0; s < ITEM_PLAYER_EQUIP_SETS; ++s) {
        // Hidden sets have no slot frame and are passed over.
        if (const FrameId slot = SlotFrame(bar, s))
            FrameSendMessage(slot, UI_MSG_ITEM_EQUIP_SET_SELECTED, payload, nullptr);
    }
}

void Select(Bar *bar, u32 set) {
    if (set >= ITEM_PLAYER_EQUIP_SETS)
        AssertFail("slotIndex < ITEM_PLAYER_EQUIP_SETS", __FILE__, __LINE__);
    // One request at a time: until an answer clears `pending`, further choices are dropped and not
    // queued.
    if (bar->pending != GM_WEAPON_BAR_NO_PENDING || !Shown(set))
        return;
    if (set != bar->active) {
        // The choice is shown before the answer arrives. `active` keeps the old set so that a
        // refusal can bring it back.
        ShowActive(bar->frame, set);
        bar->pending = (i32)set;
        CharCliRequestWeaponSlot(set);
    } else if (CharCliAgentGetCarried(CharCliAgentGetControlled())) {
        // Choosing the active set again puts down what the hands carry.
        CharCliRequestDropCarried();
    }
    // Independent of the change above: with the callout key held, choosing the active set also
    // announces its items, unless the set is empty.
    if (GmIsCalloutKeyHeld()) {
        u32 items[2];
        ItemsOf(set, items);
        if (items[0] || items[1])
            CharCliRequestWeaponSet(CharCliAgentGetControlled(), items[0], items[1]);
    }
}

void Cycle(Bar *bar, bool forward) {
    const u32 start = bar->active;
    if (start >= ITEM_PLAYER_EQUIP_SETS)
        AssertFail("currSlot < ITEM_PLAYER_EQUIP_SETS", __FILE__, __LINE__);
    u32 set = start;
    do {
        // Adding the count less one steps back without going below zero: with four sets, 0 goes to
        // (0 + 3) % 4 = 3.
        set = (set + (forward ? 1 : ITEM_PLAYER_EQUIP_SETS - 1)) % ITEM_PLAYER_EQUIP_SETS;
    } while (set != start && !Shown(set));
    // If no other set is shown the search ends where it began, and Select treats that as choosing
    // the active set again.
    Select(bar, set);
}

void BarCreate(const FrameMsgHdr &hdr) {
    if (*hdr.param)
        AssertFail("!obj", __FILE__, __LINE__);
    // The textures have to exist before a slot builds its material from them.
    if (s_bars++ == 0) {
        s_bgTex = GrTextureCreateFromFile(UiArtName(BACKGROUND_FILE), TEXTURE_FLAGS);
        s_glyphTex = GrTextureCreateFromFile(UiArtName(GLYPH_FILE), TEXTURE_FLAGS);
    }
    Bar *bar = (Bar *)MEM_ALLOC(sizeof(Bar), MEM_FLAG_ZERO);
    *hdr.param = (unsigned_ptr)bar;
    bar->frame = hdr.frameId;
    // Starts from the client's current set, or set 0 while there is no inventory.
    bar->active = ActiveOfClient();
    bar->pending = GM_WEAPON_BAR_NO_PENDING;
    FrameSubscribe(hdr.frameId, UI_MSG_PREF_FLAG_CHANGED);
    FrameSubscribe(hdr.frameId, UI_MSG_ITEM_EQUIP_SET_SELECTED);
    FrameSubscribe(hdr.frameId, UI_MSG_ITEM_RESULT);
    FrameSetMouseFlags(hdr.frameId, 0, 0xFFFFFFFF);
    for (u32 set = 0; set < ITEM_PLAYER_EQUIP_SETS; ++set) {
        if (Shown(set))
            CreateSlot(hdr.frameId, set);
    }
}

void BarDestroy(const FrameMsgHdr &hdr, Bar *bar) {
    if (!s_bars)
        AssertFail("s_bars", __FILE__, __LINE__);
    // Only the last bar releases the textures. The pointers are cleared so that the next first bar
    // starts afresh.
    if (--s_bars == 0) {
        if (s_bgTex)
            HandleRelease(s_bgTex);
        s_bgTex = nullptr;
        if (s_glyphTex)
            HandleRelease(s_glyphTex);
        s_glyphTex = nullptr;
    }
    MEM_FREE(bar);
    *hdr.param = 0;
}

// The server's answer to the request: the requested set confirmed becomes
// the one shown; any answer ends the request.
void OnSetSelected(Bar *bar, const u32 *payload) {
    const u32 set = payload[1];
    // The set comes from outside and is used as an index, so a bad one is logged and dropped;
    // `pending` then stays as it is.
    if (set >= ITEM_PLAYER_EQUIP_SETS) {
        LOG_MSG_ONCE(2, "Weapon bar: equipment set %u out of range; ignored", set);
        return;
    }
    if ((i32)set == bar->pending) {
        bar->active = set;
        ShowActive(bar->frame, set);
    }
    bar->pending = GM_WEAPON_BAR_NO_PENDING;
}

void OnPrefChanged(FrameId frame, const UiMsgPrefChanged &change) {
    // Preferences outside the run of set flags are none of the bar's business.
    if (change.pref < GM_WEAPON_BAR_PREF_FIRST || change.pref >= GM_WEAPON_BAR_PREF_FIRST + ITEM_PLAYER_EQUIP_SETS)
        return;
    const u32 set = change.pref - GM_WEAPON_BAR_PREF_FIRST;
    const FrameId slot = SlotFrame(frame, set);
    // Checks for the frame as well as the value, so a repeated notice neither creates a second
    // slot nor destroys a missing one.
    if (change.value && !slot)
        CreateSlot(frame, set);
    else if (!change.value && slot)
        FrameDestroy(slot);
    FrameInvalidateLayout(frame);
}

void BarLayout(FrameId frame, const FrameMsgLayout &layout) {
    const GmWeaponBarGrid grid = GmWeaponBarGridOf(layout.clientWidth, layout.clientHeight);
    // Neighbouring cells overlap by a quarter of their size.
    const float step = 0.75f * grid.size;
    for (u32 i = 0; i < ITEM_PLAYER_EQUIP_SETS; ++i) {
        if (const FrameId slot = SlotFrame(frame, i))
            FrameSetRect(slot, {step * (float)(i % grid.columns),
                                layout.clientHeight - step * (float)(i / grid.columns) - grid.size},
                         {grid.size, grid.size});
    }
}

} // namespace gm_weapon_bar

GmWeaponBarGrid GmWeaponBarGridOf(float width, float height) {
    // Avoids dividing by zero; a size of 0 makes the slots vanish.
    if (height == 0)
        return {4, 1, 0};
    const float ratio = width / height;
    u32 columns = 1;
    // The three grids are 1 by 4, 2 by 2 and 4 by 1, with width to height ratios of 0.25, 1 and 4,
    // which is c * c / 4. The nearest ratio wins; a tie keeps fewer columns.
    float best = std::fabs(ratio - 0.25f);
    for (u32 c : {2u, 4u}) {
        const float error = std::fabs(ratio - (float)(c * c) / 4.0f);
        if (error < best) {
            best = error;
            columns = c;
        }
    }
    const u32 rows = 4 / columns;
    // Each column after the first adds only three quarters of a slot. At 260 by 100 the ratio 2.6
    // is nearest to 4, so four columns: 260 / 3.25 = 80 by width, 100 by height, and the smaller,
    // 80, fits both ways.
    const float byWidth = width / ((float)columns - (float)(columns - 1) * 0.25f);
    const float byHeight = height / ((float)rows - (float)(rows - 1) * 0.25f);
    return {columns, rows, byWidth < byHeight ? byWidth : byHeight};
}

// Cells 0 to 8 are the digits 1 to 9, cell 9 is 0 and cells 10 to 21 are F1 to F12. Number pad
// digits share the cells of the digit keys.
u32 GmWeaponSlotKeyCell(u32 key) {
    using namespace gm_weapon_bar;
    if (key >= KEY_F1 && key <= KEY_F12)
        return 10 + key - KEY_F1;
    if (key == KEY_0 || key == KEY_PAD_0)
        return 9;
    if (key >= KEY_1 && key <= KEY_9)
        return key - KEY_1;
    if (key >= KEY_PAD_1 && key <= KEY_PAD_9)
        return key - KEY_PAD_1;
    return GM_WEAPON_SLOT_CELL_NONE;
}

int GmWeaponBarProc(const FrameMsgHdr &hdr, void *msg, void *out) {
    using namespace gm_weapon_bar;
    if (hdr.msgId == FRAME_MSG_CREATE) {
        BarCreate(hdr);
        return 0;
    }
    Bar *bar = BarOf(hdr);
    // Messages that arrive before creation or after destruction get the default handling.
    if (!bar)
        return FrameDefProc(hdr, msg, out);
    switch (hdr.msgId) {
    case FRAME_MSG_PREPAINT:
        return 0; // no background of its own
    case FRAME_MSG_DESTROY:
        BarDestroy(hdr, bar);
        // Goes on to the default handling, which no longer sees the bar, as its word has been
        // cleared.
        break;
    case GM_WEAPON_BAR_MSG_SELECT:
        Select(bar, FrameMsgValue(msg));
        return 1;
    case GM_WEAPON_BAR_MSG_CYCLE:
        Cycle(bar, FrameMsgValue(msg) != 0);
        return 1;
    case GM_WEAPON_BAR_MSG_GET_STATE:
        *(GmWeaponBarState *)out = {bar->active, bar->pending};
        return 1;
    case FRAME_MSG_NOTIFY: {
        const FrameMsgNotify &notify = *(const FrameMsgNotify *)msg;
        // The child code is checked against the slots' range before it is turned into a set
        // number.
        if (notify.notifyId == NOTIFY_SELECT && notify.childCode >= GM_WEAPON_BAR_SLOT_FIRST &&
            notify.childCode < GM_WEAPON_BAR_SLOT_FIRST + (i32)ITEM_PLAYER_EQUIP_SETS)
            Select(bar, (u32)(notify.childCode - GM_WEAPON_BAR_SLOT_FIRST));
        break;
    }
    case FRAME_MSG_LAYOUT:
        BarLayout(hdr.frameId, *(const FrameMsgLayout *)msg);
        return 1;
    case FRAME_MSG_MEASURE: {
        const FrameMsgMeasure &measure = *(const FrameMsgMeasure *)msg;
        const GmWeaponBarGrid grid = GmWeaponBarGridOf(measure.availWidth, measure.availHeight);
        // The reverse of the fit in GmWeaponBarGridOf: four columns of 80 take 320 - 80 * 3 * 0.25
        // = 260, so the bar asks for no more than its slots cover.
        measure.size[0] = (float)grid.columns * grid.size - grid.size * (float)(grid.columns - 1) * 0.25f;
        measure.size[1] = (float)grid.rows * grid.size - grid.size * (float)(grid.rows - 1) * 0.25f;
        return 1;
    }
    case UI_MSG_ITEM_EQUIP_SET_SELECTED:
        OnSetSelected(bar, (const u32 *)msg);
        return 1;
    case UI_MSG_ITEM_RESULT:
        // The server refused a request: the set shown before comes back.
        bar->pending = GM_WEAPON_BAR_NO_PENDING;
        // Undoes the early display made by Select; `active` was never changed, so it still names
        // the set to go back to.
        ShowActive(hdr.frameId, bar->active);
        return 1;
    case UI_MSG_PREF_FLAG_CHANGED:
        OnPrefChanged(hdr.frameId, *(const UiMsgPrefChanged *)msg);
        return 1;
    default:
        break;
    }
    return FrameDefProc(hdr, msg, out);
}

int GmWeaponSlotProc(const FrameMsgHdr &hdr, void *msg, void *out) {
    using namespace gm_weapon_bar;
    if (hdr.msgId == FRAME_MSG_CREATE) {
        // The message points to the create parameter, whose value is the set number itself.
        SlotCreate(hdr, (u32)(unsigned_ptr) * (void *const *)msg);
        return 0;
    }
    Slot *slot = SlotOf(hdr);
    if (!slot)
        return FrameDefProc(hdr, msg, out);
    switch (hdr.msgId) {
    case FRAME_MSG_PREPAINT:
        return 0; // no background of its own
    case FRAME_MSG_DESTROY:
        ReleaseModel(slot);
        MEM_FREE(slot);
        *hdr.param = 0;
        break;
    case FRAME_MSG_LAYOUT: {
        const FrameMsgLayout &layout = *(const FrameMsgLayout *)msg;
        // The shorter side counts, so the slot stays square in a cell that is not.
        const float side = layout.clientWidth < layout.clientHeight ? layout.clientWidth : layout.clientHeight;
        slot->scale = side / GM_WEAPON_SLOT_SIZE;
        break;
    }
    case FRAME_MSG_PAINT:
        SlotPaint(slot, *(const FrameMsgPaint *)msg);
        return 0;
    case FRAME_MSG_HIT_TEST_CLIENT: {
        const FrameMsgHitTest &hit = *(const FrameMsgHitTest *)msg;
        *hit.result = SlotHits(*slot, hit.point[0], hit.point[1]) ? FRAME_HIT_CLIENT : FRAME_HIT_NONE;
        return 1;
    }
    case FRAME_MSG_MOUSE_DOWN:
        // Only asks the bar. The slot changes its look when the bar answers with the selection
        // message.
        if (((const FrameMsgMouse *)msg)->button == 0)
            FrameNotifyParent(hdr.frameId, NOTIFY_SELECT, slot->set, 0);
        return 1;
    case UI_MSG_ITEM_EQUIP_SET_SELECTED: {
        slot->active = ((const u32 *)msg)[1] == slot->set;
        FrameSetLayer(hdr.frameId, slot->active ? 1 : 0);
        // Starts the fade; SlotTick ends the subscription when the fade arrives.
        FrameSubscribe(hdr.frameId, FRAME_MSG_TICK);
        return 1;
    }
    case FRAME_MSG_TICK:
        SlotTick(slot, ((const FrameMsgTick *)msg)->seconds);
        return 1;
    case FRAME_MSG_DRAG_OVER: {
        const FrameMsgDrag &drag = *(const FrameMsgDrag *)msg;
        // A nonzero answer accepts the drag. The same test is made again in SlotDrop.
        if (int *accept = (int *)drag.accept)
            *accept = DroppableItem(drag) ? (int)DROP_USE_ON_AGENT : 0;
        return 1;
    }
    case FRAME_MSG_DROP:
        SlotDrop(slot, *(const FrameMsgDrag *)msg);
        return 1;
    case UI_MSG_ITEM_EQUIP_SET_CHANGED:
        // The second word names the set that changed; other sets leave this slot alone.
        if (((const u32 *)msg)[1] == slot->set) {
            ItemsOf(slot->set, slot->items);
            // Before the first paint there is no model size to build with, and that paint fetches
            // the items itself.
            if (slot->model)
                SlotSetItems(slot);
            UpdateTip(*slot);
        }
        return 1;
    case UI_MSG_MODEL_ICON_RELEASED: {
        const u32 item = *(const u32 *)msg;
        // Building the material again fetches the icon anew; slots that do not show the item skip
        // this.
        if (slot->model && item && (item == slot->items[0] || item == slot->items[1]))
            SlotSetItems(slot);
        return 1;
    }
    case FRAME_MSG_KEY_BINDINGS_CHANGED:
        UpdateKey(slot);
        break;
    case GM_WEAPON_SLOT_MSG_GET_STATE:
        *(GmWeaponSlotState *)out = {slot->set,   slot->active, slot->fade, slot->scale, {slot->items[0], slot->items[1]},
                                     slot->key,   GmWeaponSlotKeyCell(slot->key)};
        return 1;
    default:
        break;
    }
    return FrameDefProc(hdr, msg, out);
}
