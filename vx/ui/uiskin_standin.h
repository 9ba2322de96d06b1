// Stand-in of the game's skins for dialogs, message boxes, buttons and views
// until they are built: each procedure sits on the engine control it skins,
// draws a plain panel where the skin draws its art, and counts how often it
// was put on a frame, so that tests can see which frames carry the game's
// look. The bottom band of the shared frame art is a plain dark strip.
#pragma once

#include "base/rtl/types.h"
#include "engine/frame/framemsg.h"

// Window look; pushed on a frame with FrameSubclass(frame, UiCtlDlgProc, flags).
int UiCtlDlgProc(const FrameMsgHdr &hdr, void *msg, void *out);
// The message box: base DlgMsgProc; its buttons get UiCtlBtnProc, its text
// view UiCtlViewProc.
int UiCtlMsgBoxProc(const FrameMsgHdr &hdr, void *msg, void *out);
// Button: base CtlBtnProc.
int UiCtlBtnProc(const FrameMsgHdr &hdr, void *msg, void *out);
// Scrolling view: base CtlViewProc.
int UiCtlViewProc(const FrameMsgHdr &hdr, void *msg, void *out);

// The game's tooltip: a frame showing the coded text of its create parameter
// on a plain panel.
int UiTipProc(const FrameMsgHdr &hdr, void *msg, void *out);

// Adds the decorative band along the bottom of a painted area of the given
// size to the frame's content layer.
void UiArtAddBottomBand(FrameId frameId, float width, float height, u32 layer);

// --- Tests only ----------------------------------------------------------------
// Frames that UiCtlDlgProc was created on or pushed onto since the last reset.
u32 UiSkinStandinDlgCount();
void UiSkinStandinReset();
