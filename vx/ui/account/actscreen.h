// What the account screens share: a table of children, each shown only on
// the pages (states of the screen's UiInterfaceState) its mask names, and
// the refresh that shows, creates, focuses and enables them for the current
// page and sets the page's title and form.
#pragma once

#include "base/rtl/types.h"
#include "engine/frame/frame.h"
#include "vx/ui/uistate.h"

constexpr u32 ACT_SCREEN_ALL_STATES = 0xFFFFFFFF;
// Styles an account screen adds to itself: it takes its parent's rectangle.
constexpr u32 ACT_SCREEN_STYLES = 0x80;
constexpr float ACT_SCREEN_FADE_SECONDS = 0.25f;

// Flags of a row.
enum : u32 {
    ACT_ROW_FOCUS = 0x1,          // takes the focus when shown
    ACT_ROW_NEEDS_BACK = 0x2,     // shown only while the page has a back link
    ACT_ROW_NEEDS_FORWARD = 0x4,  // enabled only while the page has a forward link
    ACT_ROW_PANEL_ART = 0x8,      // painted with the panel art
};

// A row of the table; its index is the child's control code. A row without
// a procedure makes no child.
struct ActScreenRow {
    const char16_t *name;
    FrameProc proc;
    u32 states; // bit n: shown on page n
    i32 layer;
    u32 flags;
    u32 styles;  // extra styles of the child
    u32 textId;  // its text as create parameter, 0 for none
    u32 textStyle; // 0 for the control's own
    u32 pageArt;   // flag word of the page art (actpageart.h), 0 for none
};

// A page's title (text id) and form.
struct ActScreenPage {
    u32 titleId;
    const char16_t *form;
};

void ActScreenRefresh(FrameId screen, const ActScreenRow *rows, u32 count, const UiInterfaceState &state,
                      const ActScreenPage &page, i32 topBarCode);
// Every existing child of the table enabled; those that need the forward
// link only while the page has one.
void ActScreenEnableRows(FrameId screen, const ActScreenRow *rows, u32 count, const UiInterfaceState &state);
void ActScreenDisableRows(FrameId screen, u32 count);
// Next: the forward link becomes the page and the page left its back link.
void ActScreenStepForward(UiInterfaceState *state);
// Shows an art file of w x h on an image child.
void ActScreenSetArtImage(FrameId image, u32 fileId, float w, float h);
