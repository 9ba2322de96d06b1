// The selection highlight behind a row of a list: a frame that paints the
// game's highlight art in one of four looks (plain, hovered, selected,
// selected and hovered). Rows create it as a background child on their
// lowest drawing layer and drive it with the two messages below; it takes
// no mouse input itself, so the row under it gets every press and move.
#pragma once

#include "base/rtl/types.h"
#include "engine/frame/frame.h"

// Messages of the selection highlight. The value rides in the message
// pointer: 0 clears the bit, anything else sets it.
enum : u32 {
    GM_CTL_SELECTION_MSG_HOVER = 70,
    GM_CTL_SELECTION_MSG_SELECTED = 71,
    // -; out u32: 1 while the selected bit is set.
    GM_CTL_SELECTION_MSG_GET_SELECTED = 72,
};

int GmCtlSelectionProc(const FrameMsgHdr &hdr, void *msg, void *out);
// Whether a highlight shows its row as selected (for the rows that keep no
// selection of their own).
bool GmCtlSelectionIsSelected(FrameId frameId);
