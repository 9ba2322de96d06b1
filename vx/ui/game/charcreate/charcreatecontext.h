// The model behind the character creation screen: the choices made so far
// (chapter, race, sex, profession, an appearance word for every race, sex
// and profession, the equipment colours), the screen's state, and the
// bookkeeping of the requests that keep the game server's creation
// character in step with those choices.
//
// A profession change goes out as the character client's message 103 and a
// colour change as the item client's slot colour request; the server answers
// with the creation character's new items. Only one request is outstanding
// at a time: a choice made meanwhile, or sooner than 50 ms after the last
// profession request (500 ms after the last colour request), waits as the
// pending profession or in the pending slot set and leaves from the
// per-frame update, so dragging through choices never floods the server and
// never sends a request twice. Every change is announced to the creation
// pages with a CR_MSG_* broadcast whose payload points to one u32.
#pragma once

#include "base/rtl/types.h"
#include "engine/frame/framemsg.h"

// Screen states; CR_STATE_NONE before the screen starts.
constexpr u32 CREATE_STATES = 6;
enum : u32 {
    CR_STATE_CHAPTER = 0,
    CR_STATE_PROFESSION = 1,
    CR_STATE_SEX = 2,
    CR_STATE_APPEARANCE = 3,
    CR_STATE_BODY = 4,
    CR_STATE_NAME = 5,
    CR_STATE_NONE = 6,
};

// Properties of an appearance word (CHAR_APPEARANCES of them); the
// profession and the sex are CHAR_APPEARANCE_SLOT_PROFESSION and
// CHAR_APPEARANCE_SLOT_SEX.
enum : u32 {
    CR_APPEARANCE_FACE = 0,
    CR_APPEARANCE_HAIR_COLOR = 1,
    CR_APPEARANCE_HAIR_STYLE = 2,
    CR_APPEARANCE_RACE = 4,
    CR_APPEARANCE_HEIGHT = 5, // signed 4-bit field, -8 to 7
    CR_APPEARANCE_SKIN_COLOR = 7,
};

constexpr u32 CR_RACES = 3;
constexpr u32 CR_SEXES = 2;
constexpr u32 CR_PROFESSIONS = 11;
constexpr u32 CR_PROFESSION_NONE = 11; // no pending profession
constexpr u32 CHAPTER_4 = 4;           // no creation chapter

// Creation slots; each maps to an equipment slot of the item client or to
// none (CR_EQUIP_SLOT_NONE).
constexpr u32 EQUIPMENT_SLOTS = 9;
constexpr u32 CR_EQUIP_SLOT_NONE = 9;

// Wait between profession requests and after the last colour change.
constexpr u32 CR_PROFESSION_THROTTLE_MS = 50;
constexpr u32 CR_COLOR_THROTTLE_MS = 500;

// Context flags.
enum : u32 {
    CR_FLAG_SHOW_HEAD = 0x1,
    CR_FLAG_PVP = 0x2,
};

// Broadcasts to the creation pages; the payload points to a u32 (the
// property, chapter or slot where the line says so, else 0).
enum : u32 {
    CR_MSG_APPEARANCE_CHANGED = 0x20000000, // property (3 after a profession change)
    CR_MSG_SEX_CHANGED = 0x20000001,
    CR_MSG_CHAPTER_CHANGED = 0x20000002, // chapter
    CR_MSG_READY_CHANGED = 0x20000003,
    CR_MSG_SLOT_ITEM_CHANGED = 0x20000004, // creation slot
    CR_MSG_FLAGS_CHANGED = 0x20000005,
    CR_MSG_PROFESSION_CHANGED = 0x20000006,
    CR_MSG_SEX_CHANGED_2 = 0x20000007, // pages treat it as CR_MSG_SEX_CHANGED; never sent here
    CR_MSG_STATE_CHANGED = 0x20000008,
};

struct CrContext {
    u32 appearance[CR_RACES][CR_SEXES][CR_PROFESSIONS];
    u32 nameValid;
    u32 frozen;
    u32 m_netRequestPending;
    u32 flags;
    u32 race;
    FrameId modelFrame;
    u32 sex;
    u32 state;
    u32 slotItem[EQUIPMENT_SLOTS];
    u32 slotColor[EQUIPMENT_SLOTS]; // dye colour
    u32 slotsAwaiting;              // colour sent, new item not yet arrived
    u32 slotsPending;               // colour changed, request not yet sent
    u32 lastColorRequestMs;
    u32 chapter; // 0 none, 1 to 3
    u32 profession;
    u32 lastProfessionRequestMs;
    u32 pendingProfession;
};

// A new context in state CR_STATE_NONE with random sex, default appearances
// and slot colours drawn from the context's random generator.
CrContext *CrContextCreate(FrameId modelFrame);
void CrContextDestroy(CrContext *context);

void CrContextStart(CrContext *context, u32 pvp);
void CrContextSetState(CrContext *context, u32 state);
void CrContextSetChapter(CrContext *context, u32 chapter);
void CrContextSetSex(CrContext *context, u32 sex);
void CrContextSetProfession(CrContext *context, u32 profession);
// A picker's choice index for a property other than profession, race and
// sex; height takes the slider's signed value.
void CrContextSetAppearance(CrContext *context, u32 property, u32 choice);
void CrContextSetSlotColor(CrContext *context, u32 slot, u32 color);
void CrContextSetNameValid(CrContext *context, u32 valid);
void CrContextSetFlags(CrContext *context, u32 bits);
void CrContextClearFlags(CrContext *context, u32 bits);
u32 CrContextTestFlags(const CrContext *context, u32 bits);
void CrContextFreeze(CrContext *context);

// The server's answers: the creation character's new item, an item gone,
// the profession confirmed.
void CrContextOnItemArrived(CrContext *context, u32 itemId);
void CrContextOnItemGone(CrContext *context, u32 itemId);
void CrContextOnProfessionConfirmed(CrContext *context, u32 profession);

// Once a frame: sends a pending profession or one pending slot colour when
// their wait is over and no request is outstanding.
void CrContextUpdate(CrContext *context);

// Readers.
u32 CrContextGetAppearanceWord(const CrContext *context);
u32 CrContextGetAppearanceWordOfSex(const CrContext *context, u32 sex);
u32 CrContextGetAppearance(const CrContext *context, u32 property); // height signed
u32 CrContextGetRace(const CrContext *context);
u32 CrContextGetSex(const CrContext *context);
u32 CrContextGetChapter(const CrContext *context);
u32 CrContextGetProfession(const CrContext *context);
u32 CrContextGetState(const CrContext *context);
u32 CrContextIsPvp(const CrContext *context);
u32 CrContextIsReady(const CrContext *context);
FrameId CrContextGetModelFrame(const CrContext *context);
u32 CrContextGetSlotColor(const CrContext *context, u32 slot);
u32 CrContextGetSlotEquipSlot(u32 slot);
// The item in the slot's equipment slot of the player's inventory, 0 when
// there is none.
u32 CrContextGetSlotItem(const CrContext *context, u32 slot);
u32 CrContextIsSlotBusy(const CrContext *context, u32 slot);
u32 CrContextIsProfessionAvailable(const CrContext *context, u32 profession);

// Choice mapping of the pickers: how many choices a property has for a
// race, sex and profession, and a choice index to the stored value and back.
u32 CrChoiceCount(u32 property, u32 race, u32 sex, u32 profession);
u32 CrChoiceToValue(u32 property, u32 race, u32 sex, u32 profession, u32 index);
u32 CrValueToChoice(u32 property, u32 race, u32 sex, u32 profession, u32 value);
// A random appearance word for the race, profession and sex; 0 when a
// property it draws has no choices.
u32 CrDefaultAppearance(u32 race, u32 profession, u32 sex);
// A uniformly random dye colour.
u32 CrRandomDyeColor();

// The creation pages' labels' text style, and the click the pages sound
// when the player chooses.
constexpr u32 CR_LABEL_TEXT_STYLE = 8;
// A page's notification to the creation frame: on to the next state (a
// card double-clicked).
constexpr u32 CR_PAGE_NOTIFY_NEXT = 6;
void CrPlayClickSound();
