// The game's look of the engine's list and of its selectable text row.
#pragma once

#include "engine/frame/framemsg.h"

int UiCtlListProc(const FrameMsgHdr &hdr, void *msg, void *out);
int UiCtlTextRowProc(const FrameMsgHdr &hdr, void *msg, void *out);

// The colour of a list cell's or row's text.
u32 UiCtlListTextColor(bool enabled, bool selected);
