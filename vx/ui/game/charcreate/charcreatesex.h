// The sex page of character creation ("Sex", shown in the sex state): two
// cards, one per sex, each with a character model of that sex in the
// chosen race and profession, dressed in the starting equipment of the
// chapter (its race's for a PvP character) in the head slot's dye colour.
// Choosing a card sets the sex in the creation context; a double click
// moves on to the next state (CR_PAGE_NOTIFY_NEXT to the creation frame).
// The models follow profession changes. Where the device offers render
// targets, each card shows its model drawn whole, animated, into a target
// of its own at every animation step of a shown page; without them the
// cards show a fixed picture of each sex. The page holds the shared
// character lighting while it lives.
#pragma once

#include "base/rtl/types.h"
#include "engine/frame/framemsg.h"

enum : i32 {
    CR_SEX_CHILD_CARDS = 0,
};
// The render target of a card, square.
constexpr u32 CR_SEX_CARD_PIXELS = 256;
// The cards' pictures without render targets.
constexpr u32 CR_SEX_PICTURE_FILE_0 = 164457, CR_SEX_PICTURE_FILE_1 = 164459;

// The page; its create parameter is the creation context.
int CrSexPageProc(const FrameMsgHdr &hdr, void *msg, void *out);

// --- Inside the interface and tests ---------------------------------------------------
// The appearance word and the starting equipment's chapter of the model
// of `sex` on the page; false when the page has no such model.
bool ICrSexPageGetModel(FrameId page, u32 sex, u32 *appearance, u32 *chapter);
// The card renders made since start, each into a render target.
u32 ICrSexPageGetRenderCount();
