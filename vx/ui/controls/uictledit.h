// The game's look of text entry: the single-line and auto-completing edits,
// the edit box behaviour both share (field art, caret, selection, input
// language indicator, caps-lock notice and input-method windows), and the
// input method's candidate and reading windows.
#pragma once

#include "engine/frame/framemsg.h"

// Input-method languages the indicator knows.
enum : u32 {
    UICTLEDIT_IME_LANG_CHT = 2,
    UICTLEDIT_IME_LANG_CHS = 3,
};
constexpr u32 UICTLEDIT_NO_IMAGE = 0xFFFFFFFF;
// The text id of the caps-lock notice.
constexpr u32 UICTLEDIT_TEXT_CAPS_LOCK = 42;

int UiCtlEditProc(const FrameMsgHdr &hdr, void *msg, void *out);
int UiCtlEditAutoCompleteProc(const FrameMsgHdr &hdr, void *msg, void *out);
int UiCtlAutoCompleteViewProc(const FrameMsgHdr &hdr, void *msg, void *out);
int UiCtlEditBoxProc(const FrameMsgHdr &hdr, void *msg, void *out);
int UiCtlImeCandProc(const FrameMsgHdr &hdr, void *msg, void *out);
int UiCtlImeCandBtnProc(const FrameMsgHdr &hdr, void *msg, void *out);
int UiCtlImeCandNextProc(const FrameMsgHdr &hdr, void *msg, void *out);
int UiCtlImeCandPrevProc(const FrameMsgHdr &hdr, void *msg, void *out);
int UiCtlImeCandListProc(const FrameMsgHdr &hdr, void *msg, void *out);
int UiCtlImeCandLabelProc(const FrameMsgHdr &hdr, void *msg, void *out);
int UiCtlImeReadingProc(const FrameMsgHdr &hdr, void *msg, void *out);

// The field art of an edit box.
u32 UiCtlEditFieldArt(bool focused, bool readOnly);
// The input-language image for language `lang` and state word `state`, or
// UICTLEDIT_NO_IMAGE. A state with a mode in its high half belongs to the
// Chinese input methods only.
u32 UiCtlEditImeImage(u32 lang, u32 state);
