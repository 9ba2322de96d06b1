// The character creation context (see charcreatecontext.h).
#include "vx/ui/game/charcreate/charcreatecontext.h"

#include "base/os/win32/exe/errdump/ederror.h"
#include "base/rtl/clock.h"
#include "base/rtl/handle.h"
#include "base/rtl/log.h"
#include "base/rtl/random.h"
#include "engine/frame/framedispatch.h"
#include "engine/sound/sound.h"
#include "engine/text/text.h"
#include "vx/char/chardata.h"
#include "vx/char/cli/chclimodule.h"
#include "vx/char/cli/chclirequest.h"
#include "vx/composite/composite.h"
#include "vx/const/const.h"
#include "vx/const/constcolorchoice.h"
#include "vx/item/itemquery.h"
#include "vx/item/itemrequest.h"
#include "vx/pref/pref.h"
#include "vx/ui/ui.h"
#include "vx/ui/uiicon.h"

namespace {

// Composite types of the faces and hair styles, by sex.
constexpr u32 COMPOSITE_FACE_SEX_0 = 11, COMPOSITE_FACE_SEX_1 = 10;
constexpr u32 COMPOSITE_HAIR_SEX_0 = 13, COMPOSITE_HAIR_SEX_1 = 12;

constexpr u32 DYE_COLORS = 8;
constexpr u32 SOUND_CLICK = 175328;

// Flag preferences of the equipment-set window's four check boxes, which a
// new character starts with (the second follows its PvP kind).
enum : u32 {
    // CrContextCreate sets boxes 1, 3 and 4; CrContextStart sets box 2, once the PvP kind is
    // known.
    PREF_FLAG_EQUIP_SET_BOX_1 = 13,
    PREF_FLAG_EQUIP_SET_BOX_2 = 14,
    PREF_FLAG_EQUIP_SET_BOX_3 = 15,
    PREF_FLAG_EQUIP_SET_BOX_4 = 16,
};

// The sound system's context slot of the music.
constexpr i32 SOUND_CONTEXT_MUSIC = 4;
// The music of the profession state, by profession 1 to 10.
constexpr u32 s_professionMusic[CR_PROFESSIONS] = {0,          0xbd8403a2, 0xbfc032e8, 0x84342cb6,
                                                   0x4362d1c8, 0xc7b94686, 0x57339eec, 0xa068cdb1,
                                                   0xd22a5138, 0xbd6a64dc, 0xbec4444d};

// The item client's equipment slot of each creation slot: head, torso,
// legs, hands, feet, main hand, off hand and two without.
constexpr u32 s_equipSlot[EQUIPMENT_SLOTS] = {4, 2, 3, 6, 5, 0, 1, CR_EQUIP_SLOT_NONE, CR_EQUIP_SLOT_NONE};

// The message points at this function's own parameter, so a listener has to copy the value during
// the broadcast and must not keep the pointer.
void Broadcast(u32 msgId, u32 param = 0) {
    FrameBroadcast(msgId, &param, nullptr);
}

// The appearance word of the current race, sex and profession, by reference for writing. Each
// combination keeps its own word, so going back to an earlier sex or profession brings back the
// look chosen for it. Fetch it again after changing any of the three, as the reference stays on
// the old word.
u32 &CurrentWord(CrContext *context) {
    return context->appearance[context->race][context->sex][context->profession];
}

u32 CurrentWordOf(const CrContext *context) {
    return context->appearance[context->race][context->sex][context->profession];
}

// Entry 0 has no music, so profession 0 leaves the context value as it was, as does a number past
// the table.
void SetMusic(u32 profession) {
    if (profession < CR_PROFESSIONS && s_professionMusic[profession])
        SoundSetContextValues(SOUND_CONTEXT_MUSIC, (i32)s_professionMusic[profession]);
}

// Clears the outstanding request and tells the pages when that made the
// character ready.
void EndRequest(CrContext *context) {
    // Readiness is compared before and after because clearing the request is not enough by itself:
    // an invalid name, a pending profession or a pending colour still keeps the character unready,
    // and then nothing is broadcast.
    const u32 wasReady = CrContextIsReady(context);
    context->m_netRequestPending = 0;
    if (CrContextIsReady(context) != wasReady)
        Broadcast(CR_MSG_READY_CHANGED);
}

// One request may be out at a time, so callers check m_netRequestPending first. Once it is set the
// character cannot be ready, which is why testing the earlier state is enough to know whether
// readiness changed.
void BeginRequest(CrContext *context) {
    if (context->m_netRequestPending)
        AssertFail("!m_netRequestPending", __FILE__, __LINE__);
    const u32 wasReady = CrContextIsReady(context);
    context->m_netRequestPending = 1;
    if (wasReady)
        Broadcast(CR_MSG_READY_CHANGED);
}

// Sends the profession and then the colour of each slot that has an equipment slot, all under the
// one outstanding request. The context's profession does not change here; that waits for
// CrContextOnProfessionConfirmed.
void ApplyProfession(CrContext *context, u32 profession) {
    context->pendingProfession = CR_PROFESSION_NONE;
    context->lastProfessionRequestMs = TimeGetMs();
    BeginRequest(context);
    // A PvP character is sent with chapter 0, whatever chapter the context holds.
    CharCliSend103((context->flags & CR_FLAG_PVP) ? 0 : context->chapter, profession);
    for (u32 slot = 0; slot < EQUIPMENT_SLOTS; ++slot) {
        if (s_equipSlot[slot] != CR_EQUIP_SLOT_NONE)
            ItemCliRequestSlotColor(s_equipSlot[slot], context->slotColor[slot]);
    }
}

// A profession choice now, or as the pending one when a request is out or
// the last one left less than the throttle ago.
void ChooseProfession(CrContext *context, u32 profession, bool throttled) {
    // Here the choice is just noted, replacing an earlier pending one, and CrContextUpdate sends
    // it later. Resetting the time restarts the wait, so of a quick run of clicks the last choice
    // alone goes out. The pending choice makes the character unready, hence the broadcast if it
    // was ready before.
    if (context->frozen || context->m_netRequestPending || throttled) {
        const u32 wasReady = CrContextIsReady(context);
        context->pendingProfession = profession;
        context->lastProfessionRequestMs = TimeGetMs();
        if (wasReady)
            Broadcast(CR_MSG_READY_CHANGED);
        return;
    }
    ApplyProfession(context, profession);
}

// Marks the slot as awaiting its item until SetSlotItem clears the bit. BeginRequest asserts if a
// request is already out, so callers test for that first.
void SendSlotColor(CrContext *context, u32 slot) {
    context->slotsAwaiting |= 1u << slot;
    context->lastColorRequestMs = TimeGetMs();
    BeginRequest(context);
    ItemCliRequestSlotColor(s_equipSlot[slot], context->slotColor[slot]);
}

// The creation slot of an equipment slot; EQUIPMENT_SLOTS for an item in
// none (the two creation slots without one never take an item).
u32 CreationSlotOfEquipSlot(u32 equipSlot) {
    // Without this test the search would match the first creation slot that has no equipment slot,
    // index 7. Otherwise it inverts s_equipSlot: equipment slot 4 gives creation slot 0, and 5
    // gives 4.
    if (equipSlot == CR_EQUIP_SLOT_NONE)
        return EQUIPMENT_SLOTS;
    for (u32 slot = 0; slot < EQUIPMENT_SLOTS; ++slot)
        if (s_equipSlot[slot] == equipSlot)
            return slot;
    return EQUIPMENT_SLOTS;
}

// An itemId of 0 empties the slot. Either way the slot stops awaiting, and the item is stored
// before the broadcast so that listeners read the new state.
void SetSlotItem(CrContext *context, u32 slot, u32 itemId) {
    context->slotItem[slot] = itemId;
    context->slotsAwaiting &= ~(1u << slot);
    Broadcast(CR_MSG_SLOT_ITEM_CHANGED, slot);
}

// The face choices of the races below `race`.
u32 LowerRaceFaces(u32 race, u32 sex, u32 profession) {
    u32 faces = 0;
    for (u32 r = 0; r < race; ++r)
        faces += ConstCharGetAppearanceCount(CR_APPEARANCE_FACE, r, profession, sex);
    return faces;
}

// The choice indexes of a colour run whose flag word has bit 0 set: those a
// default appearance may pick.
u32 SelectableColors(u32 (*flagsOf)(u32, u32, u32), u32 race, u32 profession, u32 count, u32 *out) {
    u32 n = 0;
    for (u32 i = 0; i < count; ++i)
        if (flagsOf(race, profession, i) & 1)
            out[n++] = i;
    return n;
}

} // namespace

// --- Choice mapping ------------------------------------------------------------------------

u32 CrChoiceCount(u32 property, u32 race, u32 sex, u32 profession) {
    // Stays 0 for a property without a choice list, such as the height.
    u32 count = 0;
    switch (property) {
    case CR_APPEARANCE_FACE:
        CompositeGetTypeIds(sex ? COMPOSITE_FACE_SEX_1 : COMPOSITE_FACE_SEX_0, race, profession, &count);
        break;
    case CR_APPEARANCE_HAIR_STYLE:
        CompositeGetTypeIds(sex ? COMPOSITE_HAIR_SEX_1 : COMPOSITE_HAIR_SEX_0, race, profession, &count);
        break;
    case CR_APPEARANCE_HAIR_COLOR:
        ConstColorHairGetChoices(race, sex, profession, &count);
        break;
    case CR_APPEARANCE_SKIN_COLOR:
        ConstColorSkinGetChoices(race, sex, profession, &count);
        break;
    default:
        break;
    }
    return count;
}

// Turns an index within the race's own list into the value kept in the appearance word. Without a
// profession, for a race outside the table and for properties such as the height, the index is
// already the value. With 9 faces in the lower races, face index 2 becomes 11.
u32 CrChoiceToValue(u32 property, u32 race, u32 sex, u32 profession, u32 index) {
    if (!profession || race >= CR_RACES)
        return index;
    switch (property) {
    case CR_APPEARANCE_FACE:
        return index + LowerRaceFaces(race, sex, profession);
    case CR_APPEARANCE_HAIR_COLOR:
        return ConstCharAppearanceFromChapterA(profession, index, race);
    case CR_APPEARANCE_HAIR_STYLE:
        return ConstCharAppearanceFromChapterB(profession, sex, index, race);
    case CR_APPEARANCE_SKIN_COLOR:
        return ConstCharAppearanceFromChapterC(profession, index, race);
    default:
        return index;
    }
}

// The inverse of CrChoiceToValue. Faces are undone by subtraction, so 11 with 9 lower faces gives
// 2; hair and skin have no direct inverse here and are searched by mapping each index forward. A
// value that matches no choice comes back unchanged, so the result is not certain to be a valid
// index.
u32 CrValueToChoice(u32 property, u32 race, u32 sex, u32 profession, u32 value) {
    if (!profession || race >= CR_RACES)
        return value;
    if (property == CR_APPEARANCE_FACE) {
        const u32 lower = LowerRaceFaces(race, sex, profession);
        return value >= lower ? value - lower : value;
    }
    if (property != CR_APPEARANCE_HAIR_COLOR && property != CR_APPEARANCE_HAIR_STYLE &&
        property != CR_APPEARANCE_SKIN_COLOR)
        return value;
    // The first index of the race whose value is the stored one.
    const u32 count = CrChoiceCount(property, race, sex, profession);
    for (u32 index = 0; index < count; ++index)
        if (CrChoiceToValue(property, race, sex, profession, index) == value)
            return index;
    return value;
}

u32 CrDefaultAppearance(u32 race, u32 profession, u32 sex) {
    const u32 faces = CrChoiceCount(CR_APPEARANCE_FACE, race, sex, profession);
    const u32 hairStyles = CrChoiceCount(CR_APPEARANCE_HAIR_STYLE, race, sex, profession);
    u32 hairCount = 0, skinCount = 0;
    ConstColorHairGetChoices(race, sex, profession, &hairCount);
    ConstColorSkinGetChoices(race, sex, profession, &skinCount);
    u32 hairs[CONST_HAIR_COLORS], skins[CONST_SKIN_COLORS];
    const u32 selectableHairs = SelectableColors(ConstColorHairGetChoiceFlags, race, profession, hairCount, hairs);
    const u32 selectableSkins = SelectableColors(ConstColorSkinGetChoiceFlags, race, profession, skinCount, skins);
    // The counts are divisors below, so a combination lacking any of the four gets the word 0
    // instead of a division by zero.
    if (!faces || !hairStyles || !selectableHairs || !selectableSkins)
        return 0;
    const u32 face = CrChoiceToValue(CR_APPEARANCE_FACE, race, sex, profession, RandomGet() % faces);
    const u32 hairStyle = CrChoiceToValue(CR_APPEARANCE_HAIR_STYLE, race, sex, profession, RandomGet() % hairStyles);
    // The random number picks an entry of the filtered list, and that entry is the choice index to
    // map; using the random number as the index would let in colours without the flag.
    const u32 hairColor =
        CrChoiceToValue(CR_APPEARANCE_HAIR_COLOR, race, sex, profession, hairs[RandomGet() % selectableHairs]);
    const u32 skinColor =
        CrChoiceToValue(CR_APPEARANCE_SKIN_COLOR, race, sex, profession, skins[RandomGet() % selectableSkins]);
    // Gives -8 to 7, negative ones wrapped as u32: random bits of 3 give -5. The pack call keeps
    // the bits of the height field.
    const u32 height = (RandomGet() & 15) - 8;
    return CharCliAppearancePack(CR_APPEARANCE_FACE, face) |
           CharCliAppearancePack(CR_APPEARANCE_HAIR_STYLE, hairStyle) |
           CharCliAppearancePack(CR_APPEARANCE_HAIR_COLOR, hairColor) |
           CharCliAppearancePack(CR_APPEARANCE_SKIN_COLOR, skinColor) |
           CharCliAppearancePack(CR_APPEARANCE_HEIGHT, height) | CharCliAppearancePack(CR_APPEARANCE_RACE, race) |
           CharCliAppearancePack(CHAR_APPEARANCE_SLOT_PROFESSION, profession) |
           CharCliAppearancePack(CHAR_APPEARANCE_SLOT_SEX, sex);
}

void CrPlayClickSound() {
    // The returned handle is a reference held here, so it is released at once; a null handle means
    // there is nothing to release.
    if (HSound sound = UiSoundPlay(SOUND_CLICK, 0))
        HandleRelease(sound);
}

u32 CrRandomDyeColor() {
    return ConstItemColorFromIndex(RandomGetRange(0, DYE_COLORS));
}

// --- Life ----------------------------------------------------------------------------------

CrContext *CrContextCreate(FrameId modelFrame) {
    CrContext *context = new CrContext{};
    context->modelFrame = modelFrame;
    context->state = CR_STATE_NONE;
    PrefSetFlag(PREF_FLAG_EQUIP_SET_BOX_1, 1);
    PrefSetFlag(PREF_FLAG_EQUIP_SET_BOX_3, 0);
    PrefSetFlag(PREF_FLAG_EQUIP_SET_BOX_4, 0);
    context->profession = 1;
    context->pendingProfession = CR_PROFESSION_NONE;
    context->sex = RandomGet() & 1;
    TextSetPlayerSex(context->sex);
    for (u32 race = 0; race < CR_RACES; ++race)
        for (u32 sex = 0; sex < CR_SEXES; ++sex)
            for (u32 profession = 0; profession < CR_PROFESSIONS; ++profession)
                context->appearance[race][sex][profession] = CrDefaultAppearance(race, profession, sex);
    for (u32 slot = 0; slot < EQUIPMENT_SLOTS; ++slot)
        context->slotColor[slot] = CrRandomDyeColor();
    return context;
}

void CrContextDestroy(CrContext *context) {
    delete context;
}

// Writes the PvP flag directly, so no CR_MSG_FLAGS_CHANGED goes out. The flag is set before the
// state broadcast because the pages that hear it may ask for the PvP kind.
void CrContextStart(CrContext *context, u32 pvp) {
    if (pvp)
        context->flags |= CR_FLAG_PVP;
    else
        context->flags &= ~CR_FLAG_PVP;
    PrefSetFlag(PREF_FLAG_EQUIP_SET_BOX_2, pvp ? 1 : 0);
    if (context->state != CR_STATE_CHAPTER) {
        context->state = CR_STATE_CHAPTER;
        Broadcast(CR_MSG_STATE_CHANGED);
    }
}

// --- Choices -------------------------------------------------------------------------------

void CrContextSetState(CrContext *context, u32 state) {
    if (!(state < CREATE_STATES))
        AssertFail("state < CREATE_STATES", __FILE__, __LINE__);
    if (state == context->state)
        return;
    // Stored before the broadcast, so that listeners asking for the state get the new one.
    context->state = state;
    Broadcast(CR_MSG_STATE_CHANGED);
    // The music follows the context's confirmed profession, not a pending choice;
    // CrContextOnProfessionConfirmed changes it if the answer comes while this state is shown.
    if (state == CR_STATE_PROFESSION)
        SetMusic(context->profession);
}

void CrContextSetChapter(CrContext *context, u32 chapter) {
    if (chapter == CHAPTER_4)
        AssertFail("chapter != CHAPTER_4", __FILE__, __LINE__);
    if (!(chapter <= CR_RACES))
        AssertFail("chapter <= CHAR_CREATION_CHAPTERS", __FILE__, __LINE__);
    // The chapter has to be stored before ChooseProfession, which may send it to the server at
    // once.
    context->chapter = chapter;
    if (chapter) {
        // The race comes first because CurrentWord selects by it: chapter 2 means race 1, and the
        // race field is then rewritten in that race's word. Packing all ones yields the mask of
        // the field, so the other properties keep their bits.
        context->race = chapter - 1;
        u32 &word = CurrentWord(context);
        word = (word & ~CharCliAppearancePack(CR_APPEARANCE_RACE, (u32)-1)) |
               CharCliAppearancePack(CR_APPEARANCE_RACE, context->race);
        const u32 professionChapter = ConstCharGetProfessionChapter(context->profession);
        const u32 profession = professionChapter == 1 || professionChapter == chapter ? context->profession : 1;
        ChooseProfession(context, profession, false);
    } else {
        // Chapter 0 leaves the race and the profession as they are and drops a profession choice
        // that has not been sent yet.
        context->pendingProfession = CR_PROFESSION_NONE;
    }
    Broadcast(CR_MSG_CHAPTER_CHANGED, chapter);
}

void CrContextSetSex(CrContext *context, u32 sex) {
    if (!(sex < CR_SEXES))
        AssertFail("sex < CR_SEXES", __FILE__, __LINE__);
    if (sex == context->sex)
        return;
    // The appearance word now read is the one of the other sex. Nothing is sent to the server for
    // this.
    context->sex = sex;
    TextSetPlayerSex(sex == 1);
    Broadcast(CR_MSG_SEX_CHANGED);
}

void CrContextSetProfession(CrContext *context, u32 profession) {
    if (!(profession < CR_PROFESSIONS))
        AssertFail("profession < CR_PROFESSIONS", __FILE__, __LINE__);
    // Nothing changes yet for readers of the profession: it is requested now or kept pending, and
    // takes effect when the server confirms it.
    ChooseProfession(context, profession, TimeGetMs() - context->lastProfessionRequestMs < CR_PROFESSION_THROTTLE_MS);
}

void CrContextSetAppearance(CrContext *context, u32 property, u32 choice) {
    if (!(property < CHAR_APPEARANCES))
        AssertFail("property < CHAR_APPEARANCES", __FILE__, __LINE__);
    if (property == CHAR_APPEARANCE_SLOT_PROFESSION)
        AssertFail("property != CHAR_APPEARANCE_PROFESSION", __FILE__, __LINE__);
    if (property == CHAR_APPEARANCE_SLOT_SEX)
        AssertFail("property != CHAR_APPEARANCE_SEX", __FILE__, __LINE__);
    if (property == CR_APPEARANCE_RACE)
        AssertFail("property != CHAR_APPEARANCE_RACE", __FILE__, __LINE__);
    // Race, sex and profession are refused above because they select the word and have setters of
    // their own; changing them here would make a word disagree with its place in the table.
    u32 &word = CurrentWord(context);
    const u32 race = CharCliAppearanceUnpack(CR_APPEARANCE_RACE, word);
    // A height passes through unmapped: -8 arrives as 0xFFFFFFF8, is packed as 8 in the four-bit
    // field, and CrContextGetAppearance turns it back into -8.
    const u32 value = CrChoiceToValue(property, race, context->sex, context->profession, choice);
    const u32 changed = (word & ~CharCliAppearancePack(property, (u32)-1)) | CharCliAppearancePack(property, value);
    if (changed == word)
        return;
    word = changed;
    Broadcast(CR_MSG_APPEARANCE_CHANGED, property);
}

void CrContextSetSlotColor(CrContext *context, u32 slot, u32 color) {
    if (!(slot < EQUIPMENT_SLOTS))
        AssertFail("slot < EQUIPMENT_SLOTS", __FILE__, __LINE__);
    if (context->slotColor[slot] == color)
        return;
    context->slotColor[slot] = color;
    // A PvP character with no item in the slot has nothing to dye, so the colour is just
    // remembered and the slot's pending bit dropped. ApplyProfession sends the remembered colours
    // with the next profession.
    if (context->slotItem[slot] || !(context->flags & CR_FLAG_PVP)) {
        if (context->frozen || context->m_netRequestPending ||
            TimeGetMs() - context->lastColorRequestMs < CR_COLOR_THROTTLE_MS) {
            // A burst of changes leaves 500 ms after its last change.
            const u32 wasReady = CrContextIsReady(context);
            // Holds one bit per slot and no colour: the colour is read from slotColor when the
            // request is sent, so the latest one wins.
            context->slotsPending |= 1u << slot;
            context->lastColorRequestMs = TimeGetMs();
            if (wasReady)
                Broadcast(CR_MSG_READY_CHANGED);
        } else {
            SendSlotColor(context, slot);
        }
    } else {
        context->slotsPending &= ~(1u << slot);
    }
}

void CrContextSetNameValid(CrContext *context, u32 valid) {
    const u32 wasReady = CrContextIsReady(context);
    context->nameValid = valid ? 1 : 0;
    if (CrContextIsReady(context) != wasReady)
        Broadcast(CR_MSG_READY_CHANGED);
}

void CrContextSetFlags(CrContext *context, u32 bits) {
    const u32 flags = context->flags | bits;
    if (flags == context->flags)
        return;
    context->flags = flags;
    Broadcast(CR_MSG_FLAGS_CHANGED);
}

void CrContextClearFlags(CrContext *context, u32 bits) {
    const u32 flags = context->flags & ~bits;
    if (flags == context->flags)
        return;
    context->flags = flags;
    Broadcast(CR_MSG_FLAGS_CHANGED);
}

u32 CrContextTestFlags(const CrContext *context, u32 bits) {
    // Returns the matching bits themselves, not 0 or 1: testing 6 against flags of 2 gives 2.
    return context->flags & bits;
}

// From here on new profession and colour choices are held as pending, and CrContextUpdate sends
// none of them.
void CrContextFreeze(CrContext *context) {
    context->frozen = 1;
}

// --- The server's answers ------------------------------------------------------------------

void CrContextOnItemArrived(CrContext *context, u32 itemId) {
    UiIconRemoveModelIcon(itemId);
    // The item's equipment slot decides the creation slot. An item in no creation slot changes
    // none of them but still ends the request. The slot is updated first, so listeners hear of the
    // item before they hear that the character is ready.
    const u32 slot = CreationSlotOfEquipSlot(ItemCliGetEquippedSlot(itemId));
    if (slot < EQUIPMENT_SLOTS)
        SetSlotItem(context, slot, itemId);
    EndRequest(context);
}

void CrContextOnItemGone(CrContext *context, u32 itemId) {
    UiIconRemoveModelIcon(itemId);
    for (u32 slot = 0; slot < EQUIPMENT_SLOTS; ++slot) {
        // Matches by item, not by slot: if a new item has already taken the place of the old one,
        // the old id is found nowhere and the new item stays.
        if (context->slotItem[slot] == itemId) {
            SetSlotItem(context, slot, 0);
            break;
        }
    }
    EndRequest(context);
}

void CrContextOnProfessionConfirmed(CrContext *context, u32 profession) {
    if (!(profession < CR_PROFESSIONS)) {
        LogMsg(2, "Character creation: the server confirmed profession %u, which does not exist; ignored", profession);
        return;
    }
    // Stored before both broadcasts, as listeners then read the appearance word of the new
    // profession. The second one also reaches pages that follow just appearance changes.
    context->profession = profession;
    Broadcast(CR_MSG_PROFESSION_CHANGED);
    Broadcast(CR_MSG_APPEARANCE_CHANGED, CHAR_APPEARANCE_SLOT_PROFESSION);
    EndRequest(context);
    if (context->state == CR_STATE_PROFESSION)
        SetMusic(profession);
}

// Sends at most one held-back choice per call, and none while a request is out, so it has to be
// called repeatedly for the pending ones to drain.
void CrContextUpdate(CrContext *context) {
    if (context->frozen || context->m_netRequestPending)
        return;
    const u32 now = TimeGetMs();
    if (context->pendingProfession != CR_PROFESSION_NONE) {
        if (now - context->lastProfessionRequestMs >= CR_PROFESSION_THROTTLE_MS)
            ApplyProfession(context, context->pendingProfession);
        // Returns even when the wait is not over, so colours never overtake a pending profession.
        return;
    }
    if (context->slotsPending && now - context->lastColorRequestMs >= CR_COLOR_THROTTLE_MS) {
        // Takes the lowest pending slot: a set of binary 1010 sends slot 1 and leaves slot 3.
        // Sending restarts the colour wait, so slot 3 goes out on a later call. The loop ends
        // because slotsPending is not 0 here.
        u32 slot = 0;
        while (!(context->slotsPending & (1u << slot)))
            ++slot;
        // The slot leaves the pending set once its request is out, so that
        // readiness does not flicker in between.
        SendSlotColor(context, slot);
        context->slotsPending &= ~(1u << slot);
    }
}

// --- Readers -------------------------------------------------------------------------------

u32 CrContextGetAppearanceWord(const CrContext *context) {
    return CurrentWordOf(context);
}

u32 CrContextGetAppearanceWordOfSex(const CrContext *context, u32 sex) {
    if (!(sex < CR_SEXES))
        AssertFail("sex < CR_SEXES", __FILE__, __LINE__);
    return context->appearance[context->race][sex][context->profession];
}

u32 CrContextGetAppearance(const CrContext *context, u32 property) {
    const u32 value = CharCliAppearanceUnpack(property, CurrentWordOf(context));
    // Sign-extends the four-bit height: 7 stays 7, 8 becomes -8 and 15 becomes -1, wrapped in the
    // u32 until the caller casts it to i32.
    if (property == CR_APPEARANCE_HEIGHT && value >= 8)
        return value - 16;
    return value;
}

u32 CrContextGetRace(const CrContext *context) {
    return context->race;
}

u32 CrContextGetSex(const CrContext *context) {
    return context->sex;
}

u32 CrContextGetChapter(const CrContext *context) {
    return context->chapter;
}

u32 CrContextGetProfession(const CrContext *context) {
    return context->profession;
}

u32 CrContextGetState(const CrContext *context) {
    return context->state;
}

u32 CrContextIsPvp(const CrContext *context) {
    return (context->flags & CR_FLAG_PVP) ? 1 : 0;
}

// Slots awaiting an item are not tested here, just the outstanding request itself. Code that
// changes one of these four conditions must compare readiness before and after and broadcast
// CR_MSG_READY_CHANGED.
u32 CrContextIsReady(const CrContext *context) {
    return context->nameValid && !context->m_netRequestPending && !context->slotsPending &&
           context->pendingProfession == CR_PROFESSION_NONE;
}

FrameId CrContextGetModelFrame(const CrContext *context) {
    return context->modelFrame;
}

u32 CrContextGetSlotColor(const CrContext *context, u32 slot) {
    if (!(slot < EQUIPMENT_SLOTS))
        AssertFail("slot < EQUIPMENT_SLOTS", __FILE__, __LINE__);
    return context->slotColor[slot];
}

u32 CrContextGetSlotEquipSlot(u32 slot) {
    if (!(slot < EQUIPMENT_SLOTS))
        AssertFail("slot < EQUIPMENT_SLOTS", __FILE__, __LINE__);
    return s_equipSlot[slot];
}

// Asks the item client for what is equipped now instead of reading slotItem. The result is 0 for a
// slot without an equipment slot, and while there is no inventory.
u32 CrContextGetSlotItem(const CrContext *, u32 slot) {
    const u32 equipSlot = CrContextGetSlotEquipSlot(slot);
    if (equipSlot == CR_EQUIP_SLOT_NONE || !ItemCliHasInventory())
        return 0;
    return ItemCliGetEquippedItem(ItemCliGetInventoryId(), equipSlot, nullptr);
}

u32 CrContextIsSlotBusy(const CrContext *context, u32 slot) {
    if (!(slot < EQUIPMENT_SLOTS))
        AssertFail("slot < EQUIPMENT_SLOTS", __FILE__, __LINE__);
    // Busy covers both stages of a colour change: pending before it is sent, awaiting until the
    // item comes back. With pending 2 and awaiting 8, slots 1 and 3 are busy.
    return ((context->slotsPending | context->slotsAwaiting) >> slot) & 1;
}

u32 CrContextIsProfessionAvailable(const CrContext *context, u32 profession) {
    const u32 chapter = ConstCharGetProfessionChapter(profession);
    return chapter == 0 || chapter == context->chapter;
}
