// Stand-in of the game's tooltip until it is built: a frame over the engine
// text control showing the coded text of its create parameter on a plain
// panel.
#pragma once

#include "engine/frame/framemsg.h"

// The tooltip class given to FrameSetTip; the parameter is a coded text.
int UiTipProc(const FrameMsgHdr &hdr, void *msg, void *out);
