// The shell's shared control classes: the cancel, next and previous buttons
// of the store pages, which the account screens reuse, and the title text of
// the top bar. Each is a class on a base control: when its base is queried
// it sets its text and styles, so a screen creates one by its procedure
// alone, with no create parameter.
#pragma once

#include "engine/frame/frame.h"

// Texts and styles the classes give their frames.
constexpr u32 UI_BTN_CANCEL_TEXT = 24;
constexpr u32 UI_BTN_NEXT_TEXT = 28;
constexpr u32 UI_BTN_PREV_TEXT = 27;
constexpr u32 UI_TOP_BAR_TEXT = 348;
constexpr u32 UI_BTN_CANCEL_STYLES = 0x22000;
constexpr u32 UI_BTN_NEXT_STYLES = 0x24000;
constexpr u32 UI_BTN_PREV_STYLES = 0x22000;
constexpr u32 UI_TOP_BAR_TEXT_STYLES = 0x24000;

// "BtnCancel", "BtnNext" and "BtnPrev": skinned buttons (UiCtlBtnProc).
int UiBtnCancelProc(const FrameMsgHdr &hdr, void *msg, void *out);
int UiBtnNextProc(const FrameMsgHdr &hdr, void *msg, void *out);
int UiBtnPrevProc(const FrameMsgHdr &hdr, void *msg, void *out);
// "TopBarText": the title bar's heading (UiCtlHeadingProc).
int UiTopBarTextProc(const FrameMsgHdr &hdr, void *msg, void *out);
