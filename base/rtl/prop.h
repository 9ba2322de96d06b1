// Property context: the per-context home of every module's state record, and
// the program's identity (product code, name, id and build).
//
// Each module owns one fixed slot. Modules register a create and a destroy
// function for their slot from static initialisers; creating a context fills
// the slots in ascending order, destroying it empties them in descending order.
// A thread without a current context works on the shared default context.
#pragma once

#include "base/os/win32/exe/exeapi.h"
#include "base/rtl/types.h"

// Slot numbers, fixed program-wide. Slots 4, 7, 13, 18, 20, 21 and 23 are unused.
enum : u32 {
    PROP_SLOT_RANDOM = 0,
    PROP_SLOT_CLOCK = 1,
    PROP_SLOT_AGENT = 2,
    PROP_SLOT_EVENT = 3,
    PROP_SLOT_MAP = 5,
    PROP_SLOT_TEXT = 6,
    PROP_SLOT_FILECLI = 8,
    PROP_SLOT_MSG = 9,
    PROP_SLOT_ACCOUNT = 10,
    PROP_SLOT_CHAR = 11,
    PROP_SLOT_CINEMATIC = 12,
    PROP_SLOT_GADGET = 14,
    PROP_SLOT_GUILD = 15,
    PROP_SLOT_ITEM = 16,
    PROP_SLOT_MISSION = 17,
    PROP_SLOT_PARTY = 19,
    PROP_SLOT_TRADE = 22,
    PROP_SLOTS = 24,
};

// PropContextCreate flags.
enum : u32 {
    PROP_CONTEXT_INTERACTIVE = 0x1, // the context presents (renders, downloads, meters traffic)
    PROP_CONTEXT_NO_RECORDS = 0x2,  // leave every slot empty
};

struct PropContext {
    void *slots[PROP_SLOTS]; // module records by slot number; null when empty
    u32 nonInteractive;      // 1 when created without PROP_CONTEXT_INTERACTIVE
};

typedef void *(*PropCreateProc)();
typedef void (*PropDestroyProc)(void *record);

// Registration, for static initialisers only; both return the slot so that
// they can initialise a file-level constant.
u32 PropRegisterCreate(u32 slot, PropCreateProc create);
u32 PropRegisterDestroy(u32 slot, PropDestroyProc destroy);

PropContext *PropContextCreate(u32 flags);
void PropContextDestroy(PropContext *context);

// The current context, or the default context on a thread that has none.
PropContext *GetContextSafe();
bool PropIsDefault();
bool PropIsInteractive();

void *PropContextGetSlot(u32 slot);
u32 PropContextSetSlot(u32 slot, void *record);

// Program identity.
const char16_t *ProductGetCode();
const char16_t *ProductGetPrefix();
const char16_t *ProductGetName();
u32 ProductGetId();
u32 ProductGetBuild();
