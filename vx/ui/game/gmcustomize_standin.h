// Stand-in of the game view's customisable windows until the game view is
// built: a full-screen container with four small titled windows placed from
// their window preferences (a default record puts a window at its own
// default rectangle), shown while their preference is open, and the answer
// to the customisation page's query. The third window has no check box.
#pragma once

#include "base/rtl/mathutil.h"
#include "base/rtl/types.h"
#include "engine/frame/framemsg.h"

constexpr u32 GMCUSTOMIZE_STANDIN_WINDOWS = 4;
// Control code of the first placement frame the page creates in the container.
constexpr i32 GMCUSTOMIZE_STANDIN_FIRST_PLACE_CODE = 100;

struct GmCustomizeStandinWindow {
    i32 code;
    u32 flags; // UI_CUSTOMIZE_NO_CHECKBOX
    u32 pref;
    const char16_t *title;
    MathRect defaultRect; // {x, y, width, height}, y up
};

// The windows' table.
const GmCustomizeStandinWindow *GmCustomizeStandinGetWindows();
// The container: create it as a child of the root over the whole screen.
int GmCustomizeStandinProc(const FrameMsgHdr &hdr, void *msg, void *out);
