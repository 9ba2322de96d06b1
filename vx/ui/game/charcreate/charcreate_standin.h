// Stand-in of the character creation screen (game-frame child 3) until it
// is built: a labelled panel that notes what it is asked, as the account
// screens' stand-ins do (vx/ui/uistandin.h). It is neither open
// nor busy: it answers nothing to the queries of those flags.
#pragma once

#include "engine/frame/frame.h"

int CharCreateProc(const FrameMsgHdr &hdr, void *msg, void *out);
