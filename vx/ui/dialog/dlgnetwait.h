// Two message-box dialogs of the game's look: the network-wait dialog, which
// stands over a screen while it waits for a server reply but shows itself
// only once the wait has lasted three seconds, and the countdown dialog,
// which answers its own question when nobody presses a button in time.
#pragma once

#include "base/rtl/types.h"
#include "engine/frame/framemsg.h"

constexpr float DLG_NET_CANCEL_DELAY = 3.0f;
// Styles the network-wait dialog adds: hidden at creation, one button, open
// after its button (the screen destroys it).
constexpr u32 DLG_NET_CANCEL_STYLES = 0x101001;
constexpr u32 DLG_TIMEOUT_STYLES = 0x14000; // buttons 6 and 4
constexpr u32 DLG_TEXT_NET_WAIT = 342;
constexpr u32 DLG_TEXT_CANCEL = 24;
constexpr u32 DLG_TEXT_TIMEOUT = 1416; // the question and the seconds left

// The network-wait dialog: created by the waiting screen as its child with
// no styles and no parameter; notification 7 when the player gives up.
int DlgNetCancelProc(const FrameMsgHdr &hdr, void *msg, void *out);

// The countdown dialog: created with style 0x20 and the question's coded
// text; notifications 9 (button 4, or the time ran out) and 11 (button 6).
int DlgTimeoutProc(const FrameMsgHdr &hdr, void *msg, void *out);
// Starts the countdown of whole seconds; the first count shows at once.
void DlgTimeoutStart(FrameId frameId, u32 seconds);
