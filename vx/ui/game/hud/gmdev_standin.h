// Stand-ins of the game master's developer windows until they are built:
// the sound dialog and the developer text window, labelled boxes that note
// in the call trace what they are sent (vx/ui/uistandin.h).
#pragma once

#include "engine/frame/frame.h"

int GmDevSoundProc(const FrameMsgHdr &hdr, void *msg, void *out);
int GmDevTextProc(const FrameMsgHdr &hdr, void *msg, void *out);
