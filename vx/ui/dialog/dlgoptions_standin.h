// Stand-in of the options dialog "Options" (root child 0) until it is
// built: a labelled panel that notes what it is asked, as the account
// screens' stand-ins do (vx/ui/account/act_standin.h).
#pragma once

#include "engine/frame/frame.h"

int DlgOptionsProc(const FrameMsgHdr &hdr, void *msg, void *out);
