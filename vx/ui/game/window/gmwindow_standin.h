// Stand-ins of the game's floating windows until they are built: one
// labelled window serves every row of the game view's window table, and
// the party window and the observer redirect dialog are labelled windows
// of their own. Each notes in the call trace what it is asked
// (vx/ui/uistandin.h); closed (FrameClose) each tells its parent
// FRAME_NOTIFY_CLOSE_QUERY, as every frame does.
#pragma once

#include "engine/frame/frame.h"

// A floating window: a row of the game view's floating dialogs is labelled
// with its row's name; another window's create parameter is its name
// (UTF-16), its label.
int GmFloatingDialogProc(const FrameMsgHdr &hdr, void *msg, void *out);

// The party window ("Party"): the game view sends it messages 71 to 73; it
// notifies 6 when closed (7 and 8 when the window is built).
constexpr u32 GM_PARTY_NOTIFY_CLOSED = 6;
int GmPartyFrameProc(const FrameMsgHdr &hdr, void *msg, void *out);
// The observer redirect dialog.
int ObRedirectDlgProc(const FrameMsgHdr &hdr, void *msg, void *out);
