// The state bar of character creation ("State", across every state): one
// button per creation state, side by side and centred, drawn from the state
// art: the current state's button a labelled bar, a passed state's a marked
// square, a state ahead an empty one. A click on a button goes to that state, any
// state, forwards or back. On every state change the bar also tells the
// model frame which camera view suits the state: close on the appearance,
// wide on the body, and the standing view on the name; the first three
// states keep the standing view once a later state has been seen, else the
// opening one.
#pragma once

#include "base/rtl/types.h"
#include "engine/frame/framemsg.h"
#include "vx/ui/game/charcreate/charcreatecontext.h"

// State button message: the current state as the value; the button is lit
// (checked) and shows its label only when it is its own. Its id lies past
// the button control's own messages.
constexpr u32 CR_STATE_BUTTON_MSG_CURRENT = 90;
// The label text of each state's button.
u32 CrStateLabelText(u32 state);
// The model frame's camera view for `state`, once a state from the appearance
// on has been shown or not.
u32 CrStateCameraView(u32 state, bool appearanceShown);

// The bar; its create parameter is the creation context. Its buttons are
// children 0..5, one per state.
int CrStateBarProc(const FrameMsgHdr &hdr, void *msg, void *out);
// A state button (its control code is its state; its create parameter
// the coded label, as the button control takes it): the button control
// with the state bar's art in place of its background, one square wide
// unless current, when it stretches over its label.
int CrStateButtonProc(const FrameMsgHdr &hdr, void *msg, void *out);
