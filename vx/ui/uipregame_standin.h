// Stand-in of the pregame screen "UiPregame" (game-frame child 5) until it is
// built: an empty scene that hosts the log-in page (child 0) or the
// character-select page (child 1), labelled panels in the bottom band, and
// notes what it is asked, as the account
// screens' stand-ins do (vx/ui/account/act_standin.h). It does the part of
// the screen flow the game frame relies on: the automatic log-in (message
// 79) goes to the network client and its success is told to the game frame
// (notification 11); message 80 moves to character select, which enters the
// world with the character the automatic log-in named after two seconds
// (notification 12); message 78 answers the page state (1 log-in, 2
// character select, 3 character type, 5 none).
#pragma once

#include "engine/frame/frame.h"

int UiPregameProc(const FrameMsgHdr &hdr, void *msg, void *out);

// --- Tests only ----------------------------------------------------------------
// Chooses the account's character `index` (notification 12); 0 without one.
u32 UiPregameStandinChoose(FrameId pregame, u32 index);
// Moves to the character type page (state 3) as the character-select page's
// creation button would.
void UiPregameStandinShowCharType(FrameId pregame);
