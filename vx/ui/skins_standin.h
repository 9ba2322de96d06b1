// Stand-ins of the shared frame art and the dialog skins until they join:
// the window buttons draw a plain square with their sign, the message box
// and the dialog class pass everything to the engine's message dialog and
// draw a plain panel. Creations are counted for the tests.
#pragma once

#include "engine/frame/frame.h"

// The window buttons of the root (exit, restore, minimise by control code
// 3, 4 and 5), over the engine button.
int UiArtWindowButtonProc(const FrameMsgHdr &hdr, void *msg, void *out);
// The game's look of the engine's message dialog (base DlgMsgProc).
int UiCtlMsgBoxProc(const FrameMsgHdr &hdr, void *msg, void *out);
// The game's window class, pushed on message boxes.
int UiCtlDlgProc(const FrameMsgHdr &hdr, void *msg, void *out);

// --- Tests only ----------------------------------------------------------------
// Frames created with each procedure so far.
struct SkinsStandinCounts {
    u32 windowButtons;
    u32 msgBoxes;
    u32 dialogs;
};
SkinsStandinCounts SkinsStandinGetCounts();
