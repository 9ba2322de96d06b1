// The game's look of drop lists (the closed box and its opened list) and of
// tabbed pages (the page control, its tabs and its page bodies).
#pragma once

#include "engine/frame/framemsg.h"

int UiCtlDropListProc(const FrameMsgHdr &hdr, void *msg, void *out);
int UiCtlDropListListProc(const FrameMsgHdr &hdr, void *msg, void *out);
int UiCtlPageProc(const FrameMsgHdr &hdr, void *msg, void *out);
int UiCtlPageTabProc(const FrameMsgHdr &hdr, void *msg, void *out);
int UiCtlPageBodyProc(const FrameMsgHdr &hdr, void *msg, void *out);

// The drop box's art for its state.
u32 UiCtlDropListBoxArt(bool enabled, bool open);
