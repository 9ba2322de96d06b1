// Stand-in of the character-select page (pregame child 1) until it is
// built: a labelled panel that notes what it is asked, as the account
// screens' stand-ins do (vx/ui/account/act_standin.h).
#pragma once

#include "engine/frame/frame.h"

int UiCharSelectProc(const FrameMsgHdr &hdr, void *msg, void *out);
