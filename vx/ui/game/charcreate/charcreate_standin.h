// Stand-in of the character doll for the appearance pickers' previews until
// the doll joins them: it notes in the call trace (base/rtl/calltrace.h)
// each appearance, framing and idle delay it is given, as
// "Doll <code> appearance <word in hex>", "Doll <code> pose <kind> <snap>"
// and "Doll <code> delay". The previews' base is this procedure; the doll's
// own procedure takes its place there.
#pragma once

#include "engine/frame/frame.h"

int CrDollStandinProc(const FrameMsgHdr &hdr, void *msg, void *out);
