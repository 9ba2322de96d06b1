// The pages of the character creation frame by control code: the frame
// creates each the first time a state shows it, with the creation context
// as its create parameter. The frame's own children (its buttons and the
// title) follow the pages' codes.
#pragma once

#include "base/rtl/types.h"
#include "engine/frame/framemsg.h"

struct CrContext;

enum : i32 {
    CR_PAGE_APPEARANCE = 0,
    CR_PAGE_BODY_SCALE = 1,
    CR_PAGE_CAMERA_HELP = 2,
    CR_PAGE_CHAPTER = 3,
    CR_PAGE_DOLL = 4,
    CR_PAGE_ITEM_COLOR = 5,
    CR_PAGE_NAME = 6,
    CR_PAGE_PROFESSION = 7,
    CR_PAGE_SEX = 8,
    CR_PAGE_STATE = 9,
};
constexpr u32 CR_PAGES = 10;

// The page's frame name ("Appearance", "BodyScale", ...), null for a code
// that is no page.
const char16_t *CrPageName(i32 code);
// Creates page `code` as a child of the creation frame, named and coded as
// the creation forms place it; 0 (logged) for a code that is no page.
FrameId CrPageCreate(FrameId frame, i32 code, CrContext *context);
