// Stand-in of the in-game store's root until the store is built: "Store-Base"
// (game-frame child 4) is a labelled panel that notes what it is asked, as
// the account screens' stand-ins do (vx/ui/uistandin.h). It is
// created with three words and tells its parent 6 when it closes.
#pragma once

#include "engine/frame/frame.h"

int StoreRootProc(const FrameMsgHdr &hdr, void *msg, void *out);

// --- Tests only ----------------------------------------------------------------
// The player closes the store.
void StoreRootStandinClose(FrameId store);
