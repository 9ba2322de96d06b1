// Window placement frames: while the interface customisation page is shown,
// every customisable window of the game view gets a placement frame laid
// over it, an outline with eight resize handles and a move area that follows
// the window and moves and resizes it. Positions are stored as window
// preferences as soon as a move or resize ends.
#pragma once

#include "base/rtl/mathutil.h"
#include "base/rtl/types.h"
#include "engine/frame/framemsg.h"

// UI messages of interface customisation.
enum : u32 {
    // Broadcast by the customisation page with a zeroed UiCustomizeQuery as
    // output; the window that owns the customisable windows fills it at once.
    UI_MSG_CUSTOMIZE_QUERY = 0x10000169,
    UI_MSG_CUSTOMIZE_END = 0x10000174,  // the page is going: placement frames go with it
    UI_MSG_CUSTOMIZE_SHOW = 0x10000175, // value: show (1) or hide (0) the placement frames
};

// Flag of a customisable window: no show/hide check box for it.
constexpr u32 UI_CUSTOMIZE_NO_CHECKBOX = 0x1;

// The answer to UI_MSG_CUSTOMIZE_QUERY: `count` windows that are children of
// `container`, each with its control code, flags and window preference.
struct UiCustomizeQuery {
    FrameId container;
    u32 count;
    const i32 *codes;
    const u32 *flags;
    const u32 *prefs;
    i32 firstPlaceCode; // control code of the first placement frame in the container
};

// The create parameter of a placement frame.
struct UiCtlPlaceCreate {
    i32 clientCode; // the window's control code in the container
    u32 pref;       // the window's preference
};

// Handles: the frame system's non-client elements (FRAME_NC_*) 4 to 11,
// and 12 the whole rectangle (move).
constexpr float UICTLPLACE_HANDLE_SIZE = 8.0f;
// Colours of the outline: focused, hovered, plain; the frame's own rectangle
// when the window could not take the frame's size.
constexpr u32 UICTLPLACE_COLOR_FOCUS = 0xFFFFFF00;
constexpr u32 UICTLPLACE_COLOR_HOVER = 0xFFFFFFFF;
constexpr u32 UICTLPLACE_COLOR_PLAIN = 0xFFC8C8C8;
constexpr u32 UICTLPLACE_COLOR_FRAME = 0x0F0F0F0F;
// The window's style that keeps it from being centred.
constexpr u32 UICTLPLACE_CLIENT_STYLE_NO_CENTRE = 0x800;

int UiCtlPlaceProc(const FrameMsgHdr &hdr, void *msg, void *out);

// The handle of a frame of `size` at `point` (frame units, y up): the first
// of 4 to 11 whose square holds the point, else 12 inside the frame, else 0.
u32 UiCtlPlaceHitTest(const MathVec2 &point, const MathVec2 &size);
// Where a window that measured `measured` goes when its placement frame got
// the rectangle {pos, size} by dragging `tracked`: the edges opposite the
// dragged handle stay put.
MathVec2 UiCtlPlaceClientOrigin(u32 tracked, const MathVec2 &pos, const MathVec2 &size, const MathVec2 &measured);
