// Stand-ins of the options dialog's key-bindings and interface-customisation
// pages until they are built: empty pages that pass every message on.
#pragma once

#include "engine/frame/framemsg.h"

int DlgKeyProc(const FrameMsgHdr &hdr, void *msg, void *out);
int DlgCustomizeProc(const FrameMsgHdr &hdr, void *msg, void *out);
