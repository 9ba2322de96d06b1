// The game's tip panel: a panel with optional colour and close box, the
// base of the drop menu's entry list, of the tip button and of tooltips.
#pragma once

#include "engine/frame/frameimagelist.h"
#include "engine/frame/framemsg.h"

// Class flags of UiCtlTipProc.
constexpr u32 UICTLTIP_CLASS_CLOSE = 0x1;
// Own message: the panel colour (ARGB) as the value.
constexpr u32 UICTL_MSG_SET_COLOR = 0x7FFFFFFF;

enum : u32 {
    UICTLTIP_FILE_COLORED = 284000,
    UICTLTIP_FILE_PLAIN = 143005,
    UICTL_FILE_CLOSE_BOX = 134733,
};

int UiCtlTipProc(const FrameMsgHdr &hdr, void *msg, void *out);

// The close image for the tracked and hovered non-client elements.
u32 UiCtlCloseImage(u32 tracked, u32 hovered);
// The three close box images (plain, lit, pressed) of windows and tips.
HFrameImageList UiCtlCloseImageListCreate();
// Stores a panel or window colour in the class's parameter word and
// repaints the frame when it changed.
void UiCtlSetClassColor(const FrameMsgHdr &hdr, u32 color);
