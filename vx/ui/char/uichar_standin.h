// Stand-in of the character-select page (pregame child 1) until it is
// built: a labelled panel that notes what it is asked, as the account
// screens' stand-ins do (vx/ui/uistandin.h). It does the part of
// the screen flow the pregame and the game frame rely on: on its first
// frame it adds a slot with a new character model for each of the account's
// characters (notification 7); asked to play a character by name, it
// chooses that one (notification 14).
#pragma once

#include "engine/frame/frame.h"

int UiCharSelectProc(const FrameMsgHdr &hdr, void *msg, void *out);

// --- Tests only ----------------------------------------------------------------
// Chooses the account's character `index` as the page would (notification
// 14); 0 without one.
u32 UiCharSelectStandinChoose(FrameId page, u32 index);
// Starts a new character at the slot as the page's creation button would
// (notification 8).
void UiCharSelectStandinCreateAt(FrameId page, u32 slot);
