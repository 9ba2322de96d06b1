// The game's windows: UiCtlDlgProc gives a frame its window look and its
// non-client behaviour (background and title art, title text with the key
// hint, close box, resize grip, client insets, closing with Escape, and a
// broadcast after the player moved or resized it). UiCtlMsgBoxProc is the
// game's look of the engine's message dialog, UiCtlViewProc that of the
// engine's scrolling view.
#pragma once

#include "base/rtl/mathutil.h"
#include "engine/frame/framemsg.h"

// Class flags of UiCtlDlgProc.
enum : u32 {
    UICTLDLG_CLASS_CLOSE = 0x01,        // a close box
    UICTLDLG_CLASS_NO_ESCAPE = 0x02,    // Escape does not close it
    UICTLDLG_CLASS_NO_PLACEMENT = 0x04, // no broadcast after a move or resize
    UICTLDLG_CLASS_RESIZE_A = 0x08,     // resizable kinds: a grip and a title
    UICTLDLG_CLASS_RESIZE_B = 0x10,
    UICTLDLG_CLASS_NO_INSETS = 0x20,    // no extra client insets
    UICTLDLG_CLASS_TITLE = 0x40,
    UICTLDLG_CLASS_TINTED = 0x80,       // untitled background half transparent
};

// Broadcast after the player moved or resized a window: {FrameId}.
constexpr u32 UI_MSG_DIALOG_PLACEMENT_CHANGED = 0x10000083;
// The preference flag that stops Escape from closing windows.
constexpr u32 UICTLDLG_PREF_NO_ESCAPE_CLOSE = 69;
// The engine key of Escape.
constexpr u32 UICTLDLG_KEY_ESCAPE = 9;

int UiCtlDlgProc(const FrameMsgHdr &hdr, void *msg, void *out);
int UiCtlMsgBoxProc(const FrameMsgHdr &hdr, void *msg, void *out);
int UiCtlViewProc(const FrameMsgHdr &hdr, void *msg, void *out);

// Registers Escape for the frame (no focus needed) when it has a close box,
// the key is allowed and the preference does not forbid it; else removes it.
void UiDlgSetCloseKey(FrameId frameId, u32 hasClose, u32 keyAllowed);

// The window's client insets (left, bottom, right, top) for its class flags.
MathRect UiCtlDlgInsets(u32 classFlags);
// The non-client element at a point of a frame of `size` (frame units), 0
// for none.
u32 UiCtlDlgHitTest(u32 classFlags, const MathVec2 &point, const MathVec2 &size);
// The body art of a titled window.
u32 UiCtlDlgBodyArt(u32 classFlags, u32 color);
