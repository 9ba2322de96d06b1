// Character model lighting, dressing and stance.
#include "vx/ui/uicharmodel.h"

#include "base/rtl/handle.h"
#include "engine/model/modelswitch.h"
#include "vx/item/itemcli.h"

namespace {

// One light of the set-up: colour as red, green, blue; intensity;
// direction; second colour.
struct CharLight {
    // All three bytes are in red, green, blue order here; UiCharLightBegin swaps them through
    // ToDeviceOrder before they reach the renderer.
    u8 color[3];
    float intensity;
    MathVec3 direction;
    u8 secondColor[3];
};
constexpr u32 CHAR_LIGHTS = 2;
constexpr CharLight CHAR_LIGHT_TABLE[CHAR_LIGHTS] = {
    {{134, 164, 209}, 0.347f, {0.219465f, -0.845841f, 0.484308f}, {112, 98, 98}},
    {{255, 205, 125}, 0.323232f, {0.0f, -1.0f, 0.0f}, {0, 0, 0}},
};

HGrLight s_charLights[CHAR_LIGHTS];
HGrLightZone s_charLightZone;
// Counts the begins not yet matched by an end. The zone and the lights are made on the step from 0
// to 1 and released on the step from 1 to 0.
u32 s_charLightRefCount;
u32 s_charLightEffects;

// The renderer takes colours in the memory order of a 32-bit ARGB colour.
void ToDeviceOrder(const u8 rgb[3], u8 out[3]) {
    // Blue goes first, so 134, 164, 209 comes out as 209, 164, 134. The two arrays must be
    // distinct: with one array, this write would destroy the red that the last line reads.
    out[0] = rgb[2];
    out[1] = rgb[1];
    out[2] = rgb[0];
}

constexpr u32 SLOT_MAIN_HAND = 0;
constexpr u32 SLOT_OFF_HAND = 1;
constexpr u32 ITEM_TYPE_NONE = 46;
constexpr u32 STANCE_POSITIONS = 12;
constexpr u32 PLAY_FLAGS = 16, PLAY_FLAGS_MODE = 18;

// Letters stand in order of preference. Seven letters in twelve bytes leave five zero bytes, which
// UiCharStanceSequenceId maps to the plain idle, so each row ends in the same fallback.
struct StanceOrder {
    u32 type;
    char order[STANCE_POSITIONS];
};
constexpr StanceOrder STANCE_ORDERS[] = {
    {1, "wstuhcr"},  {2, "wstuhcr"},  {12, "wstuhcr"}, {27, "wstuhcr"}, {5, "bswuhcr"},
    {6, "phbuscr"},  {15, "hbwsucr"}, {22, "rswcubh"}, {24, "stuhbcr"}, {26, "crswuhb"},
    {28, "tsrcubh"}, {32, "dswtuhc"}, {35, "yhcwsur"}, {36, "atrswch"},
};
// Serves ITEM_TYPE_NONE and every other type that has no row above.
constexpr char STANCE_ORDER_DEFAULT[STANCE_POSITIONS] = "usthbcr";

// An id that ItemCliValidate refuses counts as an empty slot, so the code below only has to test
// for 0 before it looks up item data.
u32 LiveItem(u32 itemId) {
    return itemId && ItemCliValidate(itemId) ? itemId : 0;
}

bool SlotHidden(u32 slot, u32 flags) {
    return (slot == 4 && (flags & UI_COMPOSITE_HIDE_SLOT_4)) || (slot == 7 && (flags & UI_COMPOSITE_HIDE_SLOT_7)) ||
           (slot == 8 && (flags & UI_COMPOSITE_HIDE_SLOT_8));
}

} // namespace

void UiCharLightBegin() {
    s_charLightEffects = ModelGetEffectsLevel();
    // The old count is tested, so only the caller that finds 0 goes on to build the lights; later
    // ones just add a reference.
    if (s_charLightRefCount++)
        return;
    // The factor applies to the main intensity and to the second colour alike: with effects on,
    // the first light's 0.347 becomes 0.1735.
    const float scale = s_charLightEffects ? 0.5f : 1.0f;
    s_charLightZone = GrLightZoneCreate(1);
    for (u32 i = 0; i < CHAR_LIGHTS; ++i) {
        const CharLight &row = CHAR_LIGHT_TABLE[i];
        u8 color[3], second[3];
        ToDeviceOrder(row.color, color);
        ToDeviceOrder(row.secondColor, second);
        s_charLights[i] = GrLightCreateInZone(s_charLightZone, GR_LIGHT_DIRECTIONAL, color, row.intensity * scale);
        GrLightSetSecondColor(s_charLights[i], second, scale);
        GrLightSetDirection(s_charLights[i], row.direction, false);
    }
}

void UiCharLightSetModels(u32 count, const HGrModel *models) {
    // The zone exists only between begin and end, so a reference must be held here. An empty list
    // asserts as well; a caller with no models has to skip the call.
    if (!s_charLightRefCount)
        AssertFail("s_charLightRefCount", __FILE__, __LINE__);
    if (!(count && models))
        AssertFail("count && models", __FILE__, __LINE__);
    GrModelsSetLightZone(count, models, s_charLightZone);
}

void UiCharLightEnd() {
    if (!s_charLightRefCount)
        AssertFail("s_charLightRefCount", __FILE__, __LINE__);
    if (--s_charLightRefCount)
        return;
    // The loop variable is a reference, so the array entry itself is overwritten and the getters
    // cannot hand out a released light before the next begin.
    for (HGrLight &light : s_charLights)
        light = (HGrLight)HandleReleaseSafe(light);
    s_charLightZone = (HGrLightZone)HandleReleaseSafe(s_charLightZone);
}

HGrLight IUiCharLightGet(u32 index) {
    ASSERT(index < CHAR_LIGHTS);
    return s_charLights[index];
}

HGrLightZone IUiCharLightGetZone() {
    return s_charLightZone;
}

u32 IUiCharLightGetRefCount() {
    return s_charLightRefCount;
}

// Covers just the letters used in the stance tables. A new letter in a table needs a case here
// too, or playing that stance asserts.
u32 UiCharStanceSequenceId(char letter) {
    switch (letter) {
    case 'a':
        return 0x8985FC25;
    case 'b':
        return 0x8985FC26;
    case 'c':
        return 0x8985FC27;
    case 'd':
        return 0x8985FC28;
    case 'h':
        return 0x8985FC2C;
    case 'p':
        return 0x8985FC33;
    case 'r':
        return 0x8985FC35;
    case 's':
        return 0x8985FC36;
    case 't':
        return 0x8985FC37;
    case 'u':
        return 0x8985FC38;
    case 'w':
        return 0x8985FC39;
    case 'y':
        return 0x8985FC3B;
    case 0:
        return 0x33E46F23;
    }
    AssertFail("stance letter", __FILE__, __LINE__);
    return 0;
}

const char *UiCharStanceOrder(u32 itemType) {
    for (const StanceOrder &row : STANCE_ORDERS)
        if (row.type == itemType)
            return row.order;
    return STANCE_ORDER_DEFAULT;
}

void UiCharModelPlayStance(HModel model, u32 weaponItemId, u32 mode) {
    if (!model)
        AssertFail("model", __FILE__, __LINE__);
    // A nonzero id must be valid, because its data is read without a check; UiCompositeSetItem
    // ensures that through LiveItem.
    const u32 type = weaponItemId ? ItemCliGetData(weaponItemId)->type : ITEM_TYPE_NONE;
    const char *order = UiCharStanceOrder(type);
    // Every position is tried, the zero bytes after the seven letters too.
    u32 seqIndex = 0;
    for (u32 i = 0; i < STANCE_POSITIONS; ++i) {
        u32 count = 0, first = 0;
        ModelFindSequences(model, UiCharStanceSequenceId(order[i]), &count, &first);
        // The first match wins. For type 5 the order is b, s, w and so on, so a model with both s
        // and w sequences but no b plays s.
        if (count) {
            seqIndex = first;
            break;
        }
    }
    ModelPlaySequence(model, seqIndex, mode ? PLAY_FLAGS_MODE : PLAY_FLAGS);
}

void UiCompositeSetItem(HComposite composite, HModel model, const u32 *itemIds, const u32 *dyes, u32 slot,
                        u32 flags) {
    ASSERT(itemIds);
    ASSERT(slot < ITEM_EQUIP_SLOTS);
    if (SlotHidden(slot, flags)) {
        CompositeSetSlotItem(composite, slot, 0, 0);
        return;
    }
    const u32 mode = flags & UI_COMPOSITE_STANCE_MODE;
    // Slots other than the hands do not affect the stance, so they are set alone and nothing is
    // played.
    if (slot != SLOT_MAIN_HAND && slot != SLOT_OFF_HAND) {
        CompositeSetSlotItem(composite, slot, LiveItem(itemIds[slot]), dyes ? dyes[slot] : 0);
        return;
    }
    const u32 mainItem = LiveItem(itemIds[SLOT_MAIN_HAND]);
    const u32 offItem = LiveItem(itemIds[SLOT_OFF_HAND]);
    const u32 mainDye = dyes ? dyes[SLOT_MAIN_HAND] : 0;
    if (mainItem && (ItemCliGetData(mainItem)->dataFlags & ITEM_DATA_FLAG_TWO_HANDED)) {
        // Both hands hold the main weapon.
        CompositeSetSlotItem(composite, SLOT_OFF_HAND, 0, 0);
        CompositeSetSlotItem(composite, SLOT_MAIN_HAND, mainItem, mainDye);
        UiCharModelPlayStance(model, mainItem, mode);
        return;
    }
    CompositeSetSlotItem(composite, SLOT_OFF_HAND, offItem, dyes ? dyes[SLOT_OFF_HAND] : 0);
    CompositeSetSlotItem(composite, SLOT_MAIN_HAND, mainItem, mainDye);
    // The changed hand picks the stance, and an emptied one passes 0, which selects the default
    // order. When the off hand changes while the main hand is full, the call below then plays the
    // main weapon's stance instead.
    UiCharModelPlayStance(model, slot == SLOT_MAIN_HAND ? mainItem : offItem, mode);
    // The main hand decides the stance.
    if (slot == SLOT_OFF_HAND && mainItem)
        UiCharModelPlayStance(model, mainItem, mode);
}
